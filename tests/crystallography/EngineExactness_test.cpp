// The structure-factor kernels against the forms they replaced, through the
// calculator's per-scatterer sums: the complex sum's terms give the bits of
// the former sine-or-cosine pick on every phase, the cosine sum's (one even
// polynomial over half turns, which the pair sums share) the cosine within a
// bound, and the displacement exponential stays within an ulp of the
// library's.
//
// `make test` runs a strided sample; with ZP_FULL_SWEEP=1 in the environment
// every phase is tried, and every 257th float exponent in range (each needs
// a calculator of its own) (scripts/exactness-sweep, on a Release build).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "crystallography/EngineVectors.h"
#include "crystallography/Intensities.h"
#include "crystallography/ReflexionGeneration.h"

using namespace engine_test;

namespace {

bool FullSweep()
{
    const char* v = std::getenv("ZP_FULL_SWEEP");
    return v && std::strcmp(v, "1") == 0;
}

// The phase term as the sums formed it before the single polynomial: both
// polynomials of the remainder, the one the quarter turn needs picked, its
// sign set, and values below 2^-14 taken as 0.
struct FormerTerms {
    float cosine, sine;
};
FormerTerms FormerPhaseTerms(std::uint32_t ph)
{
    constexpr float kTwoPiPerUnit = 6.28318530717958647692f / 4294967296.0f;
    constexpr float kZero = 1.0f / 16384.0f;
    const std::uint32_t qi = (ph + (1u << 29)) >> 30;
    const std::int32_t rem = static_cast<std::int32_t>(ph - (qi << 30));
    const float a = static_cast<float>(rem) * kTwoPiPerUnit;
    const float a2 = a * a;
    const float sn = a * (1.0f +
                          a2 * (-1.0f / 6.0f + a2 * (1.0f / 120.0f + a2 * (-1.0f / 5040.0f + a2 * (1.0f / 362880.0f)))));
    const float cs = 1.0f + a2 * (-0.5f + a2 * (1.0f / 24.0f + a2 * (-1.0f / 720.0f + a2 * (1.0f / 40320.0f))));
    float sv = (qi & 1) ? cs : sn;
    float cv = (qi & 1) ? sn : cs;
    sv = (qi & 2) ? -sv : sv;
    cv = ((qi + 1) & 2) ? -cv : cv;
    return {std::fabs(cv) < kZero ? 0.0f : cv, std::fabs(sv) < kZero ? 0.0f : sv};
}

// One site without displacement whose positions are given as is: x (odd in
// units of 2^-32, so that h x runs through every phase as h runs through
// every 32-bit integer) and, for the centrosymmetric list, -x as well.
CCrystal OneSiteCrystal(bool centrosymmetric)
{
    CCrystal c;
    SetCell(c, 5.0, 6.0, 7.0, 90.0, 90.0, 90.0);
    const float x = std::ldexp(1.0f, -9) + std::ldexp(1.0f, -32);
    CCrystal::SiteRec& site = AddSite(c, "Si", x, 0.0, 0.0);
    site.displacementType = 0;
    if (centrosymmetric) {
        c.positions.push_back({-x, 0.0f, 0.0f});
        site.positionCount = 2;
    }
    ResolveAtomTypes(c);
    return c;
}

constexpr std::uint32_t kOddTurns = (1u << 23) + 1u; // x above, in units of 2^-32

// Phases on a stride through all 2^32 (every one in the full sweep), from
// the index h with h x equal to each.
template <class Check>
void ForPhases(Check check)
{
    // The inverse of kOddTurns modulo 2^32, by Newton's iteration.
    std::uint32_t inverse = kOddTurns;
    for (int i = 0; i < 5; ++i) inverse *= 2u - kOddTurns * inverse;
    const std::uint64_t stride = FullSweep() ? 1 : 4093;
    for (std::uint64_t ph = 0; ph < (std::uint64_t(1) << 32); ph += stride)
        if (!check(static_cast<std::uint32_t>(ph), static_cast<std::int32_t>(static_cast<std::uint32_t>(ph) * inverse)))
            return;
}

} // namespace

