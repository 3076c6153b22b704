// Reflexion generation: exact index limits, sorting and cutting, the shrink
// rule and the record budget, the questions and alerts, and bad input.
// Test label: threads (the engine's OpenMP loops)
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "EngineTestSupport.h"
#include "LargestSpacingReference.h"
#include "crystallography/ReflexionGeneration.h"

using namespace engine_test;

namespace {

CCrystal Cell(double a, double b, double c, double alpha, double beta, double gamma)
{
    CCrystal x;
    SetCell(x, a, b, c, alpha, beta, gamma);
    return x;
}

bool InOrder(const CCrystal::ReflexionRec& a, const CCrystal::ReflexionRec& b)
{
    return std::tie(a.dStar, a.h, a.k, a.l) < std::tie(b.dStar, b.h, b.k, b.l);
}

// Every point of a generous box with the engine's single-precision d* below d*max.
long BruteForceCount(const CCrystal& c, float dStarMax, int range)
{
    const float* g = c.GStar.data();
    long n = 0;
    for (int h = -range; h <= range; ++h)
        for (int k = -range; k <= range; ++k)
            for (int l = -range; l <= range; ++l) {
                const float hf = float(h), kf = float(k), lf = float(l);
                const float d = std::sqrt(hf * hf * g[0] + kf * kf * g[4] + lf * lf * g[8] + 2.0f * hf * kf * g[1] +
                                          2.0f * hf * lf * g[2] + 2.0f * kf * lf * g[5]);
                n += (h == 0 && k == 0 && l == 0) || d < dStarMax;
            }
    return n;
}

} // namespace

TEST(EngineGeneration, CubicTenAngstromToFourPointFive)
{
    CCrystal c = Cell(10, 10, 10, 90, 90, 90);
    std::int32_t h, k, l;
    EXPECT_EQ(CalcIndexLimits(c, h, k, l, 1.0f / 4.5f), 125);
    EXPECT_EQ(h, 2);
    ASSERT_TRUE(GenerateReflexions(c, false, 4.5f, 0));
    ASSERT_EQ(c.ReflexionCount(), 33);
    const auto& r = c.reflexions;
    EXPECT_EQ(std::tie(r[0].h, r[0].k, r[0].l), std::make_tuple(0, 0, 0));
    EXPECT_EQ(r[0].dStar, 0.0f);
    EXPECT_EQ(std::tie(r[1].h, r[1].k, r[1].l), std::make_tuple(-1, 0, 0));
    EXPECT_EQ(std::tie(r[6].h, r[6].k, r[6].l), std::make_tuple(1, 0, 0));
    const int shells[] = {1, 6, 12, 8, 6}; // origin, {100}, {110}, {111}, {200}
    std::size_t i = 0;
    for (int s = 0; s < 5; ++s)
        for (int n = 0; n < shells[s]; ++n, ++i) {
            const int sq = r[i].h * r[i].h + r[i].k * r[i].k + r[i].l * r[i].l;
            EXPECT_EQ(sq, s == 4 ? 4 : s) << i;
            EXPECT_EQ(r[i].status, 0);
        }
    for (std::size_t j = 1; j < r.size(); ++j) EXPECT_TRUE(InOrder(r[j - 1], r[j])) << j;
}

TEST(EngineGeneration, ObliqueCellsLoseNoReflexion)
{
    struct Case {
        double a, b, c, alpha, beta, gamma, dMin;
        long expected; // -1: only the brute-force count
    };
    const Case cases[] = {
        {5, 5, 5, 30, 30, 30, 0.5, 931},
        {7.12, 9.45, 10.31, 90, 107.3, 90, 1.2, -1},
        {4.1, 5.7, 6.3, 62, 115, 78, 0.9, -1},
        {3, 3, 5, 90, 90, 120, 0.7, -1},
    };
    for (const Case& tc : cases) {
        CCrystal c = Cell(tc.a, tc.b, tc.c, tc.alpha, tc.beta, tc.gamma);
        ASSERT_TRUE(GenerateReflexions(c, false, float(tc.dMin), 0));
        const long brute = BruteForceCount(c, 1.0f / float(tc.dMin), 60);
        EXPECT_EQ(c.ReflexionCount(), brute) << tc.alpha;
        if (tc.expected >= 0) {
            EXPECT_EQ(c.ReflexionCount(), tc.expected);
        }
    }
}

