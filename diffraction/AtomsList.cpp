/*
 * Shows a crystal's sites as rows copied from it and lets the user change their use and occupancy.
 * Load turns each site into a row and settles whether the plain or the displacement columns apply;
 * GetColumns reads that choice, so Load has to come first. Cell values pass through CellText and
 * CellCheckValue, whose set flag picks between writing the row and reading it. Sorting reorders
 * the rows themselves, so a row number is only a position and the site field keeps the link to the
 * crystal.
 */
#include "diffraction/AtomsList.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

#include "framework-core/Utils.h"
#include "platform/ResString.h"

namespace {

struct ColumnInfo {
    std::uint32_t titleId;
    std::uint32_t format;
    int width; // relative
    std::uint32_t kind;
};

// Entry c describes column c + 1 of the Column enum, and the plain view takes the first six
// entries, so the order here must follow the enum.
constexpr ColumnInfo kColumns[13] = {
    {2350, CSubEditList::kFormatCenter, 10, CSubEditList::kCheckBox},
    {2351, CSubEditList::kFormatLeft, 20, CSubEditList::kPlain},
    {2355, CSubEditList::kFormatLeft, 25, CSubEditList::kText},
    {1068, CSubEditList::kFormatRight, 15, CSubEditList::kPlain},
    {1069, CSubEditList::kFormatRight, 15, CSubEditList::kPlain},
    {1070, CSubEditList::kFormatRight, 15, CSubEditList::kPlain},
    {1050, CSubEditList::kFormatRight, 15, CSubEditList::kPlain},
    {1053, CSubEditList::kFormatRight, 15, CSubEditList::kPlain},
    {1055, CSubEditList::kFormatRight, 15, CSubEditList::kPlain},
    {1051, CSubEditList::kFormatRight, 15, CSubEditList::kPlain},
    {1052, CSubEditList::kFormatRight, 15, CSubEditList::kPlain},
    {1054, CSubEditList::kFormatRight, 15, CSubEditList::kPlain},
    {1062, CSubEditList::kFormatRight, 15, CSubEditList::kPlain},
};

// A displacement value, or nothing for 0.
QString DisplacementText(float v)
{
    // Only an exact zero is left blank; a tiny value such as 0.00001 still shows as 0.0000.
    if (v == 0.0f) return QString();
    return QString::fromStdU16String(CUtils::Format(u"%.4f", double(v)));
}

// The float a numeric column shows.
float ColumnValue(const CAtomsList::AtomRow& r, int column)
{
    switch (column) {
    case CAtomsList::kX: return r.x;
    case CAtomsList::kY: return r.y;
    case CAtomsList::kZ: return r.z;
    case CAtomsList::kUiso: return r.iso;
    // Columns 7 to 12 map to aniso[0] to aniso[5]; a column below kX would index before the array,
    // so callers check the range first.
    default: return r.aniso[column - CAtomsList::kB11];
    }
}

} // namespace

CAtomsList::CAtomsList(QWidget* parent) : CSubEditList(parent) {}

int CAtomsList::ColumnCountFor(const CCrystal& crystal)
{
    return crystal.applyDisplacementFactors ? kDisplacementColumns : kPlainColumns;
}

CAtomsList::AtomRow CAtomsList::RowFromSite(const CCrystal::SiteRec& site, int index)
{
    AtomRow row;
    row.site = index;
    row.label.assign(site.label.text, std::char_traits<char16_t>::length(site.label.text));
    row.x = site.x;
    row.y = site.y;
    row.z = site.z;
    for (const CCrystal::SpeciesRec& s : site.species) row.species.push_back({s.type, 0, s.occupancy});
    // The values of the kind the site carries: the U tensor, the beta tensor
    // or an isotropic B; a site without displacement values shows none.
    const int type = site.displacementType;
    // Both tensors share the same six slots in the order 11, 22, 33, 12, 13, 23, which is also the
    // order of the columns from kB11 to kB23.
    if (type == 2) {
        const float u[6] = {site.U11, site.U22, site.U33, site.U12, site.U13, site.U23};
        std::copy(u, u + 6, row.aniso);
    } else if (type == 3) {
        const float b[6] = {site.b11, site.b22, site.b33, site.b12, site.b13, site.b23};
        std::copy(b, b + 6, row.aniso);
    }
    // The isotropic value is kept beside a tensor too, so types 2 and 3 fill the last column as
    // well.
    if (type >= 1 && type <= 3) row.iso = site.B;
    row.use = site.included;
    return row;
}

void CAtomsList::Load(const CCrystal& crystal)
{
    rows_.clear();
    rows_.reserve(crystal.sites.size());
    // The index stored in each row is the site's place in the crystal, which serves later as the
    // tie-breaker when sorting.
    for (std::size_t i = 0; i < crystal.sites.size(); ++i) rows_.push_back(RowFromSite(crystal.sites[i], int(i)));
    displacements_ = ColumnCountFor(crystal) == kDisplacementColumns;
}

