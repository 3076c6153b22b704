// Reflexion generation: every reciprocal-lattice point inside the sphere of
// radius d*max = 1/dmin, sorted by d* and cut to the user's limit.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "crystallography/Crystal.h"
#include "framework-core/LargePages.h"

// The largest index box the engine plans for, and the largest index. The box
// cap keeps the temporary records within what a 32-bit allocation holds; it
// is also the budget of records: a box beyond it makes d-min coarser.
inline constexpr std::int64_t kMaxIndexBoxCount = 51130563;
inline constexpr std::int32_t kMaxIndexLimit = 32767;
// A list of more records than this asks the user first.
inline constexpr std::int64_t kManyReflexions = 1000000;

// The index limits for a resolution d*max, and the number of grid points in
// the box they span.
struct IndexBox {
    std::int32_t hmax = 1, kmax = 1, lmax = 1;
    std::int64_t count = 27; // (2 hmax + 1)(2 kmax + 1)(2 lmax + 1), not capped
    bool clamped = false;    // some limit was cut to kMaxIndexLimit
};

// d* of (h, k, l) from G*, sqrt(h G* h), in single precision and in one
// order of terms everywhere, so that the d* of a generated list, of the
// zone-axis table and of a sum of two vectors agree to the last bit.
inline float CalcDStar(const Matrix3& gStar, float h, float k, float l)
{
    const float* g = gStar.data();
    const float d2 = h * h * g[0] + k * k * g[4] + l * l * g[8] + 2.0f * h * k * g[1] + 2.0f * h * l * g[2] +
                     2.0f * k * l * g[5];
    return std::sqrt(d2);
}

// Exact limits: |h| <= d*max |a| (and likewise k, l), with the direct axis
// lengths taken from the inverse of G* so that they agree with the d* of the
// fill. Each limit is at least 1 and at most kMaxIndexLimit; a limit that is
// not a number (a degenerate cell) counts as 1.
IndexBox CalcIndexBox(const Matrix3& gStar, float dStarMax);

// Writes the crystal's index limits for d*max and returns the box count,
// capped at kMaxIndexBoxCount.
std::int32_t CalcIndexLimits(const CCrystal& crystal, std::int32_t& hmax, std::int32_t& kmax, std::int32_t& lmax,
                             float dStarMax);

// The resolution generation works to and its box, after the floor of
// 0.01 Å, the shrink rule for a restricted count (dmin / 0.95 while the box
// holds more than three times the wanted count) and the record budget
// (dmin x 2 while the box exceeds kMaxIndexBoxCount or a limit was clamped).
struct GenerationPlan {
    float dMin = 0.01f;
    float dStarMax = 100.0f;
    IndexBox box;
    // Whether the record budget made d-min coarser, and the d-min the list
    // would have had without it (after the floor and the shrink rule).
    bool coarsened = false;
    float dMinWanted = 0.01f;
};
GenerationPlan PlanReflexionGeneration(const Matrix3& gStar, bool restrict, float dMin, std::int32_t maxRefs);

// One point of the sphere: its d* and indices (each index fits 16 bits, as
// the limits never exceed kMaxIndexLimit).
struct SphereKey {
    float dStar;
    std::int16_t h, k, l, pad;
};
static_assert(sizeof(SphereKey) == 12);
// The sorted sphere is kept between recomputes: its keys on large pages.
using SphereKeys = KeptLargeVector<SphereKey>;

// Every (h, k, l) of the box with d*min <= d* < d*max (single precision; the
// origin always when d*min is 0), in (h, k, l) order; only the ellipsoid's
// rows are visited. Into the kept sphere's keys, or into keys on the heap.
template <class Alloc>
void EnumerateReflexionSphere(const Matrix3& gStar, const IndexBox& box, float dStarMax,
                              std::vector<SphereKey, Alloc>& out, float dStarMin = 0.0f);
// Room a sort may use as its scratch: `keys` keys from `data`, whose contents
// it leaves undefined. None by default.
struct SortRoom {
    SphereKey* data = nullptr;
    std::size_t keys = 0;
};
// Sorts the keys by d*, equal d* in (h, k, l) order, and keeps the first
// `keep` of them (all when keep is not smaller). The input must be in
// (h, k, l) order, as EnumerateReflexionSphere leaves it. Where `room` holds
// the keys the sort runs in it; elsewhere it takes scratch of its own.
void SortSphereKeys(SphereKeys& keys, std::size_t keep, SortRoom room = {});

// The d* of the shortest reciprocal-lattice vector other than the origin,
// 1 / the largest d-spacing of the lattice, in the single precision of the
// sphere test (a wavelength leaves reflexions only when this is below
// 1 / (lambda / 2)); 0 for a cell without one.
float ShortestLatticeDStar(const Matrix3& gStar);
// The d* of the allowed reflexion nearest the origin, the lattice and
// space-group absences of the crystal's group left out: 1 / the largest
// d-spacing that diffracts; 0 for a cell without one.
float LowestAllowedDStar(const CCrystal& crystal);

// Fills the crystal's reflexion list down to dmin: sorted by d* ascending
// (equal d* by h, k, l), the origin first, cut to maxRefs when restrict is
// set. Asks before a list of more than a million records, with the number
// the list will hold; when the user cancels, the old list stays. When the
// record budget made d-min coarser, the user is told which d-min was used
// (in that question, or in an information alert of its own). `wavelength`
// is the one whose Bragg limit, half of it, may have set dmin (0: none):
// when it did and nothing but the origin is left, the alert says that the
// wavelength, not d-min, is the cause. Returns whether the crystal holds
// reflexions. `declined`, when given, says whether the user declined the
// question. Precondition: G* of the crystal is current.
bool GenerateReflexions(CCrystal& crystal, bool restrict, float dMin, std::int32_t maxRefs, float wavelength = 0.0f,
                        bool* declined = nullptr);

// After a declined list: the reflexions the crystal kept, worked out for its
// current cell. Each record's d* from G*; those at or beyond the d*max that
// generation would use dropped (the origin stays); sorted by d*, equal d* in
// (h, k, l) order, and cut to maxRefs when restrict is set, as generation
// leaves a list. A list of this cell within those limits stays as it is.
void FitReflexionsToCell(CCrystal& crystal, bool restrict, float dMin, std::int32_t maxRefs);
