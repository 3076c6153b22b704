#include "framework-core/LargePages.h"

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void AdviseLargePages(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
    // Advice only: where the system declines, the buffer works as before.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void KeepFreedBuffersOnTheHeap()
{
#if defined(__GLIBC__)
    // Fixed values also stop glibc from moving the thresholds by itself.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBuffer));
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

namespace {

std::atomic<LargeMappingObserver> g_observer{nullptr};

constexpr std::size_t kSmallPage = 4096;
std::size_t MappedBytes(std::size_t bytes) { return (bytes + kSmallPage - 1) / kSmallPage * kSmallPage; }

void Tell(std::int64_t bytes)
{
    if (const LargeMappingObserver observer = g_observer.load()) observer(bytes);
}

#if defined(__linux__)
// The part of a mapping past its last whole large page lies on small pages:
// filled by the buffer's writer, it would fault them in one at a time, some
// hundreds of traps (in a virtual machine over ten microseconds each, more
// than twice what filling them in one call takes). A buffer is mostly filled
// to its end (a list reserved for its count), so the system is asked to fill
// that part at once (Linux 5.14 on; elsewhere the advice is declined and the
// pages fault in as before).
void PopulateSmallPageTail(std::uintptr_t start, std::size_t length)
{
#if !defined(MADV_POPULATE_WRITE)
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    const std::uintptr_t tail = start + (length & ~(kLargePage - 1));
    if (tail < start + length) ::madvise(reinterpret_cast<void*>(tail), start + length - tail, MADV_POPULATE_WRITE);
}
#endif

} // namespace

void SetLargeMappingObserver(LargeMappingObserver observer) { g_observer.store(observer); }

#if defined(__linux__)

void* AllocateLarge(std::size_t bytes, std::size_t ownMappingFrom)
{
    if (bytes < ownMappingFrom) return ::operator new(bytes);
    const std::size_t length = MappedBytes(bytes);
    if (length < bytes || length > SIZE_MAX - kLargePage) throw std::bad_alloc();
    // Room for a boundary, then the parts before it and past the end given back.
    void* mapped = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (base + kLargePage - 1) & ~(std::uintptr_t{kLargePage} - 1);
    if (start > base) ::munmap(mapped, start - base);
    const std::uintptr_t end = base + length + kLargePage;
    if (end > start + length) ::munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    void* p = reinterpret_cast<void*>(start);
    AdviseLargePages(p, length);
    PopulateSmallPageTail(start, length);
    Tell(static_cast<std::int64_t>(length));
    return p;
}

void FreeLarge(void* p, std::size_t bytes, std::size_t ownMappingFrom) noexcept
{
    if (!p) return;
    if (bytes < ownMappingFrom) {
        ::operator delete(p, bytes);
        return;
    }
    const std::size_t length = MappedBytes(bytes);
    ::munmap(p, length);
    Tell(-static_cast<std::int64_t>(length));
}

#else

void* AllocateLarge(std::size_t bytes, std::size_t) { return ::operator new(bytes); }
void FreeLarge(void* p, std::size_t bytes, std::size_t) noexcept { ::operator delete(p, bytes); }

#endif
