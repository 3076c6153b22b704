// The positions' weights of the structure-factor sums at one d*: the
// isotropic displacement factors, carried from anchors of d*^2 where the pairs
// ask for it, and each site group's factor spread over its positions. Each on
// the widest vectors allowed (EngineVectors.h); elementwise, so every width
// gives the same bits.
#pragma once
#include <cstdint>

// Isotropic displacement factors at d*: exp(c d*^2) for each c = -B/4.
void DisplacementFactors(const float* negQuarterB, float dStar, float* out, std::int32_t n);
// Displacement factors near an anchor: exp(c s2) times `scale` for each
// c = -B/4 (c <= 0 and s2 >= 0, numbers), worked out at the anchor's s2 ...
void AnchorWeights(const float* negQuarterB, float s2, const float* scale, float* out, std::int32_t n);
// ... and carried to s2 + delta by the series of exp(c delta) to its fourth
// term, where |c delta| <= 1/128 leaves out less than 2e-10 of it.
void ExpandWeights(const float* negQuarterB, const float* anchor, float delta, float* out, std::int32_t n);
// The same for groups of `size` (2 or 4) positions: each group's factor so
// carried (its anchor's `scale` 1), and its positions' weights that times
// their multiplicities.
void ExpandGroupWeights(const float* negQuarterB, const float* anchor, float delta, const float* multiplicity,
                        float* groupFactor, float* weight, std::int32_t groups, std::int32_t size);
// Each site group's factor: its scatterer's factor times its displacement
// factor (1 without one), in one loop over the groups.
void GroupFactors(const float* scattererFactor, const std::int32_t* scattererOf, const float* displacement,
                  const std::int32_t* displacementOf, float* out, std::int32_t n);
// Where each group holds `size` (1, 2 or 4) positions: the groups' factors
// and the positions' weights in one loop, each group's scatterer's factor and
// displacement factor gathered (the same product as GroupFactors) ...
void GatheredWeights(const float* scattererFactor, const std::int32_t* scattererOf, const float* displacement,
                     const std::int32_t* displacementOf, const float* multiplicity, float* groupFactor, float* weight,
                     std::int32_t groups, std::int32_t size);
// ... each group's own displacement factor at d* (-B/4 each in group order;
// `nonPositive` where every one is a number 0 or below), no scatterer's
// factor (the sums per scatterer) ...
void OwnDisplacementWeights(const float* negQuarterB, bool nonPositive, float dStar, const float* multiplicity,
                            float* groupFactor, float* weight, std::int32_t groups, std::int32_t size);
// ... or, of at most four scatterers (factors given in four slots), the
// displacement factors one each in group order (`ownB`) or one for all, and
// with `unit` every scatterer's factor 1.
void SpreadUniformWeights(const float* scattererFactor, const std::int32_t* scattererOf, const float* displacement,
                          bool ownB, bool unit, const float* multiplicity, float* groupFactor, float* weight,
                          std::int32_t groups, std::int32_t size);
