// A declined "many reflexions" question: the engine keeps, per thread, the
// sorted sphere of its last list, and a later list of the same cell and limit
// is written from it. Whatever the user declines, in one document or in
// another on the same thread, every later list must be the one a fresh
// engine makes, and the list left in the crystal must be worked out for the
// crystal it belongs to.
// Test label: threads (the engine's OpenMP loops)
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <tuple>

#include "EngineTestSupport.h"
#include "crystallography/ReflexionGeneration.h"

using namespace engine_test;

namespace {

class EngineDeclinedList : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadFixtureTable(); }
};

// Three sites in P 1 21/c 1, in a cell of about 10,400 Å³: 347,000
// reflexions down to 0.5 Å, 1.2 million down to 0.33 Å.
CCrystal LargeCell()
{
    CCrystal c;
    c.spaceGroup.SetTableIndex(RowOfFullSymbol("P 1 21/c 1"), 0, CSpaceGroup::kSymbolFull);
    SetCell(c, 20, 22, 24, 90, 101.3, 90);
    c.applyDisplacementFactors = true;
    const char* elements[] = {"Si", "O", "Na"};
    for (int s = 0; s < 3; ++s) {
        CCrystal::SiteRec& site = AddSite(c, elements[s], 0.13 + 0.21 * s, 0.41 - 0.17 * s, 0.07 + 0.29 * s);
        site.displacementType = 1;
        site.B = 0.5f + 0.3f * static_cast<float>(s);
    }
    return c;
}

DiffractionSettings XRays(float dMin, bool restrict, std::int32_t maxRefs = 20000)
{
    DiffractionSettings s = Settings(kModeReciprocalLattice, kRadiationXRays, restrict, maxRefs);
    s.lambdaXRay = 0.3f;
    s.dMin = dMin;
    return s;
}

// The settings under which `c` asks the question: about 1.06 million
// reflexions, unrestricted.
DiffractionSettings AskingSettings(const CCrystal& c)
{
    DiffractionSettings s = XRays(0.5f, false);
    s.lambdaXRay = 0.05f; // a Bragg limit below that d-min
    const double dStarMax = std::cbrt(1.06e6 / (4.18879 * static_cast<double>(c.volume)));
    s.dMin = static_cast<float>(1.0 / dStarMax);
    return s;
}

// What a fresh engine makes of the crystal's inputs: on a thread of its own,
// which has kept nothing, with one OpenMP thread.
CCrystal Fresh(const CCrystal& c, const DiffractionSettings& s)
{
    CCrystal fresh = c;
    fresh.reflexions.clear();
    fresh.maxIntensity = 0.0f;
    fresh.strongestReflexion = 0;
    bool ok = false;
    std::thread([&] {
        omp_set_num_threads(1);
        AlertRecorder alerts;
        ok = UpdateDiffraction(&fresh, &s);
    }).join();
    EXPECT_TRUE(ok);
    return fresh;
}

// The list after a declined question: records of the crystal's own cell,
// sorted as generation sorts them, inside the limit, with the view-frame
// vectors of this orientation; and the recompute is still to be done.
void ExpectWorkedOutForTheCell(const CCrystal& c, const DiffractionSettings& s)
{
    EXPECT_TRUE(c.changed);
    const float dStarMax = 1.0f / CalcResolutionLimit(s);
    for (std::size_t i = 0; i < c.reflexions.size(); ++i) {
        const CCrystal::ReflexionRec& r = c.reflexions[i];
        const float h = static_cast<float>(r.h), k = static_cast<float>(r.k), l = static_cast<float>(r.l);
        ASSERT_EQ(r.dStar, CalcDStar(c.GStar, h, k, l)) << i;
        ASSERT_TRUE(r.dStar < dStarMax || i == 0) << i;
        const Vector3 g = Transform3(c.UGStar, {h, k, l});
        ASSERT_EQ(std::tie(r.gx, r.gy, r.gz), std::tie(g[0], g[1], g[2])) << i;
        if (i > 0) {
            const CCrystal::ReflexionRec& p = c.reflexions[i - 1];
            ASSERT_LT(std::tie(p.dStar, p.h, p.k, p.l), std::tie(r.dStar, r.h, r.k, r.l)) << i;
        }
    }
}

} // namespace