TEST(EngineGeneration, ShrinkAndCut)
{
    // A box of 21^3 = 9,261 points (limits 10), about 4,850 inside the sphere,
    // the user wanting 1,000: d-min grows until the sphere holds at most about
    // 3,000, and the list is cut to exactly the 1,000 nearest.
    CCrystal c = Cell(10, 10, 10, 90, 90, 90);
    const float dMin = 1.0f / 1.05f * 1.0f;
    ASSERT_EQ(CalcIndexBox(c.GStar, 1.0f / dMin).count, 9261);
    const GenerationPlan plan = PlanReflexionGeneration(c.GStar, true, dMin, 1000);
    EXPECT_GT(plan.dMin, dMin);
    ASSERT_TRUE(GenerateReflexions(c, true, dMin, 1000));
    EXPECT_EQ(c.ReflexionCount(), 1000);
    CCrystal full = Cell(10, 10, 10, 90, 90, 90);
    ASSERT_TRUE(GenerateReflexions(full, false, plan.dMin, 0));
    EXPECT_GT(full.ReflexionCount(), 2000);
    EXPECT_LE(full.ReflexionCount(), 3300);
    for (std::int32_t i = 0; i < c.ReflexionCount(); ++i) {
        const auto& a = c.reflexions[std::size_t(i)];
        const auto& b = full.reflexions[std::size_t(i)];
        ASSERT_EQ(std::tie(a.h, a.k, a.l, a.dStar), std::tie(b.h, b.k, b.l, b.dStar)) << i;
    }

    // Oblique cells hold far fewer sphere points than box points; the user
    // still gets as many reflexions as asked for, the nearest ones.
    struct Oblique {
        double a, angle;
        std::int32_t wanted;
    };
    for (const Oblique& o : {Oblique{5, 30, 20000}, Oblique{5, 30, 1000}, Oblique{5, 60, 1000}, Oblique{5, 100, 5000}}) {
        SCOPED_TRACE(testing::Message() << "rhombohedral " << o.a << " A, " << o.angle << " deg, " << o.wanted);
        CCrystal r = Cell(o.a, o.a, o.a, o.angle, o.angle, o.angle);
        ASSERT_TRUE(GenerateReflexions(r, true, 0.1f, o.wanted));
        EXPECT_EQ(r.ReflexionCount(), o.wanted);
        CCrystal all = Cell(o.a, o.a, o.a, o.angle, o.angle, o.angle);
        const float cutDStar = r.reflexions.back().dStar;
        ASSERT_TRUE(GenerateReflexions(all, false, 1.0f / cutDStar * 0.999f, 0));
        std::int32_t nearer = 0;
        for (const auto& x : all.reflexions) nearer += x.dStar < cutDStar;
        EXPECT_LE(nearer, o.wanted) << "a nearer reflexion was left out";
    }

    // 2,197 points (limits 6) and a limit of 1,000: no shrink, just the cut.
    const float d6 = 10.0f / 6.5f;
    const GenerationPlan p6 = PlanReflexionGeneration(c.GStar, true, d6, 1000);
    EXPECT_EQ(p6.dMin, d6);
    EXPECT_EQ(p6.box.count, 2197);
    ASSERT_TRUE(GenerateReflexions(c, true, d6, 1000));
    EXPECT_EQ(c.ReflexionCount(), 1000);
    EXPECT_EQ(c.reflexions[0].dStar, 0.0f);

    // A limit below 1 keeps the origin alone, and ends.
    ASSERT_TRUE(GenerateReflexions(c, true, 0.5f, 0));
    EXPECT_EQ(c.ReflexionCount(), 1);
}

