/*
 * Checks that a space group gives the same operators, general positions and inversion flag however
 * it was made: from a number, a symbol, a table row or a list of operator texts. Sweeps over
 * kSpaceGroupSettings hold each row against its stored codes, against its printed texts parsed
 * again, and against a group rebuilt from its own list. Small helpers turn operators into codes or
 * integer keys, so that comparisons do not hang on rounding. Fixed cases cover fallbacks for
 * unknown input, copies, and the warning logged when centring cannot reduce a list.
 */
#include "crystallography/SpaceGroup.h"

#include "framework-core/TextConvert.h"
#include "framework-core/Utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Labels a failure inside a sweep with its row. The index goes into the table unchecked, so it
// must be a valid row.
std::string Where(int row) { return "row " + std::to_string(row) + " (" + kSpaceGroupSettings[row].fullSymbol + ")"; }

// Entries carry kNoOpCode in place of a code, so the text is the only thing that says which
// operator is meant.
SymOpList List(std::initializer_list<const char16_t*> texts)
{
    SymOpList list;
    for (const char16_t* t : texts) list.push_back({t, kNoOpCode});
    return list;
}

// The order of the list is kept, so comparing two results also compares the order of the
// operators.
std::vector<SymOpCode> Codes(const SymOpList& list)
{
    std::vector<SymOpCode> codes;
    for (const auto& e : list) codes.push_back(ParseOperatorCode(e));
    return codes;
}

// A position as integers: rotation and translation in 1/24, modulo 1.
std::vector<int> Key(const SymOpMatrix& m)
{
    // Twelve integers, one matrix row after another: three rotation terms, then that row's
    // translation. Eighths and thirds are both whole in 1/24 (1/8 is 3, 1/3 is 8), so rounding
    // removes float noise without merging different positions.
    std::vector<int> k;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) k.push_back(static_cast<int>(std::lround(m.r[i][j])));
        // The remainder of a negative number is negative in C++, hence the added 24 and the second
        // remainder: -1/4 gives -6, then 18, the same as 3/4. A full turn of 24 becomes 0.
        k.push_back(static_cast<int>(((std::lround(m.t[i] * 24) % 24) + 24) % 24));
    }
    return k;
}

// An answer independent of the operators, for checking IsCentrosymmetric against the group number
// alone. Both ends of a range count: 14 lies in 10 to 15 and gives true, 19 lies in no range and
// gives false.
bool IsCentrosymmetricType(int n)
{
    const int ranges[][2] = {{2, 2},     {10, 15},   {47, 74},   {83, 88},   {123, 142}, {147, 148},
                             {162, 167}, {175, 176}, {191, 194}, {200, 206}, {221, 230}};
    for (const auto& r : ranges)
        if (n >= r[0] && n <= r[1]) return true;
    return false;
}

TEST(CSpaceGroup, Construction)
{
    const CSpaceGroup p1;
    EXPECT_TRUE(p1.IsInTable());
    EXPECT_EQ(p1.GetTableIndex(), 0);
    EXPECT_EQ(p1.GetOriginChoice(), 0);
    EXPECT_EQ(p1.GetSymbolKind(), 0);
    EXPECT_EQ(p1.GetLatticeType(), u'P');
    EXPECT_EQ(p1.GetNumber(), 1);
    EXPECT_EQ(Codes(p1.GetOperators()), std::vector<SymOpCode>{kIdentityOpCode});
    EXPECT_EQ(p1.GetGeneralPositions().size(), 1u);

    struct ByNumber {
        int number, row;
    };
    // A number with several rows leads to one fixed row, as 146 does to 431. The numbers 0 and 231
    // lie just outside 1 to 230 and fall back to row 0, yet the symbol kind still records that a
    // number was given.
    for (const ByNumber& c :
         {ByNumber{14, 80}, ByNumber{227, 523}, ByNumber{146, 431}, ByNumber{0, 0}, ByNumber{231, 0}}) {
        const CSpaceGroup g(c.number);
        EXPECT_EQ(g.GetTableIndex(), c.row) << c.number;
        EXPECT_EQ(g.GetSymbolKind(), CSpaceGroup::kSymbolNumber) << c.number;
    }

    EXPECT_EQ(CSpaceGroup(u"Fd-3m [2]", 0, 0, 0).GetTableIndex(), 524);
    // One symbol stands for two rows here, and the three values after it decide: 5, 5, 5 picks row
    // 432, while 5, 5, 13 picks row 431.
    EXPECT_EQ(CSpaceGroup(u"R 3", 5, 5, 5).GetTableIndex(), 432);
    EXPECT_EQ(CSpaceGroup(u"R 3", 5, 5, 13).GetTableIndex(), 431);
    // An unknown symbol is not an error; the group becomes row 0, which is P 1.
    EXPECT_EQ(CSpaceGroup(u"no such group", 0, 0, 0).GetTableIndex(), 0);

    // The origin follows the row: a different non-zero choice becomes the row's own.
    CSpaceGroup g;
    g.SetTableIndex(524, 1, CSpaceGroup::kSymbolShort);
    EXPECT_EQ(g.GetOriginChoice(), 2);
    // Zero is kept as zero even on a row that has an origin choice of its own.
    g.SetTableIndex(524, 0, CSpaceGroup::kSymbolShort);
    EXPECT_EQ(g.GetOriginChoice(), 0);
    g.SetTableIndex(80, 2, CSpaceGroup::kSymbolShort);
    EXPECT_EQ(g.GetOriginChoice(), 0);
    // An index outside the table replaces the row 80 set just before with row 0 instead of leaving
    // it in place.
    g.SetTableIndex(529, 0, CSpaceGroup::kSymbolFull);
    EXPECT_EQ(g.GetTableIndex(), 0);
    g.SetTableIndex(-3, 0, CSpaceGroup::kSymbolFull);
    EXPECT_EQ(g.GetTableIndex(), 0);
}

