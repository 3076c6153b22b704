/*
 * Converts symmetry operators between packed code, fixed-column text and matrix, and edits
 * operator lists under a lattice centring. Text is the middle form: free input becomes fixed
 * columns first, the column parsers read those, and a matrix is written back as text from which a
 * code is then tried. Codes and texts both decode to exact integers, and the float matrix is
 * derived from these. The list functions compare float matrices modulo whole cells, taking each
 * entry's text before its code, and write new or changed entries through the matrix formatter.
 */
#include "crystallography/SymOp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "framework-core/AsciiText.h"
#include "framework-core/Utils.h"

namespace {

// "Warning: Excess symmetry operators detected."
constexpr std::uint32_t kExcessOperatorsString = 1551;

// Three characters of translation and two signed axes of two characters each; the stride adds the
// two separating blanks.
constexpr int kFieldWidth = 7;
constexpr int kFieldStride = 9;

// Returns a view into the caller's text, so it must not outlive that text.
std::u16string_view Field(std::u16string_view text, int row)
{
    const std::size_t start = static_cast<std::size_t>(row) * kFieldStride;
    // A negative row has already wrapped to some unsigned start, so it is rejected here before
    // use. A text too short for the row gives an empty field, where substr would throw.
    if (row < 0 || row > 2 || start >= text.size()) return {};
    return TrimAsciiSpace(text.substr(start, kFieldWidth));
}

// Right-aligns each row in 7 characters and joins them with two blanks.
std::u16string JoinRows(const std::u16string rows[3])
{
    std::u16string out;
    for (int i = 0; i < 3; ++i) {
        if (i) out += u"  ";
        // Seven characters is the most a row may have if the rows after it are to stay in their
        // columns.
        if (rows[i].size() < kFieldWidth) out.append(kFieldWidth - rows[i].size(), u' ');
        out += rows[i];
    }
    return out;
}

// Rounded and truncated sixths and thirds both have a row (166 and 167, 666 and 667). Three blanks
// as the fraction mean no translation, which differs from a failed lookup.
struct DecimalFraction {
    const char* decimals;
    const char16_t* fraction;
};
// Translations printed with "%5.3f", by their last three characters.
constexpr DecimalFraction kDecimalFractions[14] = {
    {"000", u"   "}, {"166", u"1/6"}, {"167", u"1/6"}, {"125", u"1/8"}, {"250", u"1/4"},
    {"333", u"1/3"}, {"375", u"3/8"}, {"500", u"1/2"}, {"625", u"5/8"}, {"666", u"2/3"},
    {"667", u"2/3"}, {"750", u"3/4"}, {"833", u"5/6"}, {"875", u"7/8"},
};

// Needs at least three readable characters. The digits before the point are not seen, so "1.000"
// gives the same blanks as "0.000".
const char16_t* LookUpDecimals(const char* decimals)
{
    for (const auto& row : kDecimalFractions)
        if (std::strncmp(row.decimals, decimals, 3) == 0) return row.fraction;
    return nullptr;
}

// Translations u and v equal modulo whole translations. The difference is
// compared with the nearest whole number, so float round-off on either side
// of it (0.99999994 as well as 1.0000001) still matches.
bool MatchModuloOne(const float* u, const float* v, const float* c)
{
    for (int i = 0; i < 3; ++i) {
        const float d = u[i] - (v[i] + c[i]);
        if (std::fabs(d - std::nearbyint(d)) >= kSymOpTolerance) return false;
    }
    return true;
}

// The matrix of an entry; an entry known only by its code is read from the
// code's text.
SymOpMatrix EntryMatrix(const SymOpEntry& e)
{
    // Text comes first when there is one, since it can hold a translation such as 1/8 that no code
    // has. An entry with neither text nor code gives an all-zero matrix.
    if (e.text.empty() && e.code != kNoOpCode) return ToFloatMatrix(DecodeOperatorCode(e.code));
    return ParseOperatorMatrix(e.text);
}

// The translation is compared as it stands, not modulo one, so x+1, y, z does not count as the
// identity.
bool IsIdentity(const SymOpMatrix& m)
{
    static const SymOpMatrix unit = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    if (!SameRotation(m, unit)) return false;
    for (float t : m.t)
        if (std::fabs(t) >= kSymOpTolerance) return false;
    return true;
}

} // namespace

