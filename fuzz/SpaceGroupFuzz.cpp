#include "fuzz/SpaceGroupFuzz.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "crystallography/SpaceGroup.h"
#include "crystallography/SymOp.h"
#include "framework-core/TextConvert.h"

namespace {

// A broken promise: stop where the fuzzer sees it.
void Require(bool ok)
{
    if (!ok) __builtin_trap();
}

bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
    return s;
}

bool RowFits(int row, int origin, int setting)
{
    if (row == -1) return true;
    if (row < 0 || row >= kSpaceGroupSettingCount) return false;
    const SpaceGroupRec& rec = kSpaceGroupSettings[row];
    return (origin == 0 || rec.origin == origin) && (setting == 0 || rec.setting == setting);
}

// --- Operators ---------------------------------------------------------------

// The translations a code can hold, by translation nibble.
constexpr float kCodeTranslations[8] = {0.0f, 1.0f / 6, 0.25f, 1.0f / 3, 0.5f, 2.0f / 3, 0.75f, 5.0f / 6};
// The translations an operator text can hold (the decimal-to-fraction table).
constexpr float kTextTranslations[12] = {0.0f, 1.0f / 8, 1.0f / 6, 0.25f, 1.0f / 3, 0.375f,
                                         0.5f, 0.625f,   2.0f / 3, 0.75f, 5.0f / 6, 0.875f};

// t modulo 1, in [0, 1).
double Fraction(float t) { return static_cast<double>(t) - std::floor(static_cast<double>(t)); }

// Distance of two translations modulo 1.
double DistanceModOne(double u, double v)
{
    const double d = u - v;
    return std::fabs(d - std::nearbyint(d));
}

template <std::size_t N>
const float* Nearest(const float (&table)[N], double t, double within)
{
    for (const float& v : table)
        if (DistanceModOne(t, v) < within) return &v;
    return nullptr;
}

bool NibblesInRange(SymOpCode code)
{
    if (code & 0xFF000000u) return false;
    for (int shift = 0; shift < 24; shift += 4)
        if (((code >> shift) & 0xF) > 7) return false;
    return true;
}

SymOpCode ClampNibbles(SymOpCode code)
{
    SymOpCode out = 0;
    for (int shift = 0; shift < 24; shift += 4) out |= std::min<SymOpCode>((code >> shift) & 0xF, 7) << shift;
    return out;
}

// The code of a text says what its matrix says: the same rotation, and the
// same translation whenever a code can hold it (a translation it cannot hold,
// such as 1/8, gives none).
void RequireCodeAgreesWithMatrix(std::u16string_view text)
{
    SymOpCode code = 0;
    if (!TryParseOperatorCode(text, code)) return;
    Require(NibblesInRange(code));
    const SymOpMatrix fromText = ParseOperatorMatrix(text);
    const SymOpMatrix fromCode = ParseOperatorMatrix(FormatOperatorCode(code));
    Require(SameRotation(fromText, fromCode));
    for (int i = 0; i < 3; ++i) {
        const double t = Fraction(fromText.t[i]);
        if (const float* held = Nearest(kCodeTranslations, t, kSymOpTolerance))
            Require(DistanceModOne(fromCode.t[i], *held) < kSymOpTolerance);
        else Require(fromCode.t[i] == 0.0f);
    }
}

// Fixed-column layout: 25 characters, two blanks between the 7-character row
// fields, and in each field only fraction digits, signs and axis letters.
void RequireFixedColumns(std::u16string_view text)
{
    Require(text.size() == 25);
    Require(text.substr(7, 2) == u"  " && text.substr(16, 2) == u"  ");
    for (char16_t c : text)
        Require(c == u' ' || c == u'/' || c == u'+' || c == u'-' || (c >= u'0' && c <= u'9') || c == u'x' ||
                c == u'y' || c == u'z');
}

// A normal text whose fields hold no inner blank, and no blank field before a
// filled one, splits back into the same rows.
bool SplitsBackIntoItsRows(std::u16string_view text)
{
    bool blankSeen = false;
    for (int row = 0; row < 3; ++row) {
        const std::u16string_view f = Trim(text.substr(9 * row, 7));
        if (f.find(u' ') != std::u16string_view::npos) return false;
        if (f.empty()) blankSeen = true;
        else if (blankSeen) return false;
    }
    return true;
}

