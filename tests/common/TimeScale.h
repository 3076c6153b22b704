// How many times slower than a quiet machine this one runs, for the ceilings
// of waits that poll for a state: a test on a machine kept busy by other work
// fails only when the state never comes, not when it comes late.
// ZP_TIME_SCALE when set; else the load average per core rounded up, at least
// 1, the larger of its value at the first call and now (tests/app's scripts
// take the same figure in xvfb_session.sh).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

inline int LoadTimeScale()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, static_cast<int>(std::ceil(load / cores)));
}

inline int TestTimeScale()
{
    if (const char* forced = std::getenv("ZP_TIME_SCALE"); forced && std::atoi(forced) > 0) return std::atoi(forced);
    static const int atStart = LoadTimeScale();
    return std::max(atStart, LoadTimeScale());
}

// A wait's ceiling in milliseconds: what a quiet machine needs, with a margin,
// times the machine's time scale.
inline int ScaledMs(int quietMs) { return quietMs * TestTimeScale(); }
