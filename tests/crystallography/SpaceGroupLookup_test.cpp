#include "crystallography/SpaceGroup.h"

#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string U(const char* s) { return Utf8ToUtf16(std::string_view(s)); }

std::string Where(int row) { return "row " + std::to_string(row) + " (" + kSpaceGroupSettings[row].fullSymbol + ")"; }

// A cell that counts as rhombohedral axes for the rows on them and as
// anything else for the others.
void CellFor(int row, float cell[3])
{
    const bool rhombohedral = kSpaceGroupSettings[row].setting == kSettingRhombohedralAxes;
    cell[0] = 5.1f;
    cell[1] = 5.1f;
    cell[2] = rhombohedral ? 4.9f : 13.2f;
}

TEST(SpaceGroupLookup, EveryRowIsFoundFromItsOwnSymbols)
{
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        const SpaceGroupRec& rec = kSpaceGroupSettings[i];
        float cell[3];
        CellFor(i, cell);
        const int expectFullKind = std::string(rec.shortSymbol) == rec.fullSymbol ? 2 : 1;

        // With the row's origin choice and setting, each symbol finds the row.
        CSpaceGroup g;
        ASSERT_TRUE(g.Parse(U(rec.fullSymbol), rec.origin, rec.setting, cell[0], cell[1], cell[2])) << Where(i);
        EXPECT_EQ(g.GetTableIndex(), i) << Where(i);
        EXPECT_EQ(g.GetSymbolKind(), expectFullKind) << Where(i);
        EXPECT_EQ(Utf16ToUtf8(g.GetSymbol(CSpaceGroup::kSymbolFull)), rec.fullSymbol) << Where(i);
        if (rec.shortSymbol[0]) {
            ASSERT_TRUE(g.Parse(U(rec.shortSymbol), rec.origin, rec.setting, cell[0], cell[1], cell[2])) << Where(i);
            EXPECT_EQ(g.GetTableIndex(), i) << Where(i);
            EXPECT_EQ(g.GetSymbolKind(), 2) << Where(i);
            EXPECT_EQ(Utf16ToUtf8(g.GetSymbol(CSpaceGroup::kSymbolShort)), rec.shortSymbol) << Where(i);
        }

        // Typed without blanks, in lower case: the first row with that symbol,
        // of the same IT number.
        std::string squeezed;
        for (const char* p = rec.fullSymbol; *p; ++p)
            if (*p != ' ') squeezed += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        ASSERT_TRUE(g.Parse(U(squeezed.c_str()), 0, 0, cell[0], cell[1], cell[2])) << squeezed;
        EXPECT_EQ(g.GetNumber(), rec.number) << squeezed;

        // By number and by Schoenflies symbol, each with the row's choices:
        // the first row with that number, origin and setting.
        int first = 0;
        while (kSpaceGroupSettings[first].number != rec.number || kSpaceGroupSettings[first].origin != rec.origin ||
               kSpaceGroupSettings[first].setting != rec.setting)
            ++first;
        const std::string number = std::to_string(rec.number);
        ASSERT_TRUE(g.Parse(U(number.c_str()), rec.origin, rec.setting, cell[0], cell[1], cell[2])) << Where(i);
        EXPECT_EQ(g.GetTableIndex(), first) << Where(i);
        EXPECT_EQ(g.GetSymbolKind(), 4) << Where(i);
        if (rec.schoenflies[0]) {
            ASSERT_TRUE(g.Parse(U(rec.schoenflies), rec.origin, rec.setting, cell[0], cell[1], cell[2])) << Where(i);
            EXPECT_EQ(g.GetTableIndex(), i) << Where(i);
            EXPECT_EQ(g.GetSymbolKind(), 3) << Where(i);
        }
    }
}