// Formatting a matrix and reading it again gives the same operator, with the
// translation dropped only when the text table has no fraction for it.
void RequireMatrixRoundTrip(const SymOpMatrix& m)
{
    const SymOpEntry e = FormatOperatorMatrix(m);
    RequireFixedColumns(e.text);
    const SymOpMatrix back = ParseOperatorMatrix(e.text);
    Require(SameRotation(m, back));
    for (int i = 0; i < 3; ++i) {
        const double t = Fraction(m.t[i]);
        const double b = back.t[i];
        Require(b == 0.0 || Nearest(kTextTranslations, b, 1e-6) != nullptr);
        if (b != 0.0) Require(DistanceModOne(t, b) < kSymOpTolerance);
        if (const float* v = Nearest(kTextTranslations, t, 1e-4)) Require(DistanceModOne(b, *v) < kSymOpTolerance);
    }
    SymOpCode code = 0;
    Require((e.code != kNoOpCode) == TryParseOperatorCode(e.text, code));
    if (e.code != kNoOpCode) {
        Require(e.code == code);
        RequireCodeAgreesWithMatrix(e.text);
    }
}

void RequireCodeRoundTrip(SymOpCode code)
{
    const std::u16string text = FormatOperatorCode(code);
    Require(text.size() == 25);
    Require(ParseOperatorCode(text) == ClampNibbles(code));
    SymOpEntry e;
    e.code = code;
    Require(FormatOperatorCode(e) == text);
}

void CheckOperatorText(std::u16string_view text)
{
    // As a fixed-column text: the strict reader raises exactly when the
    // lenient one reports an unknown term.
    SymOpCode code = 0;
    const bool known = TryParseOperatorCode(text, code);
    Require(NibblesInRange(code));
    bool raised = false;
    try {
        Require(ParseOperatorCode(text) == code);
    } catch (const CQVXSymOpTerm&) {
        raised = true;
    }
    Require(raised == !known);
    for (int row = 0; row < 3; ++row) Require(GetOperatorRow(text, row).size() <= 7);
    Require(GetOperatorRow(text, 3).empty());
    (void)ParseOperatorMatrix(text);

    // Free form to fixed columns.
    const std::u16string normal = NormalizeOperatorText(text);
    RequireFixedColumns(normal);
    RequireCodeAgreesWithMatrix(normal);
    if (SplitsBackIntoItsRows(normal)) Require(NormalizeOperatorText(normal) == normal);
    RequireMatrixRoundTrip(ParseOperatorMatrix(normal));
    SymOpCode normalCode = 0;
    if (TryParseOperatorCode(normal, normalCode)) RequireCodeRoundTrip(normalCode);
}

// --- Groups ------------------------------------------------------------------

// An operator as whole numbers: the rotation and the translation in 24ths
// modulo 1 (every translation of a group or a centring is one). False when it
// is not such an operator.
bool Key(const SymOpMatrix& m, std::uint64_t& key)
{
    key = 0;
    for (const auto& row : m.r)
        for (float v : row) {
            if (!(std::fabs(v) < 1.5f)) return false;
            const int r = static_cast<int>(std::lround(v));
            if (std::fabs(v - static_cast<float>(r)) >= kSymOpTolerance) return false;
            key = key * 3 + static_cast<std::uint64_t>(r + 1);
        }
    for (float t : m.t) {
        const double scaled = Fraction(t) * 24.0;
        const double n = std::nearbyint(scaled);
        if (!(std::fabs(scaled - n) < 24.0 * kSymOpTolerance)) return false;
        key = key * 24 + static_cast<std::uint64_t>(static_cast<int>(n) % 24);
    }
    return true;
}

SymOpMatrix Product(const SymOpMatrix& a, const SymOpMatrix& b)
{
    SymOpMatrix c;
    for (int i = 0; i < 3; ++i) {
        c.t[i] = a.t[i];
        for (int j = 0; j < 3; ++j) {
            c.t[i] += a.r[i][j] * b.t[j];
            for (int k = 0; k < 3; ++k) c.r[i][j] += a.r[i][k] * b.r[k][j];
        }
    }
    return c;
}

