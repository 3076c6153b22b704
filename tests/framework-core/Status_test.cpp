/*
 * Tests the status display, in which each registered thread keeps its own stack of entries and the
 * top one is handed to a shared status manager. CStatus and CProgress objects push an entry when
 * made and drop it when they go out of scope, so nested work falls back to the outer text. The
 * fixture installs hooks that return a fake manager, count starts and stops of the status thread
 * and collect subtitles. A thread has to register before its entries count, and the last one to
 * unregister stops the status thread. The closing tests cover suspension, several threads at once
 * and the subtitle.
 */
#include "framework-core/Progress.h"
#include "framework-core/Status.h"
#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records what the front end hands to the status thread.
class FakeManager : public IStatusManager {
public:
    // May be called from several threads at once, so the three fields change together under the
    // lock, and the readers below take the same lock.
    void SetStatus(const std::u16string& text, float fraction) override
    {
        std::lock_guard lock(m);
        last = Utf16ToUtf8(text);
        lastFraction = fraction;
        ++updates;
    }
    // Recorded as an ordinary update with an empty text, so the tests see a hidden window as an
    // empty last text.
    void ClearStatus() override { SetStatus(u"", 0.0f); }
    std::thread::id ThreadId() const override { return id; }

    std::string Last()
    {
        std::lock_guard lock(m);
        return last;
    }
    float Fraction()
    {
        std::lock_guard lock(m);
        return lastFraction;
    }
    int Updates()
    {
        std::lock_guard lock(m);
        return updates;
    }

    std::thread::id id = std::thread::id();
    std::mutex m;
    // Differs from the empty text of a cleared window, so a test can tell that nothing has arrived
    // yet.
    std::string last = "<none>";
    float lastFraction = -1.0f;
    int updates = 0;
};

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StatusHooks hooks;
        // The manager belongs to the fixture; the hook only lends its address, which must stay
        // valid until the hooks are removed.
        hooks.startStatusThread = [this]() -> IStatusManager* {
            ++starts;
            return &manager;
        };
        hooks.stopStatusThread = [this] {
            ++stops;
            return true;
        };
        hooks.postSubtitle = [this](const std::u16string& text, bool redraw) {
            subtitles.push_back(Utf16ToUtf8(text) + (redraw ? "|redraw" : "|no-redraw"));
        };
        CStatus::SetHooks(std::move(hooks));
    }
    // The hooks hold a pointer to this fixture, so empty ones replace them before it is destroyed.
    void TearDown() override { CStatus::SetHooks({}); }

    FakeManager manager;
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    // Has no lock, so the tests post subtitles from one thread only.
    std::vector<std::string> subtitles;
};

// Registers the calling thread for the scope.
struct Registered {
    // Must be declared before the entries of its scope: they are then destroyed first, while the
    // thread still has its record.
    Registered() { CStatus::RegisterThread(); }
    ~Registered() { CStatus::UnregisterThread(); }
};

TEST_F(StatusTest, UnregisteredThreadChangesNothing)
{
    EXPECT_EQ(CStatus::GetThreadRecord(), nullptr);
    {
        // None of these calls may crash or reach the manager, though the thread has no record for
        // them to work on.
        CStatus s(u"Working %d", 1);
        CProgress<float> p(u"Step", 5.0f, 0.0f, 10.0f);
        CStatus::SetTextAndValue(u"x", 3);
        CStatus::SetTextV(u"y", nullptr);
        CStatus::Reset();
        CStatus::SetSubtitle(u"sub");
    }
    EXPECT_EQ(manager.Updates(), 0);
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(subtitles.empty());
}

TEST_F(StatusTest, FirstRegistrationStartsAndLastStopsTheStatusThread)
{
    EXPECT_EQ(CStatus::GetStatusThreadId(), std::thread::id());
    EXPECT_TRUE(CStatus::RegisterThread());
    EXPECT_FALSE(CStatus::RegisterThread()); // already registered
    EXPECT_EQ(starts, 1);
    // The id reported by CStatus is the manager's own, so setting it in the fake is enough to see
    // it come through.
    manager.id = std::this_thread::get_id();
    EXPECT_EQ(CStatus::GetStatusThreadId(), std::this_thread::get_id());

    // A second thread registers and leaves while this one stays, which must neither start nor stop
    // anything.
    std::thread other([] {
        EXPECT_TRUE(CStatus::RegisterThread());
        CStatus::UnregisterThread();
    });
    other.join();
    EXPECT_EQ(stops, 0); // this thread is still registered

    CStatus::UnregisterThread();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(CStatus::GetThreadRecord(), nullptr);
    EXPECT_EQ(CStatus::GetStatusThreadId(), std::thread::id());

    EXPECT_TRUE(CStatus::RegisterThread()); // a new status thread
    EXPECT_EQ(starts, 2);
    CStatus::UnregisterThread();
    EXPECT_EQ(stops, 2);
}

