// One conversation with the print server on a connection of our own, every
// wait of it bounded and stoppable. libcups's default connection, which its
// convenience calls and Qt's printer classes use, connects for up to 30 s
// without a way to stop it and then waits on an answer without end; here the
// connect gets the wait's length and a cancel flag, and each request the
// same wait again, polled every quarter second.
//
// The conversation runs on a thread of its own while the caller's events go
// on, so a window keeps painting and a signal is still heard; past half a
// second a wait that can be stopped shows over a visible window.
#pragma once
#include <QtGlobal>

#include <cups/http.h>

#include <atomic>
#include <functional>
#include <memory>

class QWidget;

class CPrintServerCall {
public:
    // `waitMs`: how long each wait (the connect, each request) lasts.
    // `stoppable`: whether Stop and the stop check end it (a cancel that
    // follows a stopped wait is not itself stopped, only bounded).
    explicit CPrintServerCall(int waitMs, bool stoppable = true);
    ~CPrintServerCall();
    CPrintServerCall(const CPrintServerCall&) = delete;
    CPrintServerCall& operator=(const CPrintServerCall&) = delete;

    // Runs `talk` away from the caller's events and returns once it has
    // ended; stopped when the wait's Stop is pressed, the application ends or
    // the stop check says so.
    void Run(const std::function<void(CPrintServerCall&)>& talk, QWidget* waitOver = nullptr);

    // From `talk`: a connection whose waits end with this call's; null when
    // none was made (no server, the connect ran out or was stopped).
    http_t* Connect();
    // From `talk`: a full wait for the next request.
    void Restart();

    int WaitMs() const { return waitMs_; }
    bool RanOut() const { return ranOut_.load(); }
    bool Stopped() const { return stop_.load() && !ranOut_.load(); }
    // Whether a wait ended without the server (ran out or stopped).
    bool Unanswered() const { return RanOut() || Stopped(); }

    // Ends the wait within a poll; any thread.
    void Stop();

    // Asked at each poll of a stoppable wait: true ends it as Stop does. The
    // program's close signals use it, so that a signal during a print run,
    // whose waits no event loop of the program serves, ends them at once.
    static void SetStopAsked(bool (*asked)());
    static bool StopAsked();

private:
    static int KeepWaiting(http_t* http, void* data);
    bool Expired() const;

    const int waitMs_;
    const bool stoppable_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ranOut_{false};
    std::atomic<qint64> deadline_{0};
    // libcups reads the connect's cancel flag as a plain int.
    alignas(std::atomic_ref<int>::required_alignment) int cancel_ = 0;
    std::unique_ptr<http_t, void (*)(http_t*)> http_;
};
