// Orderings of a reflexion list, and the process-wide list of visible
// reflexions that the painters draw weakest first.
#pragma once
#include <cstdint>
#include <vector>

#include "crystallography/Crystal.h"

// Sort keys (the values of QVTypes::ReflexionSortType).
inline constexpr std::int32_t kSortByIndices = 1; // |h|, then |k|, then |l| ascending
inline constexpr std::int32_t kSortByDStar = 2;   // d* ascending (d-spacing descending)
inline constexpr std::int32_t kSortByIntensityDesc = 3;
inline constexpr std::int32_t kSortByIntensityAsc = 4;

// Comparators over indices into one reflexion array; each carries its own
// array, so sorts on different threads never meet.
struct CompareByIndices {
    const CCrystal::ReflexionRec* refs;
    bool operator()(std::int32_t a, std::int32_t b) const;
};
// Equal d* falls back to (h, k, l) ascending, so the order is reproducible.
struct CompareByDStar {
    const CCrystal::ReflexionRec* refs;
    bool operator()(std::int32_t a, std::int32_t b) const;
};
// Equal intensities keep array order.
struct CompareByIntensityDesc {
    const CCrystal::ReflexionRec* refs;
    bool operator()(std::int32_t a, std::int32_t b) const;
};
struct CompareByIntensityAsc {
    const CCrystal::ReflexionRec* refs;
    bool operator()(std::int32_t a, std::int32_t b) const;
};

// Fills indices with 0 .. count-1 sorted by the key (1 to 4); any other key
// leaves them in array order. A count below 1 empties the vector.
void SortReflexionIndices(const CCrystal::ReflexionRec* refs, std::int32_t count, std::int32_t key,
                          std::vector<std::int32_t>& indices);

// Rebuilds the visible list: the indices of the reflexions whose visible flag
// is set, at most visibleCount of them (all when visibleCount is below 1), in
// ascending intensity. Safe to call from any thread.
void SortVisibleReflexions(const CCrystal::ReflexionRec* refs, std::int32_t count, std::int32_t visibleCount);
// A copy of the visible list as the last SortVisibleReflexions left it.
std::vector<std::int32_t> GetVisibleReflexions();

// Frees an array made with new[] and clears the pointer.
template <class T>
void FreeArray(T*& array)
{
    delete[] array;
    array = nullptr;
}
