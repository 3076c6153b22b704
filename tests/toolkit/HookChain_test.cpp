// Hook chains on windows, and the lock bar built on them.
#include "toolkit/LockBar.h"
#include "toolkit/SubclassWnd.h"

#include "QtTestApp.h"

#include <QMainWindow>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the order in which hooks see an event; may swallow it.
class NamedHook : public CSubclassWnd {
public:
    NamedHook(std::string n, std::vector<std::string>& log) : name(std::move(n)), log_(log) {}
    // Returning true ends the event here; calling the base passes it down the chain. The name is
    // logged before that call, so the log lists hooks in the order they are entered.
    bool WindowProc(QEvent* e) override
    {
        // Other events go straight on, unlogged and never swallowed, so the window works normally
        // and the log holds the test event alone.
        if (e->type() != QEvent::User) return CSubclassWnd::WindowProc(e);
        log_.push_back(name);
        if (swallow) return true;
        return CSubclassWnd::WindowProc(e);
    }
    std::string name;
    bool swallow = false;

private:
    // Only a reference, so the log must outlive the hook; each test declares it first.
    std::vector<std::string>& log_;
};

// The window's own handling of the test event.
class Target : public QWidget {
public:
    // Must be set before the first Send, since event() uses it without a null check.
    std::vector<std::string>* log = nullptr;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            log->push_back("window");
            return true;
        }
        return QWidget::event(e);
    }
};

std::vector<std::string> Send(Target& w, std::vector<std::string>& log)
{
    // Each result covers a single delivery, and the caller gets a copy that the next Send does not
    // touch.
    log.clear();
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&w, &e);
    return log;
}

using Log = std::vector<std::string>;

} // namespace

TEST(HookChain, LastAttachedSeesEventsFirstAndDetachingKeepsTheRest)
{
    Log log;
    Target w;
    w.log = &log;
    NamedHook a("a", log), b("b", log), c("c", log);
    a.HookWindow(&w);
    b.HookWindow(&w);
    c.HookWindow(&w);
    EXPECT_EQ(CSubclassWndMap::GetHookMap().Lookup(&w), &c);
    EXPECT_EQ(Send(w, log), (Log{"c", "b", "a", "window"}));

    // With b gone, c must be linked straight to a, or the event would stop short of a or run into
    // the detached hook.
    b.HookWindow(nullptr); // from the middle
    EXPECT_EQ(Send(w, log), (Log{"c", "a", "window"}));
    EXPECT_FALSE(b.IsHooked());

    // Here the map's entry itself has to change, from c to the next hook, a.
    c.HookWindow(nullptr); // the head
    EXPECT_EQ(Send(w, log), (Log{"a", "window"}));

    a.HookWindow(nullptr); // the last: the window is on its own again
    EXPECT_EQ(CSubclassWndMap::GetHookMap().Lookup(&w), nullptr);
    EXPECT_EQ(Send(w, log), (Log{"window"}));
}

TEST(HookChain, SwallowedEventsReachNeitherLaterHooksNorTheWindow)
{
    Log log;
    Target w;
    w.log = &log;
    NamedHook a("a", log), b("b", log);
    a.HookWindow(&w);
    b.HookWindow(&w);
    b.swallow = true;
    // b was attached last and runs first, so neither a nor the window appears in the log.
    EXPECT_EQ(Send(w, log), (Log{"b"}));
}

TEST(HookChain, DestroyingTheWindowDetachesEveryHook)
{
    Log log;
    NamedHook a("a", log), b("b", log);
    // The map is shared by the whole process, so the count is compared with its value at the start
    // and not with zero.
    const std::size_t before = CSubclassWndMap::GetHookMap().Count();
    {
        Target w;
        w.log = &log;
        a.HookWindow(&w);
        b.HookWindow(&w);
        // Two hooks on one window add a single entry: the map counts windows, and the hooks behind
        // the head hang on its chain.
        EXPECT_EQ(CSubclassWndMap::GetHookMap().Count(), before + 1);
    }
    EXPECT_FALSE(a.IsHooked());
    EXPECT_FALSE(b.IsHooked());
    // The link to a must go as well, or b would keep a leftover chain into its next use.
    EXPECT_EQ(b.GetNextHook(), nullptr);
    EXPECT_EQ(CSubclassWndMap::GetHookMap().Count(), before);
}

