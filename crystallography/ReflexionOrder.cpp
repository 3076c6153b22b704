#include "crystallography/ReflexionOrder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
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

// Every reflexion of the last list drawn, in ascending intensity (equal
// intensities by index), and the intensities it was sorted by. Intensities
// change only with a recompute, so a redraw or a turn of the crystal reads
// its visible reflexions off this order instead of sorting them again.
struct IntensityOrder {
    std::mutex lock;
    std::vector<std::int32_t> order;
    std::vector<std::uint32_t> bits; // each reflexion's intensity when sorted
    std::vector<std::uint8_t> shown;
    std::vector<std::uint64_t> keys, scratch;
};

IntensityOrder& Order()
{
    static IntensityOrder order;
    return order;
}

// A list shorter than this, or with fewer visible reflexions than an eighth
// of it, is sorted directly.
constexpr std::int32_t kOrderFrom = 4096;

// The intensity's bits as a key that orders like the value: -0 as 0. False
// for a negative intensity or one that is not a number, which the direct
// sort handles as before.
bool IntensityKey(float intensity, std::uint32_t& key)
{
    std::uint32_t b;
    std::memcpy(&b, &intensity, sizeof b);
    if (b == 0x80000000u) b = 0;
    key = b;
    return b <= 0x7F800000u;
}

// order = 0 .. n-1 by ascending (key, index): a stable radix sort of
// (key << 32 | index) on the key's bits, 11 at a time.
void SortByKey(IntensityOrder& o, std::int32_t n)
{
    const std::size_t count = static_cast<std::size_t>(n);
    o.scratch.resize(count);
    std::uint64_t* src = o.keys.data();
    std::uint64_t* dst = o.scratch.data();
    std::size_t histogram[1u << 11];
    for (int shift = 32; shift < 64; shift += 11) {
        std::fill(std::begin(histogram), std::end(histogram), 0);
        for (std::size_t i = 0; i < count; ++i) ++histogram[(src[i] >> shift) & 0x7FF];
        if (histogram[(src[0] >> shift) & 0x7FF] == count) continue;
        std::size_t sum = 0;
        for (std::size_t& h : histogram) {
            const std::size_t c = h;
            h = sum;
            sum += c;
        }
        for (std::size_t i = 0; i < count; ++i) dst[histogram[(src[i] >> shift) & 0x7FF]++] = src[i];
        std::swap(src, dst);
    }
    o.order.resize(count);
    for (std::size_t i = 0; i < count; ++i) o.order[i] = static_cast<std::int32_t>(src[i] & 0xFFFFFFFFu);
}

// The visible list from the kept order, rebuilt first when an intensity has
// changed since; false (and nothing done) where an intensity has no key.
bool VisibleFromOrder(const CCrystal::ReflexionRec* refs, std::int32_t count, std::int32_t visibleCount,
                      std::vector<std::int32_t>& list)
{
    IntensityOrder& o = Order();
    std::lock_guard lock(o.lock);
    const std::size_t n = static_cast<std::size_t>(count);
    bool same = o.bits.size() == n && o.order.size() == n;
    o.shown.resize(n);
    std::int32_t taken = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool shown = refs[i].visible && taken < visibleCount;
        taken += shown ? 1 : 0;
        o.shown[i] = shown ? 1 : 0;
        if (same) {
            std::uint32_t b;
            std::memcpy(&b, &refs[i].intensity, sizeof b);
            same = b == o.bits[i];
        }
    }
    if (!same) {
        o.bits.resize(n);
        o.keys.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t key;
            if (!IntensityKey(refs[i].intensity, key)) {
                o.bits.clear();
                return false;
            }
            std::memcpy(&o.bits[i], &refs[i].intensity, sizeof(std::uint32_t));
            o.keys[i] = static_cast<std::uint64_t>(key) << 32 | i;
        }
        SortByKey(o, count);
    }
    list.reserve(static_cast<std::size_t>(taken));
    for (const std::int32_t i : o.order)
        if (o.shown[static_cast<std::size_t>(i)]) list.push_back(i);
    return true;
}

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
        visibleCount = std::min(visibleCount, count);
        const bool ordered = count >= kOrderFrom && visibleCount >= count / 8 &&
                             VisibleFromOrder(refs, count, visibleCount, list);
        if (!ordered) {
            list.reserve(static_cast<std::size_t>(visibleCount));
            for (std::int32_t i = 0; i < count && static_cast<std::int32_t>(list.size()) < visibleCount; ++i)
                if (refs[i].visible) list.push_back(i);
            std::sort(list.begin(), list.end(), CompareByIntensityAsc{refs});
        }
    }
    std::lock_guard lock(gVisibleLock);
    gVisible.swap(list);
}

std::vector<std::int32_t> GetVisibleReflexions()
{
    std::lock_guard lock(gVisibleLock);
    return gVisible;
}