TEST(SpaceGroupLookup, SymbolExamples)
{
    struct Case {
        const char* text;
        int origin, setting;
        int row, kind; // row -1: the parse fails
    };
    const Case cases[] = {
        {"14", 0, 0, 80, 4},
        {"P21/c", 0, 0, 80, 2},
        {"p 21/c", 0, 0, 80, 2},
        {"P 1 21/c 1", 0, 0, 80, 1},
        {"P2(1)/c", 0, 0, 80, 2},
        {"P 2_1/c", 0, 0, 80, 2},
        {"\tP 21/c  ", 0, 0, 80, 2},
        {"P 21/n", 0, 0, 81, 2},
        {"P 1 1 21/b", 0, 0, 85, 1},
        {"P4(2)/NMC", 0, 0, -2, 2}, // IT 137, origin 1
        {"Fd-3m", 0, 0, 523, 2},
        {"F d -3 m [origin 2]", 0, 0, 524, 2},
        {"Fd-3m [2]", 0, 0, 524, 2},
        {"fd-3m[ORIGIN 2]", 0, 0, 524, 2},
        {"Fd-3m [1]", 0, 0, 523, 2},
        {"227", 2, 0, 524, 4},
        {"Fd-3m [2]", 1, 0, 523, 2}, // a given origin wins over the suffix
        {"P 21/c [origin 1]", 0, 0, -1, 0},
        {"F m 3 m", 0, 0, 521, 0},
        {"Fm3m", 0, 0, 521, 0},
        {"P 3 m", 0, 0, -156, 0},
        {"0", 0, 0, -1, 0},
        {"231", 0, 0, -1, 0},
        {"Q 2", 0, 0, -1, 0},
        {"", 0, 0, -1, 0},
        {"D2(2)", 0, 0, 102, 3},
        {"D2(2)", 0, 102, -1, 0},
        // Schoenflies symbols in any case; they are asked before H-M symbols.
        {"C2h(5)", 0, 0, 80, 3},
        {"c2h(5)", 0, 0, 80, 3},
        {"OH(10)", 0, 0, 528, 3},
        {"C2v(12)", 0, 0, -36, 3},
        {"S4(2)", 0, 0, -82, 3},
        {"T(5)", 0, 0, -199, 3},
        // Screw subscripts in parentheses after a C still reach the H-M lookup.
        {"C m c 2(1)", 0, 0, -36, 2},
        {"C 2 2 2(1)", 0, 0, -20, 2},
        {"C2v(99)", 0, 0, -1, 0},
        // IT 17 and 20: two rows share each symbol; without an origin the
        // symbol names the International Tables setting, whichever row that is.
        {"P 2 2 21", 0, 0, 102, 2},
        {"P 2 21 2", 0, 0, 105, 2},
        {"P2212", 0, 0, 105, 2},
        {"P 21 2 2", 0, 0, 107, 2},
        {"C 2 2 21", 0, 0, 112, 2},
        {"B 2 21 2", 0, 0, 115, 2},
        {"A 21 2 2", 0, 0, 117, 2},
        // An explicit origin or setting still gets exactly that row.
        {"P 2 21 2 [origin 1]", 0, 0, 104, 2},
        {"P 2 21 2 [origin 2]", 0, 0, 105, 2},
        {"P 2 21 2", 1, 0, 104, 2},
        {"P 2 21 2", 0, 103, 104, 2},
        {"P 2 21 2", 0, 104, 105, 2},
        {"A 21 2 2 [1]", 0, 0, 116, 2},
        {"P 2 2 21 [origin 2]", 0, 0, 103, 2},
        {"C 2 2 21", 0, 102, 113, 2},
        {"P 2 21 2", 0, 101, -1, 0},
        {"17", 0, 0, 102, 4},
        {"20", 0, 0, 112, 4},
        // Two origin choices elsewhere: origin 1 without a suffix.
        {"P n n n", 0, 0, 227, 2},
    };
    for (const auto& c : cases) {
        CSpaceGroup g(221);
        const bool ok = g.Parse(U(c.text), c.origin, c.setting, 0, 0, 0);
        if (c.row == -1) {
            EXPECT_FALSE(ok) << c.text;
            // A failed parse leaves P 1.
            EXPECT_EQ(g.GetTableIndex(), 0) << c.text;
            EXPECT_TRUE(g.IsInTable()) << c.text;
            continue;
        }
        ASSERT_TRUE(ok) << c.text;
        if (c.row >= 0) {
            EXPECT_EQ(g.GetTableIndex(), c.row) << c.text;
        } else if (c.row == -2) {
            EXPECT_EQ(g.GetNumber(), 137) << c.text;
            EXPECT_EQ(kSpaceGroupSettings[g.GetTableIndex()].origin, 1) << c.text;
        } else {
            // The first row of that IT number.
            EXPECT_EQ(g.GetNumber(), -c.row) << c.text;
            EXPECT_EQ(g.GetTableIndex(), CSpaceGroup(-c.row).GetTableIndex()) << c.text;
        }
        EXPECT_EQ(g.GetSymbolKind(), c.kind) << c.text;
    }
}

