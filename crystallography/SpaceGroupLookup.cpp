// Space-group symbols: parsing a number or symbol into a table row, the
// symbol of a group, crystal systems and origin shifts.
#include <cmath>
#include <cstdlib>
#include <string>

#include "crystallography/SpaceGroup.h"
#include "framework-core/AsciiText.h"
#include "framework-core/StringTable.h"
#include "framework-core/TextConvert.h"
#include "framework-core/Utils.h"

namespace {

// One accepted spelling and the IT number it stands for. FindAlternativeSymbol compares altSymbol
// with all blanks removed but case kept, so "P m 3 m" and "Pm3m" both lead to number 221.
struct AltSymbolRec {
    std::int16_t number;
    const char* fullSymbol;
    const char* altSymbol;
};

// Symbols in common use that are not table symbols.
constexpr AltSymbolRec kAlternativeSymbols[21] = {
    {156, "P 3 m 1", "P 3 m"},    {158, "P 3 c 1", "P 3 c"},    {164, "P -3 m 1", "P -3 m"},
    {165, "P -3 c 1", "P -3 c"},  {200, "P m -3", "P m 3"},     {201, "P n -3", "P n 3"},
    {202, "F m -3", "F m 3"},     {203, "F d -3", "F d 3"},     {204, "I m -3", "I m 3"},
    {205, "P a -3", "P a 3"},     {206, "I a -3", "I a 3"},     {221, "P m -3 m", "P m 3 m"},
    {222, "P n -3 n", "P n 3 n"}, {223, "P m -3 n", "P m 3 n"}, {224, "P n -3 m", "P n 3 m"},
    {225, "F m -3 m", "F m 3 m"}, {226, "F m -3 c", "F m 3 c"}, {227, "F d -3 m", "F d 3 m"},
    {228, "F d -3 c", "F d 3 c"}, {229, "I m -3 m", "I m 3 m"}, {230, "I a -3 d", "I a 3 d"},
};

// A row is chosen by number alone, so the two spellings of a number such as 201 must carry the
// same shift.
struct OriginShiftRec {
    std::uint8_t number;
    const char* symbol;
    float shift[3];
};

// The shift between the two origin choices; the first row of a number wins.
constexpr OriginShiftRec kOriginShifts[30] = {
    {48, "P n n n", {0.25f, 0.25f, 0.25f}},
    {50, "P b a n", {0.25f, 0.25f, 0}},
    {59, "P m m n", {0.25f, 0.25f, 0}},
    {68, "C c c a", {0, 0.25f, 0.25f}},
    {70, "F d d d", {-0.125f, -0.125f, -0.125f}},
    {85, "P 4/n", {-0.25f, 0.25f, 0}},
    {86, "P 42/n", {-0.25f, -0.25f, -0.25f}},
    {88, "I 41/a", {0, -0.25f, -0.125f}},
    {125, "P 4/n b m", {-0.25f, -0.25f, 0}},
    {126, "P 4/n n c", {-0.25f, -0.25f, -0.25f}},
    {129, "P 4/n m m", {-0.25f, 0.25f, 0}},
    {130, "P 4/n c c", {-0.25f, 0.25f, 0}},
    {133, "P 42/n b c", {-0.25f, 0.25f, -0.25f}},
    {134, "P 42/n n m", {-0.25f, 0.25f, -0.25f}},
    {137, "P 42/n m c", {-0.25f, 0.25f, -0.25f}},
    {138, "P 42/n c m", {-0.25f, 0.25f, -0.25f}},
    {141, "I 41/a m d", {0, 0.25f, -0.125f}},
    {142, "I 41/a c d", {0, 0.25f, -0.125f}},
    {201, "P n -3", {-0.25f, -0.25f, -0.25f}},
    {201, "P n 3", {-0.25f, -0.25f, -0.25f}},
    {203, "F d -3", {-0.125f, -0.125f, -0.125f}},
    {203, "F d 3", {-0.125f, -0.125f, -0.125f}},
    {222, "P n -3 n", {-0.25f, -0.25f, -0.25f}},
    {222, "P n 3 n", {-0.25f, -0.25f, -0.25f}},
    {224, "P n -3 m", {-0.25f, -0.25f, -0.25f}},
    {224, "P n 3 m", {-0.25f, -0.25f, -0.25f}},
    {227, "F d -3 m", {-0.125f, -0.125f, -0.125f}},
    {227, "F d 3 m", {-0.125f, -0.125f, -0.125f}},
    {228, "F d -3 c", {-0.375f, -0.375f, -0.375f}},
    {228, "F d 3 c", {-0.375f, -0.375f, -0.375f}},
};

// GetSymbol passes the lattice letter first and the operator count second; the text's placeholders
// must keep that order.
constexpr std::uint32_t kGroupOutsideTableString = 1550; // "(Using %c lattice with %d GEPs)"
// Both suffix texts must contain "[": ParseOriginSuffix cuts the symbol at that character once one
// of them has matched.
constexpr std::uint32_t kOrigin1String = 1554;           // "[origin 1]"
constexpr std::uint32_t kOrigin2String = 1555;           // "[origin 2]"

// Symbols are compared through this, so spacing has no say in a match: "P 21/c" and "P21/c" both
// become "P21/c".
std::u16string WithoutWhite(std::u16string_view s)
{
    std::u16string out;
    for (char16_t c : s)
        if (!IsAsciiSpace(c)) out += c;
    return out;
}

std::u16string UpperCase(std::u16string s)
{
    for (auto& c : s) c = AsciiUpper(c);
    return s;
}

bool EndsWith(const std::u16string& s, const std::u16string& end)
{
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The integer at the start of the text as "%ld" reads it; false when none.
bool ReadLeadingInteger(std::u16string_view text, long& value)
{
    // A character outside ASCII becomes '?', which ends the number instead of being cut down to
    // some digit.
    std::string narrow;
    for (char16_t c : text) narrow += (c < 0x80) ? static_cast<char>(c) : '?';
    const char* start = narrow.c_str();
    char* end = nullptr;
    value = std::strtol(start, &end, 10);
    // strtol leaves end at the start when it finds no digits. Text after the number is ignored, so
    // "62 x" reads as 62.
    return end != start;
}

// Zero is a wildcard in the request, not in the row: a row with origin 0 fits a request for any
// origin, but fails one for origin 1 or 2.
bool Fits(const SpaceGroupRec& rec, int origin, int setting)
{
    return (origin == 0 || rec.origin == origin) && (setting == 0 || rec.setting == setting);
}

} // namespace

CrystalSystem GetCrystalSystem(int row)
{
    if (row < 0 || row >= kSpaceGroupSettingCount) row = 0;
    const SpaceGroupRec& rec = kSpaceGroupSettings[row];
    const int n = rec.number;
    // The tests run upwards and each relies on the ones before it: 62 fails the limits 2 and 15
    // and stops at 74, orthorhombic.
    if (n <= 2) return kTriclinic;
    if (n <= 15) return kMonoclinic;
    if (n <= 74) return kOrthorhombic;
    if (n <= 142) return kTetragonal;
    // The number can't tell the two axis choices of an R group apart; the row's setting code does.
    if (n <= 167) return rec.setting == kSettingRhombohedralAxes ? kRhombohedral : kTrigonal;
    if (n <= 194) return kHexagonal;
    return kCubic;
}

int ParseOriginSuffix(std::u16string& text)
{
    // Matching is done on a copy without blanks and in upper case, while the cut is made in the
    // caller's text. "P n n n [ Origin 2 ]" is tested as "PNNN[ORIGIN2]", gives 2 and leaves "P n
    // n n". Without a suffix the text stays untouched.
    const std::u16string work = UpperCase(WithoutWhite(text));
    int origin = 0;
    if (EndsWith(work, UpperCase(WithoutWhite(LoadResString(kOrigin1String)))) || EndsWith(work, u"[1]")) origin = 1;
    else if (EndsWith(work, UpperCase(WithoutWhite(LoadResString(kOrigin2String)))) || EndsWith(work, u"[2]"))
        origin = 2;
    if (origin == 0) return 0;
    // Everything from the first bracket goes, then the blanks before it. A text that was nothing
    // but a suffix ends up empty, which Parse rejects.
    text.erase(text.find(u'['));
    while (!text.empty() && IsAsciiSpace(text.back())) text.pop_back();
    return origin;
}

bool IsRhombohedralCell(float a, float b, float c)
{
    // Whole numbers, halves away from zero.
    const float ra = std::round(a), rb = std::round(b), rc = std::round(c);
    // Rounding sets the limit, not the difference: 4.6, 5.0 and 5.4 all round to 5 and agree,
    // while 5.4 and 5.6 do not.
    return ra == rb && rb == rc;
}

bool IsRhombohedralCell(float a, float b, float c, float alpha, float beta, float gamma)
{
    // Angles count to a hundredth of a degree; a = b = c with right angles is
    // a cubic cell, and a hexagonal cell has gamma = 120.
    constexpr float kAngleTolerance = 0.01f;
    return IsRhombohedralCell(a, b, c) && std::fabs(alpha - beta) < kAngleTolerance &&
           std::fabs(beta - gamma) < kAngleTolerance && std::fabs(alpha - 90.0f) >= kAngleTolerance;
}

int CSpaceGroup::FindByNumber(std::u16string_view text, int origin, int setting)
{
    long n = 0;
    if (!ReadLeadingInteger(text, n)) return -1;
    // Rows of a number start with the standard setting, so with origin and setting 0 the first hit
    // is that one.
    for (int i = 0; i < kSpaceGroupSettingCount; ++i)
        if (kSpaceGroupSettings[i].number == n && Fits(kSpaceGroupSettings[i], origin, setting)) return i;
    return -1;
}

int CSpaceGroup::FindBySchoenflies(std::u16string_view text, int origin, int setting)
{
    // Both parentheses are required before the table is scanned.
    if (text.find(u'(') == std::u16string_view::npos || text.find(u')') == std::u16string_view::npos) return -1;
    // The table writes "C2h(5)"; a text may come in any case.
    const std::u16string want = UpperCase(std::u16string(TrimAsciiSpace(text)));
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        const SpaceGroupRec& rec = kSpaceGroupSettings[i];
        // Rows with an empty Schoenflies symbol are passed over. An origin or setting found only
        // on such a row therefore gives -1, even though the symbol itself is known.
        if (rec.schoenflies[0] && UpperCase(Utf8ToUtf16(rec.schoenflies)) == want && Fits(rec, origin, setting))
            return i;
    }
    return -1;
}