TEST(CSpaceGroup, OperatorsOfTableRows)
{
    const SymOpList ops = CSpaceGroup(4).GetOperators(); // P 1 21 1
    ASSERT_EQ(ops.size(), 2u);
    // The texts are compared blank by blank, including the two at the end, so a change of padding
    // fails here.
    EXPECT_EQ(Utf16ToUtf8(ops[0].text), "   +x       +y       +z  ");
    EXPECT_EQ(Utf16ToUtf8(ops[1].text), "   -x    1/2+y       -z  ");
    EXPECT_EQ(ops[1].code, 0x014205u);
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        CSpaceGroup g;
        g.SetTableIndex(i, 0, 0);
        const SymOpList list = g.GetOperators();
        // The inner loop reads the row's codes by the list's length, so the lengths must agree
        // first; a mismatch ends the test.
        ASSERT_EQ(list.size(), kSpaceGroupSettings[i].opCount) << Where(i);
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(list[k].code, kSpaceGroupSettings[i].ops[k]) << Where(i);
            // Printing and parsing must be inverses: a text that lost a sign or a fraction would
            // come back as another code.
            EXPECT_EQ(ParseOperatorCode(list[k].text), list[k].code) << Where(i);
        }
    }
}

TEST(CSpaceGroup, GeneralPositionsOfEveryRow)
{
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        const SpaceGroupRec& rec = kSpaceGroupSettings[i];
        CSpaceGroup g;
        g.SetTableIndex(i, 0, 0);
        // Rows on rhombohedral axes are primitive cells.
        const int centring = rec.setting == kSettingRhombohedralAxes ? 1 : GetCentringVectors(rec.lattice).count;
        const auto positions = g.GetGeneralPositions();
        // Each operator appears once per centring vector. The set of keys below then shows that no
        // two positions coincide modulo a lattice translation, which the count alone would miss.
        ASSERT_EQ(positions.size(), static_cast<std::size_t>(rec.opCount * centring)) << Where(i);
        std::set<std::vector<int>> distinct;
        for (const auto& m : positions) distinct.insert(Key(m));
        EXPECT_EQ(distinct.size(), positions.size()) << Where(i);
        // The operators come first, in their order.
        for (int k = 0; k < rec.opCount; ++k)
            EXPECT_EQ(Key(positions[k]), Key(ParseOperatorMatrix(FormatOperatorCode(rec.ops[k])))) << Where(i);
        // The operator list is not extended by the centred copies.
        EXPECT_EQ(g.GetOperators().size(), rec.opCount) << Where(i);
        EXPECT_EQ(g.IsCentrosymmetric(), IsCentrosymmetricType(rec.number)) << Where(i);
    }
    CSpaceGroup fm3m;
    ASSERT_TRUE(fm3m.Parse(u"F m -3 m", 0, 0, 0, 0, 0));
    // 48 operators times 4 face-centring vectors give 192. The second call must give 192 again,
    // not expand an already expanded list.
    EXPECT_EQ(fm3m.GetGeneralPositions().size(), 192u);
    EXPECT_EQ(fm3m.GetGeneralPositions().size(), 192u);
    EXPECT_EQ(fm3m.GetOperators().size(), 48u);
    // Three operators with three centring vectors make 9 positions on the first row, and 3 on the
    // primitive one. There the lattice letter stays R while the centring type is P, so the two
    // getters are not interchangeable.
    EXPECT_EQ(CSpaceGroup(u"R 3", 5, 5, 13).GetGeneralPositions().size(), 9u);
    EXPECT_EQ(CSpaceGroup(u"R 3", 5, 5, 5).GetGeneralPositions().size(), 3u);
    EXPECT_EQ(CSpaceGroup(u"R 3", 5, 5, 5).GetCentringType(), u'P');
    EXPECT_EQ(CSpaceGroup(u"R 3", 5, 5, 5).GetLatticeType(), u'R');
}

