// The engine's structure factors against the straightforward sum in double:
// every stored position, its site's scattering factor and its own displacement
// factor (an anisotropic tensor rotated by the operator that made the
// position), cos and sin from the library. Random structures in a setting of
// each crystal system, with and without a centre of symmetry at the origin,
// special positions, and position lists the shortcuts must not trust.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <complex>
#include <random>
#include <string>

#include <omp.h>

#include "EngineTestSupport.h"
#include "StructureFactorReference.h"
#include "crystallography/Intensities.h"
#include "crystallography/ReflexionGeneration.h"

using namespace engine_test;
using namespace sf_reference;

namespace {

// A row by IT number, setting code (0 = any) and origin choice (0 = any).
int Row(int number, int setting = 0, int origin = 0)
{
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        const SpaceGroupRec& r = kSpaceGroupSettings[i];
        if (r.number == number && (setting == 0 || r.setting == setting) && (origin == 0 || r.origin == origin))
            return i;
    }
    ADD_FAILURE() << "no row for " << number;
    return 0;
}

struct Case {
    const char* name;
    int number, setting, origin;
    double a, b, c, alpha, beta, gamma;
    int displacementType;
};

// Random general sites (types 1 and 2 mixed in for displacementType 2) and
// two special positions on the origin and the body centre.
CCrystal RandomCrystal(const Case& k, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    CCrystal c;
    const int row = Row(k.number, k.setting, k.origin);
    c.spaceGroup.SetTableIndex(row, kSpaceGroupSettings[row].origin, CSpaceGroup::kSymbolFull);
    SetCell(c, k.a, k.b, k.c, k.alpha, k.beta, k.gamma);
    c.applyDisplacementFactors = true;
    const char* elements[] = {"C", "N", "O", "Na", "Si", "Cl"};
    for (int s = 0; s < 6; ++s) {
        CCrystal::SiteRec& site = AddSite(c, elements[s], u(rng), u(rng), u(rng), s == 3 ? 0.5 : 1.0);
        site.displacementType = k.displacementType == 2 && s % 2 == 0 ? 2 : 1;
        site.B = static_cast<float>(0.5 + 2.0 * u(rng));
        // A positive definite U whatever the signs of the mixed terms.
        site.U11 = static_cast<float>(0.01 + 0.03 * u(rng));
        site.U22 = static_cast<float>(0.01 + 0.03 * u(rng));
        site.U33 = static_cast<float>(0.01 + 0.03 * u(rng));
        site.U12 = static_cast<float>(0.004 * (u(rng) - 0.5));
        site.U13 = static_cast<float>(0.004 * (u(rng) - 0.5));
        site.U23 = static_cast<float>(0.004 * (u(rng) - 0.5));
    }
    AddSite(c, "Si", 0.0, 0.0, 0.0).displacementType = 1;
    AddSite(c, "O", 0.5, 0.5, 0.5).displacementType = 1;
    c.sites[c.sites.size() - 2].B = 0.8f;
    c.sites.back().B = 1.1f;
    return c;
}

// The largest |F - F_ref| over the list, relative to the strongest |F_ref|.
double WorstDeviation(CCrystal& c)
{
    ResolveAtomTypes(c);
    GenerateReflexions(c, true, 0.7f, 2000);
    const CStructureFactorCalculator calc(c, kRadiationXRays);
    CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
    const std::vector<PositionSource> sources = Sources(c, c.spaceGroup.GetGeneralPositions());
    double strongest = 0.0, worst = 0.0;
    for (CCrystal::ReflexionRec& r : c.reflexions) {
        calc.Compute(r, w);
        const std::complex<double> ref = ReferenceF(c, sources, kRadiationXRays, r);
        strongest = std::max(strongest, std::abs(ref));
        worst = std::max(worst, std::abs(std::complex<double>(r.fReal, r.fImag) - ref));
        EXPECT_NEAR(r.intensity, double(r.fReal) * r.fReal + double(r.fImag) * r.fImag,
                    1e-6 * (1.0 + double(r.intensity)));
    }
    EXPECT_GT(strongest, 0.0);
    return strongest > 0.0 ? worst / strongest : 0.0;
}