int CSpaceGroup::FindByHMSymbol(std::u16string_view text, int origin, int setting, int& kind)
{
    // Without an origin, a symbol that rows of two origins share names the
    // International Tables setting: for IT 17 and 20 that is not always the
    // first of the two rows ("P 2 21 2" is the second). The first fitting
    // row stays the answer when no default row fits (a setting code that
    // only the other row has).
    const std::u16string want = WithoutWhite(text);
    int fallback = -1, fallbackKind = kSymbolAuto;
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        const SpaceGroupRec& rec = kSpaceGroupSettings[i];
        int k = 0;
        // The short symbol is tested first, so a row whose short and full symbols are the same
        // reports kSymbolShort.
        if (rec.shortSymbol[0] && WithoutWhite(Utf8ToUtf16(rec.shortSymbol)) == want) k = kSymbolShort;
        else if (WithoutWhite(Utf8ToUtf16(rec.fullSymbol)) == want) k = kSymbolFull;
        if (!k || !Fits(rec, origin, setting)) continue;
        // With an explicit origin, Fits has already settled the choice, so the default flag counts
        // only for origin 0.
        if (origin == 0 && !rec.symbolDefault) {
            if (fallback < 0) {
                fallback = i;
                fallbackKind = k;
            }
            continue;
        }
        kind = k;
        return i;
    }
    if (fallback >= 0) {
        kind = fallbackKind;
        return fallback;
    }
    // A hit among the alternative spellings reports kSymbolAuto, since the text is neither the
    // row's short nor its full symbol. The setting isn't passed on; Parse compares it with the row
    // at its end.
    kind = kSymbolAuto;
    return FindAlternativeSymbol(origin, text);
}

