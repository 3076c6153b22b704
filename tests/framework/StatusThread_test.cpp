#include "framework-core/Progress.h"
#include "framework/StatusThread.h"
#include "framework/StatusWnd.h"

// The status window paints text, which needs the application object.
#include "QtTestApp.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <thread>

// Fontconfig keeps a cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

class FakeClock : public CStatusClock {
public:
    std::uint64_t NowMs() const override { return now; }
    std::uint64_t now = 1000;
};

// A manager driven by hand: each step sets the clock and pumps once.
class StatusMachine : public ::testing::Test {
protected:
    StatusMachine() : mgr(CQVStatusWnd::Metrics{}, clock) {}
    void At(std::uint64_t t)
    {
        clock.now = 1000 + t;
        mgr.Pump();
    }
    std::string Shown() const { return mgr.Window() ? mgr.Window()->Text().toStdString() : "<no window>"; }

    FakeClock clock;
    CQVStatusMgr mgr;
};

TEST_F(StatusMachine, ShortOperationNeverShowsAWindow)
{
    mgr.SetStatus(u"Reading quartz.cif", 0.0f);
    At(0);
    EXPECT_TRUE(mgr.TimerPending());
    EXPECT_EQ(mgr.TimerDue(), 1750u);
    mgr.ClearStatus();
    At(500);
    At(749);
    EXPECT_EQ(Shown(), "<no window>");
    At(750); // the timer finds the text empty by then
    EXPECT_EQ(Shown(), "<no window>");
    EXPECT_FALSE(mgr.TimerPending());
    EXPECT_EQ(CQVStatusWnd::LiveCount(), 0);
}

TEST_F(StatusMachine, FirstShownAfter750msThenAtMostEvery100ms)
{
    mgr.SetStatus(u"Generating 1200 reflexions...", 0.25f);
    At(0);
    At(749);
    EXPECT_EQ(Shown(), "<no window>");
    At(750);
    ASSERT_NE(mgr.Window(), nullptr);
    EXPECT_TRUE(mgr.Window()->IsVisible());
    EXPECT_EQ(Shown(), "Generating 1200 reflexions...");
    EXPECT_EQ(mgr.Window()->Position(), 250);
    EXPECT_EQ(mgr.RefreshCount(), 1);

    // A burst 10 ms after the update: drained at once, shown once, 100 ms after the last update.
    clock.now = 1760;
    for (int i = 0; i <= 50; ++i) mgr.SetStatus(u"step " + std::u16string(1, u'a' + i % 26), i / 50.0f);
    mgr.Pump();
    EXPECT_TRUE(mgr.TimerPending());
    EXPECT_EQ(mgr.TimerDue(), 1850u);
    mgr.SetStatus(u"latest", 0.5f);
    At(800);
    EXPECT_EQ(mgr.RefreshCount(), 1);
    At(849);
    EXPECT_EQ(mgr.RefreshCount(), 1);
    At(850);
    EXPECT_EQ(mgr.RefreshCount(), 2);
    EXPECT_EQ(Shown(), "latest...");
    EXPECT_EQ(mgr.Window()->Position(), 500);
    EXPECT_FALSE(mgr.TimerPending());

    // 100 ms or more after the last update: shown at once.
    mgr.SetStatus(u"later", 1.0f);
    At(950);
    EXPECT_EQ(mgr.RefreshCount(), 3);
    EXPECT_EQ(mgr.Window()->Position(), 1000);
    EXPECT_FALSE(mgr.TimerPending());

    // An empty text destroys the window; the next operation waits 750 ms again.
    mgr.SetStatus(u"   ", 0.0f);
    At(1100);
    EXPECT_EQ(Shown(), "<no window>");
    mgr.SetStatus(u"again", 0.0f);
    At(1200);
    EXPECT_EQ(mgr.TimerDue(), 1000u + 1200 + 750);
}

TEST_F(StatusMachine, UpdateWaitingAtTheTickKeepsTheTimerWithinTheRule)
{
    mgr.SetStatus(u"a", 0.5f);
    At(0);
    At(750);
    mgr.SetStatus(u"b", 0.5f);
    At(760); // timer of 90 ms
    ASSERT_TRUE(mgr.TimerPending());
    clock.now = 1000 + 850;
    mgr.SetStatus(u"c", 0.6f); // arrives just as the timer fires
    mgr.StatusTimerProc();
    EXPECT_EQ(Shown(), "c...");
    EXPECT_TRUE(mgr.TimerPending());
    EXPECT_EQ(mgr.TimerDue(), 1000u + 850 + 100); // not 90 ms: never two updates within 100 ms
    At(900);
    At(950);
    EXPECT_FALSE(mgr.TimerPending());
}

