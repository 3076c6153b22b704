// Lattice and space-group absences: the rules by lattice letter, a screw
// axis, and every one of the 529 settings against the structure factor of
// random general positions.
// Test label: threads (the engine's OpenMP loops)
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <tuple>

#include "crystallography/Absences.h"
#include "EngineTestSupport.h"

using namespace engine_test;

namespace {

CCrystal CrystalInRow(int row)
{
    CCrystal c;
    c.spaceGroup.SetTableIndex(row, kSpaceGroupSettings[row].origin, CSpaceGroup::kSymbolFull);
    const SpaceGroupRec& rec = kSpaceGroupSettings[row];
    if (rec.fullSymbol[0] == 'R' && rec.setting == kSettingRhombohedralAxes) SetCell(c, 6, 6, 6, 70, 70, 70);
    else if (rec.fullSymbol[0] == 'R') SetCell(c, 6, 6, 9, 90, 90, 120);
    else SetCell(c, 5, 6, 7, 90, 90, 90);
    return c;
}

SymOpList Operators(std::initializer_list<const char16_t*> texts)
{
    SymOpList ops;
    for (const char16_t* t : texts) ops.push_back({NormalizeOperatorText(t), kNoOpCode});
    return ops;
}

} // namespace

TEST(EngineAbsences, LatticeLetters)
{
    struct Case {
        char16_t letter;
        bool hexagonalR;
        int h, k, l;
        bool absent;
    };
    const Case cases[] = {
        {u'P', false, 1, 0, 0, false}, {u'A', false, 0, 1, 0, true},  {u'A', false, 1, 1, 1, false},
        {u'B', false, 1, 0, 0, true},  {u'B', false, 1, 1, 1, false}, {u'C', false, 1, 0, 0, true},
        {u'C', false, 1, 1, 5, false}, {u'I', false, 1, 0, 0, true},  {u'I', false, 1, 1, 0, false},
        {u'I', false, -1, 0, 0, true}, {u'F', false, 1, 1, 1, false}, {u'F', false, 2, 0, 0, false},
        {u'F', false, 1, 0, 0, true},  {u'F', false, 1, 1, 0, true},  {u'F', false, -3, 1, -1, false},
        {u'R', true, 1, 0, 0, true},   {u'R', true, 1, 0, 1, false},  {u'R', true, -1, 0, 0, true},
        {u'R', false, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        const CAbsenceRules rules(SymOpList{}, c.letter, c.hexagonalR);
        EXPECT_EQ(rules.IsLatticeAbsent(c.h, c.k, c.l), c.absent)
            << char(c.letter) << " (" << c.h << " " << c.k << " " << c.l << ")";
    }

    // An R group on hexagonal axes is centred, one on rhombohedral axes is not.
    CCrystal hex = CrystalInRow(RowOf(148));
    EXPECT_EQ(ClassifyReflexion(hex, 1, 0, 0), kReflexionLatticeAbsence);
    EXPECT_TRUE(IsLatticeAbsent(hex, 1, 0, 0));
    int rhombRow = -1;
    for (int i = 0; i < kSpaceGroupSettingCount && rhombRow < 0; ++i)
        if (kSpaceGroupSettings[i].number == 148 && kSpaceGroupSettings[i].setting == kSettingRhombohedralAxes)
            rhombRow = i;
    ASSERT_GE(rhombRow, 0);
    CCrystal rhomb = CrystalInRow(rhombRow);
    EXPECT_FALSE(IsLatticeAbsent(rhomb, 1, 0, 0));
}

// The R centring of a table group follows its setting, as its general
// positions do, even beside a cell of the other axes (an edited cell); a
// group known only by its operators goes by the cell. Where the group has
// general positions, the classification agrees with their structure factor.
TEST(EngineAbsences, RCentringFollowsTheAxesOfTheGroup)
{
    int hexRow = -1, rhombRow = -1;
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        if (kSpaceGroupSettings[i].number != 146) continue;
        (kSpaceGroupSettings[i].setting == kSettingHexagonalAxes ? hexRow : rhombRow) = i;
    }
    ASSERT_GE(hexRow, 0);
    ASSERT_GE(rhombRow, 0);
    const SymOpList hexOps = CSpaceGroup(146).GetOperators();

    struct Cell {
        double a, b, c, alpha, beta, gamma;
    };
    const Cell hexCell = {6, 6, 9, 90, 90, 120}, rhombCell = {6, 6, 6, 70, 70, 70};
    struct Case {
        const char* name;
        int row; // -1: the group of R 3's hexagonal operators with the letter R
        Cell cell;
        bool centred;
    };
    const Case cases[] = {
        {"hexagonal axes, hexagonal cell", hexRow, hexCell, true},
        {"hexagonal axes, rhombohedral cell", hexRow, rhombCell, true},
        {"rhombohedral axes, rhombohedral cell", rhombRow, rhombCell, false},
        {"rhombohedral axes, hexagonal cell", rhombRow, hexCell, false},
        {"operators only, hexagonal cell", -1, hexCell, true},
        {"operators only, rhombohedral cell", -1, rhombCell, false},
    };
    const double x[3] = {0.137, 0.291, 0.413};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        CCrystal c;
        if (tc.row >= 0) c.spaceGroup.SetTableIndex(tc.row, 0, CSpaceGroup::kSymbolFull);
        else c.spaceGroup = CSpaceGroup(hexOps, u'R');
        SetCell(c, tc.cell.a, tc.cell.b, tc.cell.c, tc.cell.alpha, tc.cell.beta, tc.cell.gamma);
        ASSERT_EQ(c.spaceGroup.GetLatticeType(), u'R');
        for (const auto& [h, k, l, obverse] :
             {std::tuple{1, 0, 0, false}, std::tuple{-1, 0, 0, false}, std::tuple{1, 0, 1, true},
              std::tuple{0, 1, 2, true}, std::tuple{2, 1, 0, false}}) {
            SCOPED_TRACE(testing::Message() << "(" << h << " " << k << " " << l << ")");
            const bool absent = tc.centred && !obverse;
            EXPECT_EQ(IsLatticeAbsent(c, h, k, l), absent);
            EXPECT_EQ(ClassifyReflexion(c, h, k, l), absent ? kReflexionLatticeAbsence : kReflexionAllowed);
            if (tc.row < 0) continue;
            std::complex<double> F = 0.0;
            for (const SymOpMatrix& m : c.spaceGroup.GetGeneralPositions()) {
                double phase = 0.0;
                const int hv[3] = {h, k, l};
                for (int i = 0; i < 3; ++i) {
                    double xi = m.t[i];
                    for (int j = 0; j < 3; ++j) xi += m.r[i][j] * x[j];
                    phase += hv[i] * xi;
                }
                F += std::polar(1.0, 2.0 * kPi * phase);
            }
            EXPECT_EQ(std::abs(F) < 1e-6, absent);
        }
    }
}