int CSpaceGroup::FindAlternativeSymbol(int origin, std::u16string_view text)
{
    const std::u16string want = WithoutWhite(text);
    for (const auto& alt : kAlternativeSymbols) {
        if (WithoutWhite(Utf8ToUtf16(alt.altSymbol)) != want) continue;
        // The setting is left open here, so the first row of the number with a fitting origin
        // answers.
        for (int i = 0; i < kSpaceGroupSettingCount; ++i)
            if (kSpaceGroupSettings[i].number == alt.number && Fits(kSpaceGroupSettings[i], origin, 0)) return i;
        return -1;
    }
    return -1;
}

bool CSpaceGroup::Parse(std::u16string_view input, int origin, int setting, float a, float b, float c, const float* angles)
{
    *this = CSpaceGroup();
    const bool rhombohedralCell = angles ? IsRhombohedralCell(a, b, c, angles[0], angles[1], angles[2])
                                         : IsRhombohedralCell(a, b, c);
    int s = setting;
    int o = origin;
    // This looks at the raw input, so it takes effect for a leading capital R. "r -3 m", or a
    // symbol after a blank, goes on with setting 0 and gets its axes from the cell after the
    // lookup.
    if (s == 0 && !input.empty() && input[0] == u'R')
        s = rhombohedralCell ? kSettingRhombohedralAxes : kSettingHexagonalAxes;

    std::u16string text = UpperCase(std::u16string(TrimAsciiSpace(input)));
    for (auto& ch : text)
        if (ch == u'\t') ch = u' ';
    const int suffix = ParseOriginSuffix(text);
    // An origin given by the caller wins over the suffix, which is removed from the text either
    // way.
    if (o == 0) o = suffix;
    if (text.empty()) return false;

    int row = -1;
    int kind = kSymbolAuto;
    const char16_t first = text[0];
    long n = 0;
    // A number outside 1 to 230 matches nothing further down either, because no symbol starts with
    // a digit, and Parse returns false.
    if (first >= u'0' && first <= u'9' && ReadLeadingInteger(text, n) && n >= 1 && n <= 230) {
        row = FindByNumber(text, o, s);
        kind = kSymbolNumber;
    }
    // A text with parentheses may be a Schoenflies symbol ("C2v(12)") or a
    // Hermann-Mauguin symbol with a screw subscript ("C m c 2(1)"): the
    // Schoenflies table is asked first.
    if (row < 0 && text.find(u'(') != std::u16string::npos && text.find(u')') != std::u16string::npos &&
        std::u16string_view(u"CDTOS").find(first) != std::u16string_view::npos) {
        // A miss is not final: a text starting with C goes on to the Hermann-Mauguin lookup, which
        // sets kind anew.
        row = FindBySchoenflies(text, o, s);
        kind = kSymbolSchoenflies;
    }
    if (row < 0) {
        if (std::u16string_view(u"ABCFIPR").find(first) == std::u16string_view::npos) return false;
        // Rebuilds the symbol in the table's spelling: capital lattice letter, a blank, the rest
        // in lower case, without screw-axis marks. "P21/C" becomes "P 21/c"; "C M C 2(1)" becomes
        // "C m c 21 ", whose last blank the comparison ignores; "P 2_1" becomes "P 21".
        std::u16string hm;
        hm += first;
        if (text.size() > 1 && !IsAsciiSpace(text[1])) hm += u' ';
        for (std::size_t i = 1; i < text.size(); ++i) {
            char16_t ch = hm.size() >= 2 ? AsciiLower(text[i]) : text[i];
            if (ch == u'(') ch = u'.';
            else if (ch == u')') ch = u' ';
            if (ch != u'.' && ch != u'_') hm += ch;
        }
        row = FindByHMSymbol(hm, o, s, kind);
        text = hm;
    }
    if (row < 0) return false;

    // R groups: the cell decides between hexagonal and rhombohedral axes.
    const CrystalSystem system = GetCrystalSystem(row);
    // An IT number or Schoenflies text doesn't start with R, so it keeps the row its lookup found:
    // "166" stays on hexagonal axes whatever the cell.
    if ((system == kTrigonal || system == kRhombohedral) && text[0] == u'R') {
        if (s == 0) {
            if (rhombohedralCell) s = kSettingRhombohedralAxes;
            else if (system == kTrigonal) s = kSettingHexagonalAxes;
        }
        if (s != 0 && kSpaceGroupSettings[row].setting != s) {
            // The two axis rows of an R group are neighbours in the table. The number is checked
            // too, so that a step never lands in another group.
            for (int other : {row + 1, row - 1}) {
                if (other >= 0 && other < kSpaceGroupSettingCount &&
                    kSpaceGroupSettings[other].number == kSpaceGroupSettings[row].number &&
                    kSpaceGroupSettings[other].setting == s) {
                    row = other;
                    break;
                }
            }
        }
    }
    // Last check that a requested setting is really met; it also covers rows found through an
    // alternative spelling. Until here the object is still P 1, so every false return leaves it
    // so.
    if (s != 0 && kSpaceGroupSettings[row].setting != s) return false;
    SetTableIndex(row, o, kind);
    return true;
}

