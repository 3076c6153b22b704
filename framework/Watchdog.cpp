#include "framework/Watchdog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

class SteadyClock : public CWatchdogClock {
public:
    std::uint64_t NowMs() const override
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
};
// What the watchdog thread uses lives on the heap and is never destroyed: a
// thread left running at exit (one that did not end in time) must not meet
// objects that static destruction has already taken down.
const SteadyClock& gSteadyClock = *new SteadyClock;

// The running watchdog and its thread. The user-interface thread alone sets
// and clears them; the hook and the timer read the plain pointer there, other
// threads (the pause handshake, the exit handler) take them under the lock.
// The thread is never destroyed either: a joinable std::thread destroyed by
// exit() would abort the program.
std::mutex gRunningLock;
std::shared_ptr<CWatchdog>& gRunning = *new std::shared_ptr<CWatchdog>;
std::thread& gThread = *new std::thread;
CWatchdog* gRunningOnUi = nullptr;
std::atomic<std::thread::id> gUiThread;

// The program's visible top-level X windows, published by the user-interface
// thread for the watchdog's X connection.
std::mutex gWindowsLock;
std::vector<std::uint32_t>& gTopLevelWindows = *new std::vector<std::uint32_t>;

// Whether the watchdog thread opens an X connection; set before it starts.
std::atomic<bool> gUseX{false};

// The last mouse position the hook saw (user-interface thread only).
bool gHaveMouse = false;
QPointF gLastMouse;

} // namespace

// ---- the user-interface side -------------------------------------------------------

// Lives on the user-interface thread: the event hook and the poke timer.
// "Armed" by the event dispatcher each time the thread fetches (wakes up or
// is about to wait), so that only the first counting event of a fetch pokes;
// events that a busy handler sends to its own objects do not.
class CWatchdogHook : public QObject {
public:
    CWatchdogHook() = default;

    void Install()
    {
        QCoreApplication::instance()->installEventFilter(this);
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread())) {
            connect(
                d, &QAbstractEventDispatcher::awake, this, [this] { armed = true; }, Qt::DirectConnection);
            connect(
                d, &QAbstractEventDispatcher::aboutToBlock, this, [this] { armed = true; }, Qt::DirectConnection);
        }
        timer.setTimerType(Qt::CoarseTimer);
        connect(&timer, &QTimer::timeout, this, [] { WatchdogTimerProc(); });
        timer.start(CWatchdog::kPokeTimerMs);
        RefreshWindows();
    }

    void Remove()
    {
        timer.stop();
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread()))
            disconnect(d, nullptr, this, nullptr);
    }

    // Re-applies Qt's own cursors to every window after the watchdog's X
    // connection has taken its wait cursor off them.
    void ReapplyCursors()
    {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        QGuiApplication::restoreOverrideCursor();
    }

    static void RefreshWindows()
    {
        std::vector<std::uint32_t> ids;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            for (QWindow* w : QGuiApplication::topLevelWindows())
                if (w->handle() && w->isVisible()) ids.push_back(static_cast<std::uint32_t>(w->winId()));
        }
        std::lock_guard lock(gWindowsLock);
        gTopLevelWindows = std::move(ids);
    }

    bool armed = true;
    QTimer timer;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        WatchdogHookProc(watched, e);
        if (watched->isWindowType()) {
            const QEvent::Type t = e->type();
            if (t == QEvent::Show || t == QEvent::Hide || t == QEvent::PlatformSurface) RefreshWindows();
        }
        return false;
    }
};

bool WatchdogCountsAsActivity(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Timer: {
        // The poke timer's own tick pokes through WatchdogTimerProc. Timer
        // ids are unique in the process.
        const CWatchdog* dog = gRunningOnUi;
        return !dog || dog->timerId == 0 || static_cast<QTimerEvent*>(event)->timerId() != dog->timerId;
    }
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater: return false;
    case QEvent::MouseMove: {
        const QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
        const bool same = gHaveMouse && at == gLastMouse;
        gHaveMouse = true;
        gLastMouse = at;
        return !same;
    }
    default: return true;
    }
}

void WatchdogHookProc(QObject* receiver, QEvent* event)
{
    CWatchdog* dog = gRunningOnUi;
    if (!dog || !dog->hook || !dog->hook->armed) return;
    if (!WatchdogCountsAsActivity(receiver, event)) return;
    dog->hook->armed = false;
    dog->PostPoke(gSteadyClock.NowMs());
}

void WatchdogTimerProc()
{
    if (CWatchdog* dog = gRunningOnUi) dog->PostPoke(gSteadyClock.NowMs());
}

// ---- the wait cursor on X ---------------------------------------------------------------

