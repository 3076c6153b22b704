#include "crystallography/Intensities.h"

// No fused multiply-adds here: a term and its opposite must cancel exactly
// whatever the instruction set (a cancelling pair gives F = 0, not a residue).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#elif defined(__clang__)
#pragma clang fp contract(off)
#endif

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <type_traits>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "crystallography/Absences.h"
#include "crystallography/DiffractionProgress.h"
#include "framework-core/Exception.h"
#include "framework-core/LargePages.h"
#include "framework-core/Progress.h"
#include "crystallography/ScatteringFactors.h"
#include "framework-core/Status.h"

namespace {

constexpr unsigned kIdsCalculatingIntensities = 2650; // "Calculating intensities for %d reflexions..."

// A species counts when its occupancy is above this (compared in double).
constexpr double kOccupancyThreshold = 0.001;
// Cosines and sines below this magnitude count as 0.
constexpr float kTrigZero = 1.0f / 16384.0f;
// Tolerance when matching a position to a symmetry image of its site.
constexpr double kImageTolerance = 2.0e-3;

const ASFRec* TableEntry(std::int32_t index)
{
    const std::vector<ASFRec>& table = GetScatteringFactorTable();
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return nullptr;
    return &table[static_cast<std::size_t>(index)];
}

// One species' scattering factor from its table entry (e = -d*²/4).
float SpeciesFactor(const ASFRec& entry, std::int32_t radiation, float dStar)
{
    if (radiation == kRadiationNeutrons) return entry.neutronLength;
    const float e = -0.25f * dStar * dStar;
    const double ed = static_cast<double>(e);
    float fx = 0.0f;
    for (const ASFRec::Gaussian& g : entry.gauss)
        fx += g.a * static_cast<float>(std::exp(static_cast<double>(g.b) * ed));
    fx += entry.c;
    if (radiation == kRadiationElectrons) return (static_cast<float>(entry.Z) - fx) * -850.0f / e;
    return fx;
}

float IsotropicFactor(double B, float dStar)
{
    const float e = -0.25f * static_cast<float>(B) * dStar * dStar;
    return static_cast<float>(std::exp(static_cast<double>(e)));
}

double BetaExponent(const double b[6], double h, double k, double l)
{
    return b[0] * h * h + b[1] * k * k + b[2] * l * l + b[3] * h * k + b[4] * h * l + b[5] * k * l;
}

// beta' = R beta R^T, with beta given as (b11, b22, b33, b12, b13, b23) whose
// mixed terms carry the factor 2.
void RotateBeta(const double in[6], const float r[3][3], double out[6])
{
    const double B[3][3] = {
        {in[0], in[3] * 0.5, in[4] * 0.5}, {in[3] * 0.5, in[1], in[5] * 0.5}, {in[4] * 0.5, in[5] * 0.5, in[2]}};
    double RB[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int m = 0; m < 3; ++m) s += static_cast<double>(r[i][m]) * B[m][j];
            RB[i][j] = s;
        }
    double P[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int m = 0; m < 3; ++m) s += RB[i][m] * static_cast<double>(r[j][m]);
            P[i][j] = s;
        }
    out[0] = P[0][0];
    out[1] = P[1][1];
    out[2] = P[2][2];
    out[3] = 2.0 * P[0][1];
    out[4] = 2.0 * P[0][2];
    out[5] = 2.0 * P[1][2];
}

bool SameBeta(const double a[6], const double b[6])
{
    for (int i = 0; i < 6; ++i) {
        const double scale = std::max({std::fabs(a[i]), std::fabs(b[i]), 1e-300});
        if (std::fabs(a[i] - b[i]) > 1e-9 * scale) return false;
    }
    return true;
}

// The general position that takes the site to the position (first match),
// or null when none does.
const SymOpMatrix* GeneratingOperator(const std::vector<SymOpMatrix>& ops, const CCrystal::SiteRec& site,
                                      const CCrystal::PositionRec& p)
{
    const double s[3] = {site.x, site.y, site.z};
    const double q[3] = {p.x, p.y, p.z};
    for (const SymOpMatrix& op : ops) {
        bool match = true;
        for (int i = 0; i < 3 && match; ++i) {
            double v = op.t[i];
            for (int j = 0; j < 3; ++j) v += static_cast<double>(op.r[i][j]) * s[j];
            double d = v - q[i];
            d -= std::nearbyint(d);
            match = std::fabs(d) < kImageTolerance;
        }
        if (match) return &op;
    }
    return nullptr;
}

// Where the processor has them, the phase sums run on 256-bit vectors, and
// long sums on 512-bit ones (which cost more than they give on a few dozen
// terms); the choice of instructions is made once, when the program is
// loaded. (Not under the address sanitizer, whose start-up runs after such
// choices are made.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) &&               \
    !defined(__SANITIZE_THREAD__)
#define ZP_PHASE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#define ZP_PHASE_CLONES_WIDE __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#define ZP_INLINE_BODY inline __attribute__((always_inline))
#else
#define ZP_PHASE_CLONES
#define ZP_PHASE_CLONES_WIDE
#define ZP_INLINE_BODY inline
#endif
// Terms from which a sum takes the wide loop.
constexpr std::int32_t kWideTerms = 128;

// A coordinate as a fraction of a turn in 32-bit fixed point (units of
// 2^-32, modulo 1). A float coordinate in [2^-8, 1) is a multiple of 2^-32
// already, so for nearly every position the conversion is exact.
std::uint32_t FixedTurns(double x)
{
    const double f = x - std::floor(x);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(f * 4294967296.0)));
}

// A phase in turns (32-bit fixed point) split into the nearest whole quarter
// turn (qi, modulo 4) and the signed remainder, at most 1/8 turn, as an angle
// in radians.
struct AngleSplit {
    std::uint32_t qi;
    float a;
};

ZP_INLINE_BODY AngleSplit SplitAngle(std::uint32_t ph)
{
    // 2 pi / 2^32: scaling by a power of two commutes with rounding, so the
    // angle is the float nearest the remainder times 2 pi, as from a double phase.
    constexpr float kTwoPiPerUnit = 6.28318530717958647692f / 4294967296.0f;
    const std::uint32_t qi = (ph + (1u << 29)) >> 30;
    const std::int32_t rem = static_cast<std::int32_t>(ph - (qi << 30));
    return {qi, static_cast<float>(rem) * kTwoPiPerUnit};
}

// The split with the sine and cosine of the remainder, evaluated in float by
// polynomials on [-pi/4, pi/4].
struct PhaseSplit {
    std::uint32_t qi;
    float sn;
    float cs;
};

ZP_INLINE_BODY PhaseSplit SplitPhase(std::uint32_t ph)
{
    const auto [qi, a] = SplitAngle(ph);
    const float a2 = a * a;
    const float sn = a * (1.0f +
                          a2 * (-1.0f / 6.0f + a2 * (1.0f / 120.0f + a2 * (-1.0f / 5040.0f + a2 * (1.0f / 362880.0f)))));
    const float cs = 1.0f + a2 * (-0.5f + a2 * (1.0f / 24.0f + a2 * (-1.0f / 720.0f + a2 * (1.0f / 40320.0f))));
    return {qi, sn, cs};
}

// The structure-factor sum over n positions: sum of w cos and w sin of
// 2 pi (h x + k y + l z). The phase is formed in 32-bit fixed point, where
// wrapping multiplication reduces it modulo a whole turn exactly, and split
// there into whole quarter turns and a remainder of at most 1/8 turn, so that
// phases differing by a multiple of a quarter turn give exactly related values
// (a cancelling pair cancels exactly); the remainder is evaluated in float by
// polynomials on [-pi/4, pi/4]. No branches, so the loop vectorises.
ZP_INLINE_BODY void PhaseTerm(std::uint32_t ph, float& cosine, float& sine)
{
    const auto [qi, sn, cs] = SplitPhase(ph);
    float sv = (qi & 1) ? cs : sn;
    float cv = (qi & 1) ? sn : cs;
    sv = (qi & 2) ? -sv : sv;
    cv = ((qi + 1) & 2) ? -cv : cv;
    sine = std::fabs(sv) < kTrigZero ? 0.0f : sv;
    cosine = std::fabs(cv) < kTrigZero ? 0.0f : cv;
}

ZP_INLINE_BODY void PhaseSumsBody(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                  const float* weight, std::int32_t n, std::uint32_t h, std::uint32_t k,
                                  std::uint32_t l, float& re, float& im)
{
    float c = 0.0f, s = 0.0f;
#pragma omp simd reduction(+ : c, s)
    for (std::int32_t i = 0; i < n; ++i) {
        float cv, sv;
        PhaseTerm(h * x[i] + k * y[i] + l * z[i], cv, sv);
        c += weight[i] * cv;
        s += weight[i] * sv;
    }
    re = c;
    im = s;
}

// One term of a cosine sum: the cosine of the phase, or 0 below kTrigZero.
// Only one of the sine and cosine of the remainder is wanted: the odd quarter
// turns take the sine. Both polynomials are a (or 1) times 1 + a^2 Q(a^2), so
// one Q is evaluated with its coefficients chosen per term, in the same
// operations as either alone (x 1 is exact). Selections on the bits:
// ternaries here become branches that keep the loop scalar.
ZP_INLINE_BODY float PhaseCosine(std::uint32_t ph)
{
    const auto [qi, a] = SplitAngle(ph);
    const std::uint32_t odd = 0u - (qi & 1u);
    const auto pick = [odd](float sine, float cosine) {
        return std::bit_cast<float>((std::bit_cast<std::uint32_t>(sine) & odd) |
                                    (std::bit_cast<std::uint32_t>(cosine) & ~odd));
    };
    const float a2 = a * a;
    float q = pick(1.0f / 362880.0f, 1.0f / 40320.0f);
    q = pick(-1.0f / 5040.0f, -1.0f / 720.0f) + a2 * q;
    q = pick(1.0f / 120.0f, 1.0f / 24.0f) + a2 * q;
    q = pick(-1.0f / 6.0f, -0.5f) + a2 * q;
    std::uint32_t bits = std::bit_cast<std::uint32_t>(pick(a, 1.0f) * (1.0f + a2 * q));
    bits ^= ((qi + 1u) & 2u) << 30;
    const float cv = std::bit_cast<float>(bits);
    const std::uint32_t keep = 0u - static_cast<std::uint32_t>(!(std::fabs(cv) < kTrigZero));
    return std::bit_cast<float>(bits & keep);
}

// The real part alone, for a position list closed under inversion through
// the origin: the same terms as WeightedPhaseSums' cosine sum.
ZP_INLINE_BODY float CosineSumBody(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                   const float* weight, std::int32_t n, std::uint32_t h, std::uint32_t k, std::uint32_t l)
{
    float c = 0.0f;
#pragma omp simd reduction(+ : c)
    for (std::int32_t i = 0; i < n; ++i) c += weight[i] * PhaseCosine(h * x[i] + k * y[i] + l * z[i]);
    return c;
}

ZP_PHASE_CLONES void NarrowPhaseSums(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                     const float* weight, std::int32_t n, std::uint32_t h, std::uint32_t k,
                                     std::uint32_t l, float& re, float& im)
{
    PhaseSumsBody(x, y, z, weight, n, h, k, l, re, im);
}

