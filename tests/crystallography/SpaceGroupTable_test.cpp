// The settings table checked row by row against crystallographic facts, with
// operator arithmetic of its own (integers, translations in twelfths) so that
// a fault in the operator code of the library cannot hide one in the table.
#include "crystallography/SpaceGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

// An operator: integer rotation rows and a translation in twelfths, 0 to 11.
struct Op {
    // Row i gives the new coordinate i: r[i][k] is the coefficient of old axis k, so "x-y" is {1,
    // -1, 0}. The zero initialisers matter, because Triplet sets only the terms it reads and
    // Compose adds into r.
    std::array<std::array<int, 3>, 3> r{};
    std::array<int, 3> t{};
    // Orders by rotation, then translation, which is what lets std::set merge equal operators. Two
    // operators count as equal only if their translations are already reduced to 0 to 11.
    bool operator<(const Op& o) const { return std::tie(r, t) < std::tie(o.r, o.t); }
    bool operator==(const Op& o) const { return r == o.r && t == o.t; }
};

// The remainder of a negative value is negative in C++, hence the second step: -3 gives -3 + 12 =
// 9, and 14 gives 2.
int Mod12(int v) { return ((v % 12) + 12) % 12; }

// Decodes a packed operator independently of the library.
Op Decode(SymOpCode code)
{
    // Indexed by the low half of an operator byte: x, -x, y, -y, z, -z, x-y, -x+y.
    static const int terms[8][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},  {0, -1, 0},
                                    {0, 0, 1}, {0, 0, -1}, {1, -1, 0}, {-1, 1, 0}};
    // Indexed by the high half of the byte. The steps are uneven: 1 is 2/12, 2 is 3/12, 4 is 6/12
    // and 7 is 10/12.
    static const int twelfths[8] = {0, 2, 3, 4, 6, 8, 9, 10};
    Op op;
    for (int i = 0; i < 3; ++i) {
        // The first row sits in the highest of the three bytes. 0x014205 splits into 01, 42 and
        // 05, which read -x, y+1/2 and -z.
        const unsigned byte = (code >> (16 - 8 * i)) & 0xFF;
        // These expectations report a bad code but do not stop the test, so the masks with 7 below
        // keep both table lookups in range.
        EXPECT_LT(byte & 0x0F, 8u);
        EXPECT_LT(byte >> 4, 8u);
        for (int k = 0; k < 3; ++k) op.r[i][k] = terms[(byte & 0x0F) & 7][k];
        op.t[i] = twelfths[(byte >> 4) & 7];
    }
    return op;
}

// Reads "x,y,z"-style triplets with fractions such as "z+1/3".
Op Triplet(const std::string& s)
{
    Op op;
    // A sign holds until the next sign or comma. In "-y,x-y,z" the comma resets it to plus, so the
    // x that opens the second row gets +1 and not the -1 left over from -y.
    int row = 0, sign = 1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ',') {
            ++row;
            sign = 1;
        } else if (c == '+' || c == '-') {
            sign = c == '-' ? -1 : 1;
        } else if (c >= 'x' && c <= 'z') {
            op.r[row][c - 'x'] = sign;
        } else if (c >= '1' && c <= '9') {
            // Needs a one-digit numerator, a slash and a one-digit denominator, with the
            // denominator dividing 12 times the numerator. In "z+5/6" n is 5 and d is 6, giving 60
            // / 6 = 10 twelfths. Skipping two characters keeps the denominator from being read as
            // a new fraction.
            const int n = c - '0', d = s[i + 2] - '0';
            op.t[row] = Mod12(sign * n * 12 / d);
            i += 2;
        }
    }
    return op;
}