TEST(EngineAbsences, TranslationsOfOperators)
{
    const SymOpList screw = Operators({u"x, y, z", u"-x, -y, z+1/2"});
    const Vector3 shift = {0.125f, -0.25f, 0.5f}; // cannot change the answer
    EXPECT_FALSE(IsAllowedBySymmetry(screw, shift, 0, 0, 1));
    EXPECT_TRUE(IsAllowedBySymmetry(screw, shift, 0, 0, 2));
    EXPECT_TRUE(IsAllowedBySymmetry(screw, shift, 1, 0, 1));
    EXPECT_FALSE(IsAllowedBySymmetry(screw, {0, 0, 0}, 0, 0, -3));

    // Sixths and high indices, exactly: 6_1 forbids 00l unless l = 6n.
    const SymOpList six = Operators({u"x, y, z", u"x-y, x, z+1/6"});
    EXPECT_FALSE(IsAllowedBySymmetry(six, {0, 0, 0}, 0, 0, 6001));
    EXPECT_TRUE(IsAllowedBySymmetry(six, {0, 0, 0}, 0, 0, 6000));
    EXPECT_TRUE(IsAllowedBySymmetry(six, {0, 0, 0}, 1, 0, 1));

    // P 1 21/c 1: a generic point once marked (-17 -7 19) absent.
    CCrystal mono = CrystalInRow(RowOfFullSymbol("P 1 21/c 1"));
    EXPECT_EQ(ClassifyReflexion(mono, -17, -7, 19), kReflexionAllowed);
    EXPECT_EQ(ClassifyReflexion(mono, 0, 3, 0), kReflexionSpaceGroupAbsence);
    EXPECT_EQ(ClassifyReflexion(mono, 2, 0, 1), kReflexionSpaceGroupAbsence);
    EXPECT_EQ(ClassifyReflexion(mono, 2, 0, 2), kReflexionAllowed);
    EXPECT_EQ(ClassifyReflexion(mono, 0, 0, 0), kReflexionOrigin);
    EXPECT_EQ(ClassifyReflexion(mono, 0, 20001, 0), kReflexionSpaceGroupAbsence);
}

// The row kept under the invalid symbol "A 2/a 1 1" has the absences of
// "B 2/b 1 1": B centring (h + l even) and the b glide normal to a (0kl: k
// even), not an A-centred P 2/b 1 1.
TEST(EngineAbsences, InvalidSymbolRowHasTheAbsencesOfItsTwin)
{
    const CCrystal invalid = CrystalInRow(91), twin = CrystalInRow(98);
    ASSERT_STREQ(kSpaceGroupSettings[91].fullSymbol, "A 2/a 1 1");
    EXPECT_EQ(ClassifyReflexion(invalid, 1, 0, 0), kReflexionLatticeAbsence);
    EXPECT_EQ(ClassifyReflexion(invalid, 1, 0, 1), kReflexionAllowed);
    EXPECT_EQ(ClassifyReflexion(invalid, 0, 1, 1), kReflexionLatticeAbsence);
    EXPECT_EQ(ClassifyReflexion(invalid, 0, 1, 0), kReflexionSpaceGroupAbsence);
    EXPECT_EQ(ClassifyReflexion(invalid, 0, 2, 0), kReflexionAllowed);
    const CAbsenceRules a(invalid), b(twin);
    for (int h = -4; h <= 4; ++h)
        for (int k = -4; k <= 4; ++k)
            for (int l = -4; l <= 4; ++l)
                EXPECT_EQ(a.Classify(h, k, l), b.Classify(h, k, l)) << h << " " << k << " " << l;
}

