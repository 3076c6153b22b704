#include "crystallography/PhaseSums.h"

#include "crystallography/EngineVectors.h"
#include "crystallography/PhaseTerms.h"

namespace {

// Terms from which a sum takes the wide loop.
constexpr std::int32_t kWideTerms = 128;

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

#define ZP_PHASE_PARAMS                                                                                                \
    (const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight, std::int32_t n,      \
     std::uint32_t h, std::uint32_t k, std::uint32_t l, float& re, float& im)
namespace {
ZP_ENGINE_KERNEL_NARROW(void, NarrowPhaseSums, ZP_PHASE_PARAMS, (x, y, z, weight, n, h, k, l, re, im), PhaseSumsBody)
ZP_ENGINE_KERNEL(void, WidePhaseSums, ZP_PHASE_PARAMS, (x, y, z, weight, n, h, k, l, re, im), PhaseSumsBody)
} // namespace
#undef ZP_PHASE_PARAMS

void WeightedPhaseSums(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight,
                       std::int32_t n, std::uint32_t h, std::uint32_t k, std::uint32_t l, float& re, float& im)
{
    if (n >= kWideTerms) WidePhaseSums(x, y, z, weight, n, h, k, l, re, im);
    else NarrowPhaseSums(x, y, z, weight, n, h, k, l, re, im);
}

#define ZP_COSINE_PARAMS                                                                                               \
    (const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight, std::int32_t n,      \
     std::uint32_t h, std::uint32_t k, std::uint32_t l)
namespace {
ZP_ENGINE_KERNEL_NARROW(float, NarrowCosineSum, ZP_COSINE_PARAMS, (x, y, z, weight, n, h, k, l), CosineSumBody)
ZP_ENGINE_KERNEL(float, WideCosineSum, ZP_COSINE_PARAMS, (x, y, z, weight, n, h, k, l), CosineSumBody)
} // namespace
#undef ZP_COSINE_PARAMS

float WeightedCosineSum(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight,
                        std::int32_t n, std::uint32_t h, std::uint32_t k, std::uint32_t l)
{
    return n >= kWideTerms ? WideCosineSum(x, y, z, weight, n, h, k, l) : NarrowCosineSum(x, y, z, weight, n, h, k, l);
}

#define ZP_RANGE_PARAMS                                                                                                \
    (const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight,                      \
     const std::int32_t* begin, std::int32_t ranges, std::uint32_t h, std::uint32_t k, std::uint32_t l, float* sums)
ZP_ENGINE_KERNEL(void, RangeCosineSums, ZP_RANGE_PARAMS, (x, y, z, weight, begin, ranges, h, k, l, sums),
                 RangeSumsBody<false>)
ZP_ENGINE_KERNEL(void, RangePhaseSums, ZP_RANGE_PARAMS, (x, y, z, weight, begin, ranges, h, k, l, sums),
                 RangeSumsBody<true>)
#undef ZP_RANGE_PARAMS

ZP_ENGINE_KERNEL(void, RangePairSums,
                 (const std::uint32_t* u, const std::uint32_t* v, const float* row, const float* weight,
                  const std::int32_t* begin, std::int32_t ranges, std::uint32_t hu, std::uint32_t hv,
                  std::uint32_t offset, float* sums),
                 (u, v, row, weight, begin, ranges, hu, hv, offset, sums), PairSumsBody)