TEST(SpaceGroupLookup, TrigonalAxesFollowTheCell)
{
    struct Case {
        const char* text;
        float a, b, c;
        const float* angles;
        int setting;
        int row;
    };
    static const float rhombic[3] = {81.5f, 81.5f, 81.5f};
    static const float hexagonal[3] = {90, 90, 120};
    static const float cubic[3] = {90, 90, 90};
    const Case cases[] = {
        {"R 3", 5.1f, 4.9f, 5.2f, nullptr, 0, 432},
        {"R 3", 5.0f, 5.0f, 13.0f, nullptr, 0, 431},
        {"R 3", 0, 0, 0, nullptr, 0, 432}, // no cell at hand
        {"r 3", 5.1f, 4.9f, 5.2f, nullptr, 0, 432},
        {"R 3", 5.1f, 5.1f, 5.2f, rhombic, 0, 432},
        // A hexagonal cell with c close to a is still hexagonal.
        {"R 3", 5.1f, 5.1f, 5.2f, hexagonal, 0, 431},
        {"R 3", 5.1f, 5.1f, 5.2f, cubic, 0, 431},
        {"R 3", 5.1f, 4.9f, 5.2f, nullptr, 112, 431},
        {"R 3", 5.0f, 5.0f, 13.0f, nullptr, 111, 432},
        {"R -3 m", 5.0f, 5.0f, 13.0f, nullptr, 0, -166},
        {"146", 5.1f, 5.1f, 5.1f, nullptr, 0, 431},
        {"C3(4)", 5.1f, 5.1f, 5.1f, nullptr, 0, 431},
        {"C3(4)", 5.1f, 5.1f, 5.1f, nullptr, 111, 432},
        {"P 3", 5.1f, 5.1f, 5.1f, nullptr, 0, -143},
    };
    for (const auto& c : cases) {
        CSpaceGroup g;
        ASSERT_TRUE(g.Parse(U(c.text), 0, c.setting, c.a, c.b, c.c, c.angles)) << c.text;
        if (c.row >= 0) {
            EXPECT_EQ(g.GetTableIndex(), c.row) << c.text << " " << c.a << " " << c.c;
        } else {
            EXPECT_EQ(g.GetTableIndex(), CSpaceGroup(-c.row).GetTableIndex()) << c.text;
        }
    }
    EXPECT_TRUE(IsRhombohedralCell(0, 0, 0));
    EXPECT_TRUE(IsRhombohedralCell(4.5f, 4.6f, 5.4f));
    EXPECT_FALSE(IsRhombohedralCell(4.4f, 4.6f, 4.6f));
    EXPECT_TRUE(IsRhombohedralCell(-4.5f, -4.6f, -5.4f)); // halves away from zero
    EXPECT_TRUE(IsRhombohedralCell(5, 5, 5, 60, 60, 60));
    EXPECT_FALSE(IsRhombohedralCell(5, 5, 5, 60, 60, 61));
    EXPECT_FALSE(IsRhombohedralCell(5, 5, 5, 90, 90, 90));
    EXPECT_FALSE(IsRhombohedralCell(5, 5, 6, 60, 60, 60));
}

TEST(SpaceGroupLookup, SymbolsOfAGroup)
{
    struct Case {
        const char* full;
        int setting, kind;
        const char* text;
    };
    const Case cases[] = {
        {"P 1 n 1", 22, 0, "P n"},     // next row has a short symbol
        {"P 1 a 1", 23, 0, "P 1 a 1"}, // next row has none
        {"P 1 1 n", 32, 0, "P 1 1 n"}, // has none itself
    };
    for (const auto& c : cases) {
        CSpaceGroup g;
        int kind = 0;
        const int row = CSpaceGroup::FindByHMSymbol(U(c.full), 0, c.setting, kind);
        ASSERT_GE(row, 0) << c.full;
        g.SetTableIndex(row, 0, CSpaceGroup::kSymbolAuto);
        EXPECT_EQ(Utf16ToUtf8(g.GetSymbol(c.kind)), c.text) << c.full;
    }

    // Symbols a row lacks come from the first row of its number.
    CSpaceGroup g;
    g.SetTableIndex(85, 0, CSpaceGroup::kSymbolAuto); // P 1 1 21/b
    EXPECT_EQ(Utf16ToUtf8(g.GetSymbol(CSpaceGroup::kSymbolShort)), "P 21/c");
    EXPECT_EQ(Utf16ToUtf8(g.GetSymbol(CSpaceGroup::kSymbolSchoenflies)), "C2h(5)");
    EXPECT_EQ(Utf16ToUtf8(g.GetSymbol(CSpaceGroup::kSymbolNumber)), "14");
    EXPECT_EQ(g.GetSymbol(7), u"");
    // A named group keeps its kind for kind 0.
    g.SetTableIndex(80, 0, CSpaceGroup::kSymbolNumber);
    EXPECT_EQ(Utf16ToUtf8(g.GetSymbol(CSpaceGroup::kSymbolAuto)), "14");
    // A row with a Schoenflies symbol and no kind gives its short symbol.
    g.SetTableIndex(80, 0, CSpaceGroup::kSymbolAuto);
    EXPECT_EQ(Utf16ToUtf8(g.GetSymbol(CSpaceGroup::kSymbolAuto)), "P 21/c");

    // A group outside the table names its lattice and operator count.
    const SymOpList ops = CSpaceGroup(12).GetOperators();
    EXPECT_EQ(Utf16ToUtf8(CSpaceGroup(ops, u'C').GetSymbol(CSpaceGroup::kSymbolFull)), "(Using C lattice with 4 GEPs)");
}

