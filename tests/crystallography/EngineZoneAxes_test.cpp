// Lattice directions, zone axes and the nearest direction to a measured pattern.
// Test label: threads (the engine's OpenMP loops)
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "EngineTestSupport.h"
#include "crystallography/ZoneAxes.h"

using namespace engine_test;

namespace {

// Loads the scattering factors once for the suite, then lets each test build its own crystal while
// all share one set of settings.
class EngineZoneAxes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadFixtureTable(); }

    // Cubic P, a = 4 Å, with the given atoms, recomputed for X-rays.
    static CCrystal Cubic(std::initializer_list<std::array<double, 3>> atoms)
    {
        CCrystal c;
        // No space group is set here, so AddSite expands the atoms with the one a new crystal
        // starts with.
        SetCell(c, 4, 4, 4, 90, 90, 90);
        for (const auto& p : atoms) AddSite(c, "Na", p[0], p[1], p[2]);
        // The orientation matrix is derived from G, so it has to follow SetCell.
        CalcOrientationMatrix(c.viewDirection, c.G, c.U);
        UpdateMetrics(c);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(UpdateDiffraction(&c, &Settings()));
        return c;
    }
    // Hides the four-argument Settings of the support header inside these tests. The object is
    // static, so its address stays valid for UpdateDiffraction, and the direction lists are built
    // with the same settings as the reflexions.
    static const DiffractionSettings& Settings()
    {
        static const DiffractionSettings s{
            kModeReciprocalLattice, kRadiationXRays, 0.037f, 1.5406f, 0.5f, 1.0f, false, 20000};
        return s;
    }
};

// Signs must match too: [-1 0 0] is not found as [1 0 0]. The pointer leads into the list's
// records, so it must not be used after the list is rebuilt.
const ZoneAxisRec* Find(const CZoneAxisList& list, int u, int v, int w)
{
    for (const ZoneAxisRec& r : list.records)
        if (r.u == u && r.v == v && r.w == w) return &r;
    return nullptr;
}

// True when the cross product is zero, so opposite vectors count as parallel, and a zero vector is
// parallel to everything.
bool Parallel(const ZoneAxisRec::Vector& a, const ZoneAxisRec::Vector& b)
{
    return a.k * b.l - a.l * b.k == 0 && a.l * b.h - a.h * b.l == 0 && a.h * b.k - a.k * b.h == 0;
}

} // namespace

TEST(EngineZoneAxesHelpers, CommonDivisorAndIndexMagnitudes)
{
    // Three zeros count as having a common divisor, while single zeros do not matter: 0 0 3 has 3,
    // but 2 3 0 has none. The last case uses the largest int and its neighbour, which share no
    // divisor.
    const std::tuple<int, int, int, bool> cases[] = {
        {0, 0, 0, true}, {1, 0, 0, false}, {2, 4, 6, true},  {2, 3, 0, false},
        {0, 0, 3, true}, {-2, 0, 2, true}, {6, 9, 15, true}, {2147483647, 2147483646, 1, false},
    };
    for (const auto& [u, v, w, expected] : cases) EXPECT_EQ(HasCommonDivisor(u, v, w), expected) << u << v << w;

    // The first pair is settled by its first index, 1 against 2, although the 5 that follows is
    // larger. The second pair differs in sign only, so neither comes before the other, as a strict
    // ordering for sorting requires.
    const std::int32_t a[3] = {1, -5, 0}, b[3] = {-2, 0, 0}, c[3] = {1, 2, 3}, d[3] = {-1, -2, -3};
    EXPECT_TRUE(CompareIndexMagnitudes(a, b));
    EXPECT_FALSE(CompareIndexMagnitudes(b, a));
    EXPECT_FALSE(CompareIndexMagnitudes(c, d));
    EXPECT_FALSE(CompareIndexMagnitudes(d, c));
    ZoneAxisRec r1, r2;
    r1.u = 0, r1.v = 0, r1.w = 1;
    r2.u = 0, r2.v = 1, r2.w = 0;
    EXPECT_TRUE(CompareIndexMagnitudes(r1, r2));
}