// The complex sum of a list not closed under inversion, each term against
// the former form, to the bit; and the real sum of a list closed under it
// (one even polynomial per term, of the remainder after whole half turns)
// against the cosine: within 2.7e-7 (the worst over every phase is 2.63e-7,
// the remainder's rounding to float included; float's own rounding at 1 is
// 6e-8 to 1.2e-7), 0 only below kTrigZero (give or take that bound), a half
// turn away exactly its opposite, and on the baseline's vectors (each step of
// the polynomial in double, not fused) the same bits as on the widest.
TEST(EngineExactness, PhaseTermsOnEveryPhase)
{
    const SumsPerScattererForSmallCrystals largeRoads;
    LoadFixtureTable();
    for (const bool centrosymmetric : {true, false}) {
        SCOPED_TRACE(centrosymmetric ? "cosine sum" : "complex sum");
        const CCrystal c = OneSiteCrystal(centrosymmetric);
        const CStructureFactorCalculator calc(c, kRadiationXRays);
        ASSERT_TRUE(calc.SumsPerScatterer());
        ASSERT_EQ(calc.ComplexSums(), !centrosymmetric);
        CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
        float sums[2] = {};
        CCrystal::ReflexionRec r;
        r.dStar = 0.5f;
        std::uint64_t tried = 0;
        ForPhases([&](std::uint32_t ph, std::int32_t h) {
            r.h = h;
            calc.ComputeSums(r, w, sums);
            ++tried;
            if (centrosymmetric) {
                // The pair is one term weighted 2 (exact).
                constexpr double kBound = 2.7e-7;
                const double term = 0.5 * static_cast<double>(sums[0]);
                const double cosine = std::cos(6.283185307179586477 * static_cast<double>(ph) / 4294967296.0);
                const bool fits = term == 0.0
                                      ? std::fabs(cosine) < 1.0 / 16384.0 + kBound
                                      : std::fabs(term - cosine) <= kBound && std::fabs(cosine) > 1.0 / 16384.0 - kBound;
                SetWidestEngineVectors(4);
                float baseline[2] = {};
                calc.ComputeSums(r, w, baseline);
                SetWidestEngineVectors(16);
                // h x + 2^31 (x is odd in units of 2^-32): half a turn on.
                r.h = static_cast<std::int32_t>(static_cast<std::uint32_t>(h) + 0x80000000u);
                float opposite[2] = {};
                calc.ComputeSums(r, w, opposite);
                const float wantOpposite = sums[0] == 0.0f ? 0.0f : -sums[0];
                if (!fits || std::bit_cast<std::uint32_t>(opposite[0]) != std::bit_cast<std::uint32_t>(wantOpposite) ||
                    std::bit_cast<std::uint32_t>(baseline[0]) != std::bit_cast<std::uint32_t>(sums[0])) {
                    ADD_FAILURE() << "phase " << ph << ": " << term << " for the cosine " << cosine << ", "
                                  << opposite[0] << " half a turn on, " << baseline[0] << " on the baseline";
                    return false;
                }
                return true;
            }
            const FormerTerms former = FormerPhaseTerms(ph);
            if (std::bit_cast<std::uint32_t>(sums[0]) != std::bit_cast<std::uint32_t>(former.cosine) ||
                std::bit_cast<std::uint32_t>(sums[1]) != std::bit_cast<std::uint32_t>(former.sine)) {
                ADD_FAILURE() << "phase " << ph << ": " << sums[0] << ", " << sums[1] << " instead of " << former.cosine
                              << ", " << former.sine;
                return false;
            }
            return true;
        });
        EXPECT_GT(tried, 1000000u);
    }
}

