#include "framework/Watchdog.h"

#include "QtTestApp.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimerEvent>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class FakeClock : public CWatchdogClock {
public:
    std::uint64_t NowMs() const override { return now.load(); }
    std::atomic<std::uint64_t> now{100000};
};

// Records what the watchdog does to the cursor, and can refuse.
class RecordingCursor : public IWatchdogCursor {
public:
    explicit RecordingCursor(const FakeClock& c) : clock(c) {}
    bool DoWaitCursor(int step) override
    {
        if (refusals > 0) {
            --refusals;
            return false;
        }
        calls.push_back({step, clock.NowMs()});
        return true;
    }
    struct Call {
        int step;
        std::uint64_t at;
    };
    const FakeClock& clock;
    std::vector<Call> calls;
    int refusals = 0;
};

// The watch loop's rounds on a fake clock: the user-interface thread posts
// pokes at the times of `pokes`; the watchdog runs a round every second from
// `phase` on (its waits run out, since nothing stops or parks it).
struct SimRun {
    std::vector<RecordingCursor::Call> calls;
    int pokesHandled = 0;
};
SimRun Simulate(const std::vector<std::uint64_t>& pokes, std::uint64_t phase, std::uint64_t end)
{
    FakeClock clock;
    clock.now = 0;
    RecordingCursor cursor(clock);
    CWatchdog dog(clock, &cursor);
    std::size_t next = 0;
    for (std::uint64_t t = phase; t <= end; t += CWatchdog::kRoundMs) {
        while (next < pokes.size() && pokes[next] <= t) dog.PostPoke(pokes[next++]);
        clock.now = t;
        dog.Round();
    }
    return {cursor.calls, dog.PokesHandled()};
}

std::vector<std::uint64_t> TimerPokes(std::uint64_t from, std::uint64_t to)
{
    std::vector<std::uint64_t> v;
    for (std::uint64_t t = from; t <= to; t += CWatchdog::kPokeTimerMs) v.push_back(t);
    return v;
}

TEST(WatchdogRounds, TenSecondStallShowsTheWaitCursorBetweenThreeAndFourSeconds)
{
    for (std::uint64_t phase : {0, 1, 250, 500, 999}) {
        // Pumping until 6 s, then busy for 10 s, then pumping again.
        std::vector<std::uint64_t> pokes = TimerPokes(0, 6000);
        const std::uint64_t stallStart = pokes.back();
        const std::uint64_t wakeUp = stallStart + 10000;
        for (std::uint64_t t : TimerPokes(wakeUp, wakeUp + 20000)) pokes.push_back(t);

        const SimRun run = Simulate(pokes, phase, wakeUp + 20000);
        ASSERT_EQ(run.calls.size(), 2u) << "phase " << phase;
        EXPECT_EQ(run.calls[0].step, 1);
        EXPECT_GE(run.calls[0].at - stallStart, 3000u) << "phase " << phase;
        EXPECT_LT(run.calls[0].at - stallStart, 4000u) << "phase " << phase;
        // The first message fetched after the stall restores it within a second.
        EXPECT_EQ(run.calls[1].step, -1);
        EXPECT_GE(run.calls[1].at, wakeUp);
        EXPECT_LE(run.calls[1].at - wakeUp, 1000u) << "phase " << phase;
    }
}

TEST(WatchdogRounds, IdleUserInterfaceNeverGetsTheWaitCursor)
{
    for (std::uint64_t phase : {0, 333, 750, 999}) {
        const SimRun run = Simulate(TimerPokes(0, 120000), phase, 120000);
        EXPECT_TRUE(run.calls.empty()) << "phase " << phase;
    }
    // A stall just under three seconds is not a hang either.
    std::vector<std::uint64_t> pokes = {0, 1500, 3000, 5999, 7000, 8000};
    EXPECT_TRUE(Simulate(pokes, 0, 8000).calls.empty());
}

TEST(WatchdogRounds, PokesQueuedMeanwhileAreHandledAsOne)
{
    FakeClock clock;
    RecordingCursor cursor(clock);
    CWatchdog dog(clock, &cursor);
    for (int i = 0; i < 50; ++i) dog.PostPoke(clock.now);
    dog.Round();
    EXPECT_EQ(dog.PokesHandled(), 1);
    EXPECT_EQ(dog.PokesQueued(), 0);
    dog.Round();
    EXPECT_EQ(dog.PokesHandled(), 1);
}