ZP_PHASE_CLONES_WIDE void WidePhaseSums(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                        const float* weight, std::int32_t n, std::uint32_t h, std::uint32_t k,
                                        std::uint32_t l, float& re, float& im)
{
    PhaseSumsBody(x, y, z, weight, n, h, k, l, re, im);
}

void WeightedPhaseSums(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight,
                       std::int32_t n, std::uint32_t h, std::uint32_t k, std::uint32_t l, float& re, float& im)
{
    if (n >= kWideTerms) WidePhaseSums(x, y, z, weight, n, h, k, l, re, im);
    else NarrowPhaseSums(x, y, z, weight, n, h, k, l, re, im);
}

ZP_PHASE_CLONES float NarrowCosineSum(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                      const float* weight, std::int32_t n, std::uint32_t h, std::uint32_t k,
                                      std::uint32_t l)
{
    return CosineSumBody(x, y, z, weight, n, h, k, l);
}

ZP_PHASE_CLONES_WIDE float WideCosineSum(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                         const float* weight, std::int32_t n, std::uint32_t h, std::uint32_t k,
                                         std::uint32_t l)
{
    return CosineSumBody(x, y, z, weight, n, h, k, l);
}

float WeightedCosineSum(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight,
                        std::int32_t n, std::uint32_t h, std::uint32_t k, std::uint32_t l)
{
    return n >= kWideTerms ? WideCosineSum(x, y, z, weight, n, h, k, l) : NarrowCosineSum(x, y, z, weight, n, h, k, l);
}

constexpr std::int32_t kSumBlock = 16;

ZP_INLINE_BODY float MaskedWeight(const float* weight, std::int32_t i, std::int32_t end)
{
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(weight[i]) & (0u - static_cast<std::uint32_t>(i < end)));
}

// Sums over consecutive ranges of positions (one per scatterer), each taken
// in blocks of kSumBlock terms: lane j of a range adds its terms j, j + 16,
// j + 32, ... (the weights beyond the range taken as 0; the arrays must hold
// a block past the last range), then the lanes are added in one fixed order.
// So every clone, whatever its vectors, gives the same bits, and a range of a
// few dozen terms costs a block or two and no call of its own.
ZP_INLINE_BODY float SumLanes(const float* lane)
{
    float t[kSumBlock / 2];
    for (std::int32_t j = 0; j < kSumBlock / 2; ++j) t[j] = lane[j] + lane[j + kSumBlock / 2];
    for (std::int32_t j = 0; j < kSumBlock / 4; ++j) t[j] = t[j] + t[j + kSumBlock / 4];
    for (std::int32_t j = 0; j < kSumBlock / 8; ++j) t[j] = t[j] + t[j + kSumBlock / 8];
    return t[0] + t[1];
}

template <bool Complex>
ZP_INLINE_BODY void RangeSumsBody(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                  const float* weight, const std::int32_t* begin, std::int32_t ranges, std::uint32_t h,
                                  std::uint32_t k, std::uint32_t l, float* sums)
{
    for (std::int32_t r = 0; r < ranges; ++r) {
        const std::int32_t b = begin[r], n = begin[r + 1] - begin[r];
        float c[kSumBlock] = {}, s[kSumBlock] = {};
        for (std::int32_t m = 0; m < n; m += kSumBlock) {
            const std::int32_t i0 = b + m;
#pragma omp simd
            for (std::int32_t j = 0; j < kSumBlock; ++j) {
                const std::int32_t i = i0 + j;
                const std::uint32_t ph = h * x[i] + k * y[i] + l * z[i];
                const float wt = MaskedWeight(weight, i, b + n);
                if constexpr (Complex) {
                    float cv, sv;
                    PhaseTerm(ph, cv, sv);
                    c[j] += wt * cv;
                    s[j] += wt * sv;
                } else {
                    c[j] += wt * PhaseCosine(ph);
                }
            }
        }
        if constexpr (Complex) {
            sums[2 * r] = SumLanes(c);
            sums[2 * r + 1] = SumLanes(s);
        } else {
            sums[r] = SumLanes(c);
        }
    }
}

ZP_PHASE_CLONES_WIDE void RangeCosineSums(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                          const float* weight, const std::int32_t* begin, std::int32_t ranges,
                                          std::uint32_t h, std::uint32_t k, std::uint32_t l, float* sums)
{
    RangeSumsBody<false>(x, y, z, weight, begin, ranges, h, k, l, sums);
}

ZP_PHASE_CLONES_WIDE void RangePhaseSums(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                         const float* weight, const std::int32_t* begin, std::int32_t ranges,
                                         std::uint32_t h, std::uint32_t k, std::uint32_t l, float* sums)
{
    RangeSumsBody<true>(x, y, z, weight, begin, ranges, h, k, l, sums);
}

// Sums over consecutive ranges of position pairs (one per scatterer), each
// pair weighted once: lane j of a range adds its pairs j, j + 16, ..., as the
// sums above do. A pair's two cosines are the cosine of its phase along two
// axes (shifted by `offset`, so that it gives the sine, or minus the sine)
// times the row's value, which depends on the index along the third alone.
ZP_INLINE_BODY void PairSumsBody(const std::uint32_t* u, const std::uint32_t* v, const float* row, const float* weight,
                                 const std::int32_t* begin, std::int32_t ranges, std::uint32_t hu, std::uint32_t hv,
                                 std::uint32_t offset, float* sums)
{
    for (std::int32_t r = 0; r < ranges; ++r) {
        const std::int32_t b = begin[r], n = begin[r + 1] - begin[r];
        float c[kSumBlock] = {};
        for (std::int32_t m = 0; m < n; m += kSumBlock) {
            const std::int32_t i0 = b + m;
#pragma omp simd
            for (std::int32_t j = 0; j < kSumBlock; ++j) {
                const std::int32_t i = i0 + j;
                const float wt = MaskedWeight(weight, i, b + n);
                c[j] += wt * (PhaseCosine(hu * u[i] + hv * v[i] + offset) * row[i]);
            }
        }
        sums[r] = SumLanes(c);
    }
}

ZP_PHASE_CLONES_WIDE void RangePairSums(const std::uint32_t* u, const std::uint32_t* v, const float* row,
                                        const float* weight, const std::int32_t* begin, std::int32_t ranges,
                                        std::uint32_t hu, std::uint32_t hv, std::uint32_t offset, float* sums)
{
    PairSumsBody(u, v, row, weight, begin, ranges, hu, hv, offset, sums);
}

// exp of each input, in double precision (within an ulp or two of the
// library's), in a loop that vectorises: 2^n through the exponent bits times
// a Taylor polynomial on |r| <= ln 2 / 2. Underflow gives 0, overflow
// infinity and not-a-number itself, by masks on the bits rather than branches.
ZP_PHASE_CLONES
void ExpBatch(const double* in, double* out, std::int32_t n)
{
    constexpr double kRound = 6755399441055744.0; // 1.5 x 2^52
    constexpr double kLog2e = 1.4426950408889634;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr std::uint64_t kRoundBits = 0x4338000000000000ull;
    constexpr std::uint64_t kExponentBits = 0x7FF0000000000000ull;
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        const double kd = x * kLog2e + kRound;
        const double m = kd - kRound;
        const double r = (x - m * kLn2Hi) - m * kLn2Lo;
        double p = 1.0 / 6227020800.0; // 1/13!
        p = p * r + 1.0 / 479001600.0;
        p = p * r + 1.0 / 39916800.0;
        p = p * r + 1.0 / 3628800.0;
        p = p * r + 1.0 / 362880.0;
        p = p * r + 1.0 / 40320.0;
        p = p * r + 1.0 / 5040.0;
        p = p * r + 1.0 / 720.0;
        p = p * r + 1.0 / 120.0;
        p = p * r + 1.0 / 24.0;
        p = p * r + 1.0 / 6.0;
        p = p * r + 0.5;
        p = p * r + 1.0;
        p = p * r + 1.0;
        const std::int64_t e = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(kd) - kRoundBits);
        const double v = p * std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
        const std::uint64_t xb = std::bit_cast<std::uint64_t>(x);
        const std::uint64_t nan = 0 - static_cast<std::uint64_t>((xb & ~(1ull << 63)) > kExponentBits);
        const std::uint64_t under = 0 - static_cast<std::uint64_t>(e < -1022);
        const std::uint64_t over = 0 - static_cast<std::uint64_t>(e > 1023);
        std::uint64_t bits = (std::bit_cast<std::uint64_t>(v) & ~under & ~over) | (over & kExponentBits);
        bits = (bits & ~nan) | (xb & nan);
        out[i] = std::bit_cast<double>(bits);
    }
}

// exp of each input in single precision (within about two ulp), for the
// per-d* factors, which are floats anyway: 2^m through the exponent bits times
// a polynomial on |r| <= ln 2 / 2. Below -87 it gives 0 (the smallest normal
// float is near exp(-87.3)), above 88 infinity; not-a-number stays itself. No
// clamps or min/max (branches to the compiler): masks on the bits, so that the
// loop vectorises. With `NonPositive`, the input is known to be 0 or below
// and a number, and the masks for the other inputs are left out.
template <bool NonPositive = false>
ZP_INLINE_BODY float ExpFloat(float x0)
{
    constexpr float kRound = 12582912.0f;
    constexpr float kLog2e = 1.44269504088896341f;
    constexpr float kLn2Hi = 0.693359375f;
    constexpr float kLn2Lo = -2.12194440e-4f;
    constexpr std::uint32_t kRoundBits = 0x4B400000u;
    constexpr std::uint32_t kExponentBits = 0x7F800000u;
    const float kd = x0 * kLog2e + kRound;
    const float m = kd - kRound;
    const float r = (x0 - m * kLn2Hi) - m * kLn2Lo;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * (r * r) + r + 1.0f;
    const std::int32_t e = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(kd) - kRoundBits);
    const float v = p * std::bit_cast<float>(static_cast<std::uint32_t>(e + 127) << 23);
    const std::uint32_t under = 0u - static_cast<std::uint32_t>(x0 < -87.0f);
    if constexpr (NonPositive) return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) & ~under);
    const std::uint32_t xb = std::bit_cast<std::uint32_t>(x0);
    const std::uint32_t nan = 0u - static_cast<std::uint32_t>((xb & 0x7FFFFFFFu) > kExponentBits);
    const std::uint32_t over = 0u - static_cast<std::uint32_t>(x0 > 88.0f);
    std::uint32_t bits = (std::bit_cast<std::uint32_t>(v) & ~under & ~over) | (over & kExponentBits);
    bits = (bits & ~nan) | (xb & nan);
    return std::bit_cast<float>(bits);
}

ZP_PHASE_CLONES_WIDE
void ExpBatchFloat(const float* in, float* out, std::int32_t n)
{
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) out[i] = ExpFloat(in[i]);
}

// Isotropic displacement factors at d*: exp(c d*^2) for each c = -B/4.
ZP_PHASE_CLONES_WIDE
void DisplacementFactors(const float* negQuarterB, float dStar, float* out, std::int32_t n)
{
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) out[i] = ExpFloat(negQuarterB[i] * dStar * dStar);
}

// Displacement factors near an anchor: exp(c s2) times `scale` for each
// c = -B/4 (c <= 0 and s2 >= 0, numbers), worked out at the anchor's s2 ...
ZP_PHASE_CLONES_WIDE
void AnchorWeights(const float* negQuarterB, float s2, const float* scale, float* out, std::int32_t n)
{
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) out[i] = ExpFloat<true>(negQuarterB[i] * s2) * scale[i];
}

