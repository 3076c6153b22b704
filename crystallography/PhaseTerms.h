// The terms of the structure-factor sums: positions as fractions of a turn in
// 32-bit fixed point, and the cosine and sine of a phase by polynomials, with
// the block layout the range sums share. Inline bodies for the kernels in
// PhaseSums.cpp (and the pair rows), each compiled for every vector width.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

#include "crystallography/EngineVectors.h"

// Cosines and sines below this magnitude count as 0.
inline constexpr float kTrigZero = 1.0f / 16384.0f;

// A coordinate as a fraction of a turn in 32-bit fixed point (units of
// 2^-32, modulo 1). A float coordinate in [2^-8, 1) is a multiple of 2^-32
// already, so for nearly every position the conversion is exact.
inline std::uint32_t FixedTurns(double x)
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

// One step of Horner's rule for PhaseCosineHalfTurns, x a + b rounded once:
// fused where the vectors have it (`Fused`: the 512- and 256-bit clones); on
// the baseline the exact product plus b in double, rounded to float. The
// double sum is itself rounded, so in general that is not the fused step, but
// for that polynomial it gives the fused step's bits at every phase (every
// remainder checked; EngineExactness.PhaseTermsOnEveryPhase compares the
// widths), so that every width gives the same bits.
template <bool Fused>
ZP_INLINE_BODY float HornerStep(float x, float a, float b)
{
    if constexpr (Fused) return std::fma(x, a, b);
    else return static_cast<float>(static_cast<double>(x) * static_cast<double>(a) + static_cast<double>(b));
}

// The cosine of a phase for the cosine and pair sums, in about half the
// operations of PhaseTerm's cosine: the phase split at the nearest half turn (the
// remainder at most a quarter turn, the sign from the half turns) and one even
// polynomial of degree 8 on [-pi/2, pi/2], by four steps that each round once
// (fitted to the least largest error, 5.3e-8, against the cosine of the
// remainder as the float constant below scales it; within 2.63e-7 of the
// cosine over every phase, the remainder's rounding to float included, where
// float's own rounding at 1 is 6e-8 to 1.2e-7). Phases a half turn apart give
// opposite values exactly, and the mirror images -ph and ph exactly equal
// ones; magnitudes below kTrigZero count as 0, as there.
template <bool Fused>
ZP_INLINE_BODY float PhaseCosineHalfTurns(std::uint32_t ph)
{
    // Half of 2 pi / 2^32 (exact): the low 31 bits shifted up are twice the
    // signed remainder in [-2^30, 2^30), and twice it as a float is exactly
    // twice the remainder's float.
    constexpr float kPiPerUnit = 6.28318530717958647692f / 4294967296.0f * 0.5f;
    const std::uint32_t twice = ph << 1;
    const float a = static_cast<float>(static_cast<std::int32_t>(twice)) * kPiPerUnit;
    const float a2 = a * a;
    float q = HornerStep<Fused>(a2, 2.319438136e-5f, -1.385592506e-3f);
    q = HornerStep<Fused>(a2, q, 4.166398570e-2f);
    q = HornerStep<Fused>(a2, q, -4.999992847e-1f);
    const float p = HornerStep<Fused>(a2, q, 1.0f);
    const std::uint32_t keep = 0u - static_cast<std::uint32_t>(!(std::fabs(p) < kTrigZero));
    // Minus in the odd half turns: bit 31 of ph + 1/4 turn, which is bit 31
    // of ph flipped where bit 30 is set.
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(p) ^ ((ph ^ twice) & 0x80000000u)) & keep);
}

// The range sums take their terms in blocks of this many lanes.
inline constexpr std::int32_t kSumBlock = 16;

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