float Determinant(const SymOpMatrix& m)
{
    const auto& r = m.r;
    return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

// Two operators that differ by a centring translation (vector 0 included).
bool CentredCopies(const SymOpMatrix& a, const SymOpMatrix& b, const CentringVectors& c)
{
    if (!SameRotation(a, b)) return false;
    for (int k = 0; k < c.count; ++k) {
        bool same = true;
        for (int i = 0; i < 3 && same; ++i)
            same = DistanceModOne(a.t[i], static_cast<double>(b.t[i]) + c.v[k][i]) < kSymOpTolerance;
        if (same) return true;
    }
    return false;
}

// Cell values that select rhombohedral or hexagonal axes for R symbols.
struct Cell {
    float a, b, c;
    bool withAngles;
    float angles[3];
};
constexpr Cell kNoCell = {0, 0, 0, false, {0, 0, 0}}; // callers without a cell: rhombohedral
constexpr Cell kRhombohedralCell = {5.1f, 5.1f, 5.1f, true, {80, 80, 80}};
constexpr Cell kHexagonalCell = {5.1f, 5.1f, 13.7f, true, {90, 90, 120}};

bool ParseWith(CSpaceGroup& g, std::u16string_view text, int origin, int setting, const Cell& cell)
{
    return g.Parse(text, origin, setting, cell.a, cell.b, cell.c, cell.withAngles ? cell.angles : nullptr);
}

// Everything that holds for a table row, checked once per row and process:
// the operators start with the identity and with the centring make a closed
// set without repeats; the group built from them is the row; each of its
// symbols names it again; an origin shift belongs to a number with two
// origin choices.
void CheckTableRow(int row)
{
    static std::bitset<kSpaceGroupSettingCount> done;
    if (done[static_cast<std::size_t>(row)]) return;
    done[static_cast<std::size_t>(row)] = true;

    const SpaceGroupRec& rec = kSpaceGroupSettings[row];
    CSpaceGroup g;
    g.SetTableIndex(row, rec.origin, CSpaceGroup::kSymbolFull);
    Require(g.GetNumber() == rec.number && g.GetLatticeType() == static_cast<char16_t>(rec.lattice));

    const SymOpList ops = g.GetOperators();
    Require(!ops.empty() && ops.size() == rec.opCount && ParseOperatorCode(ops[0]) == kIdentityOpCode);

    const std::vector<SymOpMatrix> positions = g.GetGeneralPositions();
    Require(positions.size() == ops.size() * static_cast<std::size_t>(GetCentringVectors(g.GetCentringType()).count));
    std::unordered_set<std::uint64_t> keys;
    for (const auto& p : positions) {
        std::uint64_t k = 0;
        Require(Key(p, k));
        Require(keys.insert(k).second);
    }
    for (const auto& p : positions)
        for (const auto& q : positions) {
            std::uint64_t k = 0;
            Require(Key(Product(p, q), k) && keys.count(k) == 1);
        }

    const CSpaceGroup built(ops, g.GetLatticeType());
    Require(built.IsSameAs(g) && g.IsSameAs(built));
    Require(built.GetOperators().size() == ops.size());

    const Cell& cell = rec.setting == kSettingRhombohedralAxes ? kRhombohedralCell : kHexagonalCell;
    CSpaceGroup named;
    Require(ParseWith(named, g.GetSymbol(CSpaceGroup::kSymbolFull), rec.origin, rec.setting, cell) &&
            named.GetTableIndex() == row);
    for (int kind : {CSpaceGroup::kSymbolShort, CSpaceGroup::kSymbolSchoenflies, CSpaceGroup::kSymbolNumber})
        Require(ParseWith(named, g.GetSymbol(kind), 0, 0, cell) && named.GetNumber() == rec.number);

    if (g.GetOriginShift()) {
        bool twoOrigins = false;
        for (const auto& other : kSpaceGroupSettings)
            twoOrigins = twoOrigins || (other.number == rec.number && other.origin == 2);
        Require(twoOrigins);
    }
}

std::u16string SwapCase(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

// Parses the text as a symbol with the cell into g; returns the row, or -1.
int CheckParse(std::u16string_view text, const Cell& cell, CSpaceGroup& g)
{
    g = CSpaceGroup(225); // a failed parse must not leave this
    if (!ParseWith(g, text, 0, 0, cell)) {
        Require(g.IsInTable() && g.GetTableIndex() == 0 && g.GetSymbolKind() == CSpaceGroup::kSymbolAuto &&
                g.GetOriginChoice() == 0 && g.GetOperators().size() == 1);
        return -1;
    }
    Require(g.IsInTable());
    const int row = g.GetTableIndex();
    Require(row >= 0 && row < kSpaceGroupSettingCount);
    const SpaceGroupRec& rec = kSpaceGroupSettings[row];
    Require(g.GetSymbolKind() >= CSpaceGroup::kSymbolAuto && g.GetSymbolKind() <= CSpaceGroup::kSymbolNumber);
    Require(g.GetOriginChoice() == 0 || g.GetOriginChoice() == rec.origin);
    Require(!g.GetSymbol(CSpaceGroup::kSymbolAuto).empty());
    CheckTableRow(row);

    // R symbols take their axes from the cell.
    const std::u16string_view trimmed = Trim(text);
    const CrystalSystem system = GetCrystalSystem(row);
    if (!trimmed.empty() && (trimmed[0] == u'R' || trimmed[0] == u'r') && (system == kTrigonal || system == kRhombohedral))
        Require(rec.setting == (&cell == &kHexagonalCell ? kSettingHexagonalAxes : kSettingRhombohedralAxes));

    // Asking for the origin and setting that were found finds the same row.
    CSpaceGroup again;
    Require(ParseWith(again, text, rec.origin, rec.setting, cell) && again.GetTableIndex() == row);
    return row;
}

void CheckLookups(std::u16string_view text)
{
    // Origin and setting: any, and a choice that rules rows out (the
    // symbol scans are dear, so only the number and Schoenflies lookups take
    // both).
    constexpr int kChoices[2][2] = {{0, 0}, {1, kSettingUniqueB}};
    for (const auto& choice : kChoices) {
        const int origin = choice[0], setting = choice[1];
        Require(RowFits(CSpaceGroup::FindByNumber(text, origin, setting), origin, setting));
        Require(RowFits(CSpaceGroup::FindBySchoenflies(text, origin, setting), origin, setting));
    }
    {
        const int origin = text.size() % 3 == 2 ? 2 : 0, setting = 0;
        const int alternative = CSpaceGroup::FindAlternativeSymbol(origin, text);
        Require(RowFits(alternative, origin, 0));
        int kind = -1;
        const int row = CSpaceGroup::FindByHMSymbol(text, origin, setting, kind);
        Require(kind == CSpaceGroup::kSymbolAuto || kind == CSpaceGroup::kSymbolFull ||
                kind == CSpaceGroup::kSymbolShort);
        if (kind == CSpaceGroup::kSymbolAuto) Require(row == alternative);
        else Require(row >= 0 && RowFits(row, origin, setting));
    }

    std::u16string cut(text);
    const int origin = ParseOriginSuffix(cut);
    Require(origin >= 0 && origin <= 2);
    if (origin == 0) Require(cut == text);
    else
        Require(cut.size() < text.size() && text.substr(0, cut.size()) == cut && (cut.empty() || !IsWhite(cut.back())));
}

// Returns whether the text named a table group.
bool CheckSymbol(std::u16string_view text)
{
    CheckLookups(text);
    CSpaceGroup g;
    // The cell counts only for R symbols: those take all three, other texts
    // one of the cells with angles besides none.
    const std::u16string_view trimmed = Trim(text);
    const bool r = !trimmed.empty() && (trimmed[0] == u'R' || trimmed[0] == u'r');
    if (r || text.size() % 2 == 0) CheckParse(text, kRhombohedralCell, g);
    if (r || text.size() % 2 == 1) CheckParse(text, kHexagonalCell, g);
    const int row = CheckParse(text, kNoCell, g);

    // Letter case and leading blanks do not matter.
    CSpaceGroup other;
    const std::u16string variant = u" " + SwapCase(text);
    const bool ok = ParseWith(other, variant, 0, 0, kNoCell);
    Require(ok == (row >= 0));
    if (ok)
        Require(other.GetTableIndex() == g.GetTableIndex() && other.GetSymbolKind() == g.GetSymbolKind() &&
                other.GetOriginChoice() == g.GetOriginChoice());
    return row >= 0;
}

// A group known by its operators: not in the table, its operators sorted by
// distinct codes that agree with their texts, the identity among them, no
// operator a centred copy of another; its general positions start with its
// operators; built again from its own operators, or from their codes alone
// as a session stores them, it is the same group.
void CheckOperatorGroup(const CSpaceGroup& g, char16_t lattice)
{
    Require(!g.IsInTable() && g.GetTableIndex() == -1 && g.GetNumber() == 0 && g.GetLatticeType() == lattice);
    const SymOpList ops = g.GetOperators();
    Require(!ops.empty());
    const CentringVectors centring = GetCentringVectors(lattice);
    std::vector<SymOpMatrix> matrices;
    bool identity = false, textsSayCodes = true;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        SymOpCode code = 0;
        Require(ops[i].code != kNoOpCode && TryParseOperatorCode(ops[i].text, code) && code == ops[i].code);
        Require(i == 0 || ops[i - 1].code < ops[i].code);
        identity = identity || ops[i].code == kIdentityOpCode;
        RequireCodeAgreesWithMatrix(ops[i].text);
        matrices.push_back(ParseOperatorMatrix(ops[i].text));
        const SymOpMatrix fromCode = ParseOperatorMatrix(FormatOperatorCode(code));
        textsSayCodes = textsSayCodes && CentredCopies(matrices.back(), fromCode, GetCentringVectors(u'P'));
    }
    Require(identity);
    // Only an operator that is no rotation can sort before the identity.
    Require(ops[0].code == kIdentityOpCode || Determinant(matrices[0]) == 0.0f);
    for (std::size_t i = 0; i < matrices.size(); ++i)
        for (std::size_t j = i + 1; j < matrices.size(); ++j)
            Require(!CentredCopies(matrices[i], matrices[j], centring));

    const std::vector<SymOpMatrix> positions = g.GetGeneralPositions();
    const std::size_t centred = ops.size() * static_cast<std::size_t>(centring.count);
    Require(positions.size() >= ops.size() && positions.size() <= centred);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const SymOpMatrix& p = positions[i];
        Require(std::memcmp(p.r, matrices[i].r, sizeof p.r) == 0 && std::memcmp(p.t, matrices[i].t, sizeof p.t) == 0);
    }
    (void)g.IsCentrosymmetric();
    Require(!g.GetSymbol(CSpaceGroup::kSymbolAuto).empty());

    const CSpaceGroup copy(g);
    Require(copy.IsSameAs(g) && g.IsSameAs(copy));
    const CSpaceGroup again(ops, lattice);
    Require(again.IsSameAs(g) && again.GetOperators().size() == ops.size());

    if (textsSayCodes) {
        SymOpList stored;
        for (const auto& e : ops) stored.push_back({FormatOperatorCode(e.code), kNoOpCode});
        const CSpaceGroup reread(stored, lattice);
        Require(reread.IsSameAs(g));
    }
}

