// Structure factors and intensities against an independent library's values
// (NaCl, silicon, a P 1 21/c 1 structure with anisotropic displacement) and
// against hand calculation.
// Test label: threads (the engine's OpenMP loops)
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <string>

#include "crystallography/Absences.h"
#include "EngineTestSupport.h"
#include "crystallography/Intensities.h"
#include "crystallography/ReflexionGeneration.h"

using namespace engine_test;

namespace {

// Checks the engine's structure factors, scattering and displacement factors, absence marks and
// strongest reflexion against reference tables, closed formulas and direct sums in double
// precision. The usual path is to build a small crystal, resolve its atom types, and then either
// compute single reflexions made by Reflexion or generate a list and run the intensity pass over
// it. Types and list must both be in place before CalcIntensities, which writes F, intensity and
// status into the crystal's own records, whereas ComputedEvery works on copies. The element table
// behind the expected values is loaded once and shared by the whole suite.
class EngineIntensities : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadFixtureTable(); }
};

// Builds a record by hand for one hkl, so a test can ask for F without generating a list. The cell
// must already be set, because d* comes from the crystal's current G*; a record made before a cell
// change would carry the old d*.
CCrystal::ReflexionRec Reflexion(const CCrystal& c, int h, int k, int l)
{
    CCrystal::ReflexionRec r;
    // Set without asking ClassifyReflexion, so the caller has to pick indices for which a computed
    // F makes sense.
    r.status = kReflexionAllowed;
    r.h = h;
    r.k = k;
    r.l = l;
    const float* g = c.GStar.data();
    // d*² is the quadratic form h·G*·h. G* is symmetric, so the elements 1, 2 and 5 above the
    // diagonal stand for both halves and are doubled. For a cubic 5 Å cell the diagonal is 0.04
    // and the rest 0, so (1 2 3) gives 0.04 · 14 = 0.56 and d* = 0.748.
    const double d2 = double(h) * h * g[0] + double(k) * k * g[4] + double(l) * l * g[8] + 2.0 * h * k * g[1] +
                      2.0 * h * l * g[2] + 2.0 * k * l * g[5];
    r.dStar = static_cast<float>(std::sqrt(d2));
    return r;
}

// The crystal's reflexions to `dMin` (types resolved), every `step`-th after
// the origin, each with F as the engine computes it for `radiation`.
std::vector<CCrystal::ReflexionRec> ComputedEvery(CCrystal& c, std::int32_t radiation, float dMin, std::size_t step)
{
    // Types are resolved before the calculator is built from the crystal, since a species without
    // a table index scatters nothing.
    ResolveAtomTypes(c);
    std::vector<CCrystal::ReflexionRec> out;
    if (!GenerateReflexions(c, false, dMin, 0)) {
        ADD_FAILURE() << "no reflexions generated";
        return out;
    }
    const CStructureFactorCalculator calc(c, radiation);
    // One workspace serves every reflexion of the loop, so its reuse from one Compute call to the
    // next is tested as well.
    CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
    for (std::size_t i = 1; i < c.reflexions.size(); i += step) {
        // Compute writes into a copy; the crystal's own list keeps its state for a later intensity
        // pass.
        CCrystal::ReflexionRec r = c.reflexions[i];
        calc.Compute(r, w);
        out.push_back(r);
    }
    EXPECT_FALSE(out.empty());
    return out;
}

// One crystal with its table of reference values. The pointers borrow fixture arrays of differing
// length, so each travels with its own count.
struct ReferenceCase {
    const char* name;
    const EngineFixtureCell* cell;
    int row;
    const EngineFixtureSite* sites;
    std::size_t siteCount;
    const EngineFixtureF* f;
    std::size_t fCount;
    bool convertU; // turn U tensors into betas first, as the readers do
};

} // namespace

