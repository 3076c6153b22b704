// Lattice directions [U V W] with the shortest reflexions seen in their zone,
// and the direction whose zone best matches three measured spot distances.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "crystallography/Crystal.h"
#include "crystallography/DiffractionSettings.h"

// One direction and up to three zone vectors: the zone's cell, a reduced
// basis of the lattice its seen reflexions span (the shortest vector, then the
// shortest not parallel to it, taken at least 90 degrees away), and their sum.
struct ZoneAxisRec {
    struct Vector {
        std::int32_t h = 0, k = 0, l = 0;
        float dStar = 0.0f;
    };
    std::int32_t u = 0, v = 0, w = 0;
    std::int32_t count = 0; // 0, 1 (one row of reflexions, within indices up to 9) or 3
    Vector vector[3];
    float ratio21 = 0.0f, ratio31 = 0.0f, ratio32 = 0.0f; // d*2/d*1, d*3/d*1, d*3/d*2
    float angle12 = 0.0f, angle13 = 0.0f, angle23 = 0.0f; // degrees
    float misfit = 0.0f;
};

// The list and its cursor (the current record; == records.size() at the end).
struct CZoneAxisList {
    std::vector<ZoneAxisRec> records;
    std::size_t cursor = 0;
    const ZoneAxisRec* Current() const { return cursor < records.size() ? &records[cursor] : nullptr; }
};

// Every direction with indices 0..9 (W never negated, common divisors
// skipped) for the crystal's structure, G*, UG* and strongest intensity; only
// the settings' radiation is used.
void BuildDirectionList(const CCrystal& crystal, const DiffractionSettings& settings, CZoneAxisList& list);

// Builds the list, scores each full zone by the squared distance of its
// ratios from L2/L1, L3/L1 and L3/L2, sorts by that misfit and returns the
// best record's direction, first two vectors and misfit; false (outputs
// untouched) when the list is empty.
bool FindNearestDirection(const CCrystal& crystal, const DiffractionSettings& settings, CZoneAxisList& list, float L1,
                          float L2, float L3, std::int32_t uvw[3], std::int32_t hkl1[3], std::int32_t hkl2[3],
                          float& misfit);

// Angle in degrees between two reflexions' view-frame vectors; 0 when either
// is the origin.
float AngleBetweenReflexions(const CCrystal& crystal, std::int32_t h1, std::int32_t k1, std::int32_t l1,
                             std::int32_t h2, std::int32_t k2, std::int32_t l2);

// True when [u v w] is [0 0 0] or its indices share a divisor above 1.
bool HasCommonDivisor(std::int32_t u, std::int32_t v, std::int32_t w);

// Orders records that begin with three 32-bit signed indices by |first|,
// then |second|, then |third|; equal magnitudes are not ordered.
bool CompareIndexMagnitudes(const std::int32_t a[3], const std::int32_t b[3]);
template <class R>
requires(!std::is_array_v<R> && sizeof(R) >= 3 * sizeof(std::int32_t)) bool CompareIndexMagnitudes(const R& a, const R& b)
{
    std::int32_t ia[3], ib[3];
    std::memcpy(ia, &a, sizeof ia);
    std::memcpy(ib, &b, sizeof ib);
    return CompareIndexMagnitudes(ia, ib);
}