TEST(HookChain, AHookDestroyedFirstLeavesTheChainWhole)
{
    Log log;
    Target w;
    w.log = &log;
    NamedHook a("a", log);
    {
        NamedHook b("b", log);
        // b goes in first and so lies beneath a. Its destruction at the end of the block must make
        // a pass events straight to the window.
        b.HookWindow(&w);
        a.HookWindow(&w);
    }
    EXPECT_EQ(Send(w, log), (Log{"a", "window"}));
    // Moving a hook to another window detaches it from the first.
    Target other;
    other.log = &log;
    a.HookWindow(&other);
    EXPECT_EQ(Send(w, log), (Log{"window"}));
    EXPECT_EQ(Send(other, log), (Log{"a", "window"}));
}

namespace {

struct LockedBar {
    QMainWindow frame;
    QToolBar* bar = nullptr;
    QToolButton* button = nullptr;
    // Declared last and therefore destroyed first, while the frame and the bar it owns still
    // exist.
    CLockBar lock;

    LockedBar()
    {
        bar = frame.addToolBar("bar");
        QAction* act = bar->addAction("Go");
        button = qobject_cast<QToolButton*>(bar->widgetForAction(act));
        frame.resize(400, 200);
        frame.show();
        lock.SetBar(bar);
    }
};

// Records the presses that reach the bar itself.
class PressSpy : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Qt reports the second press of a double click as MouseButtonDblClick, so both types
        // count as presses.
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) ++presses;
        return false;
    }
};

} // namespace

TEST(LockBar, ButtonsKeepWorkingWhileTheBackgroundIsDead)
{
    LockedBar t;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.frame));
    ASSERT_NE(t.button, nullptr);
    // A spy installed before the lock's hook runs after it: the lock is hooked again on top.
    PressSpy spy;
    t.bar->installEventFilter(&spy);
    t.lock.HookWindow(nullptr);
    t.lock.SetBar(t.bar);
    t.bar->setMovable(true);
    t.lock.LockBar();
    EXPECT_TRUE(t.lock.IsLocked());
    EXPECT_FALSE(t.bar->isMovable());
    EXPECT_FALSE(t.bar->isFloatable());

    QSignalSpy clicked(t.button, &QToolButton::clicked);
    QTest::mouseClick(t.button, Qt::LeftButton, {}, t.button->rect().center());
    EXPECT_EQ(clicked.count(), 1);

    // The far end of the bar holds no tool.
    const QPoint empty(t.bar->width() - 3, t.bar->height() / 2);
    // Makes sure the point is bare background, since a locked bar treats its tools differently.
    ASSERT_EQ(t.bar->childAt(empty), nullptr);
    spy.presses = 0;
    QTest::mousePress(t.bar, Qt::LeftButton, {}, empty);
    QTest::mouseRelease(t.bar, Qt::LeftButton, {}, empty);
    QTest::mouseDClick(t.bar, Qt::LeftButton, {}, empty);
    EXPECT_EQ(spy.presses, 0);
    EXPECT_FALSE(t.bar->isFloating());
}

TEST(LockBar, UnlockedBarLetsClicksThrough)
{
    LockedBar t;
    PressSpy spy;
    t.bar->installEventFilter(&spy);
    // Hooks the lock again above the spy, as in the test before, so the spy counts just what the
    // lock lets through.
    t.lock.HookWindow(nullptr);
    t.lock.SetBar(t.bar);
    const QPoint empty(t.bar->width() - 3, t.bar->height() / 2);
    QTest::mousePress(t.bar, Qt::LeftButton, {}, empty);
    QTest::mouseRelease(t.bar, Qt::LeftButton, {}, empty);
    EXPECT_EQ(spy.presses, 1);
}

TEST(LockBar, LockingAFloatingBarDocksIt)
{
    LockedBar t;
    t.bar->setFloatable(true);
    // A tool bar counts as floating when it is a window of its own. Changing the flags also hides
    // it, hence the show() that follows.
    t.bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint); // what floating does
    t.bar->show();
    t.lock.LockBar();
    EXPECT_FALSE(t.bar->isFloating());
    EXPECT_EQ(t.frame.toolBarArea(t.bar), Qt::TopToolBarArea);
}