TEST_F(EngineIntensities, MatchesReferenceStructureFactors)
{
    // Both P 1 21/c 1 entries use the same sites and the same reference values: a U tensor applied
    // directly and one turned into betas beforehand have to give the same F.
    const ReferenceCase cases[] = {
        {"NaCl", &kNaClCell, RowOf(225), kNaClSites, std::size(kNaClSites), kNaClF, std::size(kNaClF), false},
        {"Si", &kSiCell, RowOf(227, 2), kSiSites, std::size(kSiSites), kSiF, std::size(kSiF), false},
        {"P21/c, U on use", &kMonoCell, RowOfFullSymbol("P 1 21/c 1"), kMonoSites, std::size(kMonoSites), kMonoF,
         std::size(kMonoF), false},
        {"P21/c, U converted", &kMonoCell, RowOfFullSymbol("P 1 21/c 1"), kMonoSites, std::size(kMonoSites), kMonoF,
         std::size(kMonoF), true},
    };
    for (const ReferenceCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        CCrystal c = MakeFixtureCrystal(*tc.cell, tc.row, tc.sites, tc.siteCount);
        if (tc.convertU) ConvertUToBeta(c);
        ResolveAtomTypes(c);
        for (std::size_t i = 0; i < tc.fCount; ++i) {
            const EngineFixtureF& ref = tc.f[i];
            SCOPED_TRACE(testing::Message() << "(" << ref.h << " " << ref.k << " " << ref.l << ")");
            CCrystal::ReflexionRec r = Reflexion(c, ref.h, ref.k, ref.l);
            ASSERT_TRUE(CalcStructureFactor(c, kRadiationXRays, r));
            // An absolute floor plus a relative part: with |F| = 100 the tolerance is 0.002 +
            // 0.002 = 0.004. The floor keeps the check usable where F is close to 0.
            const double tol = 2e-3 + 2e-5 * std::abs(std::complex<double>(ref.re, ref.im));
            EXPECT_NEAR(r.fReal, ref.re, tol);
            EXPECT_NEAR(r.fImag, ref.im, tol);
            // An error dF in F becomes about 2·F·dF in F². For a real F of 100 that allows 2 ·
            // 0.004 · 101 = 0.808, and the added 1 keeps the allowance above 0 when the real part
            // vanishes.
            EXPECT_NEAR(r.intensity, ref.re * ref.re + ref.im * ref.im, 2.0 * tol * (std::abs(ref.re) + 1.0));
        }
    }
}

TEST_F(EngineIntensities, RockSaltAndSiliconRelations)
{
    CCrystal nacl = MakeFixtureCrystal(kNaClCell, RowOf(225), kNaClSites, std::size(kNaClSites));
    ResolveAtomTypes(nacl);
    // F centring repeats the Na and Cl pair four times. Cl lies half a cell diagonal from Na, so
    // its phase is (h+k+l)/2 cycles: one whole cycle for (2 0 0), where the atoms add, and one and
    // a half for (1 1 1), where they subtract.
    for (const auto& [h, k, l, sign] : {std::tuple{2, 0, 0, 1.0}, std::tuple{1, 1, 1, -1.0}}) {
        CCrystal::ReflexionRec r = Reflexion(nacl, h, k, l);
        CalcStructureFactor(nacl, kRadiationXRays, r);
        const float fNa = CalcScatteringFactor(nacl.sites[0], kRadiationXRays, r.dStar);
        const float fCl = CalcScatteringFactor(nacl.sites[1], kRadiationXRays, r.dStar);
        EXPECT_NEAR(r.fReal, 4.0 * (fNa + sign * fCl), 1e-3);
        EXPECT_NEAR(r.fImag, 0.0, 1e-3);
    }

    CCrystal si = MakeFixtureCrystal(kSiCell, RowOf(227, 2), kSiSites, std::size(kSiSites));
    ASSERT_EQ(si.PositionCount(), 8);
    ResolveAtomTypes(si);
    EXPECT_EQ(ClassifyReflexion(si, 2, 0, 0), kReflexionSpaceGroupAbsence);
    CCrystal::ReflexionRec r111 = Reflexion(si, 1, 1, 1);
    CalcStructureFactor(si, kRadiationXRays, r111);
    const float fSi = CalcScatteringFactor(si.sites[0], kRadiationXRays, r111.dStar) *
                      CalcDebyeWaller(si, si.sites[0], r111);
    // The second atom of the diamond pair is a quarter of the cell diagonal away, which for (1 1
    // 1) is 3/4 of a cycle, so the pair sums to |1 - i| = √2 and the centring multiplies by 4. The
    // modulus is compared because the phase of F depends on the choice of origin.
    EXPECT_NEAR(std::sqrt(r111.intensity), 4.0 * std::sqrt(2.0) * fSi, 1e-3);

    // (2 2 2) is allowed by the group, but the diamond sites cancel exactly:
    // after the intensity pass it is an "other absence".
    EXPECT_EQ(ClassifyReflexion(si, 2, 2, 2), kReflexionAllowed);
    // The intensity pass works on the crystal's list, so the list has to exist before the call.
    ASSERT_TRUE(GenerateReflexions(si, false, 1.0f, 0));
    CalcIntensities(si, DiffractionSettings{kModeReciprocalLattice, kRadiationXRays});
    int seen222 = 0;
    for (const CCrystal::ReflexionRec& r : si.reflexions)
        if (std::abs(r.h) == 2 && std::abs(r.k) == 2 && std::abs(r.l) == 2) {
            ++seen222;
            EXPECT_EQ(r.status, kReflexionOtherAbsence);
            // Compared exactly: a marked reflexion must hold a true zero, not the rounding
            // remainder of the cancelled sum.
            EXPECT_EQ(r.intensity, 0.0f);
        }
    // The three signs of (±2 ±2 ±2) are independent, giving 2 · 2 · 2 = 8 records. The count also
    // proves that the loop above met the reflexions it is meant to check.
    EXPECT_EQ(seen222, 8);
}

