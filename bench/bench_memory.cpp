// The heap the engine takes for a crystal's first recompute (`UpdateDiffraction`:
// generation, intensities, orientation), per reflexion: the peak while it runs
// and what it keeps afterwards (the list and the engine's per-thread buffers).
// Every allocation through operator new is counted; the recompute runs on a
// thread of its own, so that it finds no per-thread buffers from before, as a
// program's first recompute does. The figures are counters; the time is that
// of the whole recompute.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <omp.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "bench/BenchCrystals.h"
#include "crystallography/Intensities.h"
#include "crystallography/Recompute.h"
#include "crystallography/ScatteringFactors.h"
#include "framework-core/LargePages.h"
#include "framework-core/Report.h"

namespace {

std::atomic<std::int64_t> g_inUse{0};
std::atomic<std::int64_t> g_peak{0};

void* Counted(void* p)
{
    if (!p) throw std::bad_alloc();
    const std::int64_t now = g_inUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                             static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Uncounted(void* p)
{
    if (!p) return;
    g_inUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}

// Buffers beyond the heap's largest have mappings of their own (the list of
// a large crystal): counted as the heap's are.
void CountMapping(std::int64_t bytes)
{
    const std::int64_t now = g_inUse.fetch_add(bytes) + bytes;
    std::int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

void* operator new(std::size_t n) { return Counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return Counted(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    void* p = std::malloc(n ? n : 1);
    return p ? Counted(p) : nullptr;
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    void* p = std::malloc(n ? n : 1);
    return p ? Counted(p) : nullptr;
}
void* operator new(std::size_t n, std::align_val_t a)
{
    return Counted(std::aligned_alloc(static_cast<std::size_t>(a), (n + static_cast<std::size_t>(a) - 1) /
                                                                       static_cast<std::size_t>(a) *
                                                                       static_cast<std::size_t>(a)));
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }

namespace {

void Setup()
{
    bench::StartEngine("bench_memory");
    SetLargeMappingObserver(CountMapping);
}

const char* const kGroups[] = {"P 1", "P -1", "P 1 21 1", "P 1 21/c 1", "P 21/b 21/c 21/a"};

// The first recompute of a large crystal of 4,000 atoms (bench::LargeIn:
// group G = 0 P 1, 1 P -1, 2 P 1 21 1, 3 P 1 21/c 1, 4 P b c a; about
// 347,000 reflexions in TEM) of 4, 7 or 12 elements, a B per site, on a fresh
// thread. Counters: the peak of the heap above what was in use before, and
// what stays in use after (the crystal's list with the engine's kept
// buffers), per reflexion.
void BM_FirstRecomputeMemory(benchmark::State& state)
{
    Setup();
    double peak = 0.0, kept = 0.0, count = 0.0;
    for (auto _ : state) {
        std::thread t([&] {
            omp_set_num_threads(1);
            CCrystal c = bench::LargeIn(kGroups[state.range(0)], static_cast<int>(state.range(1)),
                                        bench::BShare::kPerSite);
            DiffractionSettings s;
            s.mode = kModeTEM;
            s.radiation = kRadiationElectrons;
            s.restrictNumRefs = false;
            s.dMin = 0.5f;
            const std::int64_t before = g_inUse.load();
            g_peak.store(before);
            UpdateDiffraction(&c, &s);
            count = static_cast<double>(c.reflexions.size());
            peak = static_cast<double>(g_peak.load() - before) / count;
            kept = static_cast<double>(g_inUse.load() - before) / count;
        });
        t.join();
    }
    state.counters["reflexions"] = count;
    state.counters["peak_bytes_per_reflexion"] = peak;
    state.counters["kept_bytes_per_reflexion"] = kept;
}
BENCHMARK(BM_FirstRecomputeMemory)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {4, 7, 12}})
    ->ArgNames({"group", "elements"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