namespace {

constexpr std::uint16_t kWatchGlyph = 150; // the watch of the standard cursor font

// The watchdog thread's own X connection; it sets the cursor attribute of
// the program's top-level X windows.
class CWatchdogXCursor : public IWatchdogCursor {
public:
    explicit CWatchdogXCursor(CWatchdogHook* hook) : hook_(hook)
    {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
        }
    }
    CWatchdogXCursor(const CWatchdogXCursor&) = delete;
    CWatchdogXCursor& operator=(const CWatchdogXCursor&) = delete;
    ~CWatchdogXCursor() override
    {
        if (!conn_) return;
        if (watch_) xcb_free_cursor(conn_, watch_);
        xcb_disconnect(conn_);
    }

    bool IsConnected() const { return conn_ != nullptr; }

    bool DoWaitCursor(int step) override
    {
        if (!conn_ || xcb_connection_has_error(conn_)) return false;
        std::vector<std::uint32_t> windows;
        {
            std::lock_guard lock(gWindowsLock);
            windows = gTopLevelWindows;
        }
        if (step > 0 && !watch_) CreateWatch();
        const std::uint32_t value = step > 0 ? watch_ : static_cast<std::uint32_t>(XCB_CURSOR_NONE);
        for (std::uint32_t w : windows) xcb_change_window_attributes(conn_, w, XCB_CW_CURSOR, &value);
        xcb_flush(conn_);
        // A window destroyed meanwhile answers with an error event; drop them.
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) std::free(e);
        if (step < 0 && hook_)
            QMetaObject::invokeMethod(
                hook_, [h = hook_] { h->ReapplyCursors(); }, Qt::QueuedConnection);
        return !xcb_connection_has_error(conn_);
    }

private:
    void CreateWatch()
    {
        const char name[] = "cursor";
        const xcb_font_t font = xcb_generate_id(conn_);
        xcb_open_font(conn_, font, static_cast<std::uint16_t>(std::strlen(name)), name);
        watch_ = xcb_generate_id(conn_);
        xcb_create_glyph_cursor(conn_, watch_, font, font, kWatchGlyph, kWatchGlyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
        xcb_close_font(conn_, font);
    }

    CWatchdogHook* hook_;
    xcb_connection_t* conn_ = nullptr;
    std::uint32_t watch_ = 0;
};

} // namespace

// ---- the watchdog ------------------------------------------------------------------

CWatchdog::CWatchdog(const CWatchdogClock& clock, IWatchdogCursor* cursor) : clock_(clock), cursor_(cursor)
{
    lastPoke_.store(clock_.NowMs());
}

CWatchdog::~CWatchdog() = default;

void CWatchdog::PostPoke(std::uint64_t)
{
    pokesPosted_.fetch_add(1);
    pokesQueued_.fetch_add(1);
}

void CWatchdog::Round()
{
    // Everything queued first, so the queue is empty before the stall test.
    if (pokesQueued_.load() > 0) OnPoke(0, static_cast<QVLParam>(clock_.NowMs()));
    CheckStall();
}

void CWatchdog::OnPoke(QVWParam, QVLParam)
{
    pokesQueued_.store(0); // the other pokes already queued are the same news
    pokesHandled_.fetch_add(1);
    if (waitDepth_.load() == 1 && (!cursor_ || cursor_->DoWaitCursor(-1))) {
        waitDepth_.fetch_sub(1);
        restores_.fetch_add(1);
    }
    lastPoke_.store(clock_.NowMs());
}

void CWatchdog::CheckStall()
{
    if (waitDepth_.load() != 0) return;
    const std::uint64_t now = clock_.NowMs();
    const std::uint64_t last = lastPoke_.load();
    if (now < last || now - last < kStallMs) return;
    // When the cursor cannot be set now, the test is repeated next round.
    if (cursor_ && !cursor_->DoWaitCursor(1)) return;
    waitDepth_.fetch_add(1);
    shows_.fetch_add(1);
}

CWatchdog::Wake CWatchdog::WaitForStopOrPause(std::uint32_t ms)
{
    std::unique_lock lock(eventLock_);
    eventChanged_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopEvent_ || pauseEvent_; });
    if (stopEvent_) {
        stopEvent_ = false;
        return Wake::kStop;
    }
    if (pauseEvent_) {
        pauseEvent_ = false;
        return Wake::kPause;
    }
    return Wake::kTimeout;
}

bool CWatchdog::Park()
{
    std::unique_lock lock(eventLock_);
    ackEvent_ = true;
    parked_.store(true);
    eventChanged_.notify_all();
    // Until released; a stop also ends the park, so that a caller that never
    // releases cannot keep the program from shutting the watchdog down.
    eventChanged_.wait(lock, [this] { return pauseEvent_ || stopEvent_; });
    parked_.store(false);
    if (pauseEvent_) {
        pauseEvent_ = false;
        ackEvent_ = true;
        eventChanged_.notify_all();
        return true;
    }
    stopEvent_ = false;
    return false;
}