const Case kCases[] = {
    {"triclinic P 1", 1, 0, 0, 5.1, 6.2, 7.3, 81.0, 95.0, 102.0, 2},
    {"triclinic P -1", 2, 0, 0, 5.1, 6.2, 7.3, 81.0, 95.0, 102.0, 2},
    {"monoclinic P 1 21/c 1", 14, 0, 0, 7.12, 9.45, 10.31, 90.0, 107.3, 90.0, 2},
    {"orthorhombic P 21 21 21", 19, 0, 0, 6.0, 7.5, 9.0, 90.0, 90.0, 90.0, 2},
    {"orthorhombic P n m a", 62, 0, 0, 6.0, 7.5, 9.0, 90.0, 90.0, 90.0, 1},
    {"tetragonal I 41/a origin 2", 88, 0, 2, 8.0, 8.0, 11.0, 90.0, 90.0, 90.0, 2},
    {"tetragonal I 41/a origin 1 (centre off the origin)", 88, 0, 1, 8.0, 8.0, 11.0, 90.0, 90.0, 90.0, 1},
    {"trigonal R -3 hexagonal axes", 148, 112, 0, 7.0, 7.0, 16.0, 90.0, 90.0, 120.0, 2},
    {"trigonal R -3 rhombohedral axes", 148, 111, 0, 6.5, 6.5, 6.5, 75.0, 75.0, 75.0, 2},
    {"trigonal R 3 rhombohedral axes", 146, 111, 0, 6.5, 6.5, 6.5, 75.0, 75.0, 75.0, 1},
    {"hexagonal P 63/m", 176, 0, 0, 7.0, 7.0, 9.0, 90.0, 90.0, 120.0, 2},
    {"cubic P 21 3", 198, 0, 0, 8.0, 8.0, 8.0, 90.0, 90.0, 90.0, 1},
    {"cubic F d -3 m origin 2", 227, 0, 2, 10.5, 10.5, 10.5, 90.0, 90.0, 90.0, 2},
    {"cubic F d -3 m origin 1 (centre off the origin)", 227, 0, 1, 10.5, 10.5, 10.5, 90.0, 90.0, 90.0, 1},
};

} // namespace

TEST(StructureFactorReference, RandomStructuresInEveryCrystalSystem)
{
    LoadFixtureTable();
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        for (unsigned seed : {1u, 2u}) {
            CCrystal c = RandomCrystal(k, seed);
            EXPECT_LT(WorstDeviation(c), 1e-5) << "seed " << seed;
        }
    }
}

// Centrosymmetric monoclinic groups in each unique-axis setting, where each
// site's halved positions are a pair related by the two-fold axis or screw,
// summed as one product; each site its own B (the factors carried from
// anchors of d*^2) and one B for all (worked out at every d*).
TEST(StructureFactorReference, PairedPositionsInEveryMonoclinicSetting)
{
    const SumsPerScattererForSmallCrystals largeRoads;
    LoadFixtureTable();
    const Case pairCases[] = {
        {"P 1 21/c 1", 14, 21, 0, 7.12, 9.45, 10.31, 90.0, 107.3, 90.0, 1},
        {"P 1 1 21/b, unique axis c", 14, 33, 0, 7.12, 9.45, 10.31, 90.0, 90.0, 107.3, 1},
        {"P 21/n 1 1, unique axis a", 14, 12, 0, 7.12, 9.45, 10.31, 107.3, 90.0, 90.0, 1},
        {"P 1 21/m 1", 11, 20, 0, 7.12, 9.45, 10.31, 90.0, 107.3, 90.0, 1},
        {"P 1 2/c 1", 13, 21, 0, 7.12, 9.45, 10.31, 90.0, 107.3, 90.0, 1},
    };
    for (const Case& k : pairCases) {
        for (const bool sharedB : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (sharedB ? ", one B" : ", a B per site"));
            CCrystal c = RandomCrystal(k, 3u);
            if (sharedB)
                for (CCrystal::SiteRec& site : c.sites) site.B = 1.7f;
            ResolveAtomTypes(c);
            EXPECT_TRUE(CStructureFactorCalculator(c, kRadiationXRays).PairedSums());
            EXPECT_LT(WorstDeviation(c), 1e-5);
        }
    }
    // A site whose screw image (and that image's inverse) is moved off it: the
    // inverse pairs still halve the list, but no one operator relates the
    // pairs, so each position keeps its own cosine.
    SCOPED_TRACE("P 1 21/c 1, one screw image moved by 0.01");
    CCrystal c = RandomCrystal(pairCases[0], 3u);
    const CCrystal::SiteRec& site = c.sites[0];
    ASSERT_EQ(site.positionCount, 4); // x, its screw image, -x, the screw image's inverse
    auto& image = c.positions[static_cast<std::size_t>(site.firstPosition) + 1];
    auto& inverse = c.positions[static_cast<std::size_t>(site.firstPosition) + 3];
    image.x = std::fmod(image.x + 0.01f, 1.0f);
    inverse.x = std::fmod(inverse.x + 0.99f, 1.0f);
    ResolveAtomTypes(c);
    EXPECT_FALSE(CStructureFactorCalculator(c, kRadiationXRays).PairedSums());
    EXPECT_LT(WorstDeviation(c), 1e-5);
}