TEST(EngineGeneration, PartialSortKeepsTheSmallestInOrder)
{
    CCrystal c = Cell(4.1, 5.7, 6.3, 62, 115, 78);
    const float dStarMax = 1.0f / 0.25f;
    SphereKeys all;
    EnumerateReflexionSphere(c.GStar, CalcIndexBox(c.GStar, dStarMax), dStarMax, all);
    ASSERT_GT(all.size(), 20000u);
    SphereKeys cut = all;
    SortSphereKeys(all, all.size());
    SortSphereKeys(cut, 1234);
    ASSERT_EQ(cut.size(), 1234u);
    for (std::size_t i = 0; i < cut.size(); ++i)
        ASSERT_EQ(std::tie(cut[i].dStar, cut[i].h, cut[i].k, cut[i].l),
                  std::tie(all[i].dStar, all[i].h, all[i].k, all[i].l))
            << i;
    for (std::size_t i = 1; i < all.size(); ++i)
        ASSERT_TRUE(std::tie(all[i - 1].dStar, all[i - 1].h, all[i - 1].k, all[i - 1].l) <
                    std::tie(all[i].dStar, all[i].h, all[i].k, all[i].l));

    // The caller's room as the scratch: room for every key, room one key
    // short (the sort takes its own), and a cut list in a room for all.
    const struct {
        std::size_t keep, room;
    } cases[] = {{all.size(), all.size()}, {all.size(), all.size() - 1}, {1234, all.size()}};
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << t.keep << " room " << t.room);
        SphereKeys keys;
        EnumerateReflexionSphere(c.GStar, CalcIndexBox(c.GStar, dStarMax), dStarMax, keys);
        std::vector<SphereKey> room(t.room, SphereKey{-1.0f, 9, 9, 9, 9});
        SortSphereKeys(keys, t.keep, SortRoom{room.data(), room.size()});
        ASSERT_EQ(keys.size(), t.keep);
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(std::tie(keys[i].dStar, keys[i].h, keys[i].k, keys[i].l),
                      std::tie(all[i].dStar, all[i].h, all[i].k, all[i].l))
                << i;
    }
}

TEST(EngineGeneration, ManyReflexionsQuestion)
{
    // Radius 80 lattice units: about 2.14 million points in the sphere, in
    // an index box of 161^3 = 4.17 million. The question names the sphere's.
    CCrystal c = Cell(10, 10, 10, 90, 90, 90);
    const float dMin = 10.0f / 80.0f;
    ASSERT_EQ(CalcIndexBox(c.GStar, 1.0f / dMin).count, 161 * 161 * 161);
    {
        AlertRecorder cancel(kAnswerSecond);
        EXPECT_FALSE(GenerateReflexions(c, false, dMin, 0)); // no list before
        ASSERT_EQ(cancel.Count(CQVXLotsOfRefs::kCode), 1);
        EXPECT_EQ(cancel.messages[0], u"Do you really want to calculate 2 million reflexions?");
    }
    EXPECT_EQ(c.ReflexionCount(), 0);
    {
        // Limits 50: a box of 1,030,301 points around a sphere of about
        // 540,000: no question.
        AlertRecorder alerts(kAnswerSecond);
        const float d50 = 10.0f / 50.5f;
        ASSERT_EQ(CalcIndexBox(c.GStar, 1.0f / d50).count, 1030301);
        ASSERT_TRUE(GenerateReflexions(c, false, d50, 0));
        EXPECT_TRUE(alerts.codes.empty());
        EXPECT_EQ(c.ReflexionCount(), BruteForceCount(c, 1.0f / d50, 51));
        EXPECT_LT(c.ReflexionCount(), 1000000);
    }
    c.reflexions.clear();
    EXPECT_EQ(c.ReflexionCount(), 0);
    ASSERT_TRUE(GenerateReflexions(c, false, 4.5f, 0));
    {
        AlertRecorder cancel(kAnswerSecond);
        EXPECT_TRUE(GenerateReflexions(c, false, dMin, 0)); // the old list stays
        EXPECT_EQ(cancel.Count(CQVXLotsOfRefs::kCode), 1);
    }
    EXPECT_EQ(c.ReflexionCount(), 33);
    {
        // Restricted to fewer than a million: no question.
        AlertRecorder alerts(kAnswerSecond);
        EXPECT_TRUE(GenerateReflexions(c, true, dMin, 400000));
        EXPECT_EQ(alerts.Count(CQVXLotsOfRefs::kCode), 0);
        EXPECT_EQ(c.ReflexionCount(), 400000);
    }
}

