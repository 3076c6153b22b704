// The status manager: a thread of its own that owns the status window and
// decides when it changes. Registered threads hand it a text and a fraction
// (SetStatus); bursts are coalesced, the window first appears 750 ms after an
// update (short operations never flash a window), and then changes at most
// once every 100 ms. An empty text destroys the window. The timing rules run
// on an injected clock, so they can be driven step by step without a thread.
#pragma once
#include "framework-core/Status.h"
#include "framework/StatusWnd.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CStatusClock {
public:
    virtual ~CStatusClock() = default;
    virtual std::uint64_t NowMs() const = 0; // monotonic milliseconds
};

class CQVStatusMgr : public IStatusManager {
public:
    static constexpr std::uint64_t kFirstShowMs = 750;
    static constexpr std::uint64_t kMinIntervalMs = 100;
    static constexpr std::uint32_t kStopWaitMs = 5000;

    // A manager driven by hand (Pump) on the calling thread, without X.
    CQVStatusMgr(const CQVStatusWnd::Metrics& metrics, const CStatusClock& clock);
    ~CQVStatusMgr() override;

    // Any thread.
    void SetStatus(const std::u16string& text, float fraction) override;
    void ClearStatus() override;
    std::thread::id ThreadId() const override;

    // Status thread: handles the posted updates, then a due timer.
    void Pump();
    void OnSetProgress();
    void StatusTimerProc();
    void RefreshStatusWnd();
    bool ShowStatusWnd(bool show);
    static QString BuildStatusText(const QString& text);

    // Observations.
    CQVStatusWnd* Window() const { return window_.get(); }
    bool TimerPending() const { return timerArmed_; }
    std::uint64_t TimerDue() const { return timerDue_; }
    int RefreshCount() const { return refreshes_; }
    // How often an update woke the status thread.
    int WakeCount() const { return wakes_.load(); }

    // The singleton status thread (the status front end starts and stops it).
    static CQVStatusMgr* StartStatusThread();
    static bool StopStatusThread();
    static CQVStatusMgr* Running();

private:
    struct Thread;
    CQVStatusMgr(const CQVStatusWnd::Metrics& metrics, const CStatusClock& clock, bool useX);
    void StartTimer(std::uint64_t delayMs);
    void KillTimer();
    void Run();
    QRect MainWindowRect() const;
    // Registered with atexit by the first start: a process ended by exit()
    // (Qt ends it so when the X server goes away) stops the status thread
    // before static destruction takes what it uses (its clock). Not from the
    // status thread itself, which cannot wait for its own end.
    static void StopAtExit();

    CQVStatusWnd::Metrics metrics_;
    const CStatusClock& clock_;
    bool useX_ = false;
    xcb_connection_t* conn_ = nullptr;
    std::unique_ptr<CQVStatusWnd> window_;

    // Timer and bookkeeping: status thread only (the timer's state is read
    // by the updating thread too).
    std::atomic<bool> timerArmed_{false};
    std::uint64_t timerDue_ = 0;
    std::uint64_t timerPeriod_ = 0;
    std::uint64_t lastUpdate_ = 0;
    bool haveUpdate_ = false;
    std::uint64_t nextMarqueeStep_ = 0;
    int refreshes_ = 0;

    // Handed over by other threads.
    std::mutex lock_;
    QString text_;
    float fraction_ = 0.0f;
    std::atomic<int> pending_{0};              // posted "StatusSetProgress" not yet handled
    std::atomic<std::uint32_t> mainWindow_{0}; // X window of the main window, 0 when none
    std::atomic<bool> quit_{false};
    std::atomic<int> wakes_{0};
    int wakeFd_ = -1;
    std::thread::id threadId_;
    std::unique_ptr<Thread> thread_;
};

// Plugs the status thread, its window and the subtitle delivery into the
// status front end. Call on the user-interface thread once the application
// object exists, before the first CStatus::RegisterThread.
void InstallStatusUI();
