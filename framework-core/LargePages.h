// Large pages for large buffers: filling tens of megabytes of fresh memory
// page by page takes thousands of page faults (in a virtual machine several
// microseconds each); on 2 MiB pages it takes a few dozen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The size of a large page.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;
// The largest buffer the heap serves (see KeepFreedBuffersOnTheHeap); larger
// ones have a mapping of their own.
inline constexpr std::size_t kLargestHeapBuffer = std::size_t{16} << 20;

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes)
// with large pages where it offers them on request (Linux's transparent huge
// pages); pages already written keep what they have. Nothing elsewhere.
void AdviseLargePages(void* data, std::size_t bytes);

// Sets the process's heap (glibc's allocator) so that buffers of up to
// 16 MiB, such as the sorted sphere's keys and the sort's scratch of a list of
// up to about a million reflexions, come from the heap and not from a mapping
// of their own, and so that the heap keeps up to 64 MiB given back at its top:
// such a buffer, given back after every recompute, is handed out again on
// pages already touched rather than faulted and zeroed afresh on every change
// of mode. Larger buffers (the list of a large crystal) keep mappings of
// their own. Called once at start, before anything large is allocated.
void KeepFreedBuffersOnTheHeap();

// Storage for a buffer of any size: below `ownMappingFrom` bytes from the
// heap, from there on a mapping of its own, as the heap gives buffers beyond
// its largest, but starting on a large-page boundary and advised as above.
// The heap's mapping begins with its own bookkeeping, and a heap buffer
// shares large pages with its neighbours: either faults in up to a large
// page's worth at each end page by page (some 500 faults, in a virtual
// machine more than ten microseconds each). The mapping ends at the buffer's
// last small page, as the heap's would: no whole large page past the end is
// held. FreeLarge takes the sizes AllocateLarge was given.
void* AllocateLarge(std::size_t bytes, std::size_t ownMappingFrom = kLargestHeapBuffer + 1);
void FreeLarge(void* p, std::size_t bytes, std::size_t ownMappingFrom = kLargestHeapBuffer + 1) noexcept;

// Told of every mapping AllocateLarge makes (bytes > 0) or FreeLarge gives
// back (bytes < 0), with its size; for a count of memory in use beside the
// heap's. One at a time; nullptr stops it.
using LargeMappingObserver = void (*)(std::int64_t bytes);
void SetLargeMappingObserver(LargeMappingObserver observer);

template <class T, std::size_t OwnMappingFrom = kLargestHeapBuffer + 1>
struct LargePageAllocator {
    using value_type = T;
    static_assert(alignof(T) <= alignof(std::max_align_t));
    template <class U>
    struct rebind {
        using other = LargePageAllocator<U, OwnMappingFrom>;
    };
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U, OwnMappingFrom>&) noexcept
    {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T), OwnMappingFrom)); }
    void deallocate(T* p, std::size_t n) noexcept { FreeLarge(p, n * sizeof(T), OwnMappingFrom); }
    template <class U>
    bool operator==(const LargePageAllocator<U, OwnMappingFrom>&) const noexcept
    {
        return true;
    }
};

// A vector for lists of up to millions of records: beyond the heap's largest
// buffer on a mapping of its own.
template <class T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;
// The same for a buffer kept for the life of its owner: from one large page
// on a mapping of its own. A buffer given back and taken again soon is better
// on the heap, which hands out pages already touched.
template <class T>
using KeptLargeVector = std::vector<T, LargePageAllocator<T, kLargePage>>;

// Reserves room for n elements, the fresh storage advised as above before
// anything is written to it.
template <class T, class A>
void ReserveLarge(std::vector<T, A>& v, std::size_t n)
{
    if (v.capacity() >= n) return;
    v.reserve(n);
    AdviseLargePages(v.data(), v.capacity() * sizeof(T));
}