TEST_F(StatusTest, NoStatusThreadKeepsEntriesButShowsNothing)
{
    CStatus::SetHooks({});
    // False here means that no status thread could be started; the record is made all the same, so
    // entries still work and the thread must still unregister.
    EXPECT_FALSE(CStatus::RegisterThread());
    {
        CStatus s(u"kept");
        ASSERT_NE(CStatus::GetThreadRecord(), nullptr);
        EXPECT_EQ(CStatus::GetThreadRecord()->stack.size(), 1u);
    }
    CStatus::UnregisterThread();
    EXPECT_EQ(manager.Updates(), 0);
}

TEST_F(StatusTest, ProgressFractions)
{
    struct Case {
        const char* name;
        int value, min, max;
        float fraction;
        float clampedValue;
    };
    // The fraction is the clamped value's share of the range. With 250 in 0 to 500 it is 0.5; with
    // the limits given as 10 and 0 they are exchanged first, so 5 is also 0.5. An empty range
    // gives 0 and moves the value to its single limit, 7 becoming 3.
    const Case cases[] = {
        {"at minimum shows the moving bar", 0, 0, 500, 0.0f, 0.0f},
        {"half way", 250, 0, 500, 0.5f, 250.0f},
        {"above max is clamped", 600, 0, 500, 1.0f, 500.0f},
        {"below min is clamped", -5, 0, 500, 0.0f, 0.0f},
        {"min and max swapped", 5, 10, 0, 0.5f, 5.0f},
        {"empty range", 7, 3, 3, 0.0f, 3.0f},
    };
    Registered reg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CProgress<int> p(99999u, c.value, c.min, c.max); // a missing resource gives an empty text
        EXPECT_FLOAT_EQ(manager.Fraction(), c.fraction);
        EXPECT_EQ(manager.Last(), "");
        EXPECT_FLOAT_EQ(CStatus::GetThreadRecord()->stack.back().value, c.clampedValue);
    }
    // Only a value that is not a number reaches the full bar of an empty range.
    StatusEntry nan{u"", std::nanf(""), 3.0f, 3.0f};
    EXPECT_FLOAT_EQ(CStatus::FractionOf(nan), 1.0f);
    // In a real range the same value gives 0 instead, so the result is a usable fraction in both
    // cases.
    StatusEntry nanRange{u"", std::nanf(""), 0.0f, 3.0f};
    EXPECT_FLOAT_EQ(CStatus::FractionOf(nanRange), 0.0f);
}

TEST_F(StatusTest, NestedEntriesFallBackToTheOuterOne)
{
    Registered reg;
    {
        CProgress<float> outer(u"Reading %s", 1.0f, 0.0f, 4.0f, "quartz.cif");
        EXPECT_EQ(manager.Last(), "Reading quartz.cif");
        EXPECT_FLOAT_EQ(manager.Fraction(), 0.25f);
        {
            CStatus inner(u"Sorting %d reflexions by d-spacing...", 1200);
            EXPECT_EQ(manager.Last(), "Sorting 1200 reflexions by d-spacing...");
            EXPECT_FLOAT_EQ(manager.Fraction(), 0.0f);
            // The text is taken as it is, so its percent sign starts no format. On this plain
            // entry a value of 50 shows as 0.5, whereas an entry with a range of its own is
            // measured against that range.
            CStatus::SetTextAndValue(u"100% done", 50);
            EXPECT_EQ(manager.Last(), "100% done");
            EXPECT_FLOAT_EQ(manager.Fraction(), 0.5f);
            // Clears the top entry without removing it; the outer text returns only when the inner
            // object goes out of scope.
            CStatus::Reset();
            EXPECT_EQ(manager.Last(), "");
            EXPECT_FLOAT_EQ(manager.Fraction(), 0.0f);
        }
        EXPECT_EQ(manager.Last(), "Reading quartz.cif");
        EXPECT_FLOAT_EQ(manager.Fraction(), 0.25f);
    }
    EXPECT_EQ(manager.Last(), ""); // the last entry gone: the window hides
    EXPECT_EQ(CStatus::GetThreadRecord()->stack.size(), 0u);
}

TEST_F(StatusTest, MissingResourceLeavesTextAlone)
{
    Registered reg;
    CStatus s(u"kept");
    // Unlike the constructor, which starts with an empty text, a later change with a missing
    // resource keeps the text already there.
    CStatus::SetText(99999u);
    EXPECT_EQ(manager.Last(), "kept");
    CStatus::SetTextAndValueV(u"bad %", nullptr, 1.0f); // a format that fails gives the error text
    EXPECT_NE(manager.Last().find("Error formatting output string"), std::string::npos);
}