// Shortcuts that rely on each position's inverse being in the list must see
// when it is not: a position dropped from a centrosymmetric list, a position
// moved off its image, and a list whose pairs sit in different sites.
TEST(StructureFactorReference, PositionListsWithoutTheirInverses)
{
    LoadFixtureTable();
    const Case& k = kCases[2]; // P 1 21/c 1
    {
        SCOPED_TRACE("a site missing one image");
        CCrystal c = RandomCrystal(k, 3);
        CCrystal::SiteRec& s = c.sites[1];
        c.positions.erase(c.positions.begin() + s.firstPosition + 2);
        s.positionCount -= 1;
        for (std::size_t i = 2; i < c.sites.size(); ++i) c.sites[i].firstPosition -= 1;
        EXPECT_LT(WorstDeviation(c), 1e-5);
    }
    {
        SCOPED_TRACE("an image moved by 0.01");
        CCrystal c = RandomCrystal(k, 4);
        c.positions[static_cast<std::size_t>(c.sites[0].firstPosition + 2)].x += 0.01f;
        EXPECT_LT(WorstDeviation(c), 1e-5);
    }
    {
        SCOPED_TRACE("each site holding one of a pair");
        CCrystal c;
        c.spaceGroup.SetTableIndex(Row(1), 0, CSpaceGroup::kSymbolFull);
        SetCell(c, 5.0, 6.0, 7.0, 90.0, 90.0, 90.0);
        AddSite(c, "Si", 0.1, 0.2, 0.3).displacementType = 0;
        AddSite(c, "O", 0.9, 0.8, 0.7).displacementType = 0;
        const double dev = WorstDeviation(c);
        EXPECT_LT(dev, 1e-5);
        // Si and O differ, so F has an imaginary part a half sum would lose.
        double largestImag = 0.0;
        for (const CCrystal::ReflexionRec& r : c.reflexions)
            largestImag = std::max(largestImag, double(std::fabs(r.fImag)));
        EXPECT_GT(largestImag, 1.0);
    }
}

// A pair of equal atoms at x and -x: F is real, and the (h 0 0) whose cosine
// terms cancel against a third atom's give exactly 0.
TEST(StructureFactorReference, CentrosymmetricPairsGiveRealF)
{
    LoadFixtureTable();
    CCrystal c;
    c.spaceGroup.SetTableIndex(Row(2), 0, CSpaceGroup::kSymbolFull);
    SetCell(c, 5.0, 6.0, 7.0, 90.0, 90.0, 90.0);
    AddSite(c, "Si", 0.25, 0.0, 0.0).displacementType = 0; // 1/4 and 3/4
    AddSite(c, "Si", 0.0, 0.0, 0.0).displacementType = 0;
    AddSite(c, "Si", 0.5, 0.0, 0.0).displacementType = 0;
    ResolveAtomTypes(c);
    const CStructureFactorCalculator calc(c, kRadiationXRays);
    CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
    for (int h = -6; h <= 6; ++h) {
        CCrystal::ReflexionRec r;
        r.h = h;
        r.dStar = static_cast<float>(std::abs(h) / 5.0);
        calc.Compute(r, w);
        SCOPED_TRACE(h);
        EXPECT_EQ(r.fImag, 0.0f);
        // Sites at 0, 1/4, 1/2, 3/4: F is 4f for h a multiple of 4, else 0.
        if (h % 4 != 0) {
            EXPECT_EQ(r.fReal, 0.0f);
        } else EXPECT_GT(r.fReal, 0.0f);
    }
}