TEST(EngineGeneration, RecordBudgetMakesResolutionCoarser)
{
    // A 1000 Å cell at 0.01 Å would need limits of 100,000.
    CCrystal c = Cell(1000, 1000, 1000, 90, 90, 90);
    const GenerationPlan plan = PlanReflexionGeneration(c.GStar, false, 0.01f, 0);
    EXPECT_FALSE(plan.box.clamped);
    EXPECT_LE(plan.box.count, kMaxIndexBoxCount);
    const IndexBox finer = CalcIndexBox(c.GStar, 1.0f / (plan.dMin / 2.0f));
    EXPECT_TRUE(finer.clamped || finer.count > kMaxIndexBoxCount);
    EXPECT_EQ(plan.dMin, 0.01f * 1024.0f); // limits 97: 195^3 points; 0.01 x 512 would need 391^3
    EXPECT_TRUE(plan.coarsened);
    EXPECT_EQ(plan.dMinWanted, 0.01f);

    // The question says which resolution is used; declining it allocates nothing.
    {
        AlertRecorder cancel(kAnswerSecond);
        EXPECT_FALSE(GenerateReflexions(c, false, 0.01f, 0));
        ASSERT_EQ(cancel.codes, std::vector<std::uint32_t>{CQVXLotsOfRefsDminRaised::kCode});
        EXPECT_EQ(cancel.messages[0], u"Do you really want to calculate 3 million reflexions?");
        EXPECT_NE(cancel.advice[0].find(u"down to 0.01 Å"), std::u16string::npos);
        EXPECT_NE(cancel.advice[0].find(u"down to 10.24 Å"), std::u16string::npos);
    }

    // Fewer than a million reflexions: no question, but the user is told.
    // A 100,000 Å axis at 0.5 Å needs an index of 200,000: the resolution
    // is halved until the limit is within the largest index.
    CCrystal rod = Cell(1, 1, 1e5, 90, 90, 90);
    const GenerationPlan rodPlan = PlanReflexionGeneration(rod.GStar, false, 0.5f, 0);
    ASSERT_TRUE(rodPlan.coarsened);
    EXPECT_EQ(rodPlan.dMin, 4.0f);
    AlertRecorder alerts;
    ASSERT_TRUE(GenerateReflexions(rod, false, 0.5f, 0));
    long onAxis = 0; // (0 0 l) with single-precision d* below 1/4; a* and b* are far beyond it
    for (int l = -30000; l <= 30000; ++l) {
        const float lf = float(l);
        onAxis += std::sqrt(lf * lf * rod.GStar[8]) < 0.25f;
    }
    EXPECT_NEAR(onAxis, 50000, 2);
    EXPECT_EQ(rod.ReflexionCount(), onAxis);
    ASSERT_EQ(alerts.codes, std::vector<std::uint32_t>{CQVXDiffractDminRaised::kCode});
    EXPECT_EQ(alerts.messages[0], u"Minimum d-spacing raised to 4 Å.");
    EXPECT_NE(alerts.advice[0].find(u"down to 0.5 Å"), std::u16string::npos) << Utf16ToUtf8(alerts.advice[0]);

    // Within the budget nobody is told anything.
    AlertRecorder none;
    ASSERT_TRUE(GenerateReflexions(c, true, 2.0f, 1000));
    EXPECT_TRUE(none.codes.empty());
}

TEST(EngineGeneration, NoReflexionsBecauseOfTheWavelength)
{
    // A 1 Å cell: nothing but the origin beyond d = 1 Å. With a wavelength of
    // 2.5 Å the Bragg limit, 1.25 Å, sets d-min whatever the setting, and the
    // alert names the wavelength; with d-min itself above 1 Å it names d-min.
    CCrystal c = Cell(1, 1, 1, 90, 90, 90);
    struct Case {
        float dMin, wavelength;
        std::uint32_t code;
    } cases[] = {
        {1.25f, 2.5f, CQVXDiffractNoReflWavelength::kCode}, // d-min set by the wavelength
        {1.5f, 2.5f, CQVXDiffractNoReflDmin::kCode},        // d-min above the Bragg limit
        {1.5f, 0.0f, CQVXDiffractNoReflDmin::kCode},        // no wavelength given
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dMin);
        AlertRecorder alerts;
        ASSERT_TRUE(GenerateReflexions(c, false, k.dMin, 0, k.wavelength));
        EXPECT_EQ(c.ReflexionCount(), 1);
        ASSERT_EQ(alerts.codes, std::vector<std::uint32_t>{k.code});
        if (k.code == CQVXDiffractNoReflWavelength::kCode) {
            EXPECT_NE(alerts.advice[0].find(u"greater than 1.25 Å, half the wavelength of 2.5 Å"), std::u16string::npos)
                << Utf16ToUtf8(alerts.advice[0]);
        }
    }
}