TEST_F(StatusMachine, MarqueeAndPositions)
{
    mgr.SetStatus(u"Working", 0.0f);
    At(0);
    At(750);
    CQVStatusWnd* w = mgr.Window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsMarquee());
    const int before = w->MarqueeOffset();
    w->StepMarquee();
    EXPECT_NE(w->MarqueeOffset(), before);
    mgr.SetStatus(u"Working", 0.25f); // leaves the moving bar before the position is set
    At(900);
    EXPECT_FALSE(w->IsMarquee());
    EXPECT_EQ(w->Position(), 250);
    w->SetProgress(2.0f);
    EXPECT_EQ(w->Position(), 1000);
    w->SetMarquee(true);
    w->SetProgress(0.5f); // ignored while the bar moves
    EXPECT_EQ(w->Position(), 1000);
}

TEST(StatusText, EllipsisIsAddedOnce)
{
    const struct {
        const char16_t* in;
        const char* out;
    } cases[] = {
        {u"Sorting reflexions by d-spacing...", "Sorting reflexions by d-spacing..."},
        {u"  Loading  ", "Loading..."},
        {u"Loading... ", "Loading..."},
        {u"   ", ""},
        {u"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CQVStatusMgr::BuildStatusText(QString::fromStdU16String(c.in)).toStdString(), c.out);
}

TEST(StatusWindow, SizeLayoutAndPicture)
{
    CQVStatusWnd::Metrics m;
    m.dpiX = m.dpiY = 144.0; // 2 pixels per point
    CQVStatusWnd w(m, nullptr);
    EXPECT_EQ(w.Geometry().size(), QSize(500, 150));
    EXPECT_EQ(w.LabelRect(), QRect(12, 12, 476, 51));
    EXPECT_EQ(w.BarRect().left(), 12);
    EXPECT_EQ(w.BarRect().width(), 476);
    EXPECT_GE(w.BarRect().top(), w.LabelRect().bottom());
    EXPECT_LE(w.BarRect().bottom(), 150);

    w.ShowCentered(QRect(100, 100, 1000, 800));
    EXPECT_EQ(w.Geometry().center(), QRect(100, 100, 1000, 800).center());
    w.SetMarquee(false);
    w.SetProgress(0.25f);
    const QImage img = w.Render();
    const int y = w.BarRect().center().y();
    const int inner = w.BarRect().width() - 2;
    EXPECT_EQ(QColor(img.pixel(w.BarRect().left() + 1 + inner / 8, y)), m.bar);     // filled
    EXPECT_EQ(QColor(img.pixel(w.BarRect().left() + 1 + inner / 2, y)), m.barBack); // empty
}

// Waits (bounded) until the number of live status windows is `n`.
bool WaitForWindows(int n)
{
    for (int i = 0; i < ScaledMs(3000) / 10 && CQVStatusWnd::LiveCount() != n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return CQVStatusWnd::LiveCount() == n;
}

TEST(StatusThread, ShowsWhileTheWorkerIsBusyAndStopsCleanly)
{
    InstallStatusUI();
    ASSERT_TRUE(CStatus::RegisterThread());
    EXPECT_NE(CStatus::GetStatusThreadId(), std::thread::id());
    EXPECT_NE(CStatus::GetStatusThreadId(), std::this_thread::get_id());
    {
        CStatus quick(u"quick"); // gone long before 750 ms
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(CQVStatusWnd::LiveCount(), 0);
    {
        CProgress<float> p(u"Computing %d intensities", 0.0f, 0.0f, 100.0f, 5000);
        for (int i = 0; i < 100; ++i) {
            CStatus::SetTextAndValue(u"Computing intensities", i);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(WaitForWindows(1));
        // Stopping with the window up destroys it on the status thread first.
        CStatus::UnregisterThread();
        EXPECT_EQ(CQVStatusWnd::LiveCount(), 0);
        EXPECT_EQ(CQVStatusMgr::Running(), nullptr);
    }
    // A later registration starts a new status thread.
    ASSERT_TRUE(CStatus::RegisterThread());
    EXPECT_NE(CQVStatusMgr::Running(), nullptr);
    CStatus::UnregisterThread();
    CStatus::SetHooks({});
}

// A recompute posts hundreds of updates; while the timer of the first one
// runs, they wait for its tick and do not wake the status thread, and the
// tick still shows the window.
TEST(StatusThread, UpdatesWhileTheTimerRunsWakeNoOne)
{
    InstallStatusUI();
    ASSERT_TRUE(CStatus::RegisterThread());
    CQVStatusMgr* mgr = CQVStatusMgr::Running();
    ASSERT_NE(mgr, nullptr);
    mgr->SetStatus(u"first", 0.1f);
    for (int i = 0; i < ScaledMs(300) && !mgr->TimerPending(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(mgr->TimerPending()); // 750 ms before a window shows
    const int wakes = mgr->WakeCount();
    for (int i = 1; i <= 500; ++i) mgr->SetStatus(u"step " + std::u16string(1, u'a' + i % 26), i / 500.0f);
    EXPECT_EQ(mgr->WakeCount(), wakes);
    EXPECT_TRUE(WaitForWindows(1));
    CStatus::UnregisterThread();
    EXPECT_EQ(CQVStatusWnd::LiveCount(), 0);
    CStatus::SetHooks({});
}

} // namespace