// ... and carried to s2 + delta by the series of exp(c delta) to its fifth
// term, where |c delta| <= 1/32 leaves out less than 3e-10 of it.
ZP_PHASE_CLONES_WIDE
void ExpandWeights(const float* negQuarterB, const float* anchor, float delta, float* out, std::int32_t n)
{
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) {
        const float x = negQuarterB[i] * delta;
        out[i] = anchor[i] * (1.0f + x * (1.0f + x * (0.5f + x * (1.0f / 6.0f + x * (1.0f / 24.0f)))));
    }
}

// Each site group's factor: its scatterer's factor times its displacement
// factor (1 without one), in one loop over the groups.
ZP_PHASE_CLONES_WIDE
void GroupFactors(const float* scattererFactor, const std::int32_t* scattererOf, const float* displacement,
                  const std::int32_t* displacementOf, float* out, std::int32_t n)
{
#pragma omp simd
    for (std::int32_t g = 0; g < n; ++g) out[g] = scattererFactor[scattererOf[g]] * displacement[displacementOf[g]];
}

// Where each group holds `Size` positions, at most four scatterers occur and
// the groups' displacement factors are either one each in group order
// (`OwnB`) or one for all: the groups' factors and the positions' weights in
// one loop, the scatterer's factor chosen by masks rather than gathered. With
// `Unit`, every scatterer's factor is 1 (the sums per scatterer), and the
// group's factor is its displacement factor itself, as 1 x d gives.
template <int Size, bool OwnB, bool Unit>
ZP_INLINE_BODY void UniformWeightsBody(const float* scattererFactor, const std::int32_t* scattererOf,
                                       const float* displacement, const float* multiplicity, float* groupFactor,
                                       float* weight, std::int32_t groups)
{
    const float s0 = scattererFactor[0], s1 = scattererFactor[1], s2 = scattererFactor[2], s3 = scattererFactor[3];
#pragma omp simd
    for (std::int32_t g = 0; g < groups; ++g) {
        float f = displacement[OwnB ? g : 0];
        if constexpr (!Unit) {
            const std::int32_t s = scattererOf[g];
            f *= s == 0 ? s0 : s == 1 ? s1 : s == 2 ? s2 : s3;
        }
        groupFactor[g] = f;
        for (int j = 0; j < Size; ++j) weight[Size * g + j] = f * multiplicity[Size * g + j];
    }
}

template <int Size>
ZP_INLINE_BODY void UniformWeightsOfSize(const float* scattererFactor, const std::int32_t* scattererOf,
                                         const float* displacement, bool ownB, bool unit, const float* multiplicity,
                                         float* groupFactor, float* weight, std::int32_t groups)
{
    if (unit) {
        if (ownB)
            UniformWeightsBody<Size, true, true>(scattererFactor, scattererOf, displacement, multiplicity, groupFactor,
                                                 weight, groups);
        else
            UniformWeightsBody<Size, false, true>(scattererFactor, scattererOf, displacement, multiplicity, groupFactor,
                                                  weight, groups);
    } else if (ownB) {
        UniformWeightsBody<Size, true, false>(scattererFactor, scattererOf, displacement, multiplicity, groupFactor,
                                              weight, groups);
    } else {
        UniformWeightsBody<Size, false, false>(scattererFactor, scattererOf, displacement, multiplicity, groupFactor,
                                               weight, groups);
    }
}

// Where each group holds `Size` positions, of any number of scatterers and
// with displacement factors shared among groups in any pattern: the groups'
// factors and the positions' weights in one loop, each group's scatterer's
// factor and displacement factor gathered (the same product as GroupFactors).
template <int Size>
ZP_INLINE_BODY void GatheredWeightsBody(const float* scattererFactor, const std::int32_t* scattererOf,
                                        const float* displacement, const std::int32_t* displacementOf,
                                        const float* multiplicity, float* groupFactor, float* weight, std::int32_t groups)
{
#pragma omp simd
    for (std::int32_t g = 0; g < groups; ++g) {
        const float f = scattererFactor[scattererOf[g]] * displacement[displacementOf[g]];
        groupFactor[g] = f;
        for (int j = 0; j < Size; ++j) weight[Size * g + j] = f * multiplicity[Size * g + j];
    }
}

ZP_PHASE_CLONES_WIDE
void GatheredWeights(const float* scattererFactor, const std::int32_t* scattererOf, const float* displacement,
                     const std::int32_t* displacementOf, const float* multiplicity, float* groupFactor, float* weight,
                     std::int32_t groups, std::int32_t size)
{
    switch (size) {
    case 1:
        GatheredWeightsBody<1>(scattererFactor, scattererOf, displacement, displacementOf, multiplicity, groupFactor,
                               weight, groups);
        break;
    case 2:
        GatheredWeightsBody<2>(scattererFactor, scattererOf, displacement, displacementOf, multiplicity, groupFactor,
                               weight, groups);
        break;
    case 4:
        GatheredWeightsBody<4>(scattererFactor, scattererOf, displacement, displacementOf, multiplicity, groupFactor,
                               weight, groups);
        break;
    default: break;
    }
}

// Each group's own displacement factor at d* and its positions' weights, in
// one loop: the sums per scatterer, whose weights carry no scatterer's factor.
// `NonPositive` where every -B/4 is finite and 0 or below (a finite B, not
// negative), so that -B/4 d*^2 is a number 0 or below even at d* = 0.
template <int Size, bool NonPositive>
ZP_INLINE_BODY void OwnDisplacementWeightsBody(const float* negQuarterB, float dStar, const float* multiplicity,
                                               float* groupFactor, float* weight, std::int32_t groups)
{
#pragma omp simd
    for (std::int32_t g = 0; g < groups; ++g) {
        const float f = ExpFloat<NonPositive>(negQuarterB[g] * dStar * dStar);
        groupFactor[g] = f;
        for (int j = 0; j < Size; ++j) weight[Size * g + j] = f * multiplicity[Size * g + j];
    }
}

template <int Size>
ZP_INLINE_BODY void OwnDisplacementWeightsOfSize(const float* negQuarterB, bool nonPositive, float dStar,
                                                 const float* multiplicity, float* groupFactor, float* weight,
                                                 std::int32_t groups)
{
    if (nonPositive)
        OwnDisplacementWeightsBody<Size, true>(negQuarterB, dStar, multiplicity, groupFactor, weight, groups);
    else OwnDisplacementWeightsBody<Size, false>(negQuarterB, dStar, multiplicity, groupFactor, weight, groups);
}

ZP_PHASE_CLONES_WIDE
void OwnDisplacementWeights(const float* negQuarterB, bool nonPositive, float dStar, const float* multiplicity,
                            float* groupFactor, float* weight, std::int32_t groups, std::int32_t size)
{
    switch (size) {
    case 1:
        OwnDisplacementWeightsOfSize<1>(negQuarterB, nonPositive, dStar, multiplicity, groupFactor, weight, groups);
        break;
    case 2:
        OwnDisplacementWeightsOfSize<2>(negQuarterB, nonPositive, dStar, multiplicity, groupFactor, weight, groups);
        break;
    case 4:
        OwnDisplacementWeightsOfSize<4>(negQuarterB, nonPositive, dStar, multiplicity, groupFactor, weight, groups);
        break;
    default: break;
    }
}

// The bodies are inlined here, so that each runs on the clone's vectors.
ZP_PHASE_CLONES_WIDE
void SpreadUniformWeights(const float* scattererFactor, const std::int32_t* scattererOf, const float* displacement,
                          bool ownB, bool unit, const float* multiplicity, float* groupFactor, float* weight,
                          std::int32_t groups, std::int32_t size)
{
    switch (size) {
    case 1:
        UniformWeightsOfSize<1>(scattererFactor, scattererOf, displacement, ownB, unit, multiplicity, groupFactor,
                                weight, groups);
        break;
    case 2:
        UniformWeightsOfSize<2>(scattererFactor, scattererOf, displacement, ownB, unit, multiplicity, groupFactor,
                                weight, groups);
        break;
    case 4:
        UniformWeightsOfSize<4>(scattererFactor, scattererOf, displacement, ownB, unit, multiplicity, groupFactor,
                                weight, groups);
        break;
    default: break;
    }
}

} // namespace

void ResolveAtomTypes(CCrystal& crystal)
{
    const std::vector<ASFRec>& table = GetScatteringFactorTable();
    std::vector<CAtomType> types;
    types.reserve(table.size());
    for (const ASFRec& e : table) types.push_back(CAtomType(e.Symbol()));

    std::u16string missing;
    std::vector<CAtomType> listed;
    for (CCrystal::SiteRec& site : crystal.sites) {
        for (CCrystal::SpeciesRec& sp : site.species) {
            if (!(static_cast<double>(sp.occupancy) > kOccupancyThreshold)) continue;
            const auto it = std::find(types.begin(), types.end(), sp.type);
            if (it != types.end()) {
                sp.asfIndex = static_cast<std::int32_t>(it - types.begin());
                continue;
            }
            sp.asfIndex = -1; // scatters nothing
            if (std::find(listed.begin(), listed.end(), sp.type) != listed.end()) continue;
            listed.push_back(sp.type);
            if (!missing.empty()) missing += u", ";
            missing += sp.type.GetSymbol();
        }
    }
    if (!listed.empty()) {
        CQVXDiffractNoASF alert(2, 0, __LINE__, missing);
        alert.Report();
    }
}

float CalcScatteringFactor(const CCrystal::SiteRec& site, std::int32_t radiation, float dStar)
{
    float f = 0.0f;
    for (const CCrystal::SpeciesRec& sp : site.species) {
        if (!(sp.occupancy > 0.0f)) continue;
        const ASFRec* entry = TableEntry(sp.asfIndex);
        if (!entry) continue;
        f += sp.occupancy * SpeciesFactor(*entry, radiation, dStar);
    }
    return f;
}

void GetSiteBeta(const CCrystal& crystal, const CCrystal::SiteRec& site, double beta[6])
{
    for (int i = 0; i < 6; ++i) beta[i] = 0.0;
    if (site.displacementType == 3) {
        const float b[6] = {site.b11, site.b22, site.b33, site.b12, site.b13, site.b23};
        for (int i = 0; i < 6; ++i) beta[i] = b[i];
    } else if (site.displacementType == 2) {
        const double p2 = 2.0 * kPi * kPi;
        const double as = crystal.aStar, bs = crystal.bStar, cs = crystal.cStar;
        beta[0] = p2 * as * as * site.U11;
        beta[1] = p2 * bs * bs * site.U22;
        beta[2] = p2 * cs * cs * site.U33;
        beta[3] = 2.0 * p2 * as * bs * site.U12;
        beta[4] = 2.0 * p2 * as * cs * site.U13;
        beta[5] = 2.0 * p2 * bs * cs * site.U23;
    }
}

float CalcDebyeWaller(const CCrystal& crystal, const CCrystal::SiteRec& site, const CCrystal::ReflexionRec& r)
{
    switch (site.displacementType) {
    case 1: return IsotropicFactor(site.B, r.dStar);
    case 2:
    case 3: {
        double beta[6];
        GetSiteBeta(crystal, site, beta);
        return static_cast<float>(std::exp(-BetaExponent(beta, r.h, r.k, r.l)));
    }
    default: return 1.0f;
    }
}

