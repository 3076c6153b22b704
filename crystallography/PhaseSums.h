// The structure-factor sums over positions given as fractions of a turn in
// 32-bit fixed point (PhaseTerms.h), on the widest vectors allowed
// (EngineVectors.h). Indices wrap into unsigned 32 bits: the phase only
// matters modulo a whole turn.
#pragma once
#include <cstdint>

// Sums over the consecutive ranges [begin[r], begin[r + 1]) of positions
// (one per scatterer), each in blocks of kSumBlock lanes added in one fixed
// order, so that every width gives the same bits; the arrays must hold a
// block past the last range. The cosine sums (one float per range) ...
void RangeCosineSums(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight,
                     const std::int32_t* begin, std::int32_t ranges, std::uint32_t h, std::uint32_t k, std::uint32_t l,
                     float* sums);
// ... and the complex ones (cosine, then sine, per range).
void RangePhaseSums(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* z, const float* weight,
                    const std::int32_t* begin, std::int32_t ranges, std::uint32_t h, std::uint32_t k, std::uint32_t l,
                    float* sums);
// Over ranges of position pairs whose two cosines are one product: the cosine
// of the phase along two axes (u, v; shifted by `offset`) times the row's
// value of each pair, which depends on the index along the third axis alone.
void RangePairSums(const std::uint32_t* u, const std::uint32_t* v, const float* row, const float* weight,
                   const std::int32_t* begin, std::int32_t ranges, std::uint32_t hu, std::uint32_t hv,
                   std::uint32_t offset, float* sums);
