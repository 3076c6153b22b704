// Large buffers reserved on large pages: the contents survive the reserve, and
// where the system offers transparent huge pages on request, a fresh buffer
// filled after the advice is backed by them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "framework-core/LargePages.h"

namespace {

// The system's setting for transparent huge pages ("always", "madvise" or
// "never"), empty where it has none.
std::string HugePageSetting()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    const auto open = line.find('['), close = line.find(']');
    return open == std::string::npos || close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// Kilobytes of the mapping holding the address that are on huge pages, or -1
// where /proc/self/smaps does not list it.
long HugePageKilobytes(const void* address)
{
    std::ifstream in("/proc/self/smaps");
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        std::uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> lo >> dash >> hi && dash == '-') {
            inside = a >= lo && a < hi;
            continue;
        }
        if (inside && line.rfind("AnonHugePages:", 0) == 0) return std::stol(line.substr(14));
    }
    return -1;
}

} // namespace

TEST(LargePages, ReserveKeepsTheContentsAndGrowsOnlyWhenShort)
{
    std::vector<int> v(1000);
    std::iota(v.begin(), v.end(), 0);
    ReserveLarge(v, 5'000'000);
    ASSERT_GE(v.capacity(), 5'000'000u);
    ASSERT_EQ(v.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(v[static_cast<std::size_t>(i)], i);
    const int* data = v.data();
    ReserveLarge(v, 10);
    EXPECT_EQ(v.data(), data);
    // Below a large page the advice leaves the buffer as it was.
    std::vector<char> small;
    ReserveLarge(small, 100);
    small.assign(100, 'x');
    EXPECT_EQ(small[99], 'x');
}

TEST(LargePages, AFreshBufferFilledAfterTheAdviceIsOnLargePages)
{
    const std::string setting = HugePageSetting();
    if (setting != "madvise" && setting != "always")
        GTEST_SKIP() << "transparent huge pages are '" << setting << "' here";
    std::vector<std::uint64_t> v;
    ReserveLarge(v, std::size_t{16} << 20 >> 3); // 16 MiB
    v.resize(v.capacity(), 1);
    // The advice splits the mapping at large-page boundaries: the part from
    // the first boundary inside the buffer holds the large pages.
    const auto first = (reinterpret_cast<std::uintptr_t>(v.data()) + (std::uintptr_t{2} << 20) - 1) &
                       ~((std::uintptr_t{2} << 20) - 1);
    const long kb = HugePageKilobytes(reinterpret_cast<const void*>(first));
    if (kb < 0) GTEST_SKIP() << "no /proc/self/smaps entry for the buffer";
    EXPECT_GE(kb, 2048) << "no part of a fresh 16 MiB buffer is on huge pages";
}

// Sizes either side of where a vector's buffers take mappings of their own
// (beyond the heap's largest; from one large page for a kept one),
// allocated, filled, grown and given back: such a buffer starts on a large
// page, is counted while held, and only while held.
template <class Vector>
void CheckMappings(std::size_t ownFrom)
{
    static std::int64_t mapped = 0;
    mapped = 0;
    SetLargeMappingObserver([](std::int64_t bytes) { mapped += bytes; });
    for (const std::size_t bytes : {ownFrom - 1, ownFrom, std::size_t{29} * (std::size_t{1} << 20) + 123457}) {
        SCOPED_TRACE(bytes);
        const bool ownMapping = bytes >= ownFrom;
        {
            Vector v;
            v.reserve(bytes);
            ASSERT_GE(v.capacity(), bytes);
            v.assign(bytes, 'x');
            if (ownMapping) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % kLargePage, 0u);
                EXPECT_EQ(mapped, static_cast<std::int64_t>((v.capacity() + 4095) / 4096 * 4096));
            } else {
                EXPECT_EQ(mapped, 0);
            }
            v.push_back('y'); // grows into new storage and gives the old back
            EXPECT_EQ(v[bytes - 1], 'x');
            EXPECT_EQ(v.back(), 'y');
            Vector copy = v;
            EXPECT_EQ(copy[bytes / 2], 'x');
        }
        EXPECT_EQ(mapped, 0);
    }
    SetLargeMappingObserver(nullptr);
}

TEST(LargePages, ABufferWithAMappingOfItsOwnStartsOnALargePageAndIsCountedWhileHeld)
{
    {
        SCOPED_TRACE("list");
        CheckMappings<LargeVector<char>>(kLargestHeapBuffer + 1);
    }
    {
        SCOPED_TRACE("kept");
        CheckMappings<KeptLargeVector<char>>(kLargePage);
    }
}

TEST(LargePages, ABufferWithAMappingOfItsOwnIsOnLargePagesFromItsStart)
{
    const std::string setting = HugePageSetting();
    if (setting != "madvise" && setting != "always")
        GTEST_SKIP() << "transparent huge pages are '" << setting << "' here";
    // 17 MiB and a little: eight whole large pages from the start, the rest
    // on small pages. A system short of free large pages may give fewer.
    LargeVector<std::uint64_t> v;
    v.reserve((kLargestHeapBuffer + kLargePage / 2 + 4096) / sizeof(std::uint64_t));
    v.resize(v.capacity(), 1);
    const long kb = HugePageKilobytes(v.data());
    if (kb < 0) GTEST_SKIP() << "no /proc/self/smaps entry for the buffer";
    EXPECT_GE(kb, 2048) << "none of the buffer's whole large pages is a large page";
}
