// The watchdog: a thread of its own that shows the wait cursor when the
// user-interface thread has fetched no message for 3,000 ms, and restores the
// cursor with the next poke.
//
// The user-interface thread pokes it whenever it fetches an event that counts
// as activity (an event-dispatcher hook with an application event filter) and
// every 1,500 ms through a timer while it pumps at all. The watch loop drains
// the pokes, tests for a stall and then waits up to 1,000 ms for the stop or
// the pause event, so the wait cursor appears 3 to 4 s after the last poke and
// a poke is handled at the latest about a second after it was posted. Pokes do
// not end that wait. The timing runs on an injected clock: a test drives the
// rounds of the loop (Round) by hand without a thread and without sleeping.
//
// On X11 the watchdog has an X connection of its own and sets the cursor on
// the program's top-level X windows, since the user-interface thread, which
// owns them, is the one that is busy; the restore also re-applies Qt's own
// cursors through a queued call to the user-interface thread. Without an X
// display the same decisions are taken and stay observable (WaitDepth and the
// counters), with nothing drawn.
//
// Pause handshake: a thread that wants the watchdog parked calls
// WatchdogPauseHandshake once (it returns when the watchdog has acknowledged,
// or after 5,000 ms), does its work and calls it again to release it. While
// parked the watchdog neither shows nor restores the cursor and handles no
// pokes.
#pragma once
#include "platform/MessageEvent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class QEvent;
class QObject;
class CWatchdogHook;

class CWatchdogClock {
public:
    virtual ~CWatchdogClock() = default;
    virtual std::uint64_t NowMs() const = 0; // monotonic milliseconds
};

// What the watchdog does to the cursor of the user-interface thread's windows.
class IWatchdogCursor {
public:
    virtual ~IWatchdogCursor() = default;
    // Watchdog thread: 1 shows the wait cursor, -1 restores the previous one.
    // False when it could not be done now (the watchdog tries again later).
    virtual bool DoWaitCursor(int step) = 0;
};

class CWatchdog {
public:
    static constexpr std::uint64_t kStallMs = 3000;
    static constexpr std::uint32_t kRoundMs = 1000;
    static constexpr int kPokeTimerMs = 1500;
    static constexpr std::uint32_t kStopWaitMs = 5000;
    static constexpr std::uint32_t kPauseWaitMs = 5000;

    // `cursor` null: the decisions are taken and counted, nothing is drawn.
    // lastPoke starts at the clock's present.
    explicit CWatchdog(const CWatchdogClock& clock, IWatchdogCursor* cursor = nullptr);
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;
    virtual ~CWatchdog();

    // Any thread: queues a "WatchdogPoke" (lParam the poster's tick count,
    // which the watchdog does not use).
    void PostPoke(std::uint64_t tick);

    // Watchdog thread. The work of one round of the watch loop before it
    // waits: the queued pokes (as one), then the stall test.
    void Round();
    // The watch loop: rounds separated by waits of up to 1,000 ms for the stop
    // or the pause event, until stopped. Returns 0.
    unsigned Watch();
    // A poke: drops the others already queued, restores the cursor when the
    // watchdog shows it, and takes the present as the last poke.
    void OnPoke(QVWParam wParam, QVLParam lParam);
    // Sets the cursor the watchdog thread uses (before Watch runs).
    void SetCursor(IWatchdogCursor* cursor) { cursor_ = cursor; }

    // Any thread: the stop event, and the pause handshake (signals the pause
    // event and waits for the acknowledgement). True when acknowledged in time.
    void SignalStop();
    bool PauseHandshake(std::uint32_t timeoutMs = kPauseWaitMs);

    // Observations (any thread).
    int WaitDepth() const { return waitDepth_.load(); }
    std::uint64_t LastPoke() const { return lastPoke_.load(); }
    int ShowCount() const { return shows_.load(); }
    int RestoreCount() const { return restores_.load(); }
    int PokesHandled() const { return pokesHandled_.load(); }
    int PokesQueued() const { return pokesQueued_.load(); }
    int PokesPosted() const { return pokesPosted_.load(); }
    bool IsParked() const { return parked_.load(); }

    // The running watchdog; null before StartWatchdog and after StopWatchdog.
    static CWatchdog* Running();

    // Kept by StartWatchdog for the user-interface side (timer id and hook).
    int timerId = 0;
    CWatchdogHook* hook = nullptr;

    // The thread's end, for StopWatchdog: marked by the thread as it ends,
    // waited for up to `ms`.
    void MarkThreadEnded();
    bool WaitThreadEnded(std::uint32_t ms);

private:
    enum class Wake { kTimeout, kStop, kPause };
    Wake WaitForStopOrPause(std::uint32_t ms);
    // Parked: acknowledges, waits for the release, acknowledges again. False when stopped instead.
    bool Park();
    void CheckStall();

    const CWatchdogClock& clock_;
    IWatchdogCursor* cursor_;

    // Touched by the watchdog thread only; atomics so that others may look.
    std::atomic<int> waitDepth_{0};
    std::atomic<std::uint64_t> lastPoke_{0};
    std::atomic<int> shows_{0};
    std::atomic<int> restores_{0};
    std::atomic<int> pokesHandled_{0};
    std::atomic<bool> parked_{false};

    // The thread's queue: pokes not yet handled.
    std::atomic<int> pokesQueued_{0};
    std::atomic<int> pokesPosted_{0};

    // The three auto-reset events.
    std::mutex eventLock_;
    std::condition_variable eventChanged_;
    bool stopEvent_ = false;
    bool pauseEvent_ = false;
    bool ackEvent_ = false;
    bool threadEnded_ = false;
};

// User-interface thread, at the end of the application's start-up: starts the
// watchdog thread, the event hook and the poke timer. True when a watchdog
// runs; false without an application object or off its thread.
bool StartWatchdog();
// User-interface thread, at exit: stops the watchdog. True when its thread
// ended within 5,000 ms or none ran.
bool StopWatchdog();
// The poke timer's callback: posts a poke when a watchdog runs.
void WatchdogTimerProc();
// The event hook, for each event the user-interface thread delivers: posts a
// poke for the first event after each fetch that counts as activity.
void WatchdogHookProc(QObject* receiver, QEvent* event);
// The watchdog thread's procedure; `param` is the watchdog. Exit code 1 for a
// null parameter, else the watch loop's.
unsigned WatchdogThreadProc(void* param);
// The pause handshake with the running watchdog (see above); true at once
// when none runs.
bool WatchdogPauseHandshake();

// Whether an event the user-interface thread fetched counts as activity: not
// the poke timer's own tick, not a paint, not a mouse move to where the mouse
// already was.
bool WatchdogCountsAsActivity(QObject* receiver, QEvent* event);