namespace {

// The whole list through CalcIntensities, where F is summed once per set of
// equivalent reflexions and derived for the others: each reflexion against
// the direct double sum, relative to the strongest; and every Friedel pair in
// the list exactly conjugate. Returns the worst relative deviation.
double WorstListDeviation(CCrystal& c, std::int32_t radiation = kRadiationXRays)
{
    ResolveAtomTypes(c);
    GenerateReflexions(c, true, 0.7f, 3000);
    DiffractionSettings settings;
    settings.radiation = radiation;
    CalcIntensities(c, settings);
    const std::vector<PositionSource> sources = Sources(c, c.spaceGroup.GetGeneralPositions());
    double strongest = 0.0, worst = 0.0;
    std::map<std::array<std::int32_t, 3>, const CCrystal::ReflexionRec*> byIndex;
    for (const CCrystal::ReflexionRec& r : c.reflexions) {
        if (r.status != kReflexionAllowed && r.status != kReflexionOtherAbsence) continue;
        byIndex[{r.h, r.k, r.l}] = &r;
        const std::complex<double> ref = ReferenceF(c, sources, radiation, r);
        strongest = std::max(strongest, std::abs(ref));
        worst = std::max(worst, std::abs(std::complex<double>(r.fReal, r.fImag) - ref));
        EXPECT_FLOAT_EQ(r.intensity, r.fReal * r.fReal + r.fImag * r.fImag);
    }
    int pairs = 0;
    for (const auto& [h, r] : byIndex) {
        const auto mate = byIndex.find({-h[0], -h[1], -h[2]});
        if (mate == byIndex.end()) continue;
        ++pairs;
        EXPECT_EQ(mate->second->fReal, r->fReal) << h[0] << " " << h[1] << " " << h[2];
        EXPECT_EQ(mate->second->fImag, -r->fImag) << h[0] << " " << h[1] << " " << h[2];
    }
    EXPECT_GT(pairs, 100);
    EXPECT_GT(strongest, 0.0);
    return strongest > 0.0 ? worst / strongest : 0.0;
}

} // namespace

// Isotropic structures in every crystal system share F between equivalents
// (the calculator offers every operator but the identity) and still agree
// with the direct sum; the same for electrons and neutrons in one cell.
TEST(StructureFactorReference, EquivalentsSharedInEveryCrystalSystem)
{
    LoadFixtureTable();
    for (Case k : kCases) {
        SCOPED_TRACE(k.name);
        k.displacementType = 1;
        CCrystal c = RandomCrystal(k, 5);
        ResolveAtomTypes(c);
        const CStructureFactorCalculator calc(c, kRadiationXRays);
        if (k.number == 1) {
            EXPECT_EQ(calc.EquivalenceCount(), 0u);
        } else {
            EXPECT_EQ(calc.EquivalenceCount(), c.spaceGroup.GetIntegerOperators().size() - 1);
        }
        EXPECT_LT(WorstListDeviation(c), 1e-5);
    }
    // Screw axes whose shifts are thirds and sixths of a turn.
    const Case screws[] = {
        {"trigonal P 31 2 1", 152, 0, 0, 6.0, 6.0, 9.0, 90.0, 90.0, 120.0, 1},
        {"hexagonal P 61 2 2", 178, 0, 0, 6.0, 6.0, 14.0, 90.0, 90.0, 120.0, 1},
    };
    for (const Case& k : screws) {
        SCOPED_TRACE(k.name);
        CCrystal c = RandomCrystal(k, 11);
        EXPECT_LT(WorstListDeviation(c), 1e-5);
    }
    for (std::int32_t radiation : {kRadiationElectrons, kRadiationNeutrons}) {
        SCOPED_TRACE(radiation);
        Case k = kCases[6]; // I 41/a origin 1: complex F, centring
        k.displacementType = 1;
        CCrystal c = RandomCrystal(k, 6);
        EXPECT_LT(WorstListDeviation(c, radiation), 1e-5);
    }
}

