#include "framework/StatusThread.h"

#include "framework/DocWnd.h"
#include "platform/ResString.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <limits>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

class SteadyStatusClock : public CStatusClock {
public:
    std::uint64_t NowMs() const override
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
};

const SteadyStatusClock gStatusClock;

// Set on the user-interface thread by InstallStatusUI.
std::mutex gSetupLock;
CQVStatusWnd::Metrics gMetrics;
bool gStatusUsesX = false;

std::mutex gRunningMgrLock;
CQVStatusMgr* gRunningMgr = nullptr;
bool gEnded = false; // the process is ending: no thread starts again

} // namespace

struct CQVStatusMgr::Thread {
    std::thread thread;
    std::promise<void> ended;
    std::future<void> endedFuture = ended.get_future();
};

CQVStatusMgr::CQVStatusMgr(const CQVStatusWnd::Metrics& metrics, const CStatusClock& clock)
    : CQVStatusMgr(metrics, clock, false)
{
    threadId_ = std::this_thread::get_id();
}

CQVStatusMgr::CQVStatusMgr(const CQVStatusWnd::Metrics& metrics, const CStatusClock& clock, bool useX)
    : metrics_(metrics), clock_(clock), useX_(useX)
{}

CQVStatusMgr::~CQVStatusMgr()
{
    window_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::thread::id CQVStatusMgr::ThreadId() const { return threadId_; }

void CQVStatusMgr::SetStatus(const std::u16string& text, float fraction)
{
    // The working thread is often the user-interface thread: it alone can
    // say where the main window is.
    if (QWidget* main = GetMainWnd()) mainWindow_.store(static_cast<std::uint32_t>(main->internalWinId()));
    {
        std::lock_guard lock(lock_);
        text_ = QString::fromStdU16String(text);
        fraction_ = fraction;
    }
    pending_.fetch_add(1);
    // While the timer runs, the thread does nothing with an update but wait
    // for the tick, which shows the latest: it is not woken for each of the
    // hundreds of updates of a recompute (on one processor each wake-up was
    // a switch of threads). Run closes the gap of a timer just killed.
    if (wakeFd_ >= 0 && !timerArmed_.load()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        wakes_.fetch_add(1);
    }
}

void CQVStatusMgr::ClearStatus() { SetStatus(std::u16string(), 0.0f); }

void CQVStatusMgr::StartTimer(std::uint64_t delayMs)
{
    timerArmed_ = true;
    timerPeriod_ = delayMs;
    timerDue_ = clock_.NowMs() + delayMs;
}

void CQVStatusMgr::KillTimer()
{
    timerArmed_ = false;
    timerPeriod_ = 0;
}

void CQVStatusMgr::Pump()
{
    // Posted updates first, then the timer, as a message loop orders them.
    if (pending_.exchange(0) > 0) OnSetProgress();
    if (timerArmed_ && clock_.NowMs() >= timerDue_) StatusTimerProc();
}

void CQVStatusMgr::OnSetProgress()
{
    pending_.store(0); // a burst of updates costs one window update
    if (timerArmed_) return;
    const std::uint64_t now = clock_.NowMs();
    std::uint64_t delay = kFirstShowMs;
    if (window_ && window_->IsVisible()) {
        const std::uint64_t since = now - lastUpdate_;
        if (haveUpdate_ && since >= kMinIntervalMs) {
            RefreshStatusWnd();
            return;
        }
        delay = haveUpdate_ ? kMinIntervalMs - since : kMinIntervalMs;
    }
    StartTimer(delay);
}

void CQVStatusMgr::StatusTimerProc()
{
    if (pending_.load() > 0) {
        // An update arrived meanwhile: show the latest and let the timer run
        // on; the next tick decides again. The tick never comes sooner than
        // the 100 ms rule allows.
        RefreshStatusWnd();
        timerDue_ = clock_.NowMs() + std::max(timerPeriod_, kMinIntervalMs);
        return;
    }
    KillTimer();
    RefreshStatusWnd();
}

QString CQVStatusMgr::BuildStatusText(const QString& text)
{
    QString display = text.trimmed();
    if (display.isEmpty()) return QString();
    const QString ellipsis = Res(1102);
    if (!ellipsis.isEmpty() && display.endsWith(ellipsis)) display.chop(ellipsis.size());
    return display + ellipsis;
}

void CQVStatusMgr::RefreshStatusWnd()
{
    QString text;
    float fraction = 0.0f;
    {
        std::lock_guard lock(lock_);
        text = text_;
        fraction = fraction_;
    }
    const QString display = BuildStatusText(text);
    const std::uint64_t now = clock_.NowMs();
    if (ShowStatusWnd(!display.isEmpty())) {
        const bool wasMarquee = window_->IsMarquee();
        window_->SetText(display);
        window_->SetMarquee(fraction == 0.0f);
        window_->SetProgress(fraction);
        if (window_->IsMarquee() && !wasMarquee) nextMarqueeStep_ = now + CQVStatusWnd::kMarqueeStepMs;
    }
    lastUpdate_ = now;
    haveUpdate_ = true;
    ++refreshes_;
}

bool CQVStatusMgr::ShowStatusWnd(bool show)
{
    if (!show) {
        window_.reset();
        return false;
    }
    if (!window_) {
        window_ = std::make_unique<CQVStatusWnd>(metrics_, conn_);
        // A window that could not be made is dropped, so the next update tries again.
        if (!window_->IsCreated()) {
            window_.reset();
            return false;
        }
        nextMarqueeStep_ = clock_.NowMs() + CQVStatusWnd::kMarqueeStepMs;
    }
    if (!window_->IsVisible()) window_->ShowCentered(MainWindowRect());
    return true;
}

QRect CQVStatusMgr::MainWindowRect() const
{
    const std::uint32_t win = mainWindow_.load();
    if (!conn_ || win == 0) return QRect();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, win), nullptr);
    xcb_translate_coordinates_reply_t* pos = xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, win, screen->root, 0, 0), nullptr);
    QRect r;
    if (geo && pos) r = QRect(pos->dst_x, pos->dst_y, geo->width, geo->height);
    free(geo);
    free(pos);
    return r;
}