TEST_F(StatusTest, SuspendedThreadKeepsChangesUntilEnabled)
{
    Registered reg;
    CStatus base(u"base");
    StatusThreadRecord* rec = CStatus::GetThreadRecord();
    // Any count above 0 holds updates back; 2 stands for two nested suspensions.
    rec->suspendCount = 2;
    const int before = manager.Updates();
    {
        CStatus hidden(u"hidden");
        CStatus::SetTextAndValue(u"hidden 2", 10);
        EXPECT_EQ(manager.Updates(), before);
        {
            // Lifts the suspension for its scope whatever the depth, then puts back the count it
            // found, 2 here and not 1.
            CStatusEnabler enabler;
            EXPECT_EQ(rec->suspendCount, 0);
            CStatus alert(u"");
            EXPECT_EQ(manager.Last(), "");
            EXPECT_GT(manager.Updates(), before);
        }
        EXPECT_EQ(rec->suspendCount, 2);
    }
    rec->suspendCount = 0;
    // Setting the count by hand shows nothing by itself, so the current top entry has to be sent
    // out. The hidden entry is gone by now, which leaves the base text.
    CStatus::Refresh();
    EXPECT_EQ(manager.Last(), "base");
}

TEST_F(StatusTest, WindowFollowsTheThreadThatChangedLast)
{
    Registered reg;
    CStatus mine(u"ui thread");
    EXPECT_EQ(manager.Last(), "ui thread");

    // Both threads must arrive the same number of times, five here, or one waits for ever. Each
    // arrival fixes the order of changes and checks, so the outcome does not depend on timing.
    std::barrier step(2);
    std::thread worker([&] {
        Registered wreg;
        {
            CProgress<float> p(u"worker", 0.0f, 0.0f, 10.0f);
            step.arrive_and_wait(); // 1: worker shown
            step.arrive_and_wait(); // 2: ui thread changed
            CStatus::SetTextAndValue(u"worker again", 5);
            step.arrive_and_wait(); // 3: worker shown again
            // Keeps the worker's entry alive until the other thread has checked it; leaving the
            // scope afterwards removes it.
            step.arrive_and_wait(); // 4
        }
        step.arrive_and_wait(); // 5: worker popped its last entry
    });
    step.arrive_and_wait();
    EXPECT_EQ(manager.Last(), "worker");
    CStatus::SetTextAndValue(u"ui again", 1);
    EXPECT_EQ(manager.Last(), "ui again");
    step.arrive_and_wait();
    step.arrive_and_wait();
    EXPECT_EQ(manager.Last(), "worker again");
    EXPECT_FLOAT_EQ(manager.Fraction(), 0.5f);
    step.arrive_and_wait();
    step.arrive_and_wait();
    // The worker's stack emptied last, which hides the window although this
    // thread still has an entry.
    EXPECT_EQ(manager.Last(), "");
    worker.join();
}

TEST_F(StatusTest, ManyThreadsReportAtOnce)
{
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::barrier start(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&start, t] {
            Registered reg;
            // No thread goes on until all eight are registered, so none can be the last to leave
            // before the others have joined.
            start.arrive_and_wait();
            for (int i = 0; i < 200; ++i) {
                CProgress<int> p(99999u, i, 0, 200);
                // The value can reach 199 + 7 = 206, beyond the maximum of 200, so clamping is
                // exercised here as well.
                CStatus::SetTextAndValue(u"thread step", i + t);
                CStatus inner(u"inner %d", i);
            }
            EXPECT_EQ(CStatus::GetThreadRecord()->stack.size(), 0u);
        });
    }
    for (auto& t : threads) t.join();
    // Each start of the status thread must be matched by one stop once all threads have
    // unregistered.
    EXPECT_EQ(starts, stops.load());
    EXPECT_EQ(manager.Last(), "");
}

TEST_F(StatusTest, SubtitleGoesToTheFrameUnlessSuspended)
{
    CStatus::SetSubtitle(u"unregistered");
    EXPECT_TRUE(subtitles.empty());
    EXPECT_EQ(Utf16ToUtf8(CStatus::GetSubtitle()), "unregistered"); // stored all the same

    Registered reg;
    // 12.25 lies exactly between two tenths and is printed as 12.2, the even one.
    CStatus::SetSubtitle(u"Grid unit: %.1f x %.1f pixels", 12.25, 3.0);
    CStatus::ClearSubtitle(false);
    CStatus::SetSubtitle(u"after");
    CStatus::GetThreadRecord()->suspendCount = 1;
    // Held back from the frame, so it is absent from the expected list; the False passed to
    // ClearSubtitle shows there as no-redraw.
    CStatus::SetSubtitle(u"suspended");
    CStatus::GetThreadRecord()->suspendCount = 0;
    const std::vector<std::string> expected = {"Grid unit: 12.2 x 3.0 pixels|redraw", "|no-redraw", "after|redraw"};
    EXPECT_EQ(subtitles, expected);
}

} // namespace