TEST_F(EngineIntensities, MissingTypeScattersNothingAndIsListedOnce)
{
    CCrystal c;
    SetCell(c, 5, 5, 5, 90, 90, 90);
    AddSite(c, "Fe", 0.1, 0.2, 0.3, 0.5);
    AddSite(c, "Na", 0.0, 0.0, 0.0);
    AddSite(c, "Xx", 0.4, 0.4, 0.4);
    AddSite(c, "Fe", 0.7, 0.2, 0.3, 0.5);
    // The reference comes from the last AddSite call, so no later insertion can leave it dangling.
    CCrystal::SiteRec& faint = AddSite(c, "Kr", 0.5, 0.5, 0.5, 0.0005);
    // A preset index shows whether the lookup touches this species: a search would overwrite the
    // 3.
    faint.species[0].asfIndex = 3;

    {
        AlertRecorder alerts;
        ResolveAtomTypes(c);
        // Three sites lack a table entry, yet they must be reported together in a single alert.
        ASSERT_EQ(alerts.Count(CQVXDiffractNoASF::kCode), 1);
        EXPECT_NE(alerts.advice[0].find(u"Fe, Xx"), std::u16string::npos);
        EXPECT_EQ(alerts.advice[0].find(u"Kr"), std::u16string::npos);
    }
    EXPECT_EQ(c.sites[0].species[0].asfIndex, -1);
    EXPECT_EQ(c.sites[2].species[0].asfIndex, -1);
    EXPECT_EQ(c.sites[4].species[0].asfIndex, 3); // below 0.001: not looked up

    // Only Na scatters (the faint species adds its occupancy's share of O).
    CCrystal::ReflexionRec r = Reflexion(c, 1, 2, 3);
    CalcStructureFactor(c, kRadiationXRays, r);
    const double fNa = XRayFactor("Na", r.dStar);
    // The faint site at (½ ½ ½) has the phase 0.5 · (1+2+3) = 3 whole cycles, so its cosine is 1
    // and it adds to Na, which sits at the origin with phase 0. Neither contributes an imaginary
    // part.
    const double fO = 0.0005 * XRayFactor("O", r.dStar) * std::cos(2.0 * kPi * 0.5 * 6.0);
    EXPECT_NEAR(r.fReal, fNa + fO, 1e-4);
    EXPECT_NEAR(r.fImag, 0.0, 1e-4);
    EXPECT_EQ(CalcScatteringFactor(c.sites[0], kRadiationXRays, 0.3f), 0.0f);
}

