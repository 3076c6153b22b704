// What fresh memory costs on the machine at hand, beside the changes of mode
// that need it (a first change to TEM of a large crystal fills about 37 MiB
// it has never used). Each iteration maps a buffer of MiB mebibytes afresh
// and writes one byte to each of its pages, on ordinary pages (large:0) or
// advised onto large pages (large:1), then gives it back (untimed). The
// kernel hands the next iteration the pages the one before gave back; with
// cold:1 the benchmark first waits three seconds (untimed), as a user does
// between opening a crystal and changing its mode: a virtual machine that
// returns freed memory to its host has done so by then, and what the host
// charges to back each page again depends on how busy it is. BM_RewritePages times a pass over pages already
// faulted in, for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include <sys/mman.h>

#include "framework-core/LargePages.h"

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

void WriteEveryPage(volatile char* p, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; i += kPage) p[i] = 1;
}

void BM_FreshPages(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const bool large = state.range(1) != 0, cold = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) std::this_thread::sleep_for(std::chrono::seconds(3));
        void* map = ::mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            state.SkipWithError("no memory mapped");
            break;
        }
        // From a large-page boundary, so that both kinds fault in the same pages.
        char* p = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(map) + kLargePage - 1) &
                                          ~std::uintptr_t{kLargePage - 1});
        if (large) AdviseLargePages(p, bytes);
        state.ResumeTiming();
        WriteEveryPage(p, bytes);
        state.PauseTiming();
        ::munmap(map, bytes + kLargePage);
        state.ResumeTiming();
    }
    state.counters["MiB"] = static_cast<double>(bytes >> 20);
}
BENCHMARK(BM_FreshPages)
    ->ArgNames({"mib", "large", "cold"})
    ->Args({37, 0, 0})
    ->Args({37, 1, 0})
    ->Args({128, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshPages)
    ->ArgNames({"mib", "large", "cold"})
    ->Args({37, 0, 1})
    ->Args({37, 1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_RewritePages(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        state.SkipWithError("no memory mapped");
        return;
    }
    WriteEveryPage(static_cast<char*>(map), bytes);
    for (auto _ : state) WriteEveryPage(static_cast<char*>(map), bytes);
    ::munmap(map, bytes);
}
BENCHMARK(BM_RewritePages)->ArgName("mib")->Arg(37)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