// exp(-B d*^2 / 4) of one site's weight at d* = 1 (so that the exponent is
// -B/4 itself, whatever order the product is formed in), against the library's
// exp in double rounded to float: within one ulp for every exponent down to
// where the result leaves the normal floats. B below 0 takes the exponential
// with its overflow and not-a-number masks, B above it the one without.
TEST(EngineExactness, DisplacementExponentialWithinAnUlp)
{
    const SumsPerScattererForSmallCrystals largeRoads;
    LoadFixtureTable();
    CCrystal c = OneSiteCrystal(false);
    c.applyDisplacementFactors = true;
    CCrystal::ReflexionRec r;
    r.dStar = 1.0f;
    float sums[2] = {};
    int worst = 0;
    std::uint64_t tried = 0;
    // Exponents as float bit patterns, 0 to -87 and 0 to +88 (the stride
    // prime, so that the mantissas' low bits take every value).
    const std::uint32_t stride = FullSweep() ? 257 : 65537;
    for (const float sign : {-1.0f, 1.0f}) {
        const float limit = sign < 0 ? 87.0f : 88.0f;
        for (std::uint32_t bits = 0; std::bit_cast<float>(bits) <= limit; bits += stride) {
            const float e = sign * std::bit_cast<float>(bits);
            CCrystal::SiteRec& site = c.sites[0];
            site.displacementType = 1;
            site.B = -4.0f * e; // -B/4 = e exactly (a power-of-two scaling)
            const CStructureFactorCalculator calc(c, kRadiationXRays);
            CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
            calc.ComputeSums(r, w, sums); // h = 0: the phase term is 1
            const float want = static_cast<float>(std::exp(static_cast<double>(e)));
            const int ulps = std::abs(std::bit_cast<std::int32_t>(sums[0]) - std::bit_cast<std::int32_t>(want));
            worst = std::max(worst, ulps);
            ++tried;
            if (ulps > 1) {
                ADD_FAILURE() << "exp(" << e << ") = " << sums[0] << ", library " << want;
                return;
            }
        }
    }
    EXPECT_GT(tried, 2000u);
    RecordProperty("worst_ulps", std::to_string(worst));
}

// Where a pair's positions are summed as one product, each site's
// displacement factor is worked out at anchors of d*^2 and carried to the
// reflexion's d*^2 by a short series: within a few ulps of the library's exp
// at every d* (beyond the rounding of the float exponent, as for the direct one).
TEST(EngineExactness, PairedDisplacementFactorsWithinAFewUlps)
{
    const SumsPerScattererForSmallCrystals largeRoads;
    LoadFixtureTable();
    for (const float B : {0.4f, 2.5f, 11.0f, 60.0f}) {
        SCOPED_TRACE("B " + std::to_string(B));
        CCrystal c;
        c.spaceGroup.SetTableIndex(RowOfFullSymbol("P 1 21/c 1"), 0, CSpaceGroup::kSymbolFull);
        SetCell(c, 6.1, 7.3, 8.2, 90, 101.3, 90);
        c.applyDisplacementFactors = true;
        CCrystal::SiteRec& site = AddSite(c, "Si", 0.123, 0.234, 0.345);
        site.displacementType = 1;
        site.B = B;
        ResolveAtomTypes(c);
        const CStructureFactorCalculator calc(c, kRadiationXRays);
        ASSERT_TRUE(calc.PairedSums());
        CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
        CCrystal::ReflexionRec r; // h = 0: the pair's phase terms are 1
        float sums[1] = {};
        int worst = 0;
        for (int i = 1; i <= 40000; ++i) {
            r.dStar = 4.0f * static_cast<float>(i) / 40000.0f;
            calc.ComputeSums(r, w, sums);
            // Four positions: the pair, each standing for its inverse.
            const double e = -0.25 * static_cast<double>(B) * static_cast<double>(r.dStar * r.dStar);
            const float want = static_cast<float>(4.0 * std::exp(e));
            if (want < 1e-30f) break;
            const int ulps = std::abs(std::bit_cast<std::int32_t>(sums[0]) - std::bit_cast<std::int32_t>(want));
            worst = std::max(worst, ulps - static_cast<int>(-e));
            // The exponent itself is a float, as in the direct exponential:
            // its rounding moves the factor by up to |e| ulps.
            if (ulps > 4 + static_cast<int>(-e)) {
                ADD_FAILURE() << "d* " << r.dStar << ": " << sums[0] << ", library " << want;
                return;
            }
        }
        RecordProperty("worst_ulps_B" + std::to_string(static_cast<int>(B)), std::to_string(worst));
    }
}