bool ConvertUToBeta(CCrystal& crystal)
{
    if (!crystal.applyDisplacementFactors) return true;
    for (CCrystal::SiteRec& site : crystal.sites) {
        if (site.displacementType != 2) continue;
        double beta[6];
        GetSiteBeta(crystal, site, beta);
        site.b11 = static_cast<float>(beta[0]);
        site.b22 = static_cast<float>(beta[1]);
        site.b33 = static_cast<float>(beta[2]);
        site.b12 = static_cast<float>(beta[3]);
        site.b13 = static_cast<float>(beta[4]);
        site.b23 = static_cast<float>(beta[5]);
        site.displacementType = 3;
    }
    return true;
}

bool SameSiteSpecies(const CCrystal::SiteRec& site, const CCrystal::SiteRec& previous)
{
    for (int i = 0; i < 3; ++i) {
        if (site.species[i].type != previous.species[i].type) return false;
        if (site.species[i].occupancy != previous.species[i].occupancy) return false;
    }
    return true;
}

CStructureFactorCalculator::CStructureFactorCalculator(const CCrystal& crystal, std::int32_t radiation)
    : radiation_(radiation)
{
    std::vector<SymOpMatrix> images;
    bool imagesFetched = false;
    const std::int32_t positionCount = crystal.PositionCount();
    // The phase sums read the positions coordinate by coordinate.
    const auto appendPosition = [this, &crystal](std::int64_t p) {
        const CCrystal::PositionRec& pos = crystal.positions[static_cast<std::size_t>(p)];
        x_.push_back(FixedTurns(pos.x));
        y_.push_back(FixedTurns(pos.y));
        z_.push_back(FixedTurns(pos.z));
    };

    for (const CCrystal::SiteRec& site : crystal.sites) {
        if (!site.included) continue;
        // The site's mixture of species: only those that scatter.
        Scatterer sc;
        for (const CCrystal::SpeciesRec& sp : site.species) {
            if (!(sp.occupancy > 0.0f) || !TableEntry(sp.asfIndex)) continue;
            sc.asf[sc.count] = sp.asfIndex;
            sc.occupancy[sc.count] = sp.occupancy;
            ++sc.count;
        }
        if (sc.count == 0) continue;
        std::int32_t scIndex = -1;
        for (std::size_t i = 0; i < scatterers_.size() && scIndex < 0; ++i) {
            const Scatterer& o = scatterers_[i];
            bool same = o.count == sc.count;
            for (int j = 0; j < sc.count && same; ++j)
                same = o.asf[j] == sc.asf[j] && o.occupancy[j] == sc.occupancy[j];
            if (same) scIndex = static_cast<std::int32_t>(i);
        }
        if (scIndex < 0) {
            for (int j = 0; j < sc.count; ++j) {
                const auto it = std::find(elements_.begin(), elements_.end(), sc.asf[j]);
                sc.element[j] = static_cast<std::int32_t>(it - elements_.begin());
                if (it == elements_.end()) {
                    elements_.push_back(sc.asf[j]);
                    elementEntries_.push_back(*TableEntry(sc.asf[j]));
                }
            }
            scIndex = static_cast<std::int32_t>(scatterers_.size());
            scatterers_.push_back(sc);
        }

        // The site's positions, clipped to the position list.
        const std::int64_t first = std::max<std::int64_t>(0, site.firstPosition);
        const std::int64_t last = std::min<std::int64_t>(
            positionCount, static_cast<std::int64_t>(site.firstPosition) + std::max<std::int32_t>(0, site.positionCount));
        if (last <= first) continue;

        std::int32_t kind = kNoDisplacement;
        if (crystal.applyDisplacementFactors) {
            if (site.displacementType == 1) kind = kIsotropic;
            if (site.displacementType == 2 || site.displacementType == 3) kind = kAnisotropic;
        }

        if (kind != kAnisotropic) {
            Group g;
            g.scatterer = scIndex;
            g.kind = kind;
            g.B = site.B;
            g.begin = static_cast<std::int32_t>(x_.size());
            for (std::int64_t p = first; p < last; ++p) appendPosition(p);
            g.end = static_cast<std::int32_t>(x_.size());
            groups_.push_back(g);
            continue;
        }

        // Anisotropic: each position sees the tensor rotated by the operator
        // that made it; positions whose rotated tensors agree share a group.
        if (!imagesFetched) {
            images = crystal.spaceGroup.GetGeneralPositions();
            imagesFetched = true;
        }
        double beta[6];
        GetSiteBeta(crystal, site, beta);
        std::vector<std::array<double, 6>> rotated;
        std::vector<std::int32_t> groupOf;
        for (std::int64_t p = first; p < last; ++p) {
            const SymOpMatrix* op = GeneratingOperator(images, site, crystal.positions[static_cast<std::size_t>(p)]);
            std::array<double, 6> b{};
            if (op) RotateBeta(beta, op->r, b.data());
            else std::copy(beta, beta + 6, b.begin());
            std::int32_t gi = -1;
            for (std::size_t i = 0; i < rotated.size() && gi < 0; ++i)
                if (SameBeta(rotated[i].data(), b.data())) gi = static_cast<std::int32_t>(i);
            if (gi < 0) {
                gi = static_cast<std::int32_t>(rotated.size());
                rotated.push_back(b);
            }
            groupOf.push_back(gi);
        }
        for (std::size_t gi = 0; gi < rotated.size(); ++gi) {
            Group g;
            g.scatterer = scIndex;
            g.kind = kAnisotropic;
            std::copy(rotated[gi].begin(), rotated[gi].end(), g.beta);
            g.begin = static_cast<std::int32_t>(x_.size());
            for (std::int64_t p = first; p < last; ++p)
                if (groupOf[static_cast<std::size_t>(p - first)] == static_cast<std::int32_t>(gi)) appendPosition(p);
            g.end = static_cast<std::int32_t>(x_.size());
            groups_.push_back(g);
        }
    }
    perScatterer_ = scatterers_.size() <= kMaxSummedScatterers;
    if (perScatterer_) SortGroupsByScatterer();
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        if (groups_[g].kind == kAnisotropic) anisotropicGroups_.push_back(static_cast<std::int32_t>(g));
        if (groups_[g].kind == kIsotropic) isotropicGroups_.push_back(static_cast<std::int32_t>(g));
    }
    multiplicity_.assign(x_.size(), 1.0f);
    CollectEquivalences(crystal);
    HalveCentrosymmetric();
    if (perScatterer_) {
        // Groups follow one another by scatterer.
        scattererBegin_.assign(scatterers_.size() + 1, static_cast<std::int32_t>(x_.size()));
        std::size_t next = 0;
        for (const Group& g : groups_)
            for (; next <= static_cast<std::size_t>(g.scatterer); ++next) scattererBegin_[next] = g.begin;
    }
    terms_ = x_.size();
    if (perScatterer_) {
        unitFactors_.assign(scatterers_.size(), 1.0f);
        // The padded sums read up to a block past the last range.
        x_.resize(x_.size() + kSumBlock, 0u);
        y_.resize(y_.size() + kSumBlock, 0u);
        z_.resize(z_.size() + kSumBlock, 0u);
        multiplicity_.resize(x_.size(), 0.0f);
    }
    for (std::int32_t g : isotropicGroups_) {
        const float B = static_cast<float>(groups_[static_cast<std::size_t>(g)].B);
        const auto it = std::find(isotropicB_.begin(), isotropicB_.end(), B);
        isotropicBIndex_.push_back(static_cast<std::int32_t>(it - isotropicB_.begin()));
        if (it == isotropicB_.end()) {
            isotropicB_.push_back(B);
            negQuarterB_.push_back(-0.25f * B);
            negQuarterBNonPositive_ = negQuarterBNonPositive_ && std::isfinite(negQuarterB_.back()) &&
                                      negQuarterB_.back() <= 0.0f;
        }
    }
    // The groups' fields the per-d* refresh reads, each in an array of its own;
    // a group without an isotropic B takes the slot after the distinct B's,
    // which holds 1.
    groupScatterer_.resize(groups_.size());
    groupExp_.assign(groups_.size(), static_cast<std::int32_t>(isotropicB_.size()));
    groupEnd_.resize(groups_.size());
    uniformGroupSize_ = groups_.empty() ? 0 : groups_[0].end - groups_[0].begin;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        groupScatterer_[g] = groups_[g].scatterer;
        groupEnd_[g] = groups_[g].end;
        if (groups_[g].end - groups_[g].begin != uniformGroupSize_) uniformGroupSize_ = 0;
    }
    if (uniformGroupSize_ != 1 && uniformGroupSize_ != 2 && uniformGroupSize_ != 4) uniformGroupSize_ = 0;
    for (std::size_t j = 0; j < isotropicGroups_.size(); ++j)
        groupExp_[static_cast<std::size_t>(isotropicGroups_[j])] = isotropicBIndex_[j];
    uniformWeights_ = kUniformNone;
    if (uniformGroupSize_ != 0) {
        bool own = true, shared = true;
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            own = own && groupExp_[g] == static_cast<std::int32_t>(g);
            shared = shared && groupExp_[g] == groupExp_[0];
        }
        uniformWeights_ = own ? kUniformOwnB : shared ? kUniformSharedB : kUniformNone;
    }
    // The rotated tensors coefficient by coefficient, for a vectorised loop.
    const std::size_t nAniso = anisotropicGroups_.size();
    anisotropicBeta_.assign(6 * nAniso, 0.0);
    for (std::size_t j = 0; j < nAniso; ++j)
        for (int c = 0; c < 6; ++c)
            anisotropicBeta_[c * nAniso + j] = groups_[static_cast<std::size_t>(anisotropicGroups_[j])].beta[c];
    FindPairOperator();
}