bool CAtomsList::GetColumns(std::vector<ColumnDesc>& columns, bool& stretch, int& stretchColumn)
{
    const int count = displacements_ ? kDisplacementColumns : kPlainColumns;
    int total = 0;
    // Only the visible columns count towards the total: 100 for the plain set, 205 for all
    // thirteen.
    for (int c = 0; c < count; ++c) total += kColumns[c].width;
    const QFontMetrics fm(font());
    // The widest text each column shows, so that none is cut short.
    const QString samples[13] = {QString(),
                                 QStringLiteral("MMMMMM"),
                                 QStringLiteral("Fe 0.50  Mn 0.50"),
                                 QString(10, u'0'),
                                 QString(10, u'0'),
                                 QString(10, u'0'),
                                 QStringLiteral("-0.0000"),
                                 QStringLiteral("-0.0000"),
                                 QStringLiteral("-0.0000"),
                                 QStringLiteral("-0.0000"),
                                 QStringLiteral("-0.0000"),
                                 QStringLiteral("-0.0000"),
                                 QStringLiteral("-0.0000")};
    const int padding = fm.averageCharWidth() * 2;
    columns.clear();
    for (int c = 0; c < count; ++c) {
        ColumnDesc d;
        d.format = kColumns[c].format;
        d.titleId = kColumns[c].titleId;
        d.kind = kColumns[c].kind;
        // Shares of the width, but never narrower than the text needs, so
        // the thirteen columns scroll rather than squeeze; the header leaves
        // room for the sort arrow.
        d.width = kColumns[c].width * 100 / total;
        d.widthIsPercent = 1;
        const int title = fm.horizontalAdvance(Res(kColumns[c].titleId));
        // The title gets three paddings and the sample one, each padding being two average
        // characters wide; the larger sum wins.
        d.minWidth = std::max(title + 3 * padding, fm.horizontalAdvance(samples[c]) + padding);
        columns.push_back(d);
    }
    stretch = true;
    stretchColumn = kOccupancy;
    return true;
}

bool CAtomsList::IsCellEditable(int row, int column)
{
    if (row < 0 || row >= int(rows_.size())) return false;
    // The base class can still refuse a cell in these two columns, but it cannot open any other
    // column for editing.
    return (column == kUse || column == kOccupancy) && CSubEditList::IsCellEditable(row, column);
}

bool CAtomsList::IsColumnVisible(int column)
{
    return column >= 1 && column <= (displacements_ ? kDisplacementColumns : kPlainColumns) &&
           CSubEditList::IsColumnVisible(column);
}

bool CAtomsList::IsColumnSortable(int column) { return column >= 1 && column < GetColumnCount(); }

void CAtomsList::CellText(int row, int column, bool set, QString& text)
{
    if (row < 0 || row >= int(rows_.size())) {
        if (!set) text.clear();
        return;
    }
    // The reference points into the list's own copy, so a write here changes the row and not the
    // crystal.
    AtomRow& r = rows_[std::size_t(row)];
    if (set) {
        // The other columns ignore written text; the use flag is set through CellCheckValue
        // instead.
        if (column != kOccupancy) return;
        // A refused text is reported here and the row keeps its species.
        try {
            r.species = ParseSiteOccupancy(text.toStdU16String());
        } catch (CQVException& e) {
            e.Report();
        }
        return;
    }
    switch (column) {
    case kUse: text.clear(); break;
    case kSite: text = QString::fromStdU16String(r.label); break;
    case kOccupancy: text = QString::fromStdU16String(FormatSiteOccupancy(r.species)); break;
    case kX:
    case kY:
    case kZ: text = QString::fromStdU16String(CUtils::Format(u"%10.4f", double(ColumnValue(r, column)))); break;
    default:
        // The range check keeps unknown columns away from ColumnValue, whose default case would
        // turn them into a bad array index.
        if (column >= kB11 && column <= kUiso) text = DisplacementText(ColumnValue(r, column));
        else text.clear();
        break;
    }
}

void CAtomsList::CellCheckValue(int row, int column, bool set, std::uint32_t* value)
{
    // A rejected call leaves the caller's value as it was, so a reader should initialise it
    // beforehand.
    if (!value || column != kUse || row < 0 || row >= int(rows_.size())) return;
    AtomRow& r = rows_[std::size_t(row)];
    if (set) r.use = (*value & kChecked) != 0;
    else *value = r.use ? kChecked : 0u;
}

// Compares by the chosen column and falls through to the site index when the values are equal.
// Unused sites come before used ones.
bool CAtomsList::RowLess(const AtomRow& a, const AtomRow& b, int column)
{
    switch (column) {
    case kUse:
        if (a.use != b.use) return !a.use;
        break;
    case kSite:
        if (a.label != b.label) return a.label < b.label;
        break;
    case kOccupancy: {
        // Species are compared pairwise, first by type code and then by occupancy. When one list
        // is the beginning of the other, the shorter goes first, so Fe 0.50 comes before Fe 0.50
        // with Mn 0.50.
        const std::size_t n = std::min(a.species.size(), b.species.size());
        for (std::size_t i = 0; i < n; ++i) {
            const SiteSpecies& p = a.species[i];
            const SiteSpecies& q = b.species[i];
            if (p.type != q.type) return p.type.Code() < q.type.Code();
            if (p.occupancy != q.occupancy) return p.occupancy < q.occupancy;
        }
        if (a.species.size() != b.species.size()) return a.species.size() < b.species.size();
        break;
    }
    default:
        if (column >= kX && column <= kUiso) {
            const float p = ColumnValue(a, column), q = ColumnValue(b, column);
            // NaN sorts after every number, so the order stays total.
            const bool pn = std::isnan(p), qn = std::isnan(q);
            if (pn != qn) return qn;
            // Two NaN values, like two equal numbers, are left to the site index.
            if (!pn && p != q) return p < q;
        }
        break;
    }
    return a.site < b.site;
}

void CAtomsList::SortByColumn(int column, bool ascending)
{
    if (column >= 1 && column < GetColumnCount()) {
        std::sort(rows_.begin(), rows_.end(), [column, ascending](const AtomRow& a, const AtomRow& b) {
            // Descending order swaps the arguments instead of negating the result, because
            // std::sort needs a comparison that is false for equal elements. Ties are reversed
            // too, so the higher site index comes first.
            return ascending ? RowLess(a, b, column) : RowLess(b, a, column);
        });
        viewport()->update();
    }
    // The base class is told even when the column is out of range and the rows stayed as they
    // were.
    CSubEditList::SortByColumn(column, ascending);
}