// Each row is one byte, x in the highest. A byte 0x41 splits into translation 4 and term 1 and
// prints as "1/2-x  ".
std::u16string FormatOperatorCode(SymOpCode code)
{
    std::u16string out;
    for (int row = 0; row < 3; ++row) {
        const unsigned byte = (code >> (16 - 8 * row)) & 0xFF;
        const unsigned term = std::min(byte & 0x0F, 7u);
        const unsigned tran = std::min(byte >> 4, 7u);
        if (row) out += u"  ";
        out += kSymOpTranslations[tran];
        std::u16string t = kSymOpTerms[term];
        // Padding on the right keeps the columns fixed. Matrix texts are padded on the left
        // instead, but both read alike because a field is trimmed before parsing.
        t.resize(4, u' ');
        out += t;
    }
    return out;
}

// The text is stored in the entry and the reference points there. With an empty text the code must
// be known: the nibbles of kNoOpCode would clamp to 7 and print "5/6-x+y" in every row.
const std::u16string& FormatOperatorCode(SymOpEntry& entry)
{
    if (entry.text.empty()) entry.text = FormatOperatorCode(entry.code);
    return entry.text;
}

// The code is written even on failure, with an unknown term stored as index 0, which reads as +x;
// use it only when the result is true.
bool TryParseOperatorCode(std::u16string_view text, SymOpCode& code)
{
    code = 0;
    bool known = true;
    for (int row = 0; row < 3; ++row) {
        std::u16string_view f = Field(text, row);
        unsigned tran = 0;
        // Index 0 is skipped because its text is three blanks, and a trimmed field cannot start
        // with a blank.
        for (unsigned i = 1; i < 8; ++i)
            if (f.substr(0, 3) == kSymOpTranslations[i]) tran = i;
        // A translation takes exactly three characters, so what remains must equal a term text
        // completely, sign included: "+x-y" matches, while "x" or "-y+x" does not.
        if (!f.empty() && f[0] >= u'0' && f[0] <= u'9') f.remove_prefix(std::min<std::size_t>(3, f.size()));
        int term = -1;
        for (int i = 0; i < 8; ++i)
            if (f == kSymOpTerms[i]) term = i;
        if (term < 0) {
            known = false;
            term = 0;
        }
        // For "1/2-x" in row 0, translation 4 and term 1 make 0x41, shifted by 16 to 0x410000.
        code |= (tran << 4 | static_cast<unsigned>(term)) << (16 - 8 * row);
    }
    return known;
}

SymOpCode ParseOperatorCode(std::u16string_view text)
{
    SymOpCode code = 0;
    if (!TryParseOperatorCode(text, code)) QVThrow<CQVXSymOpTerm>(2, 0, __LINE__, std::u16string(TrimAsciiSpace(text)));
    return code;
}

SymOpCode ParseOperatorCode(const SymOpEntry& entry)
{
    return entry.code != kNoOpCode ? entry.code : ParseOperatorCode(entry.text);
}

std::u16string GetOperatorRow(std::u16string_view text, int row) { return std::u16string(Field(text, row)); }

// Reads each row one character at a time, with the latest sign applying to whatever follows.
// "1/2-x" sets the numerator to 1 and the denominator to 2, then turns the sign and stores -1 for
// x, giving a translation of 1260.
SymOpIntMatrix ParseOperatorIntMatrix(std::u16string_view text)
{
    SymOpIntMatrix m;
    for (int row = 0; row < 3; ++row) {
        std::int32_t sign = 1;
        bool denominator = false;
        std::int32_t num = 0, den = 1;
        for (char16_t c : Field(text, row)) {
            switch (c) {
            case u'+': sign = 1; break;
            case u'-': sign = -1; break;
            case u'/': denominator = true; break;
            case u'x': m.r[row][0] = sign; break;
            case u'y': m.r[row][1] = sign; break;
            case u'z': m.r[row][2] = sign; break;
            default:
                // Zero is left out, so the denominator stays within 1 to 9 and the division below
                // can neither fail nor leave a remainder, 2520 being a multiple of all nine.
                if (c >= u'1' && c <= u'9') {
                    if (denominator) den = c - u'0';
                    else num = sign * (c - u'0');
                }
                break;
            }
        }
        m.t[row] = num * (kSymOpTranslationUnit / den);
    }
    return m;
}

SymOpIntMatrix DecodeOperatorCode(SymOpCode code)
{
    // Both tables must keep the order of kSymOpTerms and kSymOpTranslations, or a code would
    // decode to another operator than its text shows.
    static constexpr std::int32_t kTerms[8][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},  {0, -1, 0},
                                                  {0, 0, 1}, {0, 0, -1}, {1, -1, 0}, {-1, 1, 0}};
    // 0, 1/6, 1/4, 1/3, 1/2, 2/3, 3/4, 5/6
    static constexpr std::int32_t kTranslations[8] = {0, 420, 630, 840, 1260, 1680, 1890, 2100};
    SymOpIntMatrix m;
    for (int row = 0; row < 3; ++row) {
        const unsigned byte = (code >> (16 - 8 * row)) & 0xFF;
        const unsigned term = std::min(byte & 0x0F, 7u);
        const unsigned tran = std::min(byte >> 4, 7u);
        for (int k = 0; k < 3; ++k) m.r[row][k] = kTerms[term][k];
        m.t[row] = kTranslations[tran];
    }
    return m;
}