TEST_F(EngineIntensities, DisplacementFactorIsAppliedPerSiteAfterSharedScatteringFactor)
{
    // Two Na sites with identical species but different B: the shared
    // scattering factor must not carry the first site's displacement factor.
    CCrystal c;
    SetCell(c, 4, 5, 6, 90, 90, 90);
    c.applyDisplacementFactors = true;
    AddSite(c, "Na", 0.1, 0.2, 0.3).displacementType = 1;
    c.sites.back().B = 0.0f;
    AddSite(c, "Na", 0.6, 0.1, 0.8).displacementType = 1;
    c.sites.back().B = 3.0f;
    CCrystal::SiteRec& plain = AddSite(c, "Na", 0.3, 0.9, 0.45);
    plain.displacementType = 0;
    // A large B makes an error visible: if type 0 were not respected, this site's contribution
    // would shrink clearly.
    plain.B = 5.0f; // type 0 ignores B
    ResolveAtomTypes(c);

    for (const auto& [h, k, l] : {std::tuple{1, 0, 0}, std::tuple{2, 3, 1}, std::tuple{-3, 4, 5}}) {
        CCrystal::ReflexionRec r = Reflexion(c, h, k, l);
        CalcStructureFactor(c, kRadiationXRays, r);
        const double f = XRayFactor("Na", r.dStar);
        std::complex<double> F = 0.0;
        // The third entry is 0 although that site holds B = 5, because its displacement type is 0
        // and its factor has to be 1.
        const double B[3] = {0.0, 3.0, 0.0};
        for (int s = 0; s < 3; ++s) {
            const CCrystal::SiteRec& site = c.sites[s];
            const double t = std::exp(-0.25 * B[s] * r.dStar * r.dStar);
            const double ph = 2.0 * kPi * (h * double(site.x) + k * double(site.y) + l * double(site.z));
            F += f * t * std::polar(1.0, ph);
        }
        EXPECT_NEAR(r.fReal, F.real(), 1e-4);
        EXPECT_NEAR(r.fImag, F.imag(), 1e-4);
    }
}

TEST_F(EngineIntensities, PhasesStayAccurateAtHighIndices)
{
    CCrystal c;
    SetCell(c, 60, 70, 80, 90, 90, 90);
    AddSite(c, "C", 0.123456, 0.654321, 0.777777);
    ResolveAtomTypes(c);
    // The stored coordinates are used, not the literals above. Rounding 0.654321 to float can
    // shift it by about 3e-8, which 977 cycles per cell edge turn into 1.8e-4 radians, well over
    // the tolerance.
    const CCrystal::PositionRec& p = c.positions[0];
    // For (1021 977 -1013) single terms reach several hundred cycles. Floats between 512 and 1024
    // are 6.1e-5 apart, or 3.8e-4 radians, so a phase summed in plain float would miss the 2e-5
    // allowed here.
    for (const auto& [h, k, l] : {std::tuple{300, -250, 199}, std::tuple{1021, 977, -1013}, std::tuple{7, 5, 3}}) {
        CCrystal::ReflexionRec r = Reflexion(c, h, k, l);
        // The neutron factor does not fall with d*, so the amplitude stays at b even at these
        // indices and only the phase is put to the test.
        CalcStructureFactor(c, kRadiationNeutrons, r);
        const double b = FixtureElement("C").neutron;
        const double ph = 2.0 * kPi * (h * double(p.x) + k * double(p.y) + l * double(p.z));
        EXPECT_NEAR(r.fReal, b * std::cos(ph), 2e-5 * b);
        EXPECT_NEAR(r.fImag, b * std::sin(ph), 2e-5 * b);
    }
}

TEST_F(EngineIntensities, ScatteringFactorByRadiation)
{
    CCrystal c;
    SetCell(c, 5, 5, 5, 90, 90, 90);
    AddSite(c, "Cl", 0, 0, 0, 0.75);
    ResolveAtomTypes(c);
    const CCrystal::SiteRec& s = c.sites[0];
    const double b = FixtureElement("Cl").neutron;
    EXPECT_FLOAT_EQ(CalcScatteringFactor(s, kRadiationNeutrons, 0.1f), float(0.75 * b));
    // The same value as at d* = 0.1: for neutrons only occupancy and element count.
    EXPECT_FLOAT_EQ(CalcScatteringFactor(s, kRadiationNeutrons, 1.5f), float(0.75 * b));
    for (float d : {0.2f, 0.5f, 1.2f}) {
        const double fx = XRayFactor("Cl", d);
        const double s2 = 0.25 * d * d;
        EXPECT_NEAR(CalcScatteringFactor(s, kRadiationXRays, d), 0.75 * fx, 1e-4);
        EXPECT_NEAR(CalcScatteringFactor(s, kRadiationElectrons, d), 0.75 * 850.0 * (17.0 - fx) / s2,
                    2e-5 * 850.0 * 17.0 / s2);
    }
    EXPECT_GT(CalcScatteringFactor(s, kRadiationXRays, 0.2f), CalcScatteringFactor(s, kRadiationXRays, 0.8f));
}