void CQVStatusMgr::Run()
{
    if (useX_) {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
        }
    }
    while (!quit_.load()) {
        const std::uint64_t now = clock_.NowMs();
        std::uint64_t due = std::numeric_limits<std::uint64_t>::max();
        if (timerArmed_) due = timerDue_;
        if (window_ && window_->IsVisible() && window_->IsMarquee()) due = std::min(due, nextMarqueeStep_);
        int timeout = -1;
        if (due != std::numeric_limits<std::uint64_t>::max())
            timeout = due <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(due - now, 60000));
        // An update that saw the timer still armed did not wake this thread.
        if (!timerArmed_.load() && pending_.load() > 0) timeout = 0;
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {conn_ ? xcb_get_file_descriptor(conn_) : -1, POLLIN, 0}};
        ::poll(fds, conn_ ? 2 : 1, timeout);
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        if (conn_) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
                if (window_) window_->HandleEvent(ev);
                free(ev);
            }
            // The X server went away: its hung-up connection would wake the
            // poll at once for ever. The thread goes on without a window.
            if (xcb_connection_has_error(conn_)) {
                window_.reset();
                xcb_disconnect(conn_);
                conn_ = nullptr;
            }
        }
        if (quit_.load()) break;
        Pump();
        if (window_ && window_->IsVisible() && window_->IsMarquee() && clock_.NowMs() >= nextMarqueeStep_) {
            window_->StepMarquee();
            nextMarqueeStep_ = clock_.NowMs() + CQVStatusWnd::kMarqueeStepMs;
        }
    }
    // The window belongs to this thread: it goes before the thread ends.
    window_.reset();
    if (conn_) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
    }
}

CQVStatusMgr* CQVStatusMgr::Running()
{
    std::lock_guard lock(gRunningMgrLock);
    return gRunningMgr;
}

