#include "crystallography/FastExp.h"

namespace {

// exp of each input, in double precision (within an ulp or two of the
// library's), in a loop that vectorises: 2^n through the exponent bits times
// a Taylor polynomial on |r| <= ln 2 / 2. Underflow gives 0, overflow
// infinity and not-a-number itself, by masks on the bits rather than branches.
ZP_INLINE_BODY void ExpBatchBody(const double* in, double* out, std::int32_t n)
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

ZP_INLINE_BODY void ExpBatchFloatBody(const float* in, float* out, std::int32_t n)
{
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) out[i] = ExpFloat(in[i]);
}

} // namespace

ZP_ENGINE_KERNEL_NARROW(void, ExpBatch, (const double* in, double* out, std::int32_t n), (in, out, n), ExpBatchBody)
ZP_ENGINE_KERNEL(void, ExpBatchFloat, (const float* in, float* out, std::int32_t n), (in, out, n), ExpBatchFloatBody)