unsigned CWatchdog::Watch()
{
    for (;;) {
        Round();
        switch (WaitForStopOrPause(kRoundMs)) {
        case Wake::kStop: return 0;
        case Wake::kPause:
            if (!Park()) return 0;
            break;
        case Wake::kTimeout: break;
        }
    }
}

void CWatchdog::SignalStop()
{
    std::lock_guard lock(eventLock_);
    stopEvent_ = true;
    eventChanged_.notify_all();
}

bool CWatchdog::PauseHandshake(std::uint32_t timeoutMs)
{
    std::unique_lock lock(eventLock_);
    pauseEvent_ = true;
    eventChanged_.notify_all();
    if (!eventChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ackEvent_; })) return false;
    ackEvent_ = false;
    return true;
}

void CWatchdog::MarkThreadEnded()
{
    std::lock_guard lock(eventLock_);
    threadEnded_ = true;
    eventChanged_.notify_all();
}

bool CWatchdog::WaitThreadEnded(std::uint32_t ms)
{
    std::unique_lock lock(eventLock_);
    return eventChanged_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return threadEnded_; });
}

CWatchdog* CWatchdog::Running() { return gRunningOnUi; }

unsigned WatchdogThreadProc(void* param)
{
    auto* dog = static_cast<CWatchdog*>(param);
    if (!dog) return 1;
    std::unique_ptr<CWatchdogXCursor> x;
    if (gUseX.load()) {
        x = std::make_unique<CWatchdogXCursor>(dog->hook);
        // Without a connection the decisions are still taken, with nothing drawn.
        if (!x->IsConnected()) x.reset();
    }
    dog->SetCursor(x.get());
    const unsigned code = dog->Watch();
    dog->SetCursor(nullptr);
    return code;
}

namespace {

// Registered with atexit by the first start: whatever way the program ends
// through exit() (ExitInstance not reached, exit() from Qt or from another
// thread), the watchdog thread is stopped and joined before static
// destruction, as StopWatchdog would; one that does not end in time, or the
// watchdog thread itself calling exit(), is detached. On the user-interface
// thread that is StopWatchdog itself; on another the object and the hook
// stay, since the user-interface thread may still be pumping events.
void StopWatchdogThreadAtExit()
{
    if (std::this_thread::get_id() == gUiThread.load()) {
        StopWatchdog();
        return;
    }
    std::shared_ptr<CWatchdog> dog;
    std::thread thread;
    {
        std::lock_guard lock(gRunningLock);
        dog = gRunning;
        thread = std::move(gThread);
    }
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return;
    }
    dog->SignalStop();
    if (dog->WaitThreadEnded(CWatchdog::kStopWaitMs)) thread.join();
    else thread.detach();
}

} // namespace

bool StartWatchdog()
{
    if (gRunningOnUi) return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return false;

    auto dog = std::make_shared<CWatchdog>(gSteadyClock);
    auto* hook = new CWatchdogHook;
    dog->hook = hook;
    gUseX.store(QGuiApplication::platformName() == QLatin1String("xcb") && std::getenv("DISPLAY") != nullptr);
    std::thread thread;
    try {
        // The thread keeps the object alive: a thread that does not end in
        // time at StopWatchdog is left running with it.
        thread = std::thread([dog] {
            WatchdogThreadProc(dog.get());
            dog->MarkThreadEnded();
        });
    } catch (...) {
        delete hook;
        return false;
    }
    static const bool atExitRegistered = std::atexit(StopWatchdogThreadAtExit) == 0;
    (void)atExitRegistered;
    {
        std::lock_guard lock(gRunningLock);
        gRunning = dog;
        gThread = std::move(thread);
    }
    gUiThread.store(std::this_thread::get_id());
    gRunningOnUi = dog.get();
    hook->Install();
    dog->timerId = hook->timer.timerId();
    return true;
}

bool StopWatchdog()
{
    if (!gRunningOnUi) return true;
    std::shared_ptr<CWatchdog> dog;
    std::thread thread;
    {
        std::lock_guard lock(gRunningLock);
        dog = std::move(gRunning);
        thread = std::move(gThread);
    }
    gRunningOnUi = nullptr;
    CWatchdogHook* hook = dog->hook;
    hook->Remove();
    dog->timerId = 0;
    dog->SignalStop();
    if (dog->WaitThreadEnded(CWatchdog::kStopWaitMs)) {
        // Not joinable when the exit handler has already joined it.
        if (thread.joinable()) thread.join();
        delete hook;
        return true;
    }
    // Still running: it keeps its object, and the hook it may still queue calls to.
    if (thread.joinable()) thread.detach();
    return false;
}

bool WatchdogPauseHandshake()
{
    std::shared_ptr<CWatchdog> dog;
    {
        std::lock_guard lock(gRunningLock);
        dog = gRunning;
    }
    return !dog || dog->PauseHandshake(CWatchdog::kPauseWaitMs);
}