Op Compose(const Op& a, const Op& b) // a after b
{
    // The rotation is a.r times b.r and the translation is a.t plus a.r applied to b.t. Composing
    // "-x,y+1/2,-z" with itself gives 6 + 6 = 12 twelfths along y, which reduces to 0, so the
    // result is the identity.
    Op c;
    for (int i = 0; i < 3; ++i) {
        int t = a.t[i];
        for (int k = 0; k < 3; ++k) {
            t += a.r[i][k] * b.t[k];
            for (int j = 0; j < 3; ++j) c.r[i][j] += a.r[i][k] * b.r[k][j];
        }
        c.t[i] = Mod12(t);
    }
    return c;
}

std::vector<std::array<int, 3>> Centring(const SpaceGroupRec& rec)
{
    // Rows on rhombohedral axes also start with R, so they must leave before the switch, which
    // would give them the two extra translations of the hexagonal cell.
    if (rec.setting == kSettingRhombohedralAxes) return {{0, 0, 0}};
    switch (rec.fullSymbol[0]) {
    case 'A': return {{0, 0, 0}, {0, 6, 6}};
    case 'B': return {{0, 0, 0}, {6, 0, 6}};
    case 'C': return {{0, 0, 0}, {6, 6, 0}};
    case 'I': return {{0, 0, 0}, {6, 6, 6}};
    case 'F': return {{0, 0, 0}, {0, 6, 6}, {6, 6, 0}, {6, 0, 6}};
    // (2/3, 1/3, 1/3) and (1/3, 2/3, 2/3) in twelfths.
    case 'R': return {{0, 0, 0}, {8, 4, 4}, {4, 8, 8}};
    default: return {{0, 0, 0}};
    }
}

// Gives the operators as stored, without centred copies; callers add those through Centring.
std::vector<Op> RowOps(int row)
{
    const SpaceGroupRec& rec = kSpaceGroupSettings[row];
    std::vector<Op> ops;
    for (int i = 0; i < rec.opCount; ++i) ops.push_back(Decode(rec.ops[i]));
    return ops;
}

std::string Where(int row) { return "row " + std::to_string(row) + " (" + kSpaceGroupSettings[row].fullSymbol + ")"; }

// The order of the point group of each IT number.
int PointGroupOrder(int n)
{
    struct Range {
        // last is inclusive, and the first range whose last is not below n wins, so the entries
        // must stay in ascending order.
        int last, order;
    };
    static const Range ranges[] = {{1, 1},    {2, 2},    {9, 2},    {15, 4},   {46, 4},   {74, 8},
                                   {82, 4},   {146, 3},  {148, 6},  {161, 6},  {167, 12}, {174, 6},
                                   {190, 12}, {194, 24}, {199, 12}, {220, 24}, {230, 48}};
    // 83 to 142 must be answered before the scan, which has no entries for them: 90 would
    // otherwise run on to {146, 3} and give 3.
    if (n >= 83 && n <= 122) return 8;
    if (n >= 123 && n <= 142) return 16;
    for (const auto& r : ranges)
        if (n <= r.last) return r.order;
    // Numbers above 230 give 0, which no row can match because each must have at least one
    // operator.
    return 0;
}

TEST(SpaceGroupTable, RowsAreOrderedAndEveryNumberIsPresent)
{
    std::set<int> numbers;
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        const SpaceGroupRec& rec = kSpaceGroupSettings[i];
        numbers.insert(rec.number);
        if (i > 0) {
            EXPECT_GE(rec.number, kSpaceGroupSettings[i - 1].number) << Where(i);
        }
        // The test for row 0 comes first so that the row before it is not read.
        const bool first = i == 0 || kSpaceGroupSettings[i - 1].number != rec.number;
        const bool rhombohedral = rec.setting == kSettingRhombohedralAxes;
        // Schoenflies symbols stand on the first row of a number and on both R rows.
        EXPECT_EQ(rec.schoenflies[0] != 0, first || rhombohedral) << Where(i);
        if (rhombohedral) {
            // Fatal, because the checks below read row i - 1.
            ASSERT_GT(i, 0);
            EXPECT_EQ(kSpaceGroupSettings[i - 1].setting, kSettingHexagonalAxes) << Where(i);
            EXPECT_STREQ(kSpaceGroupSettings[i - 1].schoenflies, rec.schoenflies) << Where(i);
            EXPECT_STREQ(kSpaceGroupSettings[i - 1].fullSymbol, rec.fullSymbol) << Where(i);
        }
        EXPECT_NE(std::string("ABCFIPR").find(rec.fullSymbol[0]), std::string::npos) << Where(i);
    }
    // 230 distinct integers with smallest 1 and largest 230 leave no gap.
    EXPECT_EQ(numbers.size(), 230u);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 230);
}