SymOpMatrix ToFloatMatrix(const SymOpIntMatrix& m)
{
    // Both sides of the division are exact, so a fraction comes out as the
    // same float as its numerator divided by its denominator.
    SymOpMatrix f;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) f.r[i][j] = static_cast<float>(m.r[i][j]);
        f.t[i] = static_cast<float>(m.t[i]) / static_cast<float>(kSymOpTranslationUnit);
    }
    return f;
}

SymOpMatrix ParseOperatorMatrix(std::u16string_view text) { return ToFloatMatrix(ParseOperatorIntMatrix(text)); }

// Only the sign of a rotation element is written, not its size. A translation of -1/3 becomes
// 0.6667, prints as "0.667" and is written as 2/3.
SymOpEntry FormatOperatorMatrix(const SymOpMatrix& m)
{
    static const char16_t* const kAxes[3][2] = {{u"+x", u"-x"}, {u"+y", u"-y"}, {u"+z", u"-z"}};
    std::u16string rows[3];
    for (int row = 0; row < 3; ++row) {
        // The non-negative representative in [0, 1).
        const double t = static_cast<double>(m.t[row]) - std::floor(static_cast<double>(m.t[row]));
        char buf[32];
        std::snprintf(buf, sizeof buf, "%5.3f", t);
        const std::size_t n = std::strlen(buf);
        // The format always yields three decimals, so the last three characters are the lookup
        // key. A value that rounds up to "1.000" becomes blanks, as zero does; one without a table
        // row, such as 0.2, leaves the row without a translation.
        if (const char16_t* f = LookUpDecimals(buf + n - 3)) rows[row] = f;
        for (int k = 0; k < 3; ++k) {
            if (m.r[row][k] > 0) rows[row] += kAxes[k][0];
            else if (m.r[row][k] < 0) rows[row] += kAxes[k][1];
        }
    }
    SymOpEntry e;
    e.text = JoinRows(rows);
    SymOpCode code = 0;
    // A row such as +x+y is none of the eight terms, so the entry then keeps its text and
    // kNoOpCode.
    if (TryParseOperatorCode(e.text, code)) e.code = code;
    return e;
}