TEST_F(EngineZoneAxes, CubicDirectionsAndTheirZones)
{
    const CCrystal c = Cubic({{0, 0, 0}});
    EXPECT_FLOAT_EQ(AngleBetweenReflexions(c, 1, 0, 0, 1, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(AngleBetweenReflexions(c, 1, 0, 0, -1, 0, 0), 180.0f);
    // A zero vector has no direction; the angle is expected to be 0, not NaN.
    EXPECT_FLOAT_EQ(AngleBetweenReflexions(c, 1, 0, 0, 0, 0, 0), 0.0f);
    EXPECT_NEAR(AngleBetweenReflexions(c, 1, 0, 0, 1, 1, 0), 45.0f, 1e-4);

    CZoneAxisList list;
    BuildDirectionList(c, Settings(), list);
    // A freshly built list has its cursor past the last record; the search further down moves it
    // to 0.
    EXPECT_EQ(list.cursor, list.records.size());
    // Sign variants: W is never negated; [-U -V 0] never appears.
    EXPECT_TRUE(Find(list, 1, 0, 0) && !Find(list, -1, 0, 0));
    // With W = 0, both [1 -1 0] and [-1 1 0] are kept although they are opposite.
    EXPECT_TRUE(Find(list, 1, 1, 0) && Find(list, 1, -1, 0) && Find(list, -1, 1, 0) && !Find(list, -1, -1, 0));
    EXPECT_TRUE(Find(list, 1, 1, 1) && Find(list, -1, -1, 1) && Find(list, 1, -1, 1) && Find(list, -1, 1, 1));
    // [2 2 0] is the direction [1 1 0] again, with the common divisor 2.
    EXPECT_FALSE(Find(list, 2, 2, 0));
    EXPECT_EQ(list.records.front().w, 1); // [0 0 1] first
    for (const ZoneAxisRec& r : list.records) EXPECT_GE(r.w, 0);

    const ZoneAxisRec* z = Find(list, 0, 0, 1);
    ASSERT_NE(z, nullptr);
    // A reflexion belongs to the zone when hu + kv + lw = 0, which for [0 0 1] means l = 0.
    ASSERT_EQ(z->count, 3);
    EXPECT_EQ(z->vector[0].l, 0);
    // The two shortest vectors are (1 0 0) and (0 1 0) in either order and with either sign, so
    // only the sum of magnitudes is checked.
    EXPECT_EQ(std::abs(z->vector[0].h) + std::abs(z->vector[0].k), 1);
    EXPECT_EQ(std::abs(z->vector[1].h) + std::abs(z->vector[1].k), 1);
    EXPECT_FALSE(Parallel(z->vector[0], z->vector[1]));
    // With a = 4 the shortest d* is 1/4; the diagonal is sqrt(2)/4, about 0.3536, which gives the
    // ratios of 1.4142 below.
    EXPECT_FLOAT_EQ(z->vector[0].dStar, 0.25f);
    EXPECT_FLOAT_EQ(z->vector[1].dStar, 0.25f);
    EXPECT_NEAR(z->vector[2].dStar, std::sqrt(2.0) / 4.0, 1e-6);
    EXPECT_FLOAT_EQ(z->ratio21, 1.0f);
    EXPECT_NEAR(z->ratio31, std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(z->ratio32, std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(z->angle12, 90.0f, 1e-4);
    EXPECT_NEAR(z->angle13, 45.0f, 1e-4);
    EXPECT_NEAR(z->angle23, 45.0f, 1e-4);
    for (const ZoneAxisRec& r : list.records)
        if (r.count == 3) {
            // The first two vectors never enclose an acute angle; the margin allows for float
            // rounding.
            EXPECT_GE(r.angle12, 90.0f - 1e-3f) << r.u << r.v << r.w;
        }

    // The nearest direction to lengths measured from [0 0 1]'s zone.
    std::int32_t uvw[3], v1[3], v2[3];
    // Starts at a value the search should not give, so the 0 expected below must have been written
    // by it.
    float misfit = -1.0f;
    ASSERT_TRUE(FindNearestDirection(c, Settings(), list, z->vector[0].dStar, z->vector[1].dStar,
                                     float(std::sqrt(2.0) / 4.0), uvw, v1, v2, misfit));
    EXPECT_FLOAT_EQ(misfit, 0.0f);
    EXPECT_EQ(list.cursor, 0u);
    ASSERT_NE(list.Current(), nullptr);
    EXPECT_EQ(list.Current()->misfit, 0.0f);
    // From the first record with fewer than three vectors onward each misfit must be FLT_MAX, so
    // such records cannot stand ahead of a matched zone.
    bool seenPartial = false;
    for (const ZoneAxisRec& r : list.records) {
        if (r.count < 3) seenPartial = true;
        if (seenPartial) {
            EXPECT_EQ(r.misfit, FLT_MAX);
        }
    }
}

TEST_F(EngineZoneAxes, WeakReflexionsOffTheSeenLatticeAreNoCellVectorsAndNoNaNWithoutIntensity)
{
    // Atoms at 0,0,0 and 1/2,1/2,1/2: h + k + l odd is allowed but cancels.
    // In the zone [0 0 1] the seen reflexions, h + k even, span the lattice of
    // (1 1 0) and (1 -1 0); (1 0 0) lies off it and is no cell vector, though
    // (1 0 0) + (0 1 0) is seen.
    const CCrystal body = Cubic({{0, 0, 0}, {0.5, 0.5, 0.5}});
    CZoneAxisList list;
    BuildDirectionList(body, Settings(), list);
    const ZoneAxisRec* z = Find(list, 0, 0, 1);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->count, 3);
    // The third vector is the sum of the first two: (-1 -1 0) + (-1 1 0) = (-2 0 0). The first two
    // are equally long, so the exact indices also pin down how the tie is broken.
    EXPECT_EQ(std::make_tuple(z->vector[0].h, z->vector[0].k, z->vector[0].l), std::make_tuple(-1, -1, 0));
    EXPECT_EQ(std::make_tuple(z->vector[1].h, z->vector[1].k, z->vector[1].l), std::make_tuple(-1, 1, 0));
    EXPECT_EQ(std::make_tuple(z->vector[2].h, z->vector[2].k, z->vector[2].l), std::make_tuple(-2, 0, 0));
    EXPECT_NEAR(z->angle12, 90.0f, 1e-4);

    // Nothing scatters: the strongest intensity is 0, nothing is seen.
    CCrystal none = Cubic({{0, 0, 0}});
    // The diffraction is not recomputed after this, so the maximum is set to 0 by hand while the
    // reflexion list stays as it was.
    none.sites[0].included = false;
    none.maxIntensity = 0.0f;
    BuildDirectionList(none, Settings(), list);
    // The directions are still listed without any intensity; an empty list would let the loop
    // below pass without checking anything.
    ASSERT_FALSE(list.records.empty());
    for (const ZoneAxisRec& r : list.records) {
        EXPECT_EQ(r.count, 0);
        // With no vectors found, a plain quotient of two zero lengths would be NaN.
        EXPECT_FALSE(std::isnan(r.ratio21));
    }
    std::int32_t uvw[3] = {7, 7, 7}, v1[3], v2[3];
    float misfit = 0.0f;
    // The search still succeeds when no zone can be matched; the misfit of FLT_MAX is what tells
    // the caller.
    ASSERT_TRUE(FindNearestDirection(none, Settings(), list, 1.0f, 1.0f, 1.0f, uvw, v1, v2, misfit));
    EXPECT_EQ(misfit, FLT_MAX);
}