// The lines of the text (or its parts between semicolons) as the operator
// list of a legacy crystal file: normalised, with a code where it has one.
void CheckOperatorList(std::u16string_view text)
{
    // More than the 48 a group can keep, so that an excess is reported.
    constexpr std::size_t kMaxOperators = 64;
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size() && parts.size() < kMaxOperators; ++i) {
        if (i == text.size() || text[i] == u'\n' || text[i] == u';') {
            const std::u16string_view part = text.substr(start, i - start);
            if (!Trim(part).empty()) parts.push_back(part);
            start = i + 1;
        }
    }
    if (parts.empty()) return;
    SymOpList ops;
    for (std::u16string_view part : parts) {
        if (parts.size() > 1) CheckOperatorText(part);
        SymOpEntry e;
        e.text = NormalizeOperatorText(part);
        SymOpCode code = 0;
        if (TryParseOperatorCode(e.text, code)) e.code = code;
        ops.push_back(std::move(e));
    }
    // Primitive, and one centred lattice by the length of the text.
    constexpr std::u16string_view kCentred = u"ABCFIR";
    for (char16_t lattice : {u'P', kCentred[text.size() % kCentred.size()]}) {
        try {
            const CSpaceGroup g(ops, lattice);
            CheckOperatorGroup(g, lattice);
        } catch (const CQVXSymOpTerm&) {
        }
    }
}