TEST(SpaceGroupLookup, CrystalSystems)
{
    struct Case {
        int number;
        CrystalSystem system;
    };
    const Case cases[] = {{1, kTriclinic},     {2, kTriclinic},     {3, kMonoclinic},  {15, kMonoclinic},
                          {16, kOrthorhombic}, {74, kOrthorhombic}, {75, kTetragonal}, {142, kTetragonal},
                          {143, kTrigonal},    {167, kTrigonal},    {168, kHexagonal}, {194, kHexagonal},
                          {195, kCubic},       {230, kCubic}};
    for (const auto& c : cases)
        EXPECT_EQ(GetCrystalSystem(CSpaceGroup(c.number).GetTableIndex()), c.system) << c.number;
    EXPECT_EQ(GetCrystalSystem(431), kTrigonal);
    EXPECT_EQ(GetCrystalSystem(432), kRhombohedral);
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        const bool rhombohedral = GetCrystalSystem(i) == kRhombohedral;
        EXPECT_EQ(rhombohedral, kSpaceGroupSettings[i].setting == kSettingRhombohedralAxes) << Where(i);
    }
}

TEST(SpaceGroupLookup, OriginSuffixesAndShifts)
{
    struct Case {
        const char* in;
        int origin;
        const char* out;
    };
    const Case cases[] = {
        {"F d -3 m [origin 2]", 2, "F d -3 m"},
        {"Fd-3m[ORIGIN1]", 1, "Fd-3m"},
        {"P n n n  [1] ", 1, "P n n n"},
        {"P n n n [2]", 2, "P n n n"},
        {"P n n n", 0, "P n n n"},
        {"P n n n [3]", 0, "P n n n [3]"},
        {"[ origin 2 ]", 2, ""},
    };
    for (const auto& c : cases) {
        std::u16string text = U(c.in);
        EXPECT_EQ(ParseOriginSuffix(text), c.origin) << c.in;
        EXPECT_EQ(Utf16ToUtf8(text), c.out) << c.in;
    }

    float shift[3] = {9, 9, 9};
    CSpaceGroup g;
    ASSERT_TRUE(g.Parse(u"Fd-3m [2]", 0, 0, 0, 0, 0));
    EXPECT_TRUE(g.GetOriginShift(shift));
    for (float s : shift) EXPECT_FLOAT_EQ(s, -0.125f);
    EXPECT_TRUE(g.GetOriginShift());
    // B 2/b 2/a 2/b of IT 68: lattice letters A and B have no shift.
    ASSERT_TRUE(g.Parse(u"B b a b", 1, 0, 0, 0, 0));
    EXPECT_EQ(g.GetNumber(), 68);
    EXPECT_FALSE(g.GetOriginShift(shift));
    EXPECT_EQ(shift[0], 0.0f);
    // Other settings of a listed number get the standard setting's shift.
    ASSERT_TRUE(g.Parse(u"C c c b", 2, 0, 0, 0, 0));
    EXPECT_TRUE(g.GetOriginShift(shift));
    EXPECT_FLOAT_EQ(shift[1], 0.25f);
    // Numbers without origin choices and groups outside the table have none.
    EXPECT_FALSE(CSpaceGroup(14).GetOriginShift(shift));
    EXPECT_FALSE(CSpaceGroup(CSpaceGroup(14).GetOperators(), u'P').GetOriginShift(shift));
}

} // namespace