// The user's road: a restricted list, then the restriction off and a finer
// d-min (the question, declined), then the first settings again. Also with
// the cell edited before the question, and then put back.
TEST_F(EngineDeclinedList, OneDocument)
{
    const DiffractionSettings restricted = XRays(0.5f, true);
    std::thread([&] {
        CCrystal c = LargeCell();
        ASSERT_TRUE(UpdateDiffraction(&c, &restricted));
        ASSERT_EQ(c.ReflexionCount(), 20000);
        const CCrystal before = c;
        {
            AlertRecorder no(kAnswerSecond);
            bool declined = false;
            const DiffractionSettings asking = AskingSettings(c);
            ASSERT_TRUE(UpdateDiffraction(&c, &asking, &declined));
            EXPECT_TRUE(declined);
            EXPECT_EQ(no.Count(CQVXLotsOfRefs::kCode), 1);
        }
        // The same cell: the list as it was.
        ExpectWorkedOutForTheCell(c, AskingSettings(c));
        ASSERT_EQ(c.ReflexionCount(), before.ReflexionCount());
        for (std::size_t i = 0; i < c.reflexions.size(); ++i)
            ASSERT_EQ(std::tie(c.reflexions[i].h, c.reflexions[i].k, c.reflexions[i].l),
                      std::tie(before.reflexions[i].h, before.reflexions[i].k, before.reflexions[i].l));

        bool declined = true;
        ASSERT_TRUE(UpdateDiffraction(&c, &restricted, &declined));
        EXPECT_FALSE(declined);
        EXPECT_FALSE(c.changed);
        ExpectSameList(c, Fresh(c, restricted));

        // A smaller cell, all of its sphere; then the large cell, declined:
        // the small cell's indices at the large cell's spacing; then the small
        // cell back.
        CCrystal small = LargeCell();
        SetCell(small, 6.1, 7.3, 8.2, 90, 101.3, 90);
        const DiffractionSettings fine = AskingSettings(LargeCell());
        ASSERT_TRUE(UpdateDiffraction(&small, &fine));
        const std::int32_t smallCount = small.ReflexionCount();
        ASSERT_GT(smallCount, 30000);
        SetCell(small, 20, 22, 24, 90, 101.3, 90);
        {
            AlertRecorder no(kAnswerSecond);
            ASSERT_TRUE(UpdateDiffraction(&small, &fine, &declined));
            EXPECT_TRUE(declined);
            EXPECT_EQ(no.Count(CQVXLotsOfRefs::kCode), 1);
        }
        EXPECT_EQ(small.ReflexionCount(), smallCount); // all inside the larger cell's sphere
        ExpectWorkedOutForTheCell(small, fine);
        EXPECT_GT(small.maxIntensity, 0.0f);
        SetCell(small, 6.1, 7.3, 8.2, 90, 101.3, 90);
        ASSERT_TRUE(UpdateDiffraction(&small, &fine, &declined));
        EXPECT_FALSE(declined);
        ExpectSameList(small, Fresh(small, fine));
    }).join();
}

// Two documents on one thread: the question declined in one leaves the
// next list of the other as a fresh engine makes it, and the declining
// document without a list of its own gets none.
TEST_F(EngineDeclinedList, TwoDocumentsOnOneThread)
{
    const DiffractionSettings restricted = XRays(0.5f, true);
    std::thread([&] {
        CCrystal a = LargeCell();
        CCrystal b = MonoclinicWithBs();
        const DiffractionSettings coarse = Settings(kModeTEM, kRadiationElectrons, false, 0);
        ASSERT_TRUE(UpdateDiffraction(&a, &restricted));
        {
            AlertRecorder no(kAnswerSecond);
            bool declined = false;
            const DiffractionSettings asking = AskingSettings(b);
            EXPECT_FALSE(UpdateDiffraction(&b, &asking, &declined));
            EXPECT_TRUE(declined);
            EXPECT_EQ(b.ReflexionCount(), 0);
        }
        ASSERT_TRUE(UpdateDiffraction(&a, &restricted));
        ExpectSameList(a, Fresh(a, restricted));

        ASSERT_TRUE(UpdateDiffraction(&b, &coarse));
        ASSERT_TRUE(UpdateDiffraction(&a, &restricted));
        {
            AlertRecorder no(kAnswerSecond);
            const DiffractionSettings asking = AskingSettings(b);
            ASSERT_TRUE(UpdateDiffraction(&b, &asking));
            EXPECT_EQ(no.Count(CQVXLotsOfRefs::kCode), 1);
        }
        ExpectWorkedOutForTheCell(b, AskingSettings(b));
        ASSERT_TRUE(UpdateDiffraction(&a, &restricted));
        ExpectSameList(a, Fresh(a, restricted));
        ASSERT_TRUE(UpdateDiffraction(&b, &coarse));
        ExpectSameList(b, Fresh(b, coarse));
    }).join();
}