bool CheckText(std::u16string_view text)
{
    const bool named = CheckSymbol(text);
    CheckOperatorText(text);
    CheckOperatorList(text);
    return named;
}

} // namespace

bool FuzzSpaceGroupText(const std::uint8_t* data, std::size_t size)
{
    // Valid UTF-8 beyond ASCII is read as such (text beyond Latin-1 reaches
    // the parsers from session files and users); other bytes one character
    // each, as the narrow fields of the crystal files hold them.
    std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    if (text.find(u'\uFFFD') != std::u16string::npos) {
        text.clear();
        for (std::size_t i = 0; i < size; ++i) text += static_cast<char16_t>(data[i]);
    }
    const bool named = CheckText(text);

    // The first bytes as a code, and as a matrix of any floats.
    if (size >= 3)
        RequireCodeRoundTrip(static_cast<SymOpCode>(data[0]) << 16 | static_cast<SymOpCode>(data[1]) << 8 | data[2]);
    if (size >= sizeof(SymOpMatrix)) {
        SymOpMatrix m;
        std::memcpy(&m, data, sizeof m);
        const SymOpEntry e = FormatOperatorMatrix(m);
        SymOpCode code = 0;
        Require((e.code != kNoOpCode) == TryParseOperatorCode(e.text, code));
    }
    return named;
}