TEST(SpaceGroupTable, OperatorsFormAGroupWithTheCentring)
{
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        const SpaceGroupRec& rec = kSpaceGroupSettings[i];
        ASSERT_GE(rec.opCount, 1) << Where(i);
        ASSERT_LE(rec.opCount, 48) << Where(i);
        EXPECT_EQ(rec.opCount, PointGroupOrder(rec.number)) << Where(i);
        EXPECT_EQ(rec.ops[0], kIdentityOpCode) << Where(i);
        // Unused slots must be zero, which also lets the last test compare all 48 slots of two
        // rows.
        for (int k = rec.opCount; k < 48; ++k) EXPECT_EQ(rec.ops[k], 0u) << Where(i);
        // A code uses three bytes, one for each coordinate; the top byte stays clear.
        for (int k = 0; k < rec.opCount; ++k) EXPECT_EQ(rec.ops[k] & 0xFF000000u, 0u) << Where(i);

        // Every operator with every centring translation, modulo whole translations.
        const std::vector<Op> ops = RowOps(i);
        const auto centring = Centring(rec);
        std::set<Op> all;
        for (const Op& op : ops) {
            for (const auto& c : centring) {
                Op copy = op;
                for (int a = 0; a < 3; ++a) copy.t[a] = Mod12(copy.t[a] + c[a]);
                all.insert(copy);
            }
        }
        // No operator repeats, not even as another's centred copy.
        EXPECT_EQ(all.size(), ops.size() * centring.size()) << Where(i);
        // Products are looked up among the centred copies too, since two listed operators may
        // compose to a listed one shifted by a centring translation.
        for (const Op& a : ops)
            for (const Op& b : ops) EXPECT_TRUE(all.count(Compose(a, b))) << Where(i);
    }
}

TEST(SpaceGroupTable, SettingCodesAndOriginChoices)
{
    // Numbers with at least one row whose origin is not 0. The comparison at the end works both
    // ways: a number missing here fails as much as one too many.
    const std::set<int> withOrigins = {17,  20,  48,  50,  59,  68,  70,  85,  86,  88,  125, 126, 129,
                                       130, 133, 134, 137, 138, 141, 142, 201, 203, 222, 224, 227, 228};
    const std::set<int> codes = {0,  10, 11,  12,  13,  20,  21,  22,  23,  30, 31,
                                 32, 33, 101, 102, 103, 104, 105, 106, 111, 112};
    std::set<int> seenWithOrigins;
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        const SpaceGroupRec& rec = kSpaceGroupSettings[i];
        const int n = rec.number;
        EXPECT_TRUE(codes.count(rec.setting)) << Where(i);
        EXPECT_LE(rec.origin, 2) << Where(i);
        if (rec.origin) seenWithOrigins.insert(n);
        if (!rec.origin) {
            EXPECT_STREQ(rec.originText, "") << Where(i);
        }
        if (n >= 75 && n <= 142) {
            EXPECT_EQ(rec.setting, 30) << Where(i);
        } else if (rec.fullSymbol[0] == 'R') {
            // R rows are handled before the general case from 143 up, which demands setting 0.
            EXPECT_TRUE(rec.setting == 111 || rec.setting == 112) << Where(i);
        } else if (n >= 143) {
            EXPECT_EQ(rec.setting, 0) << Where(i);
        }
        if (n >= 3 && n <= 15) {
            EXPECT_TRUE(rec.setting >= 10 && rec.setting <= 33) << Where(i);
        }
    }
    EXPECT_EQ(seenWithOrigins, withOrigins);
}

