/*
 * Turns computed reflexions into table rows and gives the grid base class their text, order and
 * column layout. MakeRow derives the numbers once, CellString formats them on demand, and Less is
 * the ordering that SortByColumn applies to the public rows vector. Sorting rearranges that vector
 * itself, so code that reads rows afterwards meets them in the order on screen.
 */
#include "diffraction/DataList.h"

#include <algorithm>
#include <cmath>

#include "crystallography/Phase.h"
#include "framework-core/Utils.h"

namespace {

QString Fmt(const char16_t* format, double v) { return QString::fromStdU16String(CUtils::Format(format, v)); }
QString FmtInt(const char16_t* format, int v) { return QString::fromStdU16String(CUtils::Format(format, v)); }

} // namespace

CDataList::CDataList(QWidget* parent) : CSubEditList(parent) {}

float CDataList::PhaseDegrees(float re, float im)
{
    // std::round rounds halves away from zero.
    double phase = std::round(::PhaseDegrees(re, im) * 100.0) / 100.0;
    // Rounding can land on 360 exactly: 359.996 becomes 360.00 and folds to 0. A negative angle
    // such as -90 becomes 270. A single fold is enough only for angles within one turn of the
    // range.
    if (phase >= 360.0) phase -= 360.0;
    if (phase < 0.0) phase += 360.0;
    return float(phase);
}

CDataList::Row CDataList::MakeRow(const CCrystal::ReflexionRec& r, int number, float maxIntensity)
{
    Row row;
    row.status = r.status;
    row.number = number;
    row.h = r.h;
    row.k = r.k;
    row.l = r.l;
    row.dStar = r.dStar;
    // The row holds the values as the table and the saved listing write them.
    row.fRe = r.fReal;
    row.fIm = r.fImag;
    // Squared in double, since the square of a large float, say 1e30, does not fit a float.
    row.fAbs = float(std::sqrt(double(r.fReal) * r.fReal + double(r.fImag) * r.fImag));
    row.phase = PhaseDegrees(r.fReal, r.fImag);
    // A crystal with no positive maximum gives 0 instead of a division by zero.
    row.iOverImax = maxIntensity > 0.0f ? r.intensity / maxIntensity : 0.0f;
    // The pointer is borrowed: it holds only while the crystal's reflexion list stays in place.
    row.source = &r;
    return row;
}

QString CDataList::CellString(int rowIndex, int column) const
{
    if (rowIndex < 0 || rowIndex >= int(rows.size())) return {};
    const Row& r = rows[std::size_t(rowIndex)];
    // Status 2 alone shows amplitude, phase and intensity. The other rows leave those cells blank
    // but still sort by the values they hold.
    const bool allowed = r.status == 2;
    switch (column) {
    case kNumber:
        // The prefix tells the kinds of absence apart: number 12 with status 4 reads "- 12".
        switch (r.status) {
        case 3: return FmtInt(u"x %d", r.number);
        case 4: return FmtInt(u"- %d", r.number);
        case 5: return FmtInt(u"o %d", r.number);
        default: return FmtInt(u"%d", r.number);
        }
    case kH: return FmtInt(u"%d", r.h);
    case kK: return FmtInt(u"%d", r.k);
    case kL: return FmtInt(u"%d", r.l);
    case kD: return Fmt(u"%.4f", 1.0 / double(r.dStar));
    case kDStar: return Fmt(u"%.5f", double(r.dStar));
    case kFRe: return allowed ? Fmt(u"%.3e", double(r.fRe)) : QString();
    case kFIm: return allowed ? Fmt(u"%.3e", double(r.fIm)) : QString();
    case kFAbs: return allowed ? Fmt(u"%.3e", double(r.fAbs)) : QString();
    case kPhase: return allowed ? Fmt(u"%.2f", double(r.phase)) : QString();
    case kIntensity: return allowed ? Fmt(u"%.3f%%", double(r.iOverImax) * 100.0) : QString();
    default: return {};
    }
}

bool CDataList::Less(const Row& a, const Row& b, int column)
{
    switch (column) {
    case kNumber: return a.number < b.number;
    case kH: return a.h < b.h;
    case kK: return a.k < b.k;
    case kL: return a.l < b.l;
    // d sorts by d*, so ascending lists the largest d first.
    case kD:
    case kDStar: return a.dStar < b.dStar;
    case kFRe: return a.fRe < b.fRe;
    case kFIm: return a.fIm < b.fIm;
    case kFAbs: return a.fAbs < b.fAbs;
    case kPhase: return a.phase < b.phase;
    case kIntensity: return a.iOverImax < b.iOverImax;
    default: return false;
    }
}

bool CDataList::IsCellEditable(int, int) { return false; }

bool CDataList::IsColumnSortable(int column) { return column >= kNumber && column <= kIntensity; }

bool CDataList::GetColumns(std::vector<ColumnDesc>& columns, bool& stretch, int& stretchColumn)
{
    struct Layout {
        int width;
        std::uint32_t title;
    };
    // The entries follow the Column enumeration from kNumber on, so a column added there needs its
    // entry at the same place here.
    static const Layout layouts[] = {{8, 2208},  {5, 2206},  {5, 2209},  {5, 2210}, {10, 2200}, {10, 2202},
                                     {12, 2205}, {12, 2203}, {12, 2204}, {8, 2211}, {10, 2214}};
    columns.clear();
    for (const Layout& s : layouts) {
        ColumnDesc d;
        d.format = kFormatRight;
        d.width = s.width;
        d.widthIsPercent = 1;
        d.titleId = s.title;
        d.kind = kPlain;
        columns.push_back(d);
    }
    stretch = true;
    stretchColumn = -1;
    return true;
}

void CDataList::CellText(int row, int column, bool set, QString& text)
{
    if (!set) text = CellString(row, column);
}

void CDataList::SortByColumn(int column, bool ascending)
{
    if (column >= kNumber && column <= kIntensity) {
        std::stable_sort(rows.begin(), rows.end(), [column, ascending](const Row& a, const Row& b) {
            // Descending swaps the arguments instead of negating the result, which would call
            // equal rows less than each other and break the sort's ordering rule.
            return ascending ? Less(a, b, column) : Less(b, a, column);
        });
    }
    CSubEditList::SortByColumn(column, ascending);
    viewport()->update();
}