// Lists the sharing must not trust fall back to summing every reflexion: a
// site missing one image, an image moved off its place, a site listing one
// image twice, and tensors that turn with each image.
TEST(StructureFactorReference, EquivalentsNotSharedForIncompleteLists)
{
    LoadFixtureTable();
    Case k = kCases[5]; // I 41/a origin 2: 32 images per general site
    k.displacementType = 1;
    const auto check = [](CCrystal& c) {
        ResolveAtomTypes(c);
        const CStructureFactorCalculator calc(c, kRadiationXRays);
        EXPECT_EQ(calc.EquivalenceCount(), 0u);
        EXPECT_LT(WorstListDeviation(c), 1e-5);
    };
    {
        SCOPED_TRACE("a site missing one image");
        CCrystal c = RandomCrystal(k, 7);
        CCrystal::SiteRec& s = c.sites[1];
        c.positions.erase(c.positions.begin() + s.firstPosition + 5);
        s.positionCount -= 1;
        for (std::size_t i = 2; i < c.sites.size(); ++i) c.sites[i].firstPosition -= 1;
        check(c);
    }
    {
        SCOPED_TRACE("an image moved by 0.001");
        CCrystal c = RandomCrystal(k, 8);
        c.positions[static_cast<std::size_t>(c.sites[2].firstPosition + 3)].y += 0.001f;
        check(c);
    }
    {
        SCOPED_TRACE("one image listed twice");
        CCrystal c = RandomCrystal(k, 9);
        CCrystal::SiteRec& s = c.sites[0];
        c.positions.insert(c.positions.begin() + s.firstPosition + 1,
                           c.positions[static_cast<std::size_t>(s.firstPosition)]);
        s.positionCount += 1;
        for (std::size_t i = 1; i < c.sites.size(); ++i) c.sites[i].firstPosition += 1;
        check(c);
    }
    {
        SCOPED_TRACE("U tensors");
        Case a = kCases[5];
        CCrystal c = RandomCrystal(a, 10);
        check(c);
    }
}

// Blocks of whole d* runs are shared among the threads, so one thread and
// several give the same numbers bit for bit (a set of equivalents split
// between two threads would be summed twice, from different reflexions).
TEST(StructureFactorReference, SharedEquivalentsIndependentOfThreadCount)
{
    LoadFixtureTable();
    // Shifts of a sixth of a turn: which reflexion of a set is summed shows
    // in the last bits of the others.
    const Case k = {"hexagonal P 61 2 2", 178, 0, 0, 6.0, 6.0, 14.0, 90.0, 90.0, 120.0, 1};
    CCrystal base = RandomCrystal(k, 12);
    ResolveAtomTypes(base);
    GenerateReflexions(base, true, 0.3f, 12000); // blocks of 93 or so
    const int threads = omp_get_max_threads();
    CCrystal::ReflexionList lists[2];
    for (int t : {1, 4}) {
        omp_set_num_threads(t);
        CCrystal c = base;
        DiffractionSettings settings;
        CalcIntensities(c, settings);
        lists[t == 1 ? 0 : 1] = c.reflexions;
    }
    omp_set_num_threads(threads);
    ASSERT_EQ(lists[0].size(), lists[1].size());
    for (std::size_t i = 0; i < lists[0].size(); ++i) {
        ASSERT_EQ(lists[0][i].fReal, lists[1][i].fReal) << i;
        ASSERT_EQ(lists[0][i].fImag, lists[1][i].fImag) << i;
        ASSERT_EQ(lists[0][i].status, lists[1][i].status) << i;
    }
}