std::u16string NormalizeOperatorText(std::u16string_view input)
{
    // Step 1: split into at most three rows of the characters that matter.
    std::u16string lower;
    for (char16_t c : input) lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
    // A single comma anywhere makes commas the only separators, so blanks inside "x + 1/2, y, z"
    // are harmless. Without commas a blank ends the row.
    const bool commas = lower.find(u',') != std::u16string::npos;
    std::u16string split[3];
    int count = 0;
    std::u16string current;
    auto endRow = [&] {
        if (count < 3) split[count] = current;
        ++count;
        current.clear();
    };
    for (char16_t c : lower) {
        if (count >= 3) break;
        // With commas an empty part still counts as a row, which keeps the later rows in place;
        // without them, runs of blanks and leading blanks are skipped.
        if (commas ? c == u',' : ((c == u' ' || c == u'\t') && !current.empty())) {
            endRow();
            continue;
        }
        if (c == u'+' || c == u'-' || c == u'.' || c == u'/' || (c >= u'0' && c <= u'9') || c == u'x' || c == u'y' ||
            c == u'z')
            current += c;
    }
    // The last row has no separator after it and is closed here.
    if (count < 3 && !current.empty()) endRow();

    std::u16string rows[3];
    for (int r = 0; r < 3; ++r) {
        const std::u16string& s = split[r];
        // Step 2: translation and up to two terms.
        const bool fraction = s.find(u'/') != std::u16string::npos;
        const bool decimal = !fraction && s.find(u'.') != std::u16string::npos;
        char16_t num = u' ', slash = (fraction || decimal) ? u'/' : u' ', den = u' ';
        int tranSign = 1;
        char16_t termSign[2] = {u'+', u'+'};
        char16_t termAxis[2] = {0, 0};
        std::string decimals;
        bool afterPoint = false;
        auto isAxis = [](char16_t c) { return c == u'x' || c == u'y' || c == u'z'; };
        auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char16_t c = s[i];
            const char16_t next = i + 1 < s.size() ? s[i + 1] : 0;
            if (c == u'+' || c == u'-') {
                if (isAxis(next)) {
                    // The first axis found fills slot 0 and the second slot 1; further ones are
                    // ignored.
                    const int k = termAxis[0] ? 1 : 0;
                    if (!termAxis[k]) {
                        termSign[k] = c;
                        termAxis[k] = next;
                    }
                    // Steps over the axis just read with its sign, which would otherwise be taken
                    // again as a second, unsigned term.
                    ++i;
                } else if (next == u'.' || isDigit(next)) {
                    tranSign = c == u'-' ? -1 : 1;
                }
            } else if (isAxis(c)) {
                const int k = termAxis[0] ? 1 : 0;
                if (!termAxis[k]) termAxis[k] = c;
            } else if (c == u'.') {
                afterPoint = true;
            } else if (isDigit(c)) {
                if (decimal) {
                    // Only the decimals count: "1.5" is 1/2 and "0.05" no translation.
                    if (afterPoint && decimals.size() < 6) decimals += static_cast<char>(c);
                } else if (c != u'0') {
                    if (num == u' ') num = c;
                    else if (den == u' ') den = c;
                }
            }
        }
        // Step 3 and 4: the non-negative fraction. A decimal is reduced as a
        // number, so "-0.6667" is 1/3 and "-0.1667" is 5/6.
        if (decimal) {
            double value = 0, scale = 0.1;
            for (char d : decimals) {
                value += (d - '0') * scale;
                scale /= 10;
            }
            if (tranSign < 0 && value > 0) value = 1 - value;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%5.3f", value);
            const char16_t* f = LookUpDecimals(buf + std::strlen(buf) - 3);
            // A leading blank is the table's entry for no translation, handled like a failed
            // lookup.
            if (f && f[0] != u' ') {
                num = f[0];
                slash = f[1];
                den = f[2];
            } else {
                num = slash = den = u' ';
            }
        } else if (fraction) {
            if (num == u' ' || den == u' ') {
                num = slash = den = u' ';
            } else {
                int n = num - u'0';
                const int d = den - u'0';
                // Both digits are 1 to 9 here, as zeros were skipped above. "-5/3" gives 5 % 3 =
                // 2, then 3 - 2 = 1, so 1/3.
                n %= d;
                if (tranSign < 0 && n != 0) n = d - n;
                if (n == 0) {
                    num = slash = den = u' '; // a whole translation
                } else {
                    // In lowest terms: "2/4" must give the 1/2 a code holds,
                    // or code and matrix of the text would disagree.
                    const int g = std::gcd(n, d);
                    num = static_cast<char16_t>(u'0' + n / g);
                    den = static_cast<char16_t>(u'0' + d / g);
                }
            }
        }
        // Two terms in axis order, so "y-x" reads as "-x+y".
        if (termAxis[0] && termAxis[1] && termAxis[1] < termAxis[0]) {
            std::swap(termAxis[0], termAxis[1]);
            std::swap(termSign[0], termSign[1]);
        }
        // Step 5: seven characters.
        std::u16string& out = rows[r];
        out += num;
        out += slash;
        out += den;
        // An absent term still takes two blanks, so each row comes out at exactly seven characters
        // and JoinRows adds no padding.
        for (int k = 0; k < 2; ++k) {
            out += termAxis[k] ? termSign[k] : u' ';
            out += termAxis[k] ? termAxis[k] : u' ';
        }
    }
    return JoinRows(rows);
}

// The count starts at 1 over a zeroed array, so added vectors go in from slot 1. A letter without
// a case, P among them, leaves just the zero vector.
CentringVectors GetCentringVectors(char16_t lattice)
{
    CentringVectors c;
    auto add = [&c](float x, float y, float z) {
        c.v[c.count][0] = x;
        c.v[c.count][1] = y;
        c.v[c.count][2] = z;
        ++c.count;
    };
    switch (lattice) {
    case u'A': add(0, 0.5f, 0.5f); break;
    case u'B': add(0.5f, 0, 0.5f); break;
    case u'C': add(0.5f, 0.5f, 0); break;
    case u'F':
        add(0, 0.5f, 0.5f);
        add(0.5f, 0.5f, 0);
        add(0.5f, 0, 0.5f);
        break;
    case u'I': add(0.5f, 0.5f, 0.5f); break;
    case u'R':
        add(2.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
        add(1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);
        break;
    default: break;
    }
    return c;
}

// The caller's array needs room for four vectors, which F fills. The order matches the float
// version, and halves (1260) and thirds (840) are exact.
int GetCentringVectors(char16_t lattice, std::int32_t v[4][3])
{
    constexpr std::int32_t h = kSymOpTranslationUnit / 2, third = kSymOpTranslationUnit / 3;
    int count = 0;
    auto add = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        v[count][0] = x;
        v[count][1] = y;
        v[count][2] = z;
        ++count;
    };
    add(0, 0, 0);
    switch (lattice) {
    case u'A': add(0, h, h); break;
    case u'B': add(h, 0, h); break;
    case u'C': add(h, h, 0); break;
    case u'F':
        add(0, h, h);
        add(h, h, 0);
        add(h, 0, h);
        break;
    case u'I': add(h, h, h); break;
    case u'R':
        add(2 * third, third, third);
        add(third, 2 * third, 2 * third);
        break;
    default: break;
    }
    return count;
}