// Long random sequences of changes to two documents on one thread: atoms,
// cell, limits, radiation, mode, restriction, OpenMP threads and declined
// questions. After every recompute that was not declined the list must be a
// fresh engine's, bit for bit.
TEST_F(EngineDeclinedList, RandomChangesEqualAFreshEngine)
{
    constexpr std::uint32_t kSeed = 491213;
    constexpr int kSteps = 120;
    std::thread([&] {
        std::mt19937 rng(kSeed);
        const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
        const auto uniform = [&](double lo, double hi) {
            return static_cast<float>(lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(rng));
        };
        CCrystal docs[2] = {MonoclinicWithBs(), AcentricWithBs()};
        DiffractionSettings settings[2] = {Settings(kModeTEM, kRadiationElectrons, false, 0),
                                           Settings(kModePrecession, kRadiationXRays, true, 1500)};
        settings[0].dMin = settings[1].dMin = 0.9f;
        const char* elements[] = {"C", "N", "O", "Na", "Si", "Cl"};
        const std::int32_t modes[] = {kModeReciprocalLattice, kModeTEM, kModePrecession, kModeLaueFront};
        for (int step = 0; step < kSteps; ++step) {
            const int d = pick(2);
            CCrystal& c = docs[d];
            DiffractionSettings& s = settings[d];
            const int change = pick(12);
            SCOPED_TRACE(::testing::Message()
                         << "seed " << kSeed << ", step " << step << ", document " << d << ", change " << change);
            switch (change) {
            case 0: { // an atom
                CCrystal::SiteRec& site = c.sites[static_cast<std::size_t>(pick(c.SiteCount()))];
                switch (pick(4)) {
                case 0: site.B = uniform(0.0, 3.0); break;
                case 1: site.species[0].occupancy = uniform(0.2, 1.0); break;
                case 2: {
                    const char* e = elements[pick(6)];
                    site.species[0].type = CAtomType(std::u16string(e, e + std::strlen(e)));
                    break;
                }
                default: site.included = !site.included || c.SiteCount() < 2; break;
                }
                break;
            }
            case 1:
                SetCell(c, uniform(5.5, 7.0), uniform(6.5, 8.0), uniform(7.5, 9.0), 90, uniform(95, 110), 90);
                break;
            case 2: s.dMin = uniform(0.7, 1.3); break;
            case 3: s.radiation = 1 + pick(3); break;
            case 4: s.mode = modes[pick(4)]; break;
            case 5:
                s.restrictNumRefs = !s.restrictNumRefs;
                s.maxNumRefs = 200 + pick(4000);
                break;
            case 6: omp_set_num_threads(1 + pick(3)); break;
            case 7: c.applyDisplacementFactors = !c.applyDisplacementFactors; break;
            case 8: { // the question, declined; the settings stay as they were
                const DiffractionSettings asking = AskingSettings(c);
                AlertRecorder no(kAnswerSecond);
                bool declined = false;
                const bool any = UpdateDiffraction(&c, &asking, &declined);
                ASSERT_TRUE(declined);
                ASSERT_EQ(any, c.ReflexionCount() > 0);
                ExpectWorkedOutForTheCell(c, asking);
                continue;
            }
            default: break; // nothing changed: the same list again
            }
            AlertRecorder alerts;
            bool declined = true;
            ASSERT_TRUE(UpdateDiffraction(&c, &s, &declined));
            ASSERT_FALSE(declined);
            ExpectSameList(c, Fresh(c, s));
            if (HasFatalFailure()) return;
        }
    }).join();
}