CQVStatusMgr* CQVStatusMgr::StartStatusThread()
{
    std::lock_guard lock(gRunningMgrLock);
    if (gRunningMgr) return gRunningMgr;
    if (gEnded) return nullptr;
    CQVStatusWnd::Metrics metrics;
    bool useX = false;
    {
        std::lock_guard setup(gSetupLock);
        metrics = gMetrics;
        useX = gStatusUsesX;
    }
    auto* mgr = new CQVStatusMgr(metrics, gStatusClock, useX);
    mgr->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mgr->wakeFd_ < 0) {
        delete mgr;
        return nullptr;
    }
    mgr->thread_ = std::make_unique<Thread>();
    try {
        Thread* t = mgr->thread_.get();
        t->thread = std::thread([mgr, t] {
            mgr->Run();
            t->ended.set_value();
        });
    } catch (...) {
        delete mgr;
        return nullptr;
    }
    mgr->threadId_ = mgr->thread_->thread.get_id();
    gRunningMgr = mgr;
    static const bool atExitRegistered = std::atexit(StopAtExit) == 0;
    (void)atExitRegistered;
    return mgr;
}

bool CQVStatusMgr::StopStatusThread()
{
    CQVStatusMgr* mgr = nullptr;
    {
        std::lock_guard lock(gRunningMgrLock);
        mgr = gRunningMgr;
        gRunningMgr = nullptr;
    }
    if (!mgr) return true;
    mgr->quit_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(mgr->wakeFd_, &one, sizeof one);
    Thread& t = *mgr->thread_;
    if (t.endedFuture.wait_for(std::chrono::milliseconds(kStopWaitMs)) == std::future_status::ready) {
        t.thread.join();
        delete mgr;
        return true;
    }
    // Still running: forget it; a later start makes a new one.
    t.thread.detach();
    return false;
}

void CQVStatusMgr::StopAtExit()
{
    CQVStatusMgr* mgr = nullptr;
    {
        std::lock_guard lock(gRunningMgrLock);
        gEnded = true;
        mgr = gRunningMgr;
        if (!mgr || mgr->threadId_ == std::this_thread::get_id()) return;
        gRunningMgr = nullptr;
    }
    mgr->quit_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(mgr->wakeFd_, &one, sizeof one);
    Thread& t = *mgr->thread_;
    if (t.endedFuture.wait_for(std::chrono::milliseconds(kStopWaitMs)) == std::future_status::ready) t.thread.join();
    else t.thread.detach();
    // The object stays: the status front end still holds it and may hand it
    // updates while the process ends, which then show nothing.
}

void InstallStatusUI()
{
    {
        std::lock_guard setup(gSetupLock);
        CQVStatusWnd::Metrics m;
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            m.dpiX = s->logicalDotsPerInchX();
            m.dpiY = s->logicalDotsPerInchY();
            m.screen = s->geometry();
        }
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            m.barHeight = app->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            const QPalette pal = QApplication::palette();
            m.face = pal.color(QPalette::Button);
            m.text = pal.color(QPalette::ButtonText);
            m.border = pal.color(QPalette::Dark);
            m.bar = pal.color(QPalette::Highlight);
            m.barBack = pal.color(QPalette::Base);
        }
        gMetrics = m;
        gStatusUsesX = QGuiApplication::platformName() == QLatin1String("xcb") && std::getenv("DISPLAY") != nullptr;
    }
    StatusHooks hooks;
    hooks.startStatusThread = []() -> IStatusManager* { return CQVStatusMgr::StartStatusThread(); };
    hooks.stopStatusThread = [] { return CQVStatusMgr::StopStatusThread(); };
    hooks.postSubtitle = [](const std::u16string& text, bool redraw) {
        if (CQVDocWnd* frame = CQVDocWnd::GetDocWnd(nullptr))
            frame->OnStatusSetSubtitle(redraw, QString::fromStdU16String(text));
    };
    CStatus::SetHooks(std::move(hooks));
}