TEST_F(EngineIntensities, DisplacementTypesAndConversion)
{
    CCrystal c;
    // An oblique beta angle makes a* and c* differ from 1/a and 1/c, so a conversion that used the
    // direct cell edges would fail below.
    SetCell(c, 5, 6, 7, 90, 100, 90);
    CCrystal::SiteRec& s = AddSite(c, "O", 0.1, 0.2, 0.3);
    CCrystal::ReflexionRec r = Reflexion(c, 1, 2, 3);
    s.displacementType = 0;
    s.B = 2.0f;
    EXPECT_EQ(CalcDebyeWaller(c, s, r), 1.0f);
    s.displacementType = 1;
    s.B = 0.0f;
    EXPECT_EQ(CalcDebyeWaller(c, s, r), 1.0f);
    s.B = 2.0f;
    EXPECT_NEAR(CalcDebyeWaller(c, s, r), std::exp(-0.5 * r.dStar * r.dStar), 1e-6);

    s.displacementType = 2;
    s.U11 = 0.02f, s.U22 = 0.03f, s.U33 = 0.04f, s.U12 = 0.0f, s.U13 = 0.005f, s.U23 = 0.0f;
    // Kept as the yardstick: after the conversion to betas the same site must give this factor
    // again.
    const float onUse = CalcDebyeWaller(c, s, r);
    c.applyDisplacementFactors = false;
    ConvertUToBeta(c);
    EXPECT_EQ(c.sites[0].displacementType, 2); // the flag is clear: untouched
    c.applyDisplacementFactors = true;
    ConvertUToBeta(c);
    EXPECT_EQ(c.sites[0].displacementType, 3);
    EXPECT_NEAR(CalcDebyeWaller(c, c.sites[0], r), onUse, 1e-6);
    const double p2 = 2.0 * kPi * kPi;
    EXPECT_NEAR(c.sites[0].b11, p2 * c.aStar * c.aStar * 0.02, 1e-7);
    // The off-diagonal beta already contains the factor 2 of the symmetric tensor, so the exponent
    // takes b13·h·l once. Doubling it again there would break the agreement with the factor taken
    // before conversion.
    EXPECT_NEAR(c.sites[0].b13, 2.0 * p2 * c.aStar * c.cStar * 0.005, 1e-7);
}

TEST_F(EngineIntensities, StrongestAndWeakMarking)
{
    // Two equal atoms half a cell apart along a: every odd (h 0 0) cancels.
    CCrystal c;
    SetCell(c, 4, 4, 4, 90, 90, 90);
    AddSite(c, "Si", 0.0, 0.1, 0.2);
    AddSite(c, "Si", 0.5, 0.1, 0.2);
    ASSERT_TRUE(GenerateReflexions(c, false, 1.0f, 0));
    ResolveAtomTypes(c);
    // Needs both steps before it, the list and the resolved types; their order between themselves
    // does not matter here.
    CalcIntensities(c, DiffractionSettings{kModeReciprocalLattice, kRadiationXRays});
    float maxI = 0.0f;
    for (const CCrystal::ReflexionRec& r : c.reflexions) {
        EXPECT_FALSE(std::isnan(r.intensity));
        // Other absences are included in the maximum as well, so the expected value does not
        // depend on how weak reflexions were marked.
        if (r.status == kReflexionAllowed || r.status == kReflexionOtherAbsence) maxI = std::max(maxI, r.intensity);
        // Both atoms share y and z, so the pair cancels for odd h whatever k and l are. The test
        // is against 0 because the remainder of a negative odd index is -1, not 1.
        if (r.h % 2 != 0) {
            EXPECT_EQ(r.status, kReflexionOtherAbsence) << r.h << " " << r.k << " " << r.l;
        } else if (!(r.h == 0 && r.k == 0 && r.l == 0)) {
            EXPECT_EQ(r.status, kReflexionAllowed);
        }
    }
    EXPECT_EQ(c.maxIntensity, maxI);
    ASSERT_GE(c.strongestReflexion, 0);
    EXPECT_EQ(c.reflexions[static_cast<std::size_t>(c.strongestReflexion)].intensity, maxI);
    // Among equal maxima the lowest index wins.
    std::int32_t first = 0;
    while (c.reflexions[static_cast<std::size_t>(first)].intensity != maxI) ++first;
    // A fixed rule for ties matters because equivalent reflexions share the same intensity and the
    // choice must not depend on how threads divide the list.
    EXPECT_EQ(c.strongestReflexion, first);

    // Nothing scatters: the maximum stays 0 and nothing is marked.
    for (CCrystal::SiteRec& s : c.sites) s.included = false;
    // The second pass runs over the same list, in which the odd h are still marked from the first
    // one. It has to take those marks back, as the check on every status below shows.
    CalcIntensities(c, DiffractionSettings{kModeReciprocalLattice, kRadiationXRays});
    EXPECT_EQ(c.maxIntensity, 0.0f);
    EXPECT_EQ(c.strongestReflexion, 0);
    for (const CCrystal::ReflexionRec& r : c.reflexions) EXPECT_NE(r.status, kReflexionOtherAbsence);
    // Called once more on its own: with a maximum of 0 it must not take every zero intensity for a
    // weak reflexion.
    MarkWeakReflexions(c);
    for (const CCrystal::ReflexionRec& r : c.reflexions) EXPECT_NE(r.status, kReflexionOtherAbsence);
}