// The largest spacing of the lattice, also where the shortest reciprocal
// vector lies along no axis, against gemmi; and the wavelength at twice it is
// the first that leaves nothing but the origin.
TEST(EngineGeneration, ShortestLatticeVectorGivesTheLongestUsableWavelength)
{
    for (const LargestSpacingReference& r : kLargestSpacings) {
        SCOPED_TRACE(r.name);
        CCrystal c = Cell(r.a, r.b, r.c, r.alpha, r.beta, r.gamma);
        const float shortest = ShortestLatticeDStar(c.GStar);
        EXPECT_NEAR(1.0 / shortest, r.dMax, 1e-4);
        // A wavelength's Bragg limit, half of it, is the d-min of the list.
        const float longest = 2.0f / shortest;
        AlertRecorder alerts;
        for (const float lambda : {longest * 0.999f, longest * 1.001f}) {
            ASSERT_TRUE(GenerateReflexions(c, false, lambda / 2.0f, 0, lambda));
            EXPECT_EQ(c.ReflexionCount() > 1, lambda < longest) << lambda;
        }
    }
}

TEST(EngineGeneration, BadInputEndsWithTheAlerts)
{
    // d-min at or below 0, or not a number, works as 0.01 Å.
    CCrystal c = Cell(2, 2, 2, 90, 90, 90);
    const CCrystal tiny = Cell(0.5, 0.5, 0.5, 90, 90, 90);
    for (float d : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(PlanReflexionGeneration(tiny.GStar, false, d, 0).dMin, 0.01f);
        AlertRecorder alerts;
        ASSERT_TRUE(GenerateReflexions(c, true, d, 500));
        EXPECT_EQ(c.ReflexionCount(), 500);
    }

    // Degenerate cells: nothing but the origin, one information alert.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::tuple<float, float, float, float, float, float> cells[] = {
        {0, 5, 5, 90, 90, 90},  {nan, 5, 5, 90, 90, 90}, {5, 5, 5, 0, 90, 90},
        {5, 5, 5, 90, nan, 90}, {5, 5, 5, 90, 90, 180},
    };
    for (const auto& [a, b, cc, al, be, ga] : cells) {
        CCrystal bad = Cell(a, b, cc, al, be, ga);
        AlertRecorder alerts;
        ASSERT_TRUE(GenerateReflexions(bad, false, 0.5f, 0));
        EXPECT_EQ(bad.ReflexionCount(), 1);
        EXPECT_EQ(alerts.Count(CQVXDiffractNoReflDmin::kCode), 1);
    }

    // A resolution coarser than the cell: the origin alone, with the alert;
    // one finer keeps the {100} and {110} points although every limit is 1.
    CCrystal cubic = Cell(10, 10, 10, 90, 90, 90);
    {
        AlertRecorder alerts;
        ASSERT_TRUE(GenerateReflexions(cubic, false, 12.0f, 0));
        EXPECT_EQ(cubic.ReflexionCount(), 1);
        EXPECT_EQ(alerts.Count(CQVXDiffractNoReflDmin::kCode), 1);
    }
    {
        AlertRecorder alerts;
        ASSERT_TRUE(GenerateReflexions(cubic, false, 6.0f, 0));
        EXPECT_EQ(cubic.ReflexionCount(), 19); // origin, {100} and {110}
        EXPECT_EQ(alerts.Count(CQVXDiffractNoReflDmin::kCode), 0);
    }
}