// The rules made from a group's exact operators are the rules made from its
// operator texts.
TEST(EngineAbsences, RulesFromTheGroupMatchRulesFromItsTexts)
{
    for (int row = 0; row < kSpaceGroupSettingCount; ++row) {
        const CCrystal c = CrystalInRow(row);
        const CAbsenceRules exact(c);
        const bool hexagonalR = c.spaceGroup.GetLatticeType() == u'R' && c.spaceGroup.GetCentringType() == u'R';
        const CAbsenceRules fromText(c.spaceGroup.GetOperators(), c.spaceGroup.GetLatticeType(), hexagonalR);
        EXPECT_EQ(exact.HasTranslations(), fromText.HasTranslations()) << row;
        int differ = 0;
        for (int h = -6; h <= 6; ++h)
            for (int k = -6; k <= 6; ++k)
                for (int l = -6; l <= 6; ++l) differ += exact.Classify(h, k, l) != fromText.Classify(h, k, l);
        EXPECT_EQ(differ, 0) << "row " << row << " " << kSpaceGroupSettings[row].fullSymbol;
    }
}

// For every setting, a reflexion is classified absent exactly when the
// structure factor of two random general positions, expanded by the
// setting's operators and centring, vanishes for both.
TEST(EngineAbsences, AllSettingsAgreeWithStructureFactorOracle)
{
    constexpr int kRange = 8;
    constexpr int kSpan = 2 * kRange + 1;
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    int mismatches = 0;
    long checked = 0;
    for (int row = 0; row < kSpaceGroupSettingCount; ++row) {
        const CCrystal c = CrystalInRow(row);
        const CAbsenceRules rules(c);
        const std::vector<SymOpMatrix> ops = c.spaceGroup.GetGeneralPositions();
        // Exact operators: integer rotations, translations in 24ths.
        struct Op {
            int r[3][3];
            int t24[3];
        };
        std::vector<Op> exact;
        for (const SymOpMatrix& m : ops) {
            Op o{};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) o.r[i][j] = static_cast<int>(std::lround(m.r[i][j]));
                o.t24[i] = static_cast<int>(std::lround(m.t[i] * 24.0));
            }
            exact.push_back(o);
        }
        double x[2][3];
        for (auto& p : x)
            for (double& v : p) v = uni(rng);
        // Each image's phase factor as a product of per-coordinate tables.
        std::vector<std::complex<double>> ex[2][3];
        for (int j = 0; j < 2; ++j)
            for (int a = 0; a < 3; ++a) {
                ex[j][a].resize(6 * kRange + 1);
                for (int n = -3 * kRange; n <= 3 * kRange; ++n)
                    ex[j][a][n + 3 * kRange] = std::polar(1.0, 2.0 * kPi * n * x[j][a]);
            }
        std::complex<double> turn24[24];
        for (int n = 0; n < 24; ++n) turn24[n] = std::polar(1.0, 2.0 * kPi * n / 24.0);

        for (int idx = 0; idx < kSpan * kSpan * kSpan; ++idx) {
            const int h = idx / (kSpan * kSpan) - kRange, k = (idx / kSpan) % kSpan - kRange, l = idx % kSpan - kRange;
            if (h == 0 && k == 0 && l == 0) continue;
            const int hv[3] = {h, k, l};
            bool vanish = true;
            for (int j = 0; j < 2 && vanish; ++j) {
                std::complex<double> F = 0.0;
                for (const Op& o : exact) {
                    int hr[3];
                    for (int b = 0; b < 3; ++b) hr[b] = hv[0] * o.r[0][b] + hv[1] * o.r[1][b] + hv[2] * o.r[2][b];
                    const int ht = ((hv[0] * o.t24[0] + hv[1] * o.t24[1] + hv[2] * o.t24[2]) % 24 + 24) % 24;
                    F += ex[j][0][hr[0] + 3 * kRange] * ex[j][1][hr[1] + 3 * kRange] * ex[j][2][hr[2] + 3 * kRange] *
                         turn24[ht];
                }
                vanish = std::abs(F) < 1e-6;
            }
            const int status = rules.Classify(h, k, l);
            const bool absent = status == kReflexionLatticeAbsence || status == kReflexionSpaceGroupAbsence;
            ++checked;
            if (absent != vanish && ++mismatches <= 10)
                ADD_FAILURE() << "row " << row << " " << kSpaceGroupSettings[row].fullSymbol << " (" << h << " " << k
                              << " " << l << "): classified " << status << ", structure factor "
                              << (vanish ? "vanishes" : "does not vanish");
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(checked, 529L * (17 * 17 * 17 - 1));
}