TEST_F(EngineIntensities, LoopAgreesWithSerialFactors)
{
    // One atom at the origin: F is the scattering factor times the
    // displacement factor, which the serial forms compute on their own. A
    // negative B (a file may hold one) makes a factor that grows with d*.
    for (const auto& [type, B] : {std::pair{0, 2.5f}, std::pair{1, 2.5f}, std::pair{1, -0.5f}, std::pair{3, 2.5f}}) {
        for (const std::int32_t radiation : {kRadiationElectrons, kRadiationXRays, kRadiationNeutrons}) {
            CCrystal c;
            SetCell(c, 3.1, 4.3, 5.2, 80, 95, 105);
            c.applyDisplacementFactors = true;
            CCrystal::SiteRec& s = AddSite(c, "Cl", 0, 0, 0, 0.8);
            s.displacementType = type;
            s.B = B;
            // Betas are filled in for every case, but only type 3 may use them; types 0 and 1
            // would fail the comparison if they did.
            s.b11 = 0.01f, s.b22 = 0.02f, s.b33 = 0.015f, s.b12 = 0.004f, s.b13 = -0.003f, s.b23 = 0.002f;
            for (const CCrystal::ReflexionRec& r : ComputedEvery(c, radiation, 0.3f, 7)) {
                const double expected = double(CalcScatteringFactor(c.sites[0], radiation, r.dStar)) *
                                        CalcDebyeWaller(c, c.sites[0], r);
                // A relative tolerance is needed because the factors spread widely: at d* = 3.33,
                // the end of the 0.3 Å sphere, B = 2.5 gives about 0.001 and B = -0.5 about 4. The
                // tiny constant only covers an expected value of 0.
                ASSERT_NEAR(r.fReal, expected, 3e-6 * std::abs(expected) + 1e-30)
                    << type << " " << B << " " << radiation << " " << r.h << " " << r.k << " " << r.l;
                // With the atom at the origin every phase is 0, so the imaginary part must be
                // exactly 0, not just small.
                ASSERT_EQ(r.fImag, 0.0f);
            }
        }
    }
}