void CStructureFactorCalculator::FindPairOperator()
{
    if (!perScatterer_ || !centrosymmetric_ || !anisotropicGroups_.empty() || groups_.empty()) return;
    const std::size_t nGroups = groups_.size();
    for (std::size_t g = 0; g < nGroups; ++g) {
        if (groups_[g].begin != static_cast<std::int32_t>(2 * g) ||
            groups_[g].end != static_cast<std::int32_t>(2 * g + 2))
            return;
        if (multiplicity_[2 * g] != multiplicity_[2 * g + 1]) return;
    }
    const std::uint32_t* coordinate[3] = {x_.data(), y_.data(), z_.data()};
    // Within 2^-22 turn of the image, as for the inverse pairs.
    constexpr std::int32_t kTolerance = 1024;
    const auto matches = [&](int alone, bool keptAlone, std::uint32_t halfTurns) {
        for (std::size_t g = 0; g < nGroups; ++g) {
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t a = coordinate[i][2 * g], b = coordinate[i][2 * g + 1];
                const bool kept = (i == alone) == keptAlone;
                const std::uint32_t image = (kept ? a : 0u - a) + (((halfTurns >> i) & 1u) != 0 ? 0x80000000u : 0u);
                const std::int32_t d = static_cast<std::int32_t>(b - image);
                if (d < -kTolerance || d > kTolerance) return false;
            }
        }
        return true;
    };
    for (int alone = 0; alone < 3; ++alone) {
        for (const bool keptAlone : {true, false}) {
            for (std::uint32_t halfTurns = 0; halfTurns < 8; ++halfTurns) {
                if (!matches(alone, keptAlone, halfTurns)) continue;
                pairAxis_ = alone;
                for (int i = 0; i < 3; ++i) pairHalfTurn_[i] = ((halfTurns >> i) & 1u) != 0;
                pairOther_[0] = alone == 0 ? 1 : 0;
                pairOther_[1] = alone == 2 ? 1 : 2;
                pairU_.assign(nGroups + kSumBlock, 0u);
                pairV_.assign(nGroups + kSumBlock, 0u);
                pairAlone_.assign(nGroups + kSumBlock, 0u);
                pairWeight_.assign(nGroups + kSumBlock, 0.0f);
                for (std::size_t g = 0; g < nGroups; ++g) {
                    pairU_[g] = coordinate[pairOther_[0]][2 * g];
                    pairV_[g] = coordinate[pairOther_[1]][2 * g];
                    pairAlone_[g] = coordinate[alone][2 * g];
                    pairWeight_[g] = 2.0f * multiplicity_[2 * g];
                }
                pairScattererBegin_.resize(scattererBegin_.size());
                for (std::size_t s = 0; s < scattererBegin_.size(); ++s)
                    pairScattererBegin_[s] = scattererBegin_[s] / 2;
                // Anchors of d*^2 close enough that |B/4| times the step is at
                // most 1/32, where every -B/4 is a number 0 or below.
                float largest = 0.0f;
                for (const float c : negQuarterB_) largest = std::max(largest, -c);
                if (negQuarterBNonPositive_ && largest > 0.0f && std::isfinite(32.0f * largest)) {
                    anchorsPerUnit_ = 32.0f * largest;
                    anchorStep_ = 1.0f / anchorsPerUnit_;
                }
                return;
            }
        }
    }
}

const float* CStructureFactorCalculator::PairRow(std::uint32_t n, bool sine, Workspace& w) const
{
    if (w.pairRows.size() <= n) w.pairRows.resize(static_cast<std::size_t>(n) + 1);
    std::vector<float>& row = w.pairRows[n];
    const std::size_t stride = pairAlone_.size();
    if (row.empty()) {
        row.assign(2 * stride, 0.0f);
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            float c = 0.0f, s = 0.0f;
            PhaseTerm(n * pairAlone_[g], c, s);
            row[g] = c;
            row[stride + g] = 0.0f - s;
        }
    }
    return row.data() + (sine ? stride : 0);
}

void CStructureFactorCalculator::UpdatePairWeights(float dStar, Workspace& w) const
{
    const std::int32_t nGroups = static_cast<std::int32_t>(groups_.size());
    float* groupFactor = w.groupFactor.data();
    float* weight = w.weight.data();
    if (uniformWeights_ == kUniformOwnB && isotropicB_.size() == groups_.size()) {
        // Every pair its own B: the exponentials once per anchor of d*^2, the
        // pairs' weights of the reflexions up to the next one carried from there.
        // (The groups' own factors are not needed: pairs have no anisotropic group.)
        const float s2 = dStar * dStar;
        if (anchorStep_ > 0.0f && std::isfinite(s2)) {
            const float a = std::floor(s2 * anchorsPerUnit_);
            const float at = a * anchorStep_;
            if (!(a == w.anchor)) {
                w.anchor = a;
                AnchorWeights(negQuarterB_.data(), at, pairWeight_.data(), w.anchorWeight.data(), nGroups);
            }
            ExpandWeights(negQuarterB_.data(), w.anchorWeight.data(), s2 - at, weight, nGroups);
            return;
        }
        OwnDisplacementWeights(negQuarterB_.data(), negQuarterBNonPositive_, dStar, pairWeight_.data(), groupFactor,
                               weight, nGroups, 1);
        return;
    }
    float* expOut = w.expOutFloat.data();
    const std::size_t nB = isotropicB_.size();
    DisplacementFactors(negQuarterB_.data(), dStar, expOut, static_cast<std::int32_t>(nB));
    expOut[nB] = 1.0f;
    GroupFactors(unitFactors_.data(), groupScatterer_.data(), expOut, groupExp_.data(), groupFactor, nGroups);
    for (std::int32_t g = 0; g < nGroups; ++g) weight[g] = groupFactor[g] * pairWeight_[static_cast<std::size_t>(g)];
}

void CStructureFactorCalculator::CollectEquivalences(const CCrystal& crystal)
{
    // A tensor rotated per image would have to follow the operator too: those
    // structures sum every reflexion.
    if (!anisotropicGroups_.empty() || groups_.empty()) return;
    const std::vector<SymOpIntMatrix>& reps = crystal.spaceGroup.GetIntegerOperators();
    if (reps.size() < 2) return;
    struct FixedOp {
        std::uint32_t r[3][3];
        std::uint32_t t[3];
    };
    std::vector<FixedOp> ops;
    for (const SymOpMatrix& op : crystal.spaceGroup.GetGeneralPositions()) {
        FixedOp f{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const float e = op.r[i][j];
                if (e != std::nearbyint(e)) return;
                f.r[i][j] = static_cast<std::uint32_t>(static_cast<std::int32_t>(e));
            }
            f.t[i] = FixedTurns(op.t[i]);
        }
        ops.push_back(f);
    }
    // Images match a stored position within 2^-22 turn, as for the inverse pairs.
    constexpr std::uint32_t kTolerance = 1024;
    const auto near = [](std::uint32_t a, std::uint32_t b) {
        const std::int32_t d = static_cast<std::int32_t>(a - b);
        return d >= -static_cast<std::int32_t>(kTolerance) && d <= static_cast<std::int32_t>(kTolerance);
    };
    std::vector<std::pair<std::uint32_t, std::int32_t>> sorted; // x, position
    std::vector<char> hit;
    for (const Group& g : groups_) {
        sorted.clear();
        for (std::int32_t p = g.begin; p < g.end; ++p) sorted.emplace_back(x_[static_cast<std::size_t>(p)], p);
        std::sort(sorted.begin(), sorted.end());
        hit.assign(static_cast<std::size_t>(g.end - g.begin), 0);
        const std::size_t p0 = static_cast<std::size_t>(g.begin);
        const std::uint32_t q[3] = {x_[p0], y_[p0], z_[p0]};
        for (const FixedOp& op : ops) {
            std::uint32_t v[3];
            for (int i = 0; i < 3; ++i) v[i] = op.r[i][0] * q[0] + op.r[i][1] * q[1] + op.r[i][2] * q[2] + op.t[i];
            // The stored positions within the tolerance of the image: exactly one.
            int matches = 0;
            const auto scan = [&](std::uint32_t lo, std::uint32_t hi) {
                auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(lo, INT32_MIN));
                for (; it != sorted.end() && it->first <= hi; ++it) {
                    const std::size_t j = static_cast<std::size_t>(it->second);
                    if (near(y_[j], v[1]) && near(z_[j], v[2])) {
                        ++matches;
                        hit[static_cast<std::size_t>(it->second - g.begin)] = 1;
                    }
                }
            };
            const std::uint32_t lo = v[0] - kTolerance, hi = v[0] + kTolerance;
            if (lo <= hi) {
                scan(lo, hi);
            } else {
                scan(lo, UINT32_MAX);
                scan(0, hi);
            }
            if (matches != 1) return;
        }
        // Every stored position is an image: no stray or repeated position.
        if (std::find(hit.begin(), hit.end(), 0) != hit.end()) return;
    }
    for (const SymOpIntMatrix& op : reps) {
        bool identity = true;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) identity = identity && op.r[i][j] == (i == j ? 1 : 0);
            identity = identity && op.t[i] % kSymOpTranslationUnit == 0;
        }
        if (identity) continue;
        Equivalence e{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) e.r[i][j] = op.r[i][j];
            e.t[i] = op.t[i];
        }
        equivalences_.push_back(e);
    }
}

void CStructureFactorCalculator::EquivalentIndices(std::size_t j, const std::int32_t h[3], std::int32_t out[3]) const
{
    const Equivalence& e = equivalences_[j];
    for (int c = 0; c < 3; ++c) out[c] = h[0] * e.r[0][c] + h[1] * e.r[1][c] + h[2] * e.r[2][c];
}

bool CStructureFactorCalculator::PhaseShift(std::size_t j, const std::int32_t h[3], float& c, float& s) const
{
    const Equivalence& e = equivalences_[j];
    constexpr std::int64_t unit = kSymOpTranslationUnit;
    std::int64_t m = (static_cast<std::int64_t>(h[0]) * e.t[0] + static_cast<std::int64_t>(h[1]) * e.t[1] +
                      static_cast<std::int64_t>(h[2]) * e.t[2]) %
                     unit;
    if (m < 0) m += unit;
    if (m > unit / 2) m -= unit; // (-1/2, 1/2] turn
    // Whole and half turns exactly, as the direct sums give them; a real F
    // takes no other shift.
    if (m == 0 || m == unit / 2) {
        c = m == 0 ? 1.0f : -1.0f;
        s = 0.0f;
        return true;
    }
    if (centrosymmetric_) return false;
    if (m == unit / 4 || m == -unit / 4) {
        c = 0.0f;
        s = m > 0 ? -1.0f : 1.0f;
        return true;
    }
    // sin and cos are odd and even, so h and -h get exactly conjugate shifts.
    const double a = -2.0 * 3.14159265358979323846 * static_cast<double>(m) / static_cast<double>(unit);
    c = static_cast<float>(std::cos(a));
    s = static_cast<float>(std::sin(a));
    return true;
}

void CStructureFactorCalculator::HalveCentrosymmetric()
{
    // Every group must hold, for each position, its inverse through the origin:
    // a position and its inverse share the weight and the cosine, and their
    // sines cancel. Coordinates are stored in float, so an inverse written as
    // 1 - x is off by up to an ulp of the float; within kInverseTolerance counts
    // as the inverse (the phase then moves by at most (|h| + |k| + |l|) 2^-22
    // turns, far below the precision of a float sum). A position that is its
    // own inverse (every coordinate 0 or 1/2) counts once. Anything else keeps
    // the full sum, as does a group too large for the pairwise search.
    constexpr std::int32_t kInverseTolerance = 1024; // 2^-22 turn
    constexpr std::int32_t kLargestGroup = 1024;
    const auto near = [](std::uint32_t a, std::uint32_t b) {
        const std::int32_t d = static_cast<std::int32_t>(a + b); // 0 for an exact inverse
        return d >= -kInverseTolerance && d <= kInverseTolerance;
    };
    std::vector<std::int32_t> kept;
    std::vector<float> multiplicity;
    std::vector<Group> groups = groups_;
    std::vector<char> used;
    for (Group& g : groups) {
        if (g.end - g.begin > kLargestGroup) return;
        used.assign(static_cast<std::size_t>(g.end - g.begin), 0);
        const std::int32_t begin = static_cast<std::int32_t>(kept.size());
        for (std::int32_t p = g.begin; p < g.end; ++p) {
            if (used[static_cast<std::size_t>(p - g.begin)]) continue;
            used[static_cast<std::size_t>(p - g.begin)] = 1;
            const std::size_t i = static_cast<std::size_t>(p);
            if (x_[i] == 0u - x_[i] && y_[i] == 0u - y_[i] && z_[i] == 0u - z_[i]) {
                kept.push_back(p);
                multiplicity.push_back(1.0f);
                continue;
            }
            std::int32_t partner = -1;
            for (std::int32_t q = p + 1; q < g.end && partner < 0; ++q) {
                const std::size_t j = static_cast<std::size_t>(q);
                if (!used[static_cast<std::size_t>(q - g.begin)] && near(x_[i], x_[j]) && near(y_[i], y_[j]) &&
                    near(z_[i], z_[j]))
                    partner = q;
            }
            if (partner < 0) return;
            used[static_cast<std::size_t>(partner - g.begin)] = 1;
            kept.push_back(p);
            multiplicity.push_back(2.0f);
        }
        g.begin = begin;
        g.end = static_cast<std::int32_t>(kept.size());
    }
    std::vector<std::uint32_t> x, y, z;
    for (std::int32_t p : kept) {
        const std::size_t i = static_cast<std::size_t>(p);
        x.push_back(x_[i]);
        y.push_back(y_[i]);
        z.push_back(z_[i]);
    }
    x_.swap(x);
    y_.swap(y);
    z_.swap(z);
    multiplicity_.swap(multiplicity);
    groups_.swap(groups);
    centrosymmetric_ = true;
}