TEST(WatchdogRounds, ACursorThatCannotBeSetIsTriedAgain)
{
    FakeClock clock;
    RecordingCursor cursor(clock);
    CWatchdog dog(clock, &cursor);
    cursor.refusals = 2;
    clock.now += 3000;
    dog.Round(); // refused
    EXPECT_EQ(dog.WaitDepth(), 0);
    clock.now += 1000;
    dog.Round(); // refused
    EXPECT_EQ(dog.WaitDepth(), 0);
    clock.now += 1000;
    dog.Round();
    EXPECT_EQ(dog.WaitDepth(), 1);
    EXPECT_EQ(dog.ShowCount(), 1);
    clock.now += 5000;
    dog.Round(); // shown once only
    EXPECT_EQ(cursor.calls.size(), 1u);

    // A restore that fails leaves the wait cursor counted; the next poke restores it.
    cursor.refusals = 1;
    dog.PostPoke(clock.now);
    dog.Round();
    EXPECT_EQ(dog.WaitDepth(), 1);
    dog.PostPoke(clock.now);
    dog.Round();
    EXPECT_EQ(dog.WaitDepth(), 0);
    EXPECT_EQ(dog.RestoreCount(), 1);
    ASSERT_EQ(cursor.calls.size(), 2u);
    EXPECT_EQ(cursor.calls[1].step, -1);
}

TEST(WatchdogRounds, WithoutACursorTheDecisionsStayObservable)
{
    FakeClock clock;
    CWatchdog dog(clock);
    clock.now += 2999;
    dog.Round();
    EXPECT_EQ(dog.WaitDepth(), 0);
    clock.now += 1;
    dog.Round();
    EXPECT_EQ(dog.WaitDepth(), 1);
    dog.PostPoke(clock.now);
    dog.Round();
    EXPECT_EQ(dog.WaitDepth(), 0);
    EXPECT_EQ(dog.LastPoke(), clock.now.load());
}

bool WaitUntil(const std::function<bool()>& done, int ms = 4000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(ms));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The watch loop on its own thread, with the decisions on a fake clock.
TEST(WatchdogThread, WatchLoopShowsAndRestoresOnItsClock)
{
    FakeClock clock;
    CWatchdog dog(clock);
    std::thread t([&dog] { dog.Watch(); });
    clock.now += 3500;
    EXPECT_TRUE(WaitUntil([&] { return dog.WaitDepth() == 1; }));
    dog.PostPoke(clock.now);
    EXPECT_TRUE(WaitUntil([&] { return dog.WaitDepth() == 0; }));
    dog.SignalStop();
    t.join();
    EXPECT_EQ(dog.ShowCount(), 1);
    EXPECT_EQ(dog.RestoreCount(), 1);
}

TEST(WatchdogThread, PauseParksAndReleaseResumes)
{
    FakeClock clock;
    CWatchdog dog(clock);
    std::thread t([&dog] { dog.Watch(); });

    ASSERT_TRUE(dog.PauseHandshake());
    EXPECT_TRUE(dog.IsParked());
    // Parked: a stall shows nothing and pokes wait.
    clock.now += 10000;
    dog.PostPoke(clock.now);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(dog.WaitDepth(), 0);
    EXPECT_EQ(dog.PokesHandled(), 0);

    ASSERT_TRUE(dog.PauseHandshake());
    // Released: the queue is drained at once, then it watches again.
    EXPECT_TRUE(WaitUntil([&] { return dog.PokesHandled() == 1; }));
    EXPECT_FALSE(dog.IsParked());
    clock.now += 3000;
    EXPECT_TRUE(WaitUntil([&] { return dog.WaitDepth() == 1; }));

    dog.SignalStop();
    t.join();
}

TEST(WatchdogThread, StopEndsAParkedWatchdog)
{
    FakeClock clock;
    CWatchdog dog(clock);
    std::atomic<bool> ended{false};
    std::thread t([&] {
        dog.Watch();
        ended = true;
    });
    ASSERT_TRUE(dog.PauseHandshake());
    dog.SignalStop();
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); }));
    t.join();
}

TEST(WatchdogThread, HandshakeWithoutAWatchLoopGivesUp)
{
    FakeClock clock;
    CWatchdog dog(clock);
    EXPECT_FALSE(dog.PauseHandshake(20));
}

// ---- the application's watchdog -------------------------------------------------------

TEST(WatchdogApp, StopWithoutStartDoesNothing)
{
    EXPECT_EQ(CWatchdog::Running(), nullptr);
    EXPECT_TRUE(StopWatchdog());
    EXPECT_TRUE(WatchdogPauseHandshake());
}

