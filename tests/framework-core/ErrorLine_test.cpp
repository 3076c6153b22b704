// The program's lines on standard error: each headed "zephyrolancia: ", and
// whole however many threads write at once.
#include "framework-core/ErrorLine.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

TEST(ErrorLine, LinesAreHeadedAndWholeWhenThreadsWriteAtOnce)
{
    constexpr int kThreads = 8, kLines = 200;
    // Long lines, which a writer through stdio may hand over in pieces.
    const std::string padding(700, '.');
    const auto text = [&](int t, int i) {
        return "thread " + std::to_string(t) + " line " + std::to_string(i) + padding;
    };
    testing::internal::CaptureStderr();
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) WriteErrorLine(text(t, i));
            });
        for (std::thread& th : threads) th.join();
    }
    WriteErrorLineAsIs("Zephyrolancia : [5001:0005] : as it is ()");
    std::istringstream captured(testing::internal::GetCapturedStderr());
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) expected.insert("zephyrolancia: " + text(t, i));
    std::vector<std::string> lines;
    for (std::string line; std::getline(captured, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), std::size_t(kThreads * kLines + 1));
    EXPECT_EQ(lines.back(), "Zephyrolancia : [5001:0005] : as it is ()");
    lines.pop_back();
    for (const std::string& line : lines) EXPECT_EQ(expected.erase(line), 1u) << line.substr(0, 60);
    EXPECT_TRUE(expected.empty());
}

// The beep of a run with no sound: the terminal's bell alone, not a line.
TEST(ErrorLine, BellIsOneCharacter)
{
    testing::internal::CaptureStderr();
    WriteErrorBell();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\a");
}