void CStructureFactorCalculator::SortGroupsByScatterer()
{
    std::vector<Group> groups = groups_;
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.scatterer < b.scatterer; });
    std::vector<std::uint32_t> x, y, z;
    x.reserve(x_.size());
    y.reserve(y_.size());
    z.reserve(z_.size());
    for (Group& g : groups) {
        const std::int32_t begin = static_cast<std::int32_t>(x.size());
        for (std::int32_t p = g.begin; p < g.end; ++p) {
            x.push_back(x_[static_cast<std::size_t>(p)]);
            y.push_back(y_[static_cast<std::size_t>(p)]);
            z.push_back(z_[static_cast<std::size_t>(p)]);
        }
        g.begin = begin;
        g.end = static_cast<std::int32_t>(x.size());
    }
    groups_.swap(groups);
    x_.swap(x);
    y_.swap(y);
    z_.swap(z);
}

std::vector<std::uint32_t> CStructureFactorCalculator::SumsKey() const
{
    std::vector<std::uint32_t> key;
    const auto add = [&key](const auto& values) {
        key.push_back(static_cast<std::uint32_t>(values.size()));
        for (const auto v : values) {
            if constexpr (sizeof(v) == 8) {
                const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
                key.push_back(static_cast<std::uint32_t>(bits));
                key.push_back(static_cast<std::uint32_t>(bits >> 32));
            } else {
                key.push_back(std::bit_cast<std::uint32_t>(v));
            }
        }
    };
    key.push_back(centrosymmetric_ ? 1u : 0u);
    key.push_back(static_cast<std::uint32_t>(scatterers_.size()));
    add(x_);
    add(y_);
    add(z_);
    add(multiplicity_);
    add(scattererBegin_);
    add(groupEnd_);
    add(groupExp_);
    add(isotropicB_);
    add(anisotropicGroups_);
    add(anisotropicBeta_);
    for (const Equivalence& e : equivalences_) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) key.push_back(static_cast<std::uint32_t>(e.r[i][j]));
        for (int i = 0; i < 3; ++i) key.push_back(static_cast<std::uint32_t>(e.t[i]));
    }
    return key;
}

CStructureFactorCalculator::Workspace CStructureFactorCalculator::MakeWorkspace() const
{
    Workspace w;
    w.scattererFactor.assign(scatterers_.size(), 0.0f);
    w.groupFactor.assign(groups_.size(), 0.0f);
    w.weight.assign(x_.size(), 0.0f);
    w.elementFactor.assign(elements_.size(), 0.0f);
    const std::size_t exps = std::max({4 * elements_.size(), isotropicGroups_.size() + 1, anisotropicGroups_.size()});
    w.expIn.assign(exps, 0.0);
    w.expOut.assign(exps, 0.0);
    w.expInFloat.assign(exps, 0.0f);
    w.expOutFloat.assign(exps, 0.0f);
    w.sums.assign(SumWidth(), 0.0f);
    if (pairAxis_ >= 0) w.anchorWeight.assign(pairWeight_.size(), 0.0f);
    return w;
}

void CStructureFactorCalculator::UpdateScattererFactors(float dStar, Workspace& w) const
{
    // Each element's factor once per distinct d*, its exponentials in one batch.
    w.factorDStar = dStar;
    const float e = -0.25f * dStar * dStar;
    float* expIn = w.expInFloat.data();
    float* expOut = w.expOutFloat.data();
    if (radiation_ != kRadiationNeutrons) {
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            const ASFRec& entry = elementEntries_[i];
            for (int g = 0; g < 4; ++g) expIn[4 * i + g] = entry.gauss[g].b * e;
        }
        ExpBatchFloat(expIn, expOut, static_cast<std::int32_t>(4 * elements_.size()));
    }
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const ASFRec& entry = elementEntries_[i];
        if (radiation_ == kRadiationNeutrons) {
            w.elementFactor[i] = entry.neutronLength;
            continue;
        }
        float fx = 0.0f;
        for (int g = 0; g < 4; ++g) fx += entry.gauss[g].a * expOut[4 * i + g];
        fx += entry.c;
        w.elementFactor[i] = radiation_ == kRadiationElectrons ? (static_cast<float>(entry.Z) - fx) * -850.0f / e : fx;
    }
    // Each mixture's factor, before any displacement factor.
    for (std::size_t s = 0; s < scatterers_.size(); ++s) {
        const Scatterer& sc = scatterers_[s];
        float f = 0.0f;
        for (int j = 0; j < sc.count; ++j)
            f += sc.occupancy[j] * w.elementFactor[static_cast<std::size_t>(sc.element[j])];
        w.scattererFactor[s] = f;
    }
}

void CStructureFactorCalculator::UpdateWeights(float dStar, bool unit, Workspace& w) const
{
    w.dStar = dStar;
    if (unit && pairAxis_ >= 0) {
        UpdatePairWeights(dStar, w);
        return;
    }
    float* groupFactor = w.groupFactor.data();
    const std::int32_t nGroups = static_cast<std::int32_t>(groups_.size());
    const float* multiplicity = multiplicity_.data();
    float* weight = w.weight.data();
    // Each group with an isotropic B of its own (not a lone group without
    // one), no scatterer's factor: the exponentials and the weights in one loop.
    if (unit && uniformWeights_ == kUniformOwnB && isotropicB_.size() == groups_.size()) {
        OwnDisplacementWeights(negQuarterB_.data(), negQuarterBNonPositive_, dStar, multiplicity, groupFactor, weight,
                               nGroups, uniformGroupSize_);
        return;
    }
    // Isotropic displacement depends on d* alone: one exponential per distinct
    // B, and a last slot of 1 for the groups without one.
    float* expOut = w.expOutFloat.data();
    const std::size_t nB = isotropicB_.size();
    DisplacementFactors(negQuarterB_.data(), dStar, expOut, static_cast<std::int32_t>(nB));
    expOut[nB] = 1.0f;
    // Each site group's factor (x 1 is exact), then its positions' weights (an
    // anisotropic group's are replaced per reflexion). Groups follow one
    // another in position order. Where all hold 1, 2 or 4 positions with a B
    // each in group order or one B (or none) for all, and the scatterers'
    // factors are 1 (the sums per scatterer) or at most four, both in one loop
    // without gathers.
    const std::vector<float>& scattererFactors = unit ? unitFactors_ : w.scattererFactor;
    if (uniformWeights_ != kUniformNone && (unit || scatterers_.size() <= 4)) {
        // (The sums per scatterer read no scatterer's factor, however many occur.)
        float scattererFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::copy_n(scattererFactors.begin(), std::min<std::size_t>(4, scattererFactors.size()), scattererFactor);
        SpreadUniformWeights(
            scattererFactor, groupScatterer_.data(), uniformWeights_ == kUniformOwnB ? expOut : expOut + groupExp_[0],
            uniformWeights_ == kUniformOwnB, unit, multiplicity, groupFactor, weight, nGroups, uniformGroupSize_);
        return;
    }
    // Otherwise, groups of one size in one loop with gathers, or any groups
    // in two loops.
    if (uniformGroupSize_ != 0) {
        GatheredWeights(scattererFactors.data(), groupScatterer_.data(), expOut, groupExp_.data(), multiplicity,
                        groupFactor, weight, nGroups, uniformGroupSize_);
        return;
    }
    GroupFactors(scattererFactors.data(), groupScatterer_.data(), expOut, groupExp_.data(), groupFactor, nGroups);
    const std::int32_t* end = groupEnd_.data();
    std::int32_t p = 0;
    for (std::int32_t g = 0; g < nGroups; ++g)
        for (const float f = groupFactor[g]; p < end[g]; ++p) weight[p] = f * multiplicity[p];
}

void CStructureFactorCalculator::UpdateAnisotropicWeights(const CCrystal::ReflexionRec& r, Workspace& w) const
{
    const std::size_t nAniso = anisotropicGroups_.size();
    if (nAniso == 0) return;
    const double h = r.h, k = r.k, l = r.l;
    const double q[6] = {h * h, k * k, l * l, h * k, h * l, k * l};
    const double* b = anisotropicBeta_.data();
    double* in = w.expIn.data();
#pragma omp simd
    for (std::size_t j = 0; j < nAniso; ++j)
        in[j] = -(b[j] * q[0] + b[nAniso + j] * q[1] + b[2 * nAniso + j] * q[2] + b[3 * nAniso + j] * q[3] +
                  b[4 * nAniso + j] * q[4] + b[5 * nAniso + j] * q[5]);
    ExpBatch(w.expIn.data(), w.expOut.data(), static_cast<std::int32_t>(nAniso));
    float* weight = w.weight.data();
    for (std::size_t j = 0; j < nAniso; ++j) {
        const Group& gr = groups_[static_cast<std::size_t>(anisotropicGroups_[j])];
        const float f = w.groupFactor[static_cast<std::size_t>(anisotropicGroups_[j])] * static_cast<float>(w.expOut[j]);
        for (std::int32_t p = gr.begin; p < gr.end; ++p) weight[p] = f * multiplicity_[p];
    }
}

void CStructureFactorCalculator::ComputeSums(const CCrystal::ReflexionRec& r, Workspace& w, float* sums) const
{
    if (!(r.dStar == w.dStar)) UpdateWeights(r.dStar, true, w);
    UpdateAnisotropicWeights(r, w);
    // Indices wrap into unsigned 32 bits: the phase only matters modulo 2^32.
    const std::uint32_t h = static_cast<std::uint32_t>(r.h), k = static_cast<std::uint32_t>(r.k),
                        l = static_cast<std::uint32_t>(r.l);
    const std::int32_t ranges = static_cast<std::int32_t>(scatterers_.size());
    if (pairAxis_ >= 0) {
        // A pair's cosines: 2 cos(u) cos(v) where the operator's translation
        // gives the index a whole turn, -2 sin(u) sin(v) where it gives a half
        // turn; v along the axis alone, from the row of |n| (cos is even, sin
        // odd: a negative n takes minus the sine of u).
        const std::int32_t idx[3] = {r.h, r.k, r.l};
        const std::int32_t n = idx[pairAxis_];
        std::int32_t parity = 0;
        for (int i = 0; i < 3; ++i)
            if (pairHalfTurn_[i]) parity += idx[i];
        const bool sine = (parity & 1) != 0;
        // cos(u - a quarter turn) is sin(u), cos(u + a quarter turn) is -sin(u).
        const std::uint32_t offset = !sine ? 0u : n < 0 ? (1u << 30) : (3u << 30);
        const float* row = PairRow(static_cast<std::uint32_t>(n < 0 ? -n : n), sine, w);
        RangePairSums(pairU_.data(), pairV_.data(), row, w.weight.data(), pairScattererBegin_.data(), ranges,
                      static_cast<std::uint32_t>(idx[pairOther_[0]]), static_cast<std::uint32_t>(idx[pairOther_[1]]),
                      offset, sums);
        return;
    }
    if (centrosymmetric_)
        RangeCosineSums(x_.data(), y_.data(), z_.data(), w.weight.data(), scattererBegin_.data(), ranges, h, k, l, sums);
    else
        RangePhaseSums(x_.data(), y_.data(), z_.data(), w.weight.data(), scattererBegin_.data(), ranges, h, k, l, sums);
}