TEST(WatchdogApp, StartPauseReleaseStop)
{
    ASSERT_TRUE(StartWatchdog());
    CWatchdog* dog = CWatchdog::Running();
    ASSERT_NE(dog, nullptr);
    EXPECT_TRUE(StartWatchdog()); // already running
    EXPECT_EQ(CWatchdog::Running(), dog);
    EXPECT_NE(dog->timerId, 0);

    EXPECT_TRUE(WatchdogPauseHandshake());
    EXPECT_TRUE(dog->IsParked());
    EXPECT_TRUE(WatchdogPauseHandshake());
    EXPECT_TRUE(WaitUntil([&] { return !dog->IsParked(); }));

    // A thread that is not the user-interface thread cannot start one.
    ASSERT_TRUE(StopWatchdog());
    EXPECT_EQ(CWatchdog::Running(), nullptr);
    bool started = true;
    std::thread([&] { started = StartWatchdog(); }).join();
    EXPECT_FALSE(started);
    EXPECT_EQ(CWatchdog::Running(), nullptr);
}

TEST(WatchdogApp, WhatCountsAsActivity)
{
    ASSERT_TRUE(StartWatchdog());
    CWatchdog* dog = CWatchdog::Running();
    QObject target;

    QTimerEvent own(dog->timerId);
    QTimerEvent other(dog->timerId + 1000);
    QPaintEvent paint(QRect(0, 0, 10, 10));
    QEvent update(QEvent::UpdateRequest);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    auto moveTo = [&](double x) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 1), QPointF(x + 100, 201), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        return WatchdogCountsAsActivity(&target, &move);
    };

    EXPECT_FALSE(WatchdogCountsAsActivity(&target, &own));
    EXPECT_TRUE(WatchdogCountsAsActivity(&target, &other));
    EXPECT_FALSE(WatchdogCountsAsActivity(&target, &paint));
    EXPECT_FALSE(WatchdogCountsAsActivity(&target, &update));
    EXPECT_TRUE(WatchdogCountsAsActivity(&target, &key));
    moveTo(1);
    EXPECT_FALSE(moveTo(1)); // the mouse did not move
    EXPECT_TRUE(moveTo(2));
    EXPECT_TRUE(StopWatchdog());
}

TEST(WatchdogApp, OneFetchPokesOnceHoweverManyEventsItsHandlerSends)
{
    ASSERT_TRUE(StartWatchdog());
    CWatchdog* dog = CWatchdog::Running();
    QWidget widget;
    QCoreApplication::processEvents();

    // A queued call is fetched; while it runs it sends events to its own
    // objects, as a busy computation does: that is not fetching.
    int sentDuring = -1;
    bool ran = false;
    QMetaObject::invokeMethod(
        &widget,
        [&] {
            const int at = dog->PokesPosted();
            for (int i = 0; i < 100; ++i) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
                QCoreApplication::sendEvent(&widget, &key);
            }
            sentDuring = dog->PokesPosted() - at;
            ran = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(WaitUntil([&] { return ran; }));
    EXPECT_EQ(sentDuring, 0);
    // The fetch itself poked, and the poke reaches the watchdog.
    EXPECT_GT(dog->PokesPosted(), 0);
    EXPECT_TRUE(WaitUntil([&] { return dog->PokesHandled() > 0; }));
    EXPECT_TRUE(StopWatchdog());
}

// ---- ending the program while the watchdog runs ---------------------------------------

// exit() from anywhere (Qt when the display goes away, a close road, another
// thread) must end the program with its status, not abort it on a running
// watchdog thread.
enum class ExitFrom { kUserInterfaceThread, kOtherThread, kWhileParked, kAfterStop, kApplicationGone };

[[noreturn]] void StartThenExit(ExitFrom from)
{
    if (!StartWatchdog()) std::_Exit(90);
    switch (from) {
    case ExitFrom::kUserInterfaceThread: std::exit(7);
    case ExitFrom::kOtherThread: std::thread([] { std::exit(7); }).join(); break;
    case ExitFrom::kWhileParked:
        if (!WatchdogPauseHandshake()) std::_Exit(91);
        std::exit(7);
    case ExitFrom::kAfterStop:
        if (!StopWatchdog()) std::_Exit(91);
        std::exit(7);
    case ExitFrom::kApplicationGone: // main() returning without ExitInstance
        delete QCoreApplication::instance();
        std::exit(7);
    }
    std::_Exit(92);
}

class WatchdogExit : public ::testing::TestWithParam<ExitFrom> {};

TEST_P(WatchdogExit, ProgramEndsWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartThenExit(GetParam()), ::testing::ExitedWithCode(7), "");
}

std::string RoadName(const ::testing::TestParamInfo<ExitFrom>& road)
{
    static const char* const kNames[] = {"UserInterfaceThread", "OtherThread", "WhileParked", "AfterStop",
                                         "ApplicationGone"};
    return kNames[static_cast<int>(road.param)];
}

INSTANTIATE_TEST_SUITE_P(Roads, WatchdogExit,
                         ::testing::Values(ExitFrom::kUserInterfaceThread, ExitFrom::kOtherThread,
                                           ExitFrom::kWhileParked, ExitFrom::kAfterStop, ExitFrom::kApplicationGone),
                         RoadName);

} // namespace