// The exact operators a group holds agree with its operator texts, and its
// general positions with the expansion of those texts by the centring.
TEST(CSpaceGroup, IntegerOperatorsAgreeWithTheTexts)
{
    auto expect = [](const CSpaceGroup& g, const std::string& where) {
        const SymOpList ops = g.GetOperators();
        const std::vector<SymOpIntMatrix>& exact = g.GetIntegerOperators();
        // A failed ASSERT returns from this lambda only, so the sweep goes on with the next row.
        ASSERT_EQ(exact.size(), ops.size()) << where;
        for (std::size_t k = 0; k < ops.size(); ++k) {
            const SymOpIntMatrix fromText = ParseOperatorIntMatrix(ops[k].text);
            EXPECT_EQ(std::memcmp(&exact[k], &fromText, sizeof fromText), 0) << where << " operator " << k;
        }
        SymOpList expanded = ops;
        // The centring type is needed here, not the lattice letter: a row on rhombohedral axes has
        // the letter R but must not be tripled.
        ExpandCentring(g.GetCentringType(), expanded);
        const std::vector<SymOpMatrix> positions = g.GetGeneralPositions();
        ASSERT_EQ(positions.size(), expanded.size()) << where;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            const SymOpMatrix m = ParseOperatorMatrix(expanded[k].text);
            // Bytes are compared, so a difference in the last bit of a translation fails here,
            // though Key would round it away.
            EXPECT_EQ(std::memcmp(&positions[k], &m, sizeof m), 0) << where << " position " << k;
        }
    };
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        CSpaceGroup g;
        g.SetTableIndex(i, 0, 0);
        expect(g, Where(i));
    }
    // A group known by its operators keeps what its texts say, eighths too,
    // and a default group is P 1.
    expect(CSpaceGroup(List({u"1/8+x    1/4-y    3/8+z", u"   -x       -y       -z"}), u'I'), "own list");
    expect(CSpaceGroup(), "default");
    const CSpaceGroup eighths(List({u"1/8+x    1/4-y    3/8+z"}), u'P');
    // One operator was given and two are held: the identity was added in front, so the given one
    // is at index 1.
    ASSERT_EQ(eighths.GetIntegerOperators().size(), 2u);
    const SymOpIntMatrix& op = eighths.GetIntegerOperators()[1];
    // Integer translations count in parts of a cell edge, with kSymOpTranslationUnit for a whole
    // edge; 3/8 is thus three eighths of the unit, with no float rounding.
    EXPECT_EQ(op.t[0], kSymOpTranslationUnit / 8);
    EXPECT_EQ(op.t[1], kSymOpTranslationUnit / 4);
    EXPECT_EQ(op.t[2], 3 * kSymOpTranslationUnit / 8);
    EXPECT_EQ(op.r[1][1], -1);
    // Copies carry them.
    CSpaceGroup copy;
    copy = eighths;
    EXPECT_EQ(copy.GetIntegerOperators().size(), 2u);
    EXPECT_EQ(copy.GetIntegerOperators()[1].t[2], op.t[2]);
}

