// The recompute layer: reciprocal cell, density, resolution limit and the
// full recompute, including what happens without a crystal or with bad input.
// Test label: threads (the engine's OpenMP loops)
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <iterator>
#include <limits>
#include <thread>
#include <tuple>

#include "EngineTestSupport.h"
#include "crystallography/ReflexionGeneration.h"

using namespace engine_test;

namespace {

class EngineRecompute : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadFixtureTable(); }
};

DiffractionSettings XRays(float dMin)
{
    DiffractionSettings s;
    s.mode = kModeReciprocalLattice;
    s.radiation = kRadiationXRays;
    s.dMin = dMin;
    s.restrictNumRefs = false;
    return s;
}

} // namespace

TEST_F(EngineRecompute, ReciprocalCellAndMetrics)
{
    CCrystal c;
    SetCell(c, 5, 5, 5, 90, 90, 90);
    EXPECT_FLOAT_EQ(c.aStar, 0.2f);
    EXPECT_FLOAT_EQ(c.bStar, 0.2f);
    EXPECT_FLOAT_EQ(c.cStar, 0.2f);
    EXPECT_FLOAT_EQ(c.alphaStar, 90.0f);
    EXPECT_FLOAT_EQ(c.gammaStar, 90.0f);
    EXPECT_FLOAT_EQ(c.volume, 125.0f);
    const Matrix3 G = CalcMetricTensor(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
    const Matrix3 expectedG = {25, 0, 0, 0, 25, 0, 0, 0, 25};
    EXPECT_EQ(G, expectedG);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(c.GStar[i], i % 4 == 0 ? 0.04f : 0.0f) << i;

    SetCell(c, 3, 3, 5, 90, 90, 120);
    EXPECT_NEAR(c.gammaStar, 60.0f, 1e-4);
    EXPECT_NEAR(c.alphaStar, 90.0f, 1e-4);
    EXPECT_NEAR(c.betaStar, 90.0f, 1e-4);
    EXPECT_NEAR(c.volume, 9.0 * 5.0 * std::sqrt(3.0) / 2.0, 1e-3);
    EXPECT_NEAR(c.aStar, 2.0 / (3.0 * std::sqrt(3.0)), 1e-6);

    // Triclinic: G* is the inverse of G.
    SetCell(c, 4.1, 5.7, 6.3, 62, 115, 78);
    const Matrix3 g = CalcMetricTensor(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
    const Matrix3 product = Multiply3x3(g, c.GStar);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0 : 0.0, 1e-5) << i;
    EXPECT_NEAR(c.volume * c.volume, Determinant3x3(g), 1e-2);
}

TEST_F(EngineRecompute, Density)
{
    CCrystal c;
    c.volume = 179.4f;
    CCrystal::SiteRec na, cl, faint;
    na.species[0] = {CAtomType(std::u16string_view(u"Na")), 0, 1.0f};
    na.positionCount = 4;
    cl.species[0] = {CAtomType(std::u16string_view(u"Cl")), 0, 1.0f};
    cl.positionCount = 4;
    faint.species[0] = {CAtomType(std::u16string_view(u"Na")), 0, 0.0005f}; // below 0.001: no mass
    faint.positionCount = 4;
    c.sites = {na, cl, faint};
    EXPECT_NEAR(CalcDensity(c), 1660.56 * (4 * 22.99 + 4 * 35.45) / 179.4, 0.05);
    EXPECT_NEAR(CalcDensity(c), 2163.7, 0.1);

    CCrystal unknown;
    unknown.volume = 100.0f;
    CCrystal::SiteRec x;
    x.species[0] = {CAtomType(std::u16string_view(u"Xx")), 0, 1.0f};
    x.positionCount = 2;
    unknown.sites = {x};
    EXPECT_NEAR(CalcDensity(unknown), 1660.56 * 2 * 16.0 / 100.0, 1e-3);
    unknown.volume = 0.0f;
    EXPECT_EQ(CalcDensity(unknown), 0.0f);
}

TEST_F(EngineRecompute, ResolutionLimit)
{
    struct Case {
        std::int32_t mode, radiation;
        float lambdaE, lambdaX, lambdaLaue, dMin, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {kModeTEM, kRadiationElectrons, 0.0251f, 1.5406f, 0.5f, 0.5f, 0.5f},
        {kModeLaueFront, kRadiationXRays, 0.0251f, 1.5406f, 1.2f, 0.5f, 0.6f},
        {kModeLaueCylinder, kRadiationElectrons, 0.0251f, 1.5406f, 1.2f, 0.5f, 0.6f},
        {kModeReciprocalLattice, kRadiationNeutrons, 0.0251f, 1.5406f, 0.5f, 0.5f, 0.7703f},
        {kModeReciprocalLattice, kRadiationXRays, 0.0251f, 1.0f, 0.5f, 0.0f, 0.5f},
        {kModeReciprocalLattice, 7, 0.0251f, 1.5406f, 0.5f, 0.3f, 0.3f},
        {kModeTEM, kRadiationElectrons, -1.0f, 1.5406f, 0.5f, 0.3f, 0.3f},
        {kModeTEM, kRadiationElectrons, 0.0f, 1.5406f, 0.5f, 0.3f, 0.3f},
        {kModeTEM, kRadiationElectrons, nan, 1.5406f, 0.5f, 0.3f, 0.3f},
    };
    for (const Case& tc : cases) {
        DiffractionSettings s;
        s.mode = tc.mode;
        s.radiation = tc.radiation;
        s.lambdaElectron = tc.lambdaE;
        s.lambdaXRay = tc.lambdaX;
        s.lambdaLaueMin = tc.lambdaLaue;
        s.dMin = tc.dMin;
        EXPECT_FLOAT_EQ(CalcResolutionLimit(s), tc.expected) << tc.mode << " " << tc.radiation;
    }
}

TEST_F(EngineRecompute, FullRecompute)
{
    CCrystal c = MakeFixtureCrystal(kNaClCell, RowOf(225), kNaClSites, std::size(kNaClSites));
    c.viewDirection = {0, 0, 1};
    c.G = CalcMetricTensor(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
    CalcOrientationMatrix(c.viewDirection, c.G, c.U);
    UpdateMetrics(c);
    const DiffractionSettings s = XRays(1.0f);
    ASSERT_TRUE(UpdateDiffraction(&c, &s));
    ASSERT_GT(c.ReflexionCount(), 100);
    EXPECT_GT(c.maxIntensity, 0.0f);
    int allowed = 0, lattice = 0;
    for (const CCrystal::ReflexionRec& r : c.reflexions) {
        allowed += r.status == kReflexionAllowed;
        lattice += r.status == kReflexionLatticeAbsence;
        const Vector3 g = Transform3(c.UGStar, {float(r.h), float(r.k), float(r.l)});
        EXPECT_FLOAT_EQ(r.gx, g[0]);
        EXPECT_FLOAT_EQ(r.gz, g[2]);
        EXPECT_NEAR(std::sqrt(r.gx * r.gx + r.gy * r.gy + r.gz * r.gz), r.dStar, 1e-5);
    }
    EXPECT_GT(allowed, 0);
    EXPECT_GT(lattice, allowed); // F centring leaves a quarter of the points

    // Declining a huge list keeps the old one, whose intensities are redone
    // for the new radiation.
    const float xrayMax = c.maxIntensity;
    const std::int32_t count = c.ReflexionCount();
    DiffractionSettings neutrons = XRays(0.05f);
    neutrons.radiation = kRadiationNeutrons;
    neutrons.lambdaXRay = 0.02f; // a Bragg limit below d-min
    {
        AlertRecorder cancel(kAnswerSecond);
        ASSERT_TRUE(UpdateDiffraction(&c, &neutrons));
        EXPECT_EQ(cancel.Count(CQVXLotsOfRefs::kCode), 1);
    }
    EXPECT_EQ(c.ReflexionCount(), count);
    EXPECT_NE(c.maxIntensity, xrayMax);
    const double bSum = 4.0 * (FixtureElement("Na").neutron + FixtureElement("Cl").neutron);
    EXPECT_NEAR(c.maxIntensity, bSum * bSum, 1e-2);

    CCrystal empty;
    AlertRecorder cancel(kAnswerSecond);
    SetCell(empty, 20, 20, 20, 90, 90, 90);
    EXPECT_FALSE(RecomputeDiffraction(&empty, &neutrons));
    EXPECT_FALSE(UpdateDiffraction(&empty, &neutrons));
    EXPECT_EQ(empty.ReflexionCount(), 0);
}

TEST_F(EngineRecompute, NoCrystalOrBadCellNeverCrashes)
{
    const DiffractionSettings s = XRays(1.0f);
    CCrystal c;
    EXPECT_FALSE(RecomputeDiffraction(nullptr, &s));
    EXPECT_FALSE(RecomputeDiffraction(&c, nullptr));
    EXPECT_FALSE(UpdateDiffraction(nullptr, &s));
    EXPECT_FALSE(ApplyCrystalEdit(nullptr, &s, true));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float cells[][6] = {
        {0, 5, 5, 90, 90, 90}, {nan, 5, 5, 90, 90, 90}, {5, 5, 5, 0, 90, 90}, {5, 5, 5, 90, 90, 180}, {0, 0, 0, 0, 0, 0}};
    for (const auto& cell : cells) {
        CCrystal bad;
        AddSite(bad, "Na", 0.1, 0.2, 0.3);
        bad.a = cell[0], bad.b = cell[1], bad.c = cell[2];
        bad.alpha = cell[3], bad.beta = cell[4], bad.gamma = cell[5];
        AlertRecorder alerts;
        EXPECT_TRUE(UpdateDiffraction(&bad, &s));
        EXPECT_EQ(bad.ReflexionCount(), 1);
        EXPECT_EQ(alerts.Count(CQVXDiffractNoReflDmin::kCode), 1);
        EXPECT_EQ(bad.maxIntensity, 0.0f);
    }

    // The settings' d-min and wavelength at or below 0.
    CCrystal small;
    SetCell(small, 3, 3, 3, 90, 90, 90);
    DiffractionSettings odd = XRays(-2.0f);
    odd.lambdaXRay = -1.0f;
    odd.restrictNumRefs = true;
    odd.maxNumRefs = 300;
    AlertRecorder alerts;
    EXPECT_TRUE(UpdateDiffraction(&small, &odd));
    EXPECT_EQ(small.ReflexionCount(), 300);
}

// The cell's derived values (reciprocal cell, volume, G, G*, UG*) follow the
// cell through one computation, and the changed mark records a new cell.
TEST_F(EngineRecompute, CellSetterKeepsDerivedValuesInStep)
{
    CCrystal c;
    EXPECT_FALSE(c.changed);
    c.SetCell(4.1f, 5.7f, 6.3f, 62.0f, 115.0f, 78.0f);
    EXPECT_TRUE(c.changed);

    // The same values as the separate steps give.
    CCrystal steps;
    steps.a = 4.1f, steps.b = 5.7f, steps.c = 6.3f, steps.alpha = 62.0f, steps.beta = 115.0f, steps.gamma = 78.0f;
    CalcReciprocalCell(steps);
    EXPECT_EQ(c.aStar, steps.aStar);
    EXPECT_EQ(c.betaStar, steps.betaStar);
    EXPECT_EQ(c.volume, steps.volume);
    EXPECT_EQ(c.G, CalcMetricTensor(c.a, c.b, c.c, c.alpha, c.beta, c.gamma));
    EXPECT_EQ(c.GStar, CalcMetricTensor(c.aStar, c.bStar, c.cStar, c.alphaStar, c.betaStar, c.gammaStar));
    EXPECT_EQ(c.UGStar, Multiply3x3(c.U, c.GStar));

    // The same cell again computes nothing and sets no mark.
    c.changed = false;
    c.aStar = -1.0f; // a derived value nobody should recompute now
    c.SetCell(4.1f, 5.7f, 6.3f, 62.0f, 115.0f, 78.0f);
    EXPECT_FALSE(c.changed);
    EXPECT_EQ(c.aStar, -1.0f);
    EXPECT_FALSE(c.UpdateCellMetrics());

    // A cell written field by field is caught up once.
    c.c = 7.0f;
    EXPECT_TRUE(c.UpdateCellMetrics());
    EXPECT_TRUE(c.changed);
    EXPECT_EQ(c.G[8], 49.0f);
    EXPECT_FALSE(c.UpdateCellMetrics());

    // A cell that is not a number is computed once, not on every call.
    c.a = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(c.UpdateCellMetrics());
    EXPECT_FALSE(c.UpdateCellMetrics());

    // Reset forgets the mark and the cell the values belonged to.
    c.Reset();
    EXPECT_FALSE(c.changed);
    c.SetCell(0, 0, 0, 0, 0, 0); // the reset cell, but never computed
    EXPECT_TRUE(c.changed);
}

TEST_F(EngineRecompute, ChangedMarkFollowsReadAndRecompute)
{
    // A reader writes the cell and computes the reciprocal cell: the mark
    // asks for the metrics and reflexions; a recompute clears it.
    CCrystal c = MakeFixtureCrystal(kNaClCell, RowOf(225), kNaClSites, std::size(kNaClSites));
    c.changed = false;
    CCrystal read;
    read.a = read.b = read.c = 5.64f;
    read.alpha = read.beta = read.gamma = 90.0f;
    read.sites = c.sites;
    read.positions = c.positions;
    read.spaceGroup = c.spaceGroup;
    CalcReciprocalCell(read);
    EXPECT_TRUE(read.changed);
    const DiffractionSettings s = XRays(1.5f);
    ASSERT_TRUE(UpdateDiffraction(&read, &s));
    EXPECT_FALSE(read.changed);
    // Recomputing the same cell again leaves it clear; a copy carries it.
    UpdateMetrics(read);
    EXPECT_FALSE(read.changed);
    read.SetCell(5.7f, 5.7f, 5.7f, 90, 90, 90);
    const CCrystal copy = read;
    EXPECT_TRUE(copy.changed);
}

// A cell changed field by field and then recomputed: every derived value,
// UG* and the reflexions' view-frame vectors belong to the new cell.
TEST_F(EngineRecompute, RecomputeAfterDirectCellEditUsesTheNewMetrics)
{
    CCrystal c = MakeFixtureCrystal(kNaClCell, RowOf(225), kNaClSites, std::size(kNaClSites));
    c.viewDirection = {1, 2, 3};
    c.G = CalcMetricTensor(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
    CalcOrientationMatrix(c.viewDirection, c.G, c.U);
    UpdateMetrics(c);
    const DiffractionSettings s = XRays(1.2f);
    ASSERT_TRUE(UpdateDiffraction(&c, &s));

    c.a = 6.1f;
    c.gamma = 100.0f;
    ASSERT_TRUE(UpdateDiffraction(&c, &s));
    EXPECT_EQ(c.G, CalcMetricTensor(6.1f, c.b, c.c, c.alpha, c.beta, 100.0f));
    EXPECT_EQ(c.UGStar, Multiply3x3(c.U, c.GStar));
    ASSERT_GT(c.ReflexionCount(), 10);
    for (const CCrystal::ReflexionRec& r : c.reflexions) {
        const Vector3 g = Transform3(c.UGStar, {float(r.h), float(r.k), float(r.l)});
        EXPECT_EQ(r.gx, g[0]);
        EXPECT_EQ(r.gy, g[1]);
        EXPECT_EQ(r.gz, g[2]);
    }

    // The editor's path: a new orientation for the new cell, once.
    c.SetCell(5.0f, 6.0f, 7.0f, 90, 90, 90);
    ASSERT_TRUE(ApplyCrystalEdit(&c, &s, true));
    EXPECT_FALSE(c.changed);
    EXPECT_EQ(c.G, CalcMetricTensor(5.0f, 6.0f, 7.0f, 90, 90, 90));
    EXPECT_EQ(c.UGStar, Multiply3x3(c.U, c.GStar));
    for (const CCrystal::ReflexionRec& r : c.reflexions)
        EXPECT_NEAR(std::sqrt(r.gx * r.gx + r.gy * r.gy + r.gz * r.gz), r.dStar, 1e-4f * (1 + r.dStar));
}

TEST_F(EngineRecompute, NoReflexionsBecauseOfTheWavelengthSaySo)
{
    // A 1 Å cell diffracts nothing at a wavelength of 2.5 Å: d-min is held at
    // the Bragg limit of 1.25 Å whatever the setting, and the alert names the
    // wavelength. At 1.5 Å the same cell gives reflexions down to 0.75 Å.
    CCrystal c;
    SetCell(c, 1, 1, 1, 90, 90, 90);
    AddSite(c, "Na", 0, 0, 0);
    DiffractionSettings s = XRays(0.5f);
    s.lambdaXRay = 2.5f;
    {
        AlertRecorder alerts;
        ASSERT_TRUE(UpdateDiffraction(&c, &s));
        EXPECT_EQ(c.ReflexionCount(), 1);
        EXPECT_EQ(alerts.Count(CQVXDiffractNoReflWavelength::kCode), 1);
        EXPECT_EQ(alerts.Count(CQVXDiffractNoReflDmin::kCode), 0);
    }
    s.lambdaXRay = 1.5f;
    AlertRecorder alerts;
    ASSERT_TRUE(UpdateDiffraction(&c, &s));
    EXPECT_EQ(c.ReflexionCount(), 7); // the origin and {100}
    EXPECT_TRUE(alerts.codes.empty());
}

// A recompute keeps the sorted sphere it generated: the same Bragg limit
// writes the list from it again, a longer wavelength takes its prefix (and
// leaves it whole, for the way back) and a shorter one adds the shell between
// the two limits. Every such list must be
// the list a first recompute makes (one on a thread of its own, which has
// kept nothing), painters' words and selection included.
TEST_F(EngineRecompute, ListKeptAcrossARadiationChangeEqualsAFreshOne)
{
    const SumsPerScattererForSmallCrystals largeRoads;
    const std::int32_t tem = kModeTEM, precession = kModePrecession;
    const std::int32_t e = kRadiationElectrons, x = kRadiationXRays, n = kRadiationNeutrons;
    struct Case {
        const char* what;
        DiffractionSettings from, to;
        bool newCell;
        bool back = false; // then `from` again, against a fresh list of it
    } cases[] = {
        {"electrons to X-rays: a prefix", Settings(tem, e, false, 0), Settings(precession, x, false, 0), false},
        {"X-rays to electrons: a shell more", Settings(precession, x, false, 0), Settings(tem, e, false, 0), false},
        {"X-rays to neutrons: the same sphere", Settings(precession, x, false, 0), Settings(precession, n, false, 0),
         false},
        {"restricted, electrons to X-rays", Settings(tem, e, true, 700), Settings(precession, x, true, 700), false},
        {"restricted, X-rays to electrons", Settings(precession, x, true, 700), Settings(tem, e, true, 700), false},
        {"restricted to fewer, the same sphere", Settings(tem, e, true, 900), Settings(tem, n, true, 300), false},
        {"restricted to more, the same sphere", Settings(tem, e, true, 300), Settings(tem, e, true, 900), false},
        {"a new cell", Settings(tem, e, false, 0), Settings(tem, e, false, 0), true},
        {"electrons to X-rays and back", Settings(tem, e, false, 0), Settings(precession, x, false, 0), false, true},
        {"restricted, electrons to X-rays and back", Settings(tem, e, true, 700), Settings(precession, x, true, 700),
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCrystal kept = MonoclinicWithBs();
        ASSERT_TRUE(UpdateDiffraction(&kept, &c.from));
        // What a painter and the user leave in the records.
        for (std::size_t i = 0; i < kept.reflexions.size(); i += 3) {
            kept.reflexions[i].selected = true;
            kept.reflexions[i].visible = true;
            kept.reflexions[i].displayedIntensity = 5.0f;
            kept.reflexions[i].screenPoint[0] = 7;
        }
        if (c.newCell) SetCell(kept, 6.1, 7.3, 8.3, 90, 101.3, 90);
        ASSERT_TRUE(UpdateDiffraction(&kept, &c.to));
        if (c.back) {
            ASSERT_TRUE(UpdateDiffraction(&kept, &c.from));
        }

        CCrystal fresh = MonoclinicWithBs();
        if (c.newCell) SetCell(fresh, 6.1, 7.3, 8.3, 90, 101.3, 90);
        bool ok = false;
        std::thread([&] { ok = UpdateDiffraction(&fresh, c.back ? &c.from : &c.to); }).join();
        ASSERT_TRUE(ok);
        ASSERT_GT(fresh.ReflexionCount(), 100);
        ExpectSameList(kept, fresh);
    }
}

// The engine keeps, per thread, the sums over each scatterer's positions of
// the last intensity passes, which do not depend on the radiation. After any
// edit of the structure the next pass must give what a first pass gives (one
// on a thread of its own, which has kept nothing), also where the edit leaves
// the list, and so the kept places, as they were.
TEST_F(EngineRecompute, SumsKeptAcrossChangesEqualAFreshPass)
{
    const SumsPerScattererForSmallCrystals largeRoads;
    const DiffractionSettings electrons = Settings(kModeTEM, kRadiationElectrons, false, 0);
    const DiffractionSettings xrays = Settings(kModePrecession, kRadiationXRays, false, 0);
    using Edit = void (*)(CCrystal&);
    struct Case {
        const char* what;
        CCrystal (*make)();
        Edit edit;
    } cases[] = {
        {"nothing: electrons, X-rays, electrons", MonoclinicWithBs, [](CCrystal&) {}},
        {"no centre: complex sums", AcentricWithBs, [](CCrystal&) {}},
        {"one site's B", MonoclinicWithBs, [](CCrystal& c) { c.sites[2].B += 0.25f; }},
        {"one site's occupancy", MonoclinicWithBs, [](CCrystal& c) { c.sites[1].species[0].occupancy = 0.5f; }},
        {"one site's element", AcentricWithBs, [](CCrystal& c) { c.sites[0].species[0].type = CAtomType(u"Fe"); }},
        {"a site left out", MonoclinicWithBs, [](CCrystal& c) { c.sites[3].included = false; }},
        {"one position moved", AcentricWithBs,
         [](CCrystal& c) { c.positions[5].x = std::nextafter(c.positions[5].x + 0.01f, 1.0f); }},
        {"displacement factors off", MonoclinicWithBs, [](CCrystal& c) { c.applyDisplacementFactors = false; }},
        {"another group, the same positions", MonoclinicWithBs,
         [](CCrystal& c) { c.spaceGroup.SetTableIndex(RowOfFullSymbol("P 1"), 0, CSpaceGroup::kSymbolFull); }},
        {"a new cell", AcentricWithBs, [](CCrystal& c) { SetCell(c, 6.1, 7.3, 8.3, 90, 101.3, 90); }},
        {"more sums than the budget keeps: P 1 of eight kinds",
         [] {
             CCrystal c = SitesWithBs("P 1");
             const char* more[] = {"Fe", "Mg", "Si", "Al"};
             for (int i = 0; i < 4; ++i) {
                 CCrystal::SiteRec& site = AddSite(c, more[i], 0.21 + 0.17 * i, 0.37, 0.13 + 0.29 * i);
                 site.displacementType = 1;
                 site.B = 1.1f;
             }
             return c;
         },
         [](CCrystal&) {}},
        {"more scatterers than are summed apart", MonoclinicWithBs,
         [](CCrystal& c) {
             const char* more[] = {"Fe", "Mg", "Si", "Al"};
             for (const char* e : more) AddSite(c, e, 0.21, 0.37, 0.13).displacementType = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each sequence on a thread of its own: nothing kept from before.
        CCrystal kept = c.make();
        bool ok = false;
        std::thread([&] {
            ok = UpdateDiffraction(&kept, &electrons) && UpdateDiffraction(&kept, &xrays);
            c.edit(kept);
            ok = ok && UpdateDiffraction(&kept, &electrons);
        }).join();
        ASSERT_TRUE(ok);

        CCrystal fresh = c.make();
        c.edit(fresh);
        std::thread([&] { ok = UpdateDiffraction(&fresh, &electrons); }).join();
        ASSERT_TRUE(ok);
        ASSERT_GT(fresh.ReflexionCount(), 100);
        ExpectSameList(kept, fresh);
    }
}

// A list cut inside a run of equal d* (a restricted count), then grown: the
// run's reflexions past the cut are worked out with those before it, as a
// first pass over the longer list does.
TEST_F(EngineRecompute, SumsKeptForAListCutInsideARunEqualAFreshPass)
{
    const SumsPerScattererForSmallCrystals largeRoads;
    for (CCrystal (*make)() : {MonoclinicWithBs, AcentricWithBs}) {
        CCrystal probe = make();
        const DiffractionSettings all = Settings(kModeTEM, kRadiationElectrons, false, 0);
        bool ok = false;
        std::thread([&] { ok = UpdateDiffraction(&probe, &all); }).join();
        ASSERT_TRUE(ok);
        // A place where a run of four or more goes on (a set of equivalents
        // with its Friedel mates), past its second reflexion.
        std::int32_t cut = 0;
        for (std::int32_t i = 2; i < probe.ReflexionCount() && cut == 0; ++i) {
            const CCrystal::ReflexionRec* r = probe.reflexions.data();
            if (r[i].dStar == r[i - 1].dStar && r[i - 1].dStar == r[i - 2].dStar && r[i].status == kReflexionAllowed &&
                i > 200)
                cut = i;
        }
        ASSERT_GT(cut, 0);
        CCrystal kept = make();
        const DiffractionSettings cutSettings = Settings(kModeTEM, kRadiationElectrons, true, cut);
        std::int32_t cutCount = 0;
        std::thread([&] {
            ok = UpdateDiffraction(&kept, &cutSettings);
            cutCount = kept.ReflexionCount();
            ok = ok && UpdateDiffraction(&kept, &all);
        }).join();
        ASSERT_TRUE(ok);
        ASSERT_EQ(cutCount, cut);

        CCrystal fresh = make();
        std::thread([&] { ok = UpdateDiffraction(&fresh, &all); }).join();
        ASSERT_TRUE(ok);
        ExpectSameList(kept, fresh);
    }
}