bool SameRotation(const SymOpMatrix& a, const SymOpMatrix& b)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(a.r[i][j] - b.r[i][j]) >= kSymOpTolerance) return false;
    return true;
}

void ExpandCentring(char16_t lattice, SymOpList& ops)
{
    const CentringVectors c = GetCentringVectors(lattice);
    if (c.count <= 1) return;
    std::vector<SymOpMatrix> m;
    m.reserve(ops.size());
    // All matrices are taken before the list grows, so the appended copies are not themselves
    // expanded.
    for (const auto& e : ops) m.push_back(EntryMatrix(e));
    for (std::size_t i = 0; i < m.size(); ++i) {
        for (int k = 1; k < c.count; ++k) {
            // Already listed as a later entry's centred copy.
            bool listed = false;
            for (std::size_t j = i + 1; j < m.size() && !listed; ++j)
                listed = SameRotation(m[i], m[j]) && MatchModuloOne(m[i].t, m[j].t, c.v[k]);
            if (listed) continue;
            SymOpMatrix copy = m[i];
            // The sum may reach 1 or more; formatting brings it back into [0, 1), so 1/2 + 1/2 is
            // written as no translation.
            for (int a = 0; a < 3; ++a) copy.t[a] += c.v[k][a];
            ops.push_back(FormatOperatorMatrix(copy));
        }
    }
}

void ReduceByCentring(char16_t lattice, SymOpList& ops)
{
    // With only the zero vector the list is returned untouched, neither reformatted nor cleared of
    // repeats.
    const CentringVectors c = GetCentringVectors(lattice);
    if (c.count <= 1) return;
    std::vector<SymOpMatrix> kept;
    SymOpList out;
    for (const auto& e : ops) {
        // Compared as it will be listed: reduced into [0, 1), and without a
        // translation the text table lacks (1/5 is dropped), or an operator
        // and its centred copy could both stay.
        SymOpEntry listed = FormatOperatorMatrix(EntryMatrix(e));
        const SymOpMatrix m = ParseOperatorMatrix(listed.text);
        bool copy = false;
        for (const auto& k : kept) {
            // Starting at vector 0 also drops plain repeats. The first of several equivalent
            // operators stays, and the order is kept.
            for (int v = 0; v < c.count && !copy; ++v) copy = SameRotation(m, k) && MatchModuloOne(m.t, k.t, c.v[v]);
            if (copy) break;
        }
        if (copy) continue;
        // kept and out grow together, so one index serves both in the loop below.
        kept.push_back(m);
        out.push_back(std::move(listed));
    }
    // Counted after the centred copies are gone. This only logs; the list is not shortened.
    if (kept.size() > 48) LogResourceStringColor(kExcessOperatorsString, 0xFFFF0000u);
    // A translation that is a centring vector belongs to the lattice, also
    // when written with whole cells more ("x+1, y+1/2, z+1/2" on A): left
    // as it is, its centred copy repeats an operator among the general
    // positions.
    static const float kZero[3] = {0, 0, 0};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (int v = 1; v < c.count; ++v) {
            if (MatchModuloOne(kept[i].t, kZero, c.v[v])) {
                // This cannot produce a repeat, since the loop above left no two operators with
                // equal rotation that differ by a centring vector.
                kept[i].t[0] = kept[i].t[1] = kept[i].t[2] = 0;
                out[i] = FormatOperatorMatrix(kept[i]);
                break;
            }
        }
    }
    ops = std::move(out);
}

// Looks through the whole list and appends at its end, so the identity need not be the first entry
// afterwards. An empty list gets one entry.
void EnsureIdentity(SymOpList& ops)
{
    for (const auto& e : ops)
        if (IsIdentity(EntryMatrix(e))) return;
    SymOpEntry id;
    // The code must be set before the call below, which builds the empty text from it.
    id.code = kIdentityOpCode;
    FormatOperatorCode(id);
    ops.push_back(id);
}
