#include "crystallography/PhaseSums.h"

#include "crystallography/EngineVectors.h"
#include "crystallography/PhaseTerms.h"

namespace {

// The cosine sums: each range's whole blocks without the mask, then its last,
// partial block with it (the same terms in the same lanes and order).
template <bool Fused>
ZP_INLINE_BODY void RangeCosineSumsBody(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                        const float* weight, const std::int32_t* begin, std::int32_t ranges,
                                        std::uint32_t h, std::uint32_t k, std::uint32_t l, float* sums)
{
    for (std::int32_t r = 0; r < ranges; ++r) {
        const std::int32_t b = begin[r], n = begin[r + 1] - begin[r];
        const std::int32_t whole = n - n % kSumBlock;
        float c[kSumBlock] = {};
        std::int32_t m = 0;
        // Two blocks at a time, so that their long chains of operations overlap.
        for (; m + 2 * kSumBlock <= whole; m += 2 * kSumBlock) {
            const std::int32_t i0 = b + m;
            float t[2 * kSumBlock];
#pragma omp simd
            for (std::int32_t j = 0; j < 2 * kSumBlock; ++j) {
                const std::int32_t i = i0 + j;
                t[j] = weight[i] * PhaseCosineHalfTurns<Fused>(h * x[i] + k * y[i] + l * z[i]);
            }
#pragma omp simd
            for (std::int32_t j = 0; j < kSumBlock; ++j) c[j] = (c[j] + t[j]) + t[kSumBlock + j];
        }
        for (; m < whole; m += kSumBlock) {
            const std::int32_t i0 = b + m;
#pragma omp simd
            for (std::int32_t j = 0; j < kSumBlock; ++j) {
                const std::int32_t i = i0 + j;
                c[j] += weight[i] * PhaseCosineHalfTurns<Fused>(h * x[i] + k * y[i] + l * z[i]);
            }
        }
        if (whole < n) {
            const std::int32_t i0 = b + whole;
#pragma omp simd
            for (std::int32_t j = 0; j < kSumBlock; ++j) {
                const std::int32_t i = i0 + j;
                c[j] += MaskedWeight(weight, i, b + n) * PhaseCosineHalfTurns<Fused>(h * x[i] + k * y[i] + l * z[i]);
            }
        }
        sums[r] = SumLanes(c);
    }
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

} // namespace

#define ZP_RANGE_PARAMS                                                                                                \
    (const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight,                      \
     const std::int32_t* begin, std::int32_t ranges, std::uint32_t h, std::uint32_t k, std::uint32_t l, float* sums)
ZP_ENGINE_KERNEL_FUSED(void, RangeCosineSums, ZP_RANGE_PARAMS, (x, y, z, weight, begin, ranges, h, k, l, sums),
                       RangeCosineSumsBody)
ZP_ENGINE_KERNEL(void, RangePhaseSums, ZP_RANGE_PARAMS, (x, y, z, weight, begin, ranges, h, k, l, sums),
                 RangeSumsBody<true>)
#undef ZP_RANGE_PARAMS

ZP_ENGINE_KERNEL(void, RangePairSums,
                 (const std::uint32_t* u, const std::uint32_t* v, const float* row, const float* weight,
                  const std::int32_t* begin, std::int32_t ranges, std::uint32_t hu, std::uint32_t hv,
                  std::uint32_t offset, float* sums),
                 (u, v, row, weight, begin, ranges, hu, hv, offset, sums), PairSumsBody)