TEST(SpaceGroupTable, RowsWithKnownOperators)
{
    struct Case {
        int row;
        const char* full;
        std::vector<std::string> ops;
        // When true, ops lists only the start of the row and the operator count is not compared,
        // as for "P 4 3 2" with 8 listed.
        bool prefix;
    };
    const Case cases[] = {
        {0, "P 1", {"x,y,z"}, false},
        {6, "P -1", {"x,y,z", "-x,-y,-z"}, false},
        {15, "P 1 21 1", {"x,y,z", "-x,y+1/2,-z"}, false},
        {102, "P 2 2 21", {"x,y,z", "-x,-y,z+1/2", "-x,y,-z+1/2", "x,-y,-z"}, false},
        {103, "P 2 2 21", {"x,y,z", "-x,-y,z+1/2", "x,-y,-z+1/2", "-x,y,-z"}, false},
        {227,
         "P 2/n 2/n 2/n",
         {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z", "-x+1/2,-y+1/2,-z+1/2", "x+1/2,y+1/2,-z+1/2", "x+1/2,-y+1/2,z+1/2",
          "-x+1/2,y+1/2,z+1/2"},
         false},
        {431, "R 3", {"x,y,z", "-y,x-y,z", "-x+y,-x,z"}, false},
        {432, "R 3", {"x,y,z", "z,x,y", "y,z,x"}, false},
        {100, "I 2/c 1 1", {"x,y,z", "x,-y,-z+1/2", "-x,-y,-z", "-x,y,z+1/2"}, false},
        {461, "P 61", {"x,y,z", "-y,x-y,z+1/3", "-x+y,-x,z+2/3", "-x,-y,z+1/2", "y,-x+y,z+5/6", "x-y,x,z+1/6"}, false},
        {501, "P 4 3 2", {"x,y,z", "z,x,y", "y,z,x", "-y,x,z", "-x,z,y", "-z,y,x", "x,-y,-z", "z,-x,-y"}, true},
    };
    for (const auto& c : cases) {
        const SpaceGroupRec& rec = kSpaceGroupSettings[c.row];
        EXPECT_STREQ(rec.fullSymbol, c.full) << Where(c.row);
        if (!c.prefix) {
            EXPECT_EQ(rec.opCount, static_cast<int>(c.ops.size())) << Where(c.row);
        }
        // Bounded by both lengths, because a count mismatch above is reported without stopping the
        // loop.
        for (std::size_t k = 0; k < c.ops.size() && k < rec.opCount; ++k)
            EXPECT_EQ(Decode(rec.ops[k]), Triplet(c.ops[k])) << Where(c.row) << " operator " << c.ops[k];
    }
    // The codes the packed form is defined by.
    EXPECT_EQ(kSpaceGroupSettings[6].ops[1], 0x010305u);
    EXPECT_EQ(kSpaceGroupSettings[15].ops[1], 0x014205u);
    // Literal codes bypass Decode and Triplet, so an error shared by those two would still show.
    // 0x030604 reads -y, x-y, z.
    EXPECT_EQ(std::vector<SymOpCode>(kSpaceGroupSettings[431].ops, kSpaceGroupSettings[431].ops + 3),
              (std::vector<SymOpCode>{0x000204, 0x030604, 0x070104}));
    EXPECT_EQ(std::vector<SymOpCode>(kSpaceGroupSettings[432].ops, kSpaceGroupSettings[432].ops + 3),
              (std::vector<SymOpCode>{0x000204, 0x040002, 0x020400}));
    EXPECT_EQ(std::vector<SymOpCode>(kSpaceGroupSettings[100].ops, kSpaceGroupSettings[100].ops + 4),
              (std::vector<SymOpCode>{0x000204, 0x000345, 0x010305, 0x010244}));
}

