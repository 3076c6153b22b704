#include "crystallography/PositionWeights.h"

#include "crystallography/EngineVectors.h"
#include "crystallography/FastExp.h"

namespace {

// Isotropic displacement factors at d*: exp(c d*^2) for each c = -B/4.
ZP_INLINE_BODY void DisplacementFactorsBody(const float* negQuarterB, float dStar, float* out, std::int32_t n)
{
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) out[i] = ExpFloat(negQuarterB[i] * dStar * dStar);
}

// Displacement factors near an anchor: exp(c s2) times `scale` for each
// c = -B/4 (c <= 0 and s2 >= 0, numbers), worked out at the anchor's s2 ...
ZP_INLINE_BODY void AnchorWeightsBody(const float* negQuarterB, float s2, const float* scale, float* out, std::int32_t n)
{
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) out[i] = ExpFloat<true>(negQuarterB[i] * s2) * scale[i];
}

// ... and carried to s2 + delta by the series of exp(c delta) to its fourth
// term, where |c delta| <= 1/128 leaves out less than 2e-10 of it.
ZP_INLINE_BODY void ExpandWeightsBody(const float* negQuarterB, const float* anchor, float delta, float* out,
                                      std::int32_t n)
{
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) {
        const float x = negQuarterB[i] * delta;
        out[i] = anchor[i] * (1.0f + x * (1.0f + x * (0.5f + x * (1.0f / 6.0f))));
    }
}

template <int Size>
ZP_INLINE_BODY void ExpandGroupWeightsBody(const float* negQuarterB, const float* anchor, float delta,
                                           const float* multiplicity, float* groupFactor, float* weight,
                                           std::int32_t groups)
{
#pragma omp simd
    for (std::int32_t g = 0; g < groups; ++g) {
        const float x = negQuarterB[g] * delta;
        const float f = anchor[g] * (1.0f + x * (1.0f + x * (0.5f + x * (1.0f / 6.0f))));
        groupFactor[g] = f;
        for (int j = 0; j < Size; ++j) weight[Size * g + j] = f * multiplicity[Size * g + j];
    }
}

ZP_INLINE_BODY void ExpandGroupWeightsBySize(const float* negQuarterB, const float* anchor, float delta,
                                             const float* multiplicity, float* groupFactor, float* weight,
                                             std::int32_t groups, std::int32_t size)
{
    if (size == 2) ExpandGroupWeightsBody<2>(negQuarterB, anchor, delta, multiplicity, groupFactor, weight, groups);
    else if (size == 4)
        ExpandGroupWeightsBody<4>(negQuarterB, anchor, delta, multiplicity, groupFactor, weight, groups);
}

// Each site group's factor: its scatterer's factor times its displacement
// factor (1 without one), in one loop over the groups.
ZP_INLINE_BODY void GroupFactorsBody(const float* scattererFactor, const std::int32_t* scattererOf,
                                     const float* displacement, const std::int32_t* displacementOf, float* out,
                                     std::int32_t n)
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

ZP_INLINE_BODY void GatheredWeightsBySize(const float* scattererFactor, const std::int32_t* scattererOf,
                                          const float* displacement, const std::int32_t* displacementOf,
                                          const float* multiplicity, float* groupFactor, float* weight,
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

ZP_INLINE_BODY void OwnDisplacementWeightsBySize(const float* negQuarterB, bool nonPositive, float dStar,
                                                 const float* multiplicity, float* groupFactor, float* weight,
                                                 std::int32_t groups, std::int32_t size)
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

ZP_INLINE_BODY void SpreadUniformWeightsBySize(const float* scattererFactor, const std::int32_t* scattererOf,
                                               const float* displacement, bool ownB, bool unit, const float* multiplicity,
                                               float* groupFactor, float* weight, std::int32_t groups, std::int32_t size)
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

ZP_ENGINE_KERNEL(void, DisplacementFactors, (const float* negQuarterB, float dStar, float* out, std::int32_t n),
                 (negQuarterB, dStar, out, n), DisplacementFactorsBody)
ZP_ENGINE_KERNEL(void, AnchorWeights,
                 (const float* negQuarterB, float s2, const float* scale, float* out, std::int32_t n),
                 (negQuarterB, s2, scale, out, n), AnchorWeightsBody)
ZP_ENGINE_KERNEL(void, ExpandWeights,
                 (const float* negQuarterB, const float* anchor, float delta, float* out, std::int32_t n),
                 (negQuarterB, anchor, delta, out, n), ExpandWeightsBody)
ZP_ENGINE_KERNEL(void, ExpandGroupWeights,
                 (const float* negQuarterB, const float* anchor, float delta, const float* multiplicity,
                  float* groupFactor, float* weight, std::int32_t groups, std::int32_t size),
                 (negQuarterB, anchor, delta, multiplicity, groupFactor, weight, groups, size), ExpandGroupWeightsBySize)
ZP_ENGINE_KERNEL(void, GroupFactors,
                 (const float* scattererFactor, const std::int32_t* scattererOf, const float* displacement,
                  const std::int32_t* displacementOf, float* out, std::int32_t n),
                 (scattererFactor, scattererOf, displacement, displacementOf, out, n), GroupFactorsBody)
ZP_ENGINE_KERNEL(void, GatheredWeights,
                 (const float* scattererFactor, const std::int32_t* scattererOf, const float* displacement,
                  const std::int32_t* displacementOf, const float* multiplicity, float* groupFactor, float* weight,
                  std::int32_t groups, std::int32_t size),
                 (scattererFactor, scattererOf, displacement, displacementOf, multiplicity, groupFactor, weight, groups,
                  size),
                 GatheredWeightsBySize)
ZP_ENGINE_KERNEL(void, OwnDisplacementWeights,
                 (const float* negQuarterB, bool nonPositive, float dStar, const float* multiplicity,
                  float* groupFactor, float* weight, std::int32_t groups, std::int32_t size),
                 (negQuarterB, nonPositive, dStar, multiplicity, groupFactor, weight, groups, size),
                 OwnDisplacementWeightsBySize)
ZP_ENGINE_KERNEL(void, SpreadUniformWeights,
                 (const float* scattererFactor, const std::int32_t* scattererOf, const float* displacement, bool ownB,
                  bool unit, const float* multiplicity, float* groupFactor, float* weight, std::int32_t groups,
                  std::int32_t size),
                 (scattererFactor, scattererOf, displacement, ownB, unit, multiplicity, groupFactor, weight, groups, size),
                 SpreadUniformWeightsBySize)