TEST_F(EngineIntensities, ManyScatterersWithOwnOrSharedB)
{
    // Sites of 4, 7 or 12 distinct scatterers (an element at full or half
    // occupancy), with a B of their own, B shared by groups of sites, one B
    // for all or none, in groups that give each site 1, 2 or 4 positions to
    // sum (with or without a centre): each road of the per-d* weights and of
    // the sums. Every F, alone and from the intensity pass, against a direct
    // sum over the positions, each with its own site's factor.
    enum class BOf { kSite, kGroupsOfSites, kAll, kNone };
    const struct {
        const char* what;
        int scatterers;
        BOf b;
    } cases[] = {
        {"4 scatterers, B per site", 4, BOf::kSite},
        {"7 scatterers, B per site", 7, BOf::kSite},
        {"12 scatterers, B per site", 12, BOf::kSite},
        {"4 scatterers, B of groups", 4, BOf::kGroupsOfSites},
        {"7 scatterers, B of groups", 7, BOf::kGroupsOfSites},
        {"12 scatterers, B of groups", 12, BOf::kGroupsOfSites},
        {"7 scatterers, one B", 7, BOf::kAll},
        {"12 scatterers, one B", 12, BOf::kAll},
        {"7 scatterers, no B", 7, BOf::kNone},
    };
    const struct {
        const char* what;
        int row;
    } groups[] = {
        {"P -1", RowOf(2)}, {"P 1 21 1", RowOf(4)}, {"P 1 21/c 1", RowOfFullSymbol("P 1 21/c 1")}, {"P m m m", RowOf(47)}};
    const char* elements[] = {"C", "N", "O", "Cl", "Na", "Si", "H"};
    // Fourteen sites give every scatterer count some repeats: with 7 each scatterer occurs twice,
    // with 12 only the first two do.
    constexpr int kSites = 14;
    for (const auto& tc : cases) {
        for (const auto& group : groups) {
            for (const std::int32_t radiation : {kRadiationXRays, kRadiationNeutrons}) {
                SCOPED_TRACE(std::string(tc.what) + ", " + group.what +
                             (radiation == kRadiationXRays ? ", X-rays" : ", neutrons"));
                CCrystal c;
                c.spaceGroup.SetTableIndex(group.row, kSpaceGroupSettings[group.row].origin, CSpaceGroup::kSymbolFull);
                SetCell(c, 5.3, 6.1, 7.4, 90, 90, 90);
                c.applyDisplacementFactors = true;
                for (int s = 0; s < kSites; ++s) {
                    const int sc = s % tc.scatterers;
                    // Steps of unrelated fractions spread the sites over the cell, and fmod brings
                    // them back into 0 to 1; for s = 3, x is 0.13 + 1.854 = 1.984, stored as
                    // 0.984. Scatterers 7 to 11 reuse the first five elements at half occupancy,
                    // which makes them distinct.
                    CCrystal::SiteRec& site = AddSite(c, elements[sc % 7], std::fmod(0.13 + 0.618 * s, 1.0),
                                                      std::fmod(0.37 + 0.414 * s, 1.0),
                                                      std::fmod(0.21 + 0.732 * s, 1.0), sc < 7 ? 1.0 : 0.5);
                    site.displacementType = tc.b == BOf::kNone ? 0 : 1;
                    // The groups cycle through B = 0.5, 1.1 and 1.7 by s % 3, out of step with the
                    // scatterers: with 4 of them, sites 0 and 4 are the same scatterer but have B
                    // of 0.5 and 1.1. In the case without B the value 1.2 is still stored, and
                    // type 0 must ignore it.
                    site.B = tc.b == BOf::kSite            ? 0.4f + 0.3f * static_cast<float>(s)
                             : tc.b == BOf::kGroupsOfSites ? 0.5f + 0.6f * static_cast<float>(s % 3)
                                                           : 1.2f;
                }
                // The reference sum, in double and without any grouping of sites. It also returns
                // the sum of |f| over all positions, the largest |F| possible; errors are judged
                // against that, since F itself may cancel to nearly 0. The absolute value is
                // needed because a neutron length can be negative, as for hydrogen.
                const auto direct = [&](const CCrystal::ReflexionRec& r) {
                    std::complex<double> F = 0.0;
                    double scale = 0.0;
                    for (std::size_t s = 0; s < c.sites.size(); ++s) {
                        const CCrystal::SiteRec& site = c.sites[s];
                        // Repeats the rule by which the sites were filled, so it has to change
                        // together with the AddSite call above.
                        const char* e = elements[(s % static_cast<std::size_t>(tc.scatterers)) % 7];
                        double f = site.species[0].occupancy *
                                   (radiation == kRadiationXRays ? XRayFactor(e, r.dStar) : FixtureElement(e).neutron);
                        if (site.displacementType == 1) f *= std::exp(-0.25 * site.B * double(r.dStar) * r.dStar);
                        for (std::int32_t q = site.firstPosition; q < site.firstPosition + site.positionCount; ++q) {
                            const CCrystal::PositionRec& p = c.positions[static_cast<std::size_t>(q)];
                            const double phase = 2.0 * kPi * (r.h * double(p.x) + r.k * double(p.y) + r.l * double(p.z));
                            F += f * std::polar(1.0, phase);
                            scale += std::abs(f);
                        }
                    }
                    return std::pair{F, scale};
                };
                for (const CCrystal::ReflexionRec& r : ComputedEvery(c, radiation, 0.7f, 5)) {
                    const auto [F, scale] = direct(r);
                    ASSERT_NEAR(r.fReal, F.real(), 2e-5 * scale) << r.h << " " << r.k << " " << r.l;
                    ASSERT_NEAR(r.fImag, F.imag(), 2e-5 * scale) << r.h << " " << r.k << " " << r.l;
                }
                // Works on the list and the resolved types that ComputedEvery left in the crystal,
                // so it cannot be moved ahead of that loop.
                CalcIntensities(c, DiffractionSettings{kModeReciprocalLattice, radiation});
                for (std::size_t i = 1; i < c.reflexions.size(); i += 3) {
                    const CCrystal::ReflexionRec& r = c.reflexions[i];
                    // Reflexions absent by lattice or space group are passed over; just these two
                    // statuses are compared with a computed F.
                    if (r.status != kReflexionAllowed && r.status != kReflexionOtherAbsence) continue;
                    const auto [F, scale] = direct(r);
                    ASSERT_NEAR(r.fReal, F.real(), 2e-5 * scale) << "pass " << r.h << " " << r.k << " " << r.l;
                    ASSERT_NEAR(r.fImag, F.imag(), 2e-5 * scale) << "pass " << r.h << " " << r.k << " " << r.l;
                }
            }
        }
    }
}