void CStructureFactorCalculator::CombineSums(float dStar, const float* sums, Workspace& w, float& re, float& im) const
{
    if (!(dStar == w.factorDStar)) UpdateScattererFactors(dStar, w);
    const float* f = w.scattererFactor.data();
    float c = 0.0f, s = 0.0f;
    if (centrosymmetric_) {
        for (std::size_t j = 0; j < scatterers_.size(); ++j) c += f[j] * sums[j];
    } else {
        for (std::size_t j = 0; j < scatterers_.size(); ++j) {
            c += f[j] * sums[2 * j];
            s += f[j] * sums[2 * j + 1];
        }
    }
    re = c;
    im = s;
}

void CStructureFactorCalculator::Compute(CCrystal::ReflexionRec& r, Workspace& w) const
{
    if (w.scattererFactor.size() != scatterers_.size() || w.groupFactor.size() != groups_.size() ||
        w.weight.size() != x_.size() || w.elementFactor.size() != elements_.size() ||
        w.expInFloat.size() != w.expIn.size() || w.sums.size() != SumWidth())
        w = MakeWorkspace();
    if (perScatterer_) {
        float re = 0.0f, im = 0.0f;
        ComputeSums(r, w, w.sums.data());
        CombineSums(r.dStar, w.sums.data(), w, re, im);
        r.fReal = re;
        r.fImag = im;
        r.intensity = re * re + im * im;
        return;
    }
    if (!(r.dStar == w.dStar)) {
        UpdateScattererFactors(r.dStar, w);
        UpdateWeights(r.dStar, false, w);
    }
    UpdateAnisotropicWeights(r, w);
    float re = 0.0f, im = 0.0f;
    if (centrosymmetric_) {
        re = WeightedCosineSum(x_.data(), y_.data(), z_.data(), w.weight.data(), static_cast<std::int32_t>(terms_),
                               static_cast<std::uint32_t>(r.h), static_cast<std::uint32_t>(r.k),
                               static_cast<std::uint32_t>(r.l));
        r.fReal = re;
        r.fImag = 0.0f;
        r.intensity = re * re;
        return;
    }
    // Indices wrap into unsigned 32 bits: the phase only matters modulo 2^32.
    WeightedPhaseSums(x_.data(), y_.data(), z_.data(), w.weight.data(), static_cast<std::int32_t>(terms_),
                      static_cast<std::uint32_t>(r.h), static_cast<std::uint32_t>(r.k), static_cast<std::uint32_t>(r.l),
                      re, im);
    r.fReal = re;
    r.fImag = im;
    r.intensity = re * re + im * im;
}

bool CalcStructureFactor(const CCrystal& crystal, std::int32_t radiation, CCrystal::ReflexionRec& r)
{
    if (r.status != kReflexionAllowed) return true;
    const CStructureFactorCalculator calc(crystal, radiation);
    CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
    calc.Compute(r, w);
    return true;
}

namespace {

// One reflexion of an intensity pass as the pass met it: its place in its run
// of nearly equal d* and what its sums were made from.
// Twelve bytes: indices are limited to +-32,767 by generation, statuses are
// small.
struct SumEntry {
    std::int16_t h = 0, k = 0, l = 0;
    std::int8_t status = -1;
    std::uint8_t runStart : 1 = 0;
    std::uint8_t stored : 1 = 0; // summed, its sums kept in its segment
    float dStar = 0.0f;
};
static_assert(sizeof(SumEntry) == 12);

// The sums kept for the reflexions [start, end) of the list: those of the
// ones summed there, in list order (the others are derived from them as a
// pass derives them).
struct SumSegment {
    std::int64_t start = 0, end = 0;
    std::vector<float> sums; // width per reflexion summed
};

// The list is cut into segments of whole runs, each begun at the first run
// start this far or further from the last: where they begin depends only on
// the list before them, so a list of one cell has the segments of any longer
// one up to its end.
constexpr std::int64_t kSumSegment = 128;

// The per-scatterer sums of the last intensity passes over one structure, by
// place in the list. Every list of one cell is a prefix of one order (by d*,
// then h, k, l), so a change of radiation, or of a limit, finds the sums of
// the reflexions it had before at the same places; those beyond a shorter
// list are kept for a longer one. A segment whose reflexions match what was
// met at their places, with its runs begun at the same places, is worked out
// exactly as it was: the sums of the reflexions summed there are taken as
// they are, and the others derived from them as before. Only the sums of the
// reflexions summed are kept (one in four in P 1 21/c 1). Kept per thread, as
// the generation's sorted sphere is.
struct SumCache {
    std::vector<std::uint32_t> key; // the calculator's SumsKey
    std::size_t width = 0;
    std::vector<SumEntry> entries;    // by place in the list
    std::vector<SumSegment> segments; // by start, apart; their entries were written with them
};

SumCache& ThreadSumCache()
{
    thread_local SumCache cache;
    return cache;
}

// At most this much memory for the kept sums; reflexions beyond it are summed
// on every pass.
constexpr std::size_t kSumCacheBytes = std::size_t(64) << 20;

struct IntensityBest {
    float intensity = 0.0f;
    std::int64_t index = 0;
};

// Which reflexions begin a run of nearly equal d*, a bit each.
class RunMarks {
public:
    explicit RunMarks(std::size_t n) : bits_((n + 63) / 64, 0) {}
    void Set(std::size_t i) { bits_[i / 64] |= std::uint64_t{1} << (i % 64); }
    bool operator[](std::size_t i) const { return ((bits_[i / 64] >> (i % 64)) & 1u) != 0; }

private:
    std::vector<std::uint64_t> bits_;
};

// What the threads of one intensity pass share.
struct IntensityPass {
    const CStructureFactorCalculator& calc;
    CCrystal::ReflexionRec* refs;
    const RunMarks& runStart;
    const std::vector<std::int64_t>& blocks; // whole runs, the last entry the end
    std::vector<CStructureFactorCalculator::Workspace>& work;
    std::vector<IntensityBest>& best;
    SumCache& cache;
    // The segments' starts, the list's end last; for each, the cache's
    // segment of the same start (or -1), whether it served, and the sums
    // made where it did not.
    const std::vector<std::int64_t>& segmentStarts;
    const std::vector<std::int32_t>& oldSegment;
    std::vector<char>& served;
    std::vector<SumSegment>& made;
    std::size_t kept;   // reflexions whose sums this pass keeps
    std::size_t width;  // floats shared between equivalents: F, or the sums
    bool complexValues; // pairs (re, im), or real values of a list closed under inversion
    int threads;
    std::atomic<std::int32_t>* counter;
};

// The structure factors of every allowed reflexion, run by run. What is
// shared between equivalent reflexions is F itself, or where F is combined
// from per-scatterer sums, the sums (kept for the next pass).
template <bool PerScatterer>
void RunIntensityPass(IntensityPass& pass)
{
    const CStructureFactorCalculator& calc = pass.calc;
    CCrystal::ReflexionRec* refs = pass.refs;
    SumCache& cache = pass.cache;
    const std::size_t width = PerScatterer ? pass.width : 2;
    const bool complexValues = PerScatterer ? pass.complexValues : true;
    const std::size_t kept = PerScatterer ? pass.kept : 0;
    const std::size_t nEquivalences = calc.EquivalenceCount();
    const std::int64_t blockCount = static_cast<std::int64_t>(pass.blocks.size()) - 1;
    const std::vector<std::int64_t>& segmentStarts = pass.segmentStarts;
    // The cache's segment that serves segment j: one of the same start and
    // end (or longer, for the list's last), whose reflexions were met at
    // their places, with the runs begun at the same places.
    const auto servedBy = [&](std::size_t j) -> const SumSegment* {
        const std::int32_t o = pass.oldSegment[j];
        if (o < 0) return nullptr;
        const SumSegment& s = cache.segments[static_cast<std::size_t>(o)];
        const std::int64_t a = segmentStarts[j], b = segmentStarts[j + 1];
        if (s.start != a || s.end < b || (s.end > b && b != segmentStarts.back())) return nullptr;
        for (std::int64_t i = a; i < b; ++i) {
            const SumEntry& e = cache.entries[static_cast<std::size_t>(i)];
            const CCrystal::ReflexionRec& r = refs[i];
            if (e.h != r.h || e.k != r.k || e.l != r.l ||
                std::bit_cast<std::uint32_t>(e.dStar) != std::bit_cast<std::uint32_t>(r.dStar) ||
                e.status != r.status || e.runStart != (pass.runStart[static_cast<std::size_t>(i)] ? 1 : 0))
                return nullptr;
        }
        return &s;
    };

#pragma omp parallel num_threads(pass.threads)
    {
        const std::size_t tid = static_cast<std::size_t>(omp_get_thread_num());
        CStructureFactorCalculator::Workspace& w = pass.work[tid];
        IntensityBest& b = pass.best[tid];
        StatusThreadRecord* record = CStatus::GetThreadRecord();
        // The run's reflexions still to come that are equivalent to one summed
        // in it, and the Friedel mates of those done (taken first, so that
        // F(-h) is the exact conjugate of F(h), as the direct sums give it).
        struct Pending {
            std::int32_t h[3];
            std::int32_t op;   // operator relating it to baseH[base]
            std::int32_t base; // slot in baseValues and baseH
        };
        std::vector<Pending> pending;
        std::vector<std::array<std::int32_t, 3>> mateH;
        std::vector<float> mateValues; // width per mate
        std::vector<float> baseValues; // width per base
        std::vector<std::array<std::int32_t, 3>> baseH;
        std::vector<float> values(width);
        std::vector<float> making; // the sums of the segment being made
        // F and |F|² from a reflexion's values, where they were not set by a sum.
        const auto finish = [&](CCrystal::ReflexionRec& r, const float* v) {
            float re = 0.0f, im = 0.0f;
            if constexpr (PerScatterer) {
                calc.CombineSums(r.dStar, v, w, re, im);
            } else {
                re = v[0];
                im = v[1];
            }
            r.fReal = re;
            r.fImag = im;
            r.intensity = re * re + im * im;
        };
#pragma omp for schedule(dynamic, 1)
        for (std::int64_t blk = 0; blk < blockCount; ++blk) {
            const std::int64_t blockBegin = pass.blocks[static_cast<std::size_t>(blk)];
            const std::int64_t blockEnd = pass.blocks[static_cast<std::size_t>(blk) + 1];
            // Blocks begin at segments' starts.
            std::size_t segment = PerScatterer
                                      ? static_cast<std::size_t>(
                                            std::lower_bound(segmentStarts.begin(), segmentStarts.end(), blockBegin) -
                                            segmentStarts.begin())
                                      : 0;
            const SumSegment* from = nullptr; // serving the segment
            std::size_t cursor = 0;           // floats of it read
            bool storing = false;             // the segment's sums are made and kept
            for (std::int64_t i = blockBegin; i < blockEnd; ++i) {
                if (PerScatterer && i == segmentStarts[segment]) {
                    from = servedBy(segment);
                    cursor = 0;
                    storing = !from && static_cast<std::size_t>(segmentStarts[segment + 1]) <= kept;
                    making.clear();
                    pass.served[segment] = from ? 1 : 0;
                    ++segment;
                }
                const bool first = pass.runStart[static_cast<std::size_t>(i)];
                if (first) {
                    pending.clear();
                    mateH.clear();
                    mateValues.clear();
                    baseValues.clear();
                    baseH.clear();
                }
                CCrystal::ReflexionRec& r = refs[i];
                const std::size_t slot = static_cast<std::size_t>(i);
                bool summed = false;
                if (r.status == kReflexionAllowed) {
                    float* v = values.data();
                    const std::int32_t hkl[3] = {r.h, r.k, r.l};
                    const auto same = [&hkl](const std::int32_t* h) {
                        return h[0] == hkl[0] && h[1] == hkl[1] && h[2] == hkl[2];
                    };
                    bool done = false;
                    for (std::size_t m = 0; m < mateH.size() && !done; ++m) {
                        if (!same(mateH[m].data())) continue;
                        std::copy_n(mateValues.data() + m * width, width, v);
                        done = true;
                    }
                    for (std::size_t e = 0; e < pending.size() && !done; ++e) {
                        if (!same(pending[e].h)) continue;
                        float c = 0.0f, s = 0.0f;
                        const std::size_t base = static_cast<std::size_t>(pending[e].base);
                        if (!calc.PhaseShift(static_cast<std::size_t>(pending[e].op), baseH[base].data(), c, s)) break;
                        const float* bv = baseValues.data() + base * width;
                        if (complexValues) {
                            for (std::size_t j = 0; j < width; j += 2) {
                                v[j] = bv[j] * c - bv[j + 1] * s;
                                v[j + 1] = bv[j] * s + bv[j + 1] * c;
                            }
                        } else {
                            for (std::size_t j = 0; j < width; ++j) v[j] = bv[j] * c; // c is 1 or -1
                        }
                        done = true;
                    }
                    summed = !done;
                    if (summed) {
                        if constexpr (PerScatterer) {
                            // A segment that serves holds the sums of the
                            // reflexions summed in it, in order.
                            if (from && cache.entries[slot].stored && cursor + width <= from->sums.size()) {
                                std::copy_n(from->sums.data() + cursor, width, v);
                                cursor += width;
                            } else {
                                calc.ComputeSums(r, w, v);
                            }
                            if (storing) making.insert(making.end(), v, v + width);
                        } else {
                            calc.Compute(r, w);
                            v[0] = r.fReal;
                            v[1] = r.fImag;
                        }
                        if (nEquivalences != 0) {
                            const std::int32_t base = static_cast<std::int32_t>(baseH.size());
                            baseValues.insert(baseValues.end(), v, v + width);
                            baseH.push_back({hkl[0], hkl[1], hkl[2]});
                            for (std::size_t j = 0; j < nEquivalences; ++j) {
                                Pending e{};
                                calc.EquivalentIndices(j, hkl, e.h);
                                e.op = static_cast<std::int32_t>(j);
                                e.base = base;
                                pending.push_back(e);
                            }
                        }
                    }
                    if (nEquivalences != 0) {
                        mateH.push_back({-hkl[0], -hkl[1], -hkl[2]});
                        const std::size_t m = mateValues.size();
                        mateValues.resize(m + width);
                        for (std::size_t j = 0; j < width; ++j)
                            mateValues[m + j] = complexValues && j % 2 == 1 ? 0.0f - v[j] : v[j];
                    }
                    // A direct F leaves its own |F|² (a real one re²).
                    if (PerScatterer || !summed) finish(r, v);
                }
                if (PerScatterer && storing) {
                    SumEntry& e = cache.entries[slot];
                    e.h = static_cast<std::int16_t>(r.h);
                    e.k = static_cast<std::int16_t>(r.k);
                    e.l = static_cast<std::int16_t>(r.l);
                    e.dStar = r.dStar;
                    e.status = static_cast<std::int8_t>(r.status);
                    e.runStart = first ? 1 : 0;
                    e.stored = summed ? 1 : 0;
                }
                if (PerScatterer && storing && i + 1 == segmentStarts[segment]) {
                    // The segment ends: its sums in memory of their own size.
                    SumSegment& m = pass.made[segment - 1];
                    m.start = segmentStarts[segment - 1];
                    m.end = segmentStarts[segment];
                    m.sums.assign(making.begin(), making.end());
                }
                if (r.status == kReflexionAllowed && r.intensity > b.intensity) b = {r.intensity, i};
            }
            // Counted a block at a time: an atomic add per reflexion took a
            // fifth of this loop's time where every sum was kept.
            const std::int32_t done = pass.counter->fetch_add(static_cast<std::int32_t>(blockEnd - blockBegin),
                                                              std::memory_order_relaxed) +
                                      static_cast<std::int32_t>(blockEnd - blockBegin);
            AdvanceProgress(record, done);
        }
    }
}

} // namespace