// "A 2/a 1 1" names no valid group; its row is kept, under its own text, as
// the group of "B 2/b 1 1" in every respect.
TEST(CSpaceGroup, InvalidSymbolRowIsItsValidTwin)
{
    CSpaceGroup a, b;
    ASSERT_TRUE(a.Parse(u"A 2/a 1 1", 0, 0, 5, 6, 7));
    ASSERT_TRUE(b.Parse(u"B 2/b 1 1", 0, 0, 5, 6, 7));
    ASSERT_EQ(a.GetTableIndex(), 91);
    ASSERT_EQ(b.GetTableIndex(), 98);
    EXPECT_EQ(Utf16ToUtf8(a.GetSymbol(CSpaceGroup::kSymbolFull)), "A 2/a 1 1");
    // The letter is B although the row's text begins with A, so the lattice must not be read off
    // the symbol.
    EXPECT_EQ(a.GetLatticeType(), u'B');
    EXPECT_EQ(a.GetCentringType(), u'B');
    EXPECT_EQ(Codes(a.GetOperators()), Codes(b.GetOperators()));
    const auto pa = a.GetGeneralPositions(), pb = b.GetGeneralPositions();
    ASSERT_EQ(pa.size(), pb.size());
    for (std::size_t k = 0; k < pa.size(); ++k) EXPECT_EQ(Key(pa[k]), Key(pb[k])) << k;
    EXPECT_EQ(a.IsCentrosymmetric(), b.IsCentrosymmetric());
    EXPECT_EQ(a.GetOriginShift(), b.GetOriginShift());
}

TEST(CSpaceGroup, GroupFromOperatorList)
{
    // No identity: it is added and sorts first; repeats are dropped.
    const CSpaceGroup a(List({u"   -x       -y       -z", u"1/2+x       -y       +z", u"   -x       -y       -z"}), 0);
    // A group made from a list has index -1 and number 0, which sets it apart from a failed lookup
    // that ends at row 0. The lattice passed as 0 is taken as P.
    EXPECT_FALSE(a.IsInTable());
    EXPECT_EQ(a.GetTableIndex(), -1);
    EXPECT_EQ(a.GetNumber(), 0);
    EXPECT_EQ(a.GetLatticeType(), u'P');
    // Three texts with one repeat leave two operators, and the identity makes three. The expected
    // codes ascend: identity, inversion, then 1/2+x, -y, +z.
    EXPECT_EQ(Codes(a.GetOperators()), (std::vector<SymOpCode>{0x000204, 0x010305, 0x400304}));

    // C 1 2/m 1 with its C-centred copies keeps four operators.
    const SymOpList c2m = List({u"   +x       +y       +z", u"   -x       +y       -z", u"   -x       -y       -z",
                                u"   +x       -y       +z", u"1/2+x    1/2+y       +z", u"1/2-x    1/2+y       -z",
                                u"1/2-x    1/2-y       -z", u"1/2+x    1/2-y       +z"});
    const CSpaceGroup b(c2m, u'C');
    // The eight texts are four pairs that differ by (1/2, 1/2, 0), such as -x, +y, -z and 1/2-x,
    // 1/2+y, -z. One of each pair stays, and the centring restores the eight positions.
    EXPECT_EQ(b.GetOperators().size(), 4u);
    EXPECT_EQ(b.GetGeneralPositions().size(), 8u);
    EXPECT_TRUE(b.IsCentrosymmetric());
    EXPECT_TRUE(b.IsSameAs(CSpaceGroup(u"C 2/m", 0, 0, 0)));

    // An operator no code can hold is reported.
    EXPECT_THROW(CSpaceGroup(List({u"   +x+z       +y       +z"}), u'P'), CQVXSymOpTerm);
}

TEST(CSpaceGroup, SameGroup)
{
    // Every table row equals the group built from its own operator list.
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        CSpaceGroup row;
        row.SetTableIndex(i, 0, 0);
        const CSpaceGroup own(row.GetOperators(), row.GetLatticeType());
        // Only one side has a table row, so the comparison has to go by lattice and operators; it
        // is tried both ways round because either side may be the one without a row.
        EXPECT_TRUE(own.IsSameAs(row)) << Where(i);
        EXPECT_TRUE(row.IsSameAs(own)) << Where(i);
        EXPECT_EQ(own.GetOperators().size(), row.GetOperators().size()) << Where(i);
        // On rhombohedral axes the row counts as primitive, but the rebuilt group is told only the
        // letter R, so their position counts are not compared.
        if (kSpaceGroupSettings[i].setting != kSettingRhombohedralAxes) {
            EXPECT_EQ(own.GetGeneralPositions().size(), row.GetGeneralPositions().size()) << Where(i);
        }
    }
    // Rows are compared by index: the two origins of Fd-3m differ, and so do
    // two settings whose operators are the same.
    EXPECT_FALSE(CSpaceGroup(u"Fd-3m [1]", 0, 0, 0).IsSameAs(CSpaceGroup(u"Fd-3m [2]", 0, 0, 0)));
    CSpaceGroup a91, a98;
    a91.SetTableIndex(91, 0, 0);
    a98.SetTableIndex(98, 0, 0);
    EXPECT_FALSE(a91.IsSameAs(a98));
    EXPECT_TRUE(a91.IsSameAs(a91));

    // The same operators on another lattice are another group.
    const SymOpList p2 = CSpaceGroup(3).GetOperators();
    EXPECT_FALSE(CSpaceGroup(p2, u'C').IsSameAs(CSpaceGroup(3)));
    EXPECT_TRUE(CSpaceGroup(p2, u'P').IsSameAs(CSpaceGroup(3)));
    // Order does not matter; a different count does.
    const CSpaceGroup x(List({u"   -x       +y       -z", u"   +x       +y       +z"}), u'P');
    const CSpaceGroup y(List({u"   +x       +y       +z", u"   -x       +y       -z"}), u'P');
    EXPECT_TRUE(x.IsSameAs(y));
    EXPECT_FALSE(x.IsSameAs(CSpaceGroup(List({u"   +x       +y       +z"}), u'P')));
}