// Pins rows by index. The lookup tests use many of the same indices as literals, so inserting or
// removing a row means updating both.
TEST(SpaceGroupTable, TellingRows)
{
    struct Case {
        int row, number;
        const char* schoenflies;
        const char* shortSymbol;
        const char* full;
        int setting, origin;
        const char* originText;
    };
    const Case cases[] = {
        {0, 1, "C1(1)", "P 1", "P 1", 0, 0, ""},
        {5, 1, "", "F 1", "F 1", 0, 0, ""},
        {11, 2, "", "F -1", "F -1", 0, 0, ""},
        {45, 8, "", "", "C m 1 1", 12, 0, ""},
        {46, 8, "", "", "I m 1 1", 13, 0, ""},
        {80, 14, "C2h(5)", "P 21/c", "P 1 21/c 1", 21, 0, ""},
        {81, 14, "", "P 21/n", "P 1 21/n 1", 22, 0, ""},
        {85, 14, "", "", "P 1 1 21/b", 33, 0, ""},
        {91, 15, "", "", "A 2/a 1 1", 11, 0, ""},
        {98, 15, "", "", "B 2/b 1 1", 11, 0, ""},
        {102, 17, "D2(2)", "P 2 2 21", "P 2 2 21", 101, 1, "2 1 21"},
        {103, 17, "", "P 2 2 21", "P 2 2 21", 102, 2, "1 2 21"},
        {431, 146, "C3(4)", "R 3", "R 3", 112, 0, ""},
        {432, 146, "C3(4)", "R 3", "R 3", 111, 0, ""},
        {521, 225, "Oh(5)", "F m -3 m", "F 4/m -3 2/m", 0, 0, ""},
        {523, 227, "Oh(7)", "F d -3 m", "F 41/d -3 2/m", 0, 1, "-4 3 m"},
        {524, 227, "", "F d -3 m", "F 41/d -3 2/m", 0, 2, "centre (-3m)"},
        {528, 230, "Oh(10)", "I a -3 d", "I 41/a -3 2/d", 0, 0, ""},
    };
    for (const auto& c : cases) {
        const SpaceGroupRec& rec = kSpaceGroupSettings[c.row];
        EXPECT_EQ(rec.number, c.number) << Where(c.row);
        EXPECT_STREQ(rec.schoenflies, c.schoenflies) << Where(c.row);
        EXPECT_STREQ(rec.shortSymbol, c.shortSymbol) << Where(c.row);
        EXPECT_STREQ(rec.fullSymbol, c.full) << Where(c.row);
        EXPECT_EQ(rec.setting, c.setting) << Where(c.row);
        EXPECT_EQ(rec.origin, c.origin) << Where(c.row);
        EXPECT_STREQ(rec.originText, c.originText) << Where(c.row);
    }
    // IT 1 and 2 hold the six cells P, A, B, C, I, F.
    for (int n = 1; n <= 2; ++n) {
        // Collected in table order, so the comparison checks the sequence of the cells and that
        // each letter occurs once, not just which letters are present.
        std::string letters;
        for (const auto& rec : kSpaceGroupSettings)
            if (rec.number == n) letters += rec.fullSymbol[0];
        EXPECT_EQ(letters, "PABCIF");
    }
    // The invalid symbol keeps its place and borrows the operators of its twin setting.
    EXPECT_TRUE(std::equal(kSpaceGroupSettings[91].ops, kSpaceGroupSettings[91].ops + 48, kSpaceGroupSettings[98].ops));
    // The two origin choices of IT 227 differ in their operators.
    EXPECT_FALSE(
        std::equal(kSpaceGroupSettings[523].ops, kSpaceGroupSettings[523].ops + 48, kSpaceGroupSettings[524].ops));
}

} // namespace