void CalcIntensities(CCrystal& crystal, const DiffractionSettings& settings)
{
    const std::int64_t n = static_cast<std::int64_t>(crystal.reflexions.size());
    crystal.maxIntensity = 0.0f;
    crystal.strongestReflexion = 0;
    CProgress<int> progress(kIdsCalculatingIntensities, 0, 0, static_cast<int>(n), n);

    ClassifyReflexions(crystal);

    const CStructureFactorCalculator calc(crystal, settings.radiation);
    const int threads = std::max(1, omp_get_max_threads());
    std::vector<IntensityBest> best(static_cast<std::size_t>(threads));
    std::vector<CStructureFactorCalculator::Workspace> work(static_cast<std::size_t>(threads), calc.MakeWorkspace());
    // Equivalent reflexions have the same d* up to the rounding of its float
    // and sit next to each other in the sorted list: F is shared within a run
    // of d* within 1e-5 of the run's first. Blocks of whole runs, of about
    // n / 128 reflexions each, are shared out among the threads: small enough
    // that eight threads share a list of 20,000 evenly, and independent of
    // the number of threads, so every thread count gives the same numbers.
    const std::int64_t chunk = std::clamp<std::int64_t>(n / 128, 32, 1000);
    CCrystal::ReflexionRec* refs = crystal.reflexions.data();
    const auto runGoesOn = [](float runDStar, float dStar) { return !(dStar > runDStar * (1.0f + 1e-5f)); };
    RunMarks runStart(static_cast<std::size_t>(n));
    std::vector<std::int64_t> blocks, segmentStarts; // each block of whole segments
    {
        float runDStar = 0.0f;
        for (std::int64_t i = 0; i < n; ++i) {
            if (i != 0 && runGoesOn(runDStar, refs[i].dStar)) continue;
            runStart.Set(static_cast<std::size_t>(i));
            runDStar = refs[i].dStar;
            if (!segmentStarts.empty() && i - segmentStarts.back() < kSumSegment) continue;
            segmentStarts.push_back(i);
            if (blocks.empty() || i - blocks.back() >= chunk) blocks.push_back(i);
        }
        blocks.push_back(n);
        segmentStarts.push_back(n);
    }
    std::atomic<std::int32_t> counter{0};

    SumCache& cache = ThreadSumCache();
    const std::size_t segmentCount = segmentStarts.size() - 1;
    std::vector<std::int32_t> oldSegment;
    std::vector<char> served;
    std::vector<SumSegment> made;
    IntensityPass pass{calc,       refs,   runStart, blocks, work, best, cache,   segmentStarts,
                       oldSegment, served, made,     0,      2,    true, threads, &counter};
    if (calc.SumsPerScatterer()) {
        // What is kept for the next pass: the sums where the memory allows.
        pass.width = calc.SumWidth();
        pass.complexValues = calc.ComplexSums();
        std::vector<std::uint32_t> key = calc.SumsKey();
        if (key != cache.key || cache.width != pass.width) {
            cache.key = std::move(key);
            cache.width = pass.width;
            std::vector<SumSegment>().swap(cache.segments);
        }
        const std::size_t capacity = kSumCacheBytes / (sizeof(SumEntry) + pass.width * sizeof(float));
        pass.kept = std::min(static_cast<std::size_t>(n), capacity);
        if (cache.entries.size() < pass.kept) {
            ReserveLarge(cache.entries, pass.kept);
            cache.entries.resize(pass.kept);
        }
        // The cache's segment of each segment's start; those of other starts
        // within this list are given back now.
        oldSegment.assign(segmentCount, -1);
        served.assign(segmentCount, 0);
        made.resize(segmentCount);
        {
            std::size_t o = 0;
            for (std::size_t j = 0; j < segmentCount; ++j) {
                while (o < cache.segments.size() && cache.segments[o].start < segmentStarts[j]) {
                    if (cache.segments[o].start < n) std::vector<float>().swap(cache.segments[o].sums);
                    ++o;
                }
                if (o < cache.segments.size() && cache.segments[o].start == segmentStarts[j])
                    oldSegment[j] = static_cast<std::int32_t>(o++);
            }
        }
        RunIntensityPass<true>(pass);
        // The kept segments: those that served or were made, then the cache's
        // beyond them.
        std::vector<SumSegment> segments;
        std::int64_t end = 0;
        for (std::size_t j = 0; j < segmentCount; ++j) {
            if (served[j]) {
                segments.push_back(std::move(cache.segments[static_cast<std::size_t>(oldSegment[j])]));
            } else if (made[j].end > made[j].start) {
                segments.push_back(std::move(made[j]));
            } else {
                continue;
            }
            end = segments.back().end;
        }
        for (SumSegment& s : cache.segments)
            if (s.start >= end && !s.sums.empty()) segments.push_back(std::move(s));
        cache.segments = std::move(segments);
    } else {
        RunIntensityPass<false>(pass);
    }

    // The strongest over all threads; equal intensities keep the lower index.
    for (const IntensityBest& b : best) {
        if (b.intensity > crystal.maxIntensity ||
            (b.intensity == crystal.maxIntensity && b.intensity > 0.0f && b.index < crystal.strongestReflexion)) {
            crystal.maxIntensity = b.intensity;
            crystal.strongestReflexion = static_cast<std::int32_t>(b.index);
        }
    }
    MarkWeakReflexions(crystal);
    CStatus::Reset();
}

void MarkWeakReflexions(CCrystal& crystal)
{
    const float maxI = crystal.maxIntensity;
    if (!(maxI > 0.0f)) return;
    const float limit = maxI * kWeakFraction;
    for (CCrystal::ReflexionRec& r : crystal.reflexions)
        if (r.status == kReflexionAllowed && r.intensity < limit) r.status = kReflexionOtherAbsence;
}
