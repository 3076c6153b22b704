// Exponentials in loops that vectorise: batches in double precision (the
// anisotropic displacement factors) and single-precision ones for the per-d*
// factors, which are floats anyway.
#pragma once
#include <bit>
#include <cstdint>

#include "crystallography/EngineVectors.h"

// exp of each input in double precision, within an ulp or two of the library's.
void ExpBatch(const double* in, double* out, std::int32_t n);
// ExpFloat of each input.
void ExpBatchFloat(const float* in, float* out, std::int32_t n);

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