// Where groups of one, two or four positions each have a B of their own,
// their displacement factors are carried from anchors of d*^2 as the pairs'
// are, and each group's factor spread over its positions: at h = 0 each
// scatterer's sum is the sum over its sites of their positions times
// exp(-B/4 d*^2), to within the float sum's rounding at every d*.
TEST(EngineExactness, AnchoredGroupWeightsFollowTheExponential)
{
    const SumsPerScattererForSmallCrystals largeRoads;
    LoadFixtureTable();
    const struct {
        const char* group;
        double beta;
        int positions; // equivalent positions of a general site
    } cases[] = {
        {"P -1", 101.3, 2},
        {"P 1 21 1", 101.3, 2},
        {"P 21 21 21", 90.0, 4},
        {"P 21/b 21/c 21/a", 90.0, 8},
    };
    constexpr int kSites = 70;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.group);
        CCrystal c;
        c.spaceGroup.SetTableIndex(RowOfFullSymbol(tc.group), 0, CSpaceGroup::kSymbolFull);
        SetCell(c, 6.1, 7.3, 8.2, 90, tc.beta, 90);
        c.applyDisplacementFactors = true;
        std::vector<double> b;
        for (int s = 0; s < kSites; ++s) {
            CCrystal::SiteRec& site = AddSite(c, "Si", std::fmod(0.11 + 0.618 * s, 1.0),
                                              std::fmod(0.43 + 0.414 * s, 1.0), std::fmod(0.27 + 0.732 * s, 1.0));
            site.displacementType = 1;
            site.B = 0.4f + 0.13f * static_cast<float>(s);
            b.push_back(static_cast<double>(site.B));
        }
        ResolveAtomTypes(c);
        const CStructureFactorCalculator calc(c, kRadiationXRays);
        ASSERT_TRUE(calc.SumsPerScatterer());
        ASSERT_FALSE(calc.PairedSums());
        CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
        CCrystal::ReflexionRec r; // h = 0: every phase term is 1
        std::vector<float> sums(calc.SumWidth());
        double worst = 0.0;
        for (int i = 1; i <= 20000; ++i) {
            r.dStar = 3.0f * static_cast<float>(i) / 20000.0f;
            calc.ComputeSums(r, w, sums.data());
            const double s2 = static_cast<double>(r.dStar) * static_cast<double>(r.dStar);
            double want = 0.0;
            for (const double bs : b) want += tc.positions * std::exp(-0.25 * bs * s2);
            const double error = std::fabs(static_cast<double>(sums[0]) - want) / want;
            worst = std::max(worst, error);
            if (error > 1e-6) {
                ADD_FAILURE() << "d* " << r.dStar << ": " << sums[0] << ", library " << want;
                break;
            }
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.2e", worst);
        RecordProperty(std::string("worst_relative_") + tc.group, text);
    }
}

