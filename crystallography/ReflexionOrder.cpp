#include "crystallography/ReflexionOrder.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <tuple>

bool CompareByIndices::operator()(std::int32_t a, std::int32_t b) const
{
    const auto& ra = refs[a];
    const auto& rb = refs[b];
    // Widened so that the absolute value of INT32_MIN is defined.
    auto key = [](const CCrystal::ReflexionRec& r) {
        return std::make_tuple(std::llabs(r.h), std::llabs(r.k), std::llabs(r.l));
    };
    return key(ra) < key(rb);
}

bool CompareByDStar::operator()(std::int32_t a, std::int32_t b) const
{
    const auto& ra = refs[a];
    const auto& rb = refs[b];
    if (ra.dStar != rb.dStar) return ra.dStar < rb.dStar;
    return std::tie(ra.h, ra.k, ra.l) < std::tie(rb.h, rb.k, rb.l);
}

bool CompareByIntensityDesc::operator()(std::int32_t a, std::int32_t b) const
{
    const float ia = refs[a].intensity, ib = refs[b].intensity;
    if (ia != ib) return ia > ib;
    return a < b;
}

bool CompareByIntensityAsc::operator()(std::int32_t a, std::int32_t b) const
{
    const float ia = refs[a].intensity, ib = refs[b].intensity;
    if (ia != ib) return ia < ib;
    return a < b;
}

void SortReflexionIndices(const CCrystal::ReflexionRec* refs, std::int32_t count, std::int32_t key,
                          std::vector<std::int32_t>& indices)
{
    if (count < 1 || !refs) {
        indices.clear();
        return;
    }
    indices.resize(static_cast<std::size_t>(count));
    std::iota(indices.begin(), indices.end(), 0);
    switch (key) {
    case kSortByIndices: std::sort(indices.begin(), indices.end(), CompareByIndices{refs}); break;
    case kSortByDStar: std::sort(indices.begin(), indices.end(), CompareByDStar{refs}); break;
    case kSortByIntensityDesc: std::sort(indices.begin(), indices.end(), CompareByIntensityDesc{refs}); break;
    case kSortByIntensityAsc: std::sort(indices.begin(), indices.end(), CompareByIntensityAsc{refs}); break;
    default: break;
    }
}

namespace {

std::mutex gVisibleLock;
std::vector<std::int32_t> gVisible;

} // namespace

void SortVisibleReflexions(const CCrystal::ReflexionRec* refs, std::int32_t count, std::int32_t visibleCount)
{
    // Built outside the lock; the lock only guards the hand-over.
    std::vector<std::int32_t> list;
    if (refs && count > 0) {
        if (visibleCount < 1) {
            visibleCount = 0;
            for (std::int32_t i = 0; i < count; ++i) visibleCount += refs[i].visible ? 1 : 0;
        }
        list.reserve(static_cast<std::size_t>(std::min(visibleCount, count)));
        for (std::int32_t i = 0; i < count && static_cast<std::int32_t>(list.size()) < visibleCount; ++i)
            if (refs[i].visible) list.push_back(i);
        std::sort(list.begin(), list.end(), CompareByIntensityAsc{refs});
    }
    std::lock_guard lock(gVisibleLock);
    gVisible.swap(list);
}

std::vector<std::int32_t> GetVisibleReflexions()
{
    std::lock_guard lock(gVisibleLock);
    return gVisible;
}