TEST(CSpaceGroup, CopiesAreIndependent)
{
    CSpaceGroup g(u"F m -3 m", 0, 0, 0);
    // The positions are asked for before copying and before the row changes, so a result held over
    // from this call would show as 192 instead of 1 further down.
    ASSERT_EQ(g.GetGeneralPositions().size(), 192u);
    CSpaceGroup copy(g);
    CSpaceGroup assigned;
    assigned = g;
    g.SetTableIndex(0, 0, 0);
    EXPECT_EQ(g.GetGeneralPositions().size(), 1u);
    EXPECT_FALSE(g.IsCentrosymmetric());
    EXPECT_EQ(copy.GetTableIndex(), 521);
    EXPECT_EQ(copy.GetGeneralPositions().size(), 192u);
    EXPECT_TRUE(copy.IsCentrosymmetric());
    EXPECT_EQ(assigned.GetGeneralPositions().size(), 192u);

    const CSpaceGroup own(List({u"   -x       -y       -z"}), u'I');
    // With no table row to look up again, the copy must carry the operators and the lattice letter
    // itself.
    CSpaceGroup ownCopy = own;
    EXPECT_EQ(Codes(ownCopy.GetOperators()), Codes(own.GetOperators()));
    EXPECT_EQ(ownCopy.GetLatticeType(), u'I');

    CSpaceGroup* p = new CSpaceGroup(own);
    // The caller's pointer is set to null, so the second call meets a null pointer and must do
    // nothing.
    DeleteSpaceGroup(p);
    EXPECT_EQ(p, nullptr);
    DeleteSpaceGroup(p);
}

TEST(CSpaceGroup, ExcessOperatorsAreLogged)
{
    std::vector<std::tuple<std::string, bool, std::uint32_t>> logged;
    SetLogSink([&logged](const std::u16string& text, bool hasColour, std::uint32_t argb) {
        logged.emplace_back(Utf16ToUtf8(text), hasColour, argb);
    });
    // The 48 operators of P m -3 m, each also shifted by 1/4 along a: 96
    // operators that no C centring relates.
    SymOpList many = CSpaceGroup(221).GetOperators();
    // The count is taken before the loop because each pass appends to the list; testing the
    // growing size would never end.
    const std::size_t n = many.size();
    for (std::size_t i = 0; i < n; ++i) {
        SymOpMatrix m = ParseOperatorMatrix(many[i].text);
        m.t[0] += 0.25f;
        many.push_back(FormatOperatorMatrix(m));
    }
    // Two operators with the same rotation differ by (1/4, 0, 0), not by the C vector (1/2, 1/2,
    // 0), so nothing pairs up and the 96 stay.
    ReduceByCentring(u'C', many);
    // The sink writes into a local vector, so it must be removed before the test ends; a later
    // message would otherwise reach a destroyed object.
    SetLogSink(nullptr);
    EXPECT_EQ(many.size(), 96u);
    // One message for the whole list, not one per operator, and it comes with a colour, opaque red
    // in ARGB order.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(std::get<0>(logged[0]), "Warning: Excess symmetry operators detected.");
    EXPECT_TRUE(std::get<1>(logged[0]));
    EXPECT_EQ(std::get<2>(logged[0]), 0xFFFF0000u);
}

} // namespace