// The pass takes F(-h) as the conjugate of F(h) in every group, P 1 and
// rotated tensors included: each pair of mates exactly conjugate, and every F
// as the calculator sums it on its own, to rounding.
TEST_F(EngineIntensities, FriedelMatesInEveryGroup)
{
    // P 1 has no symmetry to relate positions, while P 1 21/c 1 with type 3 needs the beta tensor
    // turned along with each symmetry operation.
    for (const auto& [group, type] : {std::pair{"P 1", 1}, std::pair{"P 1 21/c 1", 3}}) {
        SCOPED_TRACE(group);
        CCrystal c;
        c.spaceGroup.SetTableIndex(RowOfFullSymbol(group), 0, CSpaceGroup::kSymbolFull);
        SetCell(c, 5.1, 6.3, 7.2, 90, 97, 90);
        c.applyDisplacementFactors = true;
        const char* elements[] = {"C", "N", "O", "Cl", "Si"};
        for (int s = 0; s < 9; ++s) {
            CCrystal::SiteRec& site = AddSite(c, elements[s % 5], std::fmod(0.11 + 0.618 * s, 1.0),
                                              std::fmod(0.43 + 0.414 * s, 1.0), std::fmod(0.27 + 0.732 * s, 1.0));
            site.displacementType = type;
            site.B = 0.5f + 0.3f * static_cast<float>(s);
            site.b11 = 0.01f, site.b22 = 0.02f, site.b33 = 0.015f, site.b12 = 0.004f, site.b13 = -0.003f,
            site.b23 = 0.002f;
        }
        ResolveAtomTypes(c);
        ASSERT_TRUE(GenerateReflexions(c, false, 0.7f, 0));
        CalcIntensities(c, DiffractionSettings{kModeReciprocalLattice, kRadiationXRays});
        const CStructureFactorCalculator calc(c, kRadiationXRays);
        CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
        // Maps hkl to its place in the list, so that the mate of a reflexion can be found without
        // assuming that the two are neighbours.
        std::map<std::array<std::int32_t, 3>, std::size_t> at;
        for (std::size_t i = 0; i < c.reflexions.size(); ++i)
            at[{c.reflexions[i].h, c.reflexions[i].k, c.reflexions[i].l}] = i;
        std::size_t mates = 0;
        for (const CCrystal::ReflexionRec& r : c.reflexions) {
            if (r.status != kReflexionAllowed && r.status != kReflexionOtherAbsence) continue;
            // A copy, so the calculator's own result does not overwrite the value of the pass it
            // is compared with.
            CCrystal::ReflexionRec alone = r;
            calc.Compute(alone, w);
            // The added 1e-3 keeps the tolerance above 0 for reflexions whose F cancels.
            const float scale = std::abs(alone.fReal) + std::abs(alone.fImag) + 1e-3f;
            ASSERT_NEAR(r.fReal, alone.fReal, 1e-6f * scale) << r.h << " " << r.k << " " << r.l;
            ASSERT_NEAR(r.fImag, alone.fImag, 1e-6f * scale) << r.h << " " << r.k << " " << r.l;
            const auto mate = at.find({-r.h, -r.k, -r.l});
            // The generated list has to hold both h and -h; a half sphere would stop here.
            ASSERT_NE(mate, at.end());
            const CCrystal::ReflexionRec& m = c.reflexions[mate->second];
            // Exact equality, unlike the comparison above: the mate's F must be the same number
            // with its imaginary part negated, not a second sum that differs by rounding.
            ASSERT_EQ(m.fReal, r.fReal) << r.h << " " << r.k << " " << r.l;
            ASSERT_EQ(m.fImag, 0.0f - r.fImag) << r.h << " " << r.k << " " << r.l;
            ++mates;
        }
        // Guards against a loop that skipped nearly everything and so proved nothing.
        EXPECT_GT(mates, 500u);
    }
}
