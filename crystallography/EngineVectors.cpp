/*
 * Gives the lane count for the kernels: the processor's width, probed once, capped by a
 * process-wide limit.
 */
#include "crystallography/EngineVectors.h"

#include <algorithm>
#include <atomic>

namespace {

int LanesOfProcessor()
{
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    static const int lanes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("x86-64-v4") ? 16 : __builtin_cpu_supports("x86-64-v3") ? 8 : 4;
    }();
    return lanes;
#else
    return 4;
#endif
}

// Starts at 16, the largest count the probe returns, so nothing is narrowed until asked.
std::atomic<int> widest{16};

} // namespace

void SetWidestEngineVectors(int lanes) { widest.store(lanes, std::memory_order_relaxed); }

int EngineVectorLanes() { return std::min(LanesOfProcessor(), widest.load(std::memory_order_relaxed)); }