std::u16string CSpaceGroup::GetSymbol(int kind) const
{
    if (!inTable_)
        return CUtils::Format(LoadResString(kGroupOutsideTableString), lattice_, static_cast<int>(GetOperators().size()));
    const SpaceGroupRec& rec = kSpaceGroupSettings[row_];
    // Later rows of a number may lack a short or Schoenflies symbol; the number's first row then
    // lends its own.
    int first = row_;
    while (first > 0 && kSpaceGroupSettings[first - 1].number == rec.number) --first;
    // Auto means the kind the group was named by, if one is recorded. A row with a Schoenflies
    // symbol and no recorded kind stays at auto, which the switch treats as short. For other rows
    // the full symbol is used when this row, or the next one of the same number, has no short
    // symbol.
    if (kind == kSymbolAuto) {
        if (rec.schoenflies[0] || kind_ != kSymbolAuto) {
            kind = kind_;
        } else {
            const bool nextLacksShort = row_ + 1 < kSpaceGroupSettingCount &&
                                        kSpaceGroupSettings[row_ + 1].number == rec.number &&
                                        !kSpaceGroupSettings[row_ + 1].shortSymbol[0];
            kind = (!rec.shortSymbol[0] || nextLacksShort) ? kSymbolFull : kSymbolShort;
        }
    }
    switch (kind) {
    case kSymbolFull: return Utf8ToUtf16(rec.fullSymbol);
    case kSymbolAuto:
    case kSymbolShort:
        return Utf8ToUtf16(rec.shortSymbol[0] ? rec.shortSymbol : kSpaceGroupSettings[first].shortSymbol);
    case kSymbolSchoenflies:
        return Utf8ToUtf16(rec.schoenflies[0] ? rec.schoenflies : kSpaceGroupSettings[first].schoenflies);
    case kSymbolNumber: return CUtils::Format(u"%d", static_cast<int>(rec.number));
    default: return {};
    }
}

bool CSpaceGroup::GetOriginShift(float* shift) const
{
    // Cleared before any test, so a caller that gets false holds a zero shift. A null pointer just
    // asks whether a shift exists.
    if (shift) shift[0] = shift[1] = shift[2] = 0;
    // Compares letter codes: 'A' and 'B' come before 'C', so rows with those lattice letters
    // report no shift, even where their number is in the list.
    if (!inTable_ || GetLatticeType() < u'C') return false;
    for (const auto& rec : kOriginShifts) {
        if (rec.number == GetNumber()) {
            if (shift)
                for (int i = 0; i < 3; ++i) shift[i] = rec.shift[i];
            return true;
        }
    }
    return false;
}