// Every kernel at every vector width the processor offers (512, 256 bits and
// the baseline): the same bits for every reflexion, through each road of the
// sums and weights (complex and cosine sums, pairs with anchors, B per site,
// shared or none, tensors; more kinds than keep sums of their own). Mixtures
// of an element at other occupancies count as kinds of their own.
TEST(EngineExactness, EveryVectorWidthGivesTheSameBits)
{
    const SumsPerScattererForSmallCrystals largeRoads;
    LoadFixtureTable();
    enum class BOf { kSite, kGroups, kNone, kTensor };
    const struct {
        const char* group;
        double beta;
        int kinds;
        BOf b;
        int sites = 40; // from 64 groups, a B each takes anchors
    } cases[] = {
        {"P 1", 101.3, 7, BOf::kGroups},
        {"P -1", 101.3, 7, BOf::kSite},
        {"P 1 21/c 1", 101.3, 7, BOf::kSite},
        {"P 1 21 1", 101.3, 4, BOf::kSite},
        {"P 1 21/c 1", 101.3, 4, BOf::kTensor},
        {"P 21/b 21/c 21/a", 90.0, 7, BOf::kNone},
        {"P 21/b 21/c 21/a", 90.0, 7, BOf::kGroups},
        {"P 1 21/c 1", 101.3, 12, BOf::kSite},
        {"P 1", 101.3, 20, BOf::kGroups},
        {"P -1", 101.3, 20, BOf::kSite},
        {"P -1", 101.3, 7, BOf::kSite, 70},
        {"P 1 21 1", 101.3, 7, BOf::kSite, 70},
        {"P 21/b 21/c 21/a", 90.0, 7, BOf::kSite, 70},
    };
    const char* elements[] = {"C", "N", "O", "Cl", "Na", "Si", "H"};
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.group) + ", " + std::to_string(tc.kinds) + " kinds, road " +
                     std::to_string(static_cast<int>(tc.b)));
        CCrystal c;
        c.spaceGroup.SetTableIndex(RowOfFullSymbol(tc.group), 0, CSpaceGroup::kSymbolFull);
        SetCell(c, 6.1, 7.3, 8.2, 90, tc.beta, 90);
        c.applyDisplacementFactors = true;
        for (int s = 0; s < tc.sites; ++s) {
            const int kind = s % tc.kinds;
            CCrystal::SiteRec& site = AddSite(c, elements[kind % 7], std::fmod(0.11 + 0.618 * s, 1.0),
                                              std::fmod(0.43 + 0.414 * s, 1.0), std::fmod(0.27 + 0.732 * s, 1.0),
                                              1.0 - 0.25 * (kind / 7));
            site.displacementType = tc.b == BOf::kNone ? 0 : tc.b == BOf::kTensor ? 2 : 1;
            site.B = tc.b == BOf::kSite ? 0.6f + 0.07f * static_cast<float>(s) : 0.5f + 0.3f * static_cast<float>(s % 5);
            site.U11 = 0.02f, site.U22 = 0.03f, site.U33 = 0.025f, site.U12 = 0.004f, site.U13 = 0.006f,
            site.U23 = -0.003f;
        }
        ResolveAtomTypes(c);
        ASSERT_TRUE(GenerateReflexions(c, false, 0.8f, 0));
        for (const std::int32_t radiation : {kRadiationXRays, kRadiationElectrons}) {
            std::vector<CCrystal::ReflexionRec> widest;
            for (const int lanes : {16, 8, 4}) {
                SetWidestEngineVectors(lanes);
                const CStructureFactorCalculator calc(c, radiation);
                CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
                std::vector<CCrystal::ReflexionRec> list(c.reflexions.begin() + 1, c.reflexions.end());
                for (CCrystal::ReflexionRec& r : list) calc.Compute(r, w);
                if (widest.empty()) {
                    widest = list;
                    continue;
                }
                for (std::size_t i = 0; i < list.size(); ++i) {
                    const CCrystal::ReflexionRec& a = widest[i];
                    const CCrystal::ReflexionRec& b = list[i];
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(a.fReal), std::bit_cast<std::uint32_t>(b.fReal))
                        << lanes << " lanes, radiation " << radiation << ": " << b.h << " " << b.k << " " << b.l;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(a.fImag), std::bit_cast<std::uint32_t>(b.fImag))
                        << lanes << " lanes, radiation " << radiation << ": " << b.h << " " << b.k << " " << b.l;
                }
            }
            SetWidestEngineVectors(16);
        }
    }
}
