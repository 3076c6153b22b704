#include "crystallography/PhaseSums.h"

#include "crystallography/EngineVectors.h"
#include "crystallography/PhaseTerms.h"

namespace {

// One range's sum of weight[i] * term(i) over [b, b + n), in blocks of
// kSumBlock lanes, each lane adding its terms in order: whole blocks two at a
// time without the mask, so that their long chains of operations overlap,
// then what is left with it (the last whole block and the partial one as one
// more pair where both are there).
template <class Term>
ZP_INLINE_BODY float RangeSum(const float* weight, std::int32_t b, std::int32_t n, const Term& term)
{
    float c[kSumBlock] = {};
    std::int32_t m = 0;
    for (; m + 2 * kSumBlock <= n; m += 2 * kSumBlock) {
        const std::int32_t i0 = b + m;
        float t[2 * kSumBlock];
#pragma omp simd
        for (std::int32_t j = 0; j < 2 * kSumBlock; ++j) t[j] = weight[i0 + j] * term(i0 + j);
#pragma omp simd
        for (std::int32_t j = 0; j < kSumBlock; ++j) c[j] = (c[j] + t[j]) + t[kSumBlock + j];
    }
    if (m < n) {
        const std::int32_t i0 = b + m;
        if (n - m > kSumBlock) {
            float t[2 * kSumBlock];
#pragma omp simd
            for (std::int32_t j = 0; j < 2 * kSumBlock; ++j) t[j] = MaskedWeight(weight, i0 + j, b + n) * term(i0 + j);
#pragma omp simd
            for (std::int32_t j = 0; j < kSumBlock; ++j) c[j] = (c[j] + t[j]) + t[kSumBlock + j];
        } else {
#pragma omp simd
            for (std::int32_t j = 0; j < kSumBlock; ++j) c[j] += MaskedWeight(weight, i0 + j, b + n) * term(i0 + j);
        }
    }
    return SumLanes(c);
}

// The cosine sums: a term is the cosine of a position's phase.
template <bool Fused>
struct CosineTerm {
    const std::uint32_t *x, *y, *z;
    std::uint32_t h, k, l;
    ZP_INLINE_BODY float operator()(std::int32_t i) const
    {
        return PhaseCosineHalfTurns<Fused>(h * x[i] + k * y[i] + l * z[i]);
    }
};

template <bool Fused>
ZP_INLINE_BODY void RangeCosineSumsBody(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                        const float* weight, const std::int32_t* begin, std::int32_t ranges,
                                        std::uint32_t h, std::uint32_t k, std::uint32_t l, float* sums)
{
    const CosineTerm<Fused> term{x, y, z, h, k, l};
    for (std::int32_t r = 0; r < ranges; ++r) sums[r] = RangeSum(weight, begin[r], begin[r + 1] - begin[r], term);
}

// The complex sums: cosine and sine of every term.
ZP_INLINE_BODY void RangePhaseSumsBody(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z,
                                       const float* weight, const std::int32_t* begin, std::int32_t ranges,
                                       std::uint32_t h, std::uint32_t k, std::uint32_t l, float* sums)
{
    for (std::int32_t r = 0; r < ranges; ++r) {
        const std::int32_t b = begin[r], n = begin[r + 1] - begin[r];
        float c[kSumBlock] = {}, s[kSumBlock] = {};
        for (std::int32_t m = 0; m < n; m += kSumBlock) {
            const std::int32_t i0 = b + m;
#pragma omp simd
            for (std::int32_t j = 0; j < kSumBlock; ++j) {
                const std::int32_t i = i0 + j;
                const float wt = MaskedWeight(weight, i, b + n);
                float cv, sv;
                PhaseTerm(h * x[i] + k * y[i] + l * z[i], cv, sv);
                c[j] += wt * cv;
                s[j] += wt * sv;
            }
        }
        sums[2 * r] = SumLanes(c);
        sums[2 * r + 1] = SumLanes(s);
    }
}

// Sums over consecutive ranges of position pairs (one per scatterer), each
// pair weighted once, in the lanes and order of the cosine sums above. A
// pair's two cosines are the cosine of its phase along two axes (shifted by
// `offset`, so that it gives the sine, or minus the sine) times the row's
// value, which depends on the index along the third alone.
template <bool Fused>
struct PairTerm {
    const std::uint32_t *u, *v;
    const float* row;
    std::uint32_t hu, hv, offset;
    ZP_INLINE_BODY float operator()(std::int32_t i) const
    {
        return PhaseCosineHalfTurns<Fused>(hu * u[i] + hv * v[i] + offset) * row[i];
    }
};

template <bool Fused>
ZP_INLINE_BODY void PairSumsBody(const std::uint32_t* u, const std::uint32_t* v, const float* row, const float* weight,
                                 const std::int32_t* begin, std::int32_t ranges, std::uint32_t hu, std::uint32_t hv,
                                 std::uint32_t offset, float* sums)
{
    const PairTerm<Fused> term{u, v, row, hu, hv, offset};
    for (std::int32_t r = 0; r < ranges; ++r) sums[r] = RangeSum(weight, begin[r], begin[r + 1] - begin[r], term);
}

} // namespace

#define ZP_RANGE_PARAMS                                                                                                \
    (const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight,                      \
     const std::int32_t* begin, std::int32_t ranges, std::uint32_t h, std::uint32_t k, std::uint32_t l, float* sums)
ZP_ENGINE_KERNEL_FUSED(void, RangeCosineSums, ZP_RANGE_PARAMS, (x, y, z, weight, begin, ranges, h, k, l, sums),
                       RangeCosineSumsBody)
ZP_ENGINE_KERNEL(void, RangePhaseSums, ZP_RANGE_PARAMS, (x, y, z, weight, begin, ranges, h, k, l, sums),
                 RangePhaseSumsBody)
#undef ZP_RANGE_PARAMS

ZP_ENGINE_KERNEL_FUSED(void, RangePairSums,
                       (const std::uint32_t* u, const std::uint32_t* v, const float* row, const float* weight,
                        const std::int32_t* begin, std::int32_t ranges, std::uint32_t hu, std::uint32_t hv,
                        std::uint32_t offset, float* sums),
                       (u, v, row, weight, begin, ranges, hu, hv, offset, sums), PairSumsBody)
