// SIGTERM, SIGHUP and SIGINT (log-out, shut-down, a closed terminal, Ctrl+C)
// end the program as closing its window does: the question to save comes
// where a window is modified, the preferences are saved and the instance
// socket goes. The handler only writes to a pipe; a socket notifier on the
// other end queues the close, which then runs from the event loop (a question
// shown from inside the notifier's activation has been seen to end unshown).
//
// While a close is under way, a repeat of a signal it has already received
// ends the process at once; another signal (SIGHUP after SIGTERM, as a
// session sends them at log-out) leaves the ending to that close. When the
// user keeps the program, the next signal starts afresh. Where the program
// ends in order by itself within a moment of the first signal (a print run,
// whose every wait stops within a poll), a repeat is taken as the first
// was: the run still counts the files it leaves and leaves nothing behind.
#pragma once
#include <QObject>

#include <functional>

class QSocketNotifier;

class CCloseSignals : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        kClosed, // the program ends
        kKept,   // the user kept it (Cancel): the next signal asks again
        kLater,  // nothing could be asked now (a question is already up): tried again shortly
    };
    static constexpr int kRetryMs = 100;

    // `close` closes the program. One object at a time.
    explicit CCloseSignals(std::function<Outcome()> close, QObject* parent = nullptr);
    // Restores the signals' default actions, unless a close is under way:
    // the process is then still ending, and its handling stays as it was.
    ~CCloseSignals() override;

    bool IsInstalled() const { return notifier_ != nullptr; }
    // Whether a signal has come that no kept close has answered.
    static bool Received();
    // Whether a repeat ends the process at once (the default) or is taken
    // as the first signal was, while the program ends in order by itself.
    static void SetRepeatEndsAtOnce(bool atOnce);

private:
    void OnSignal();
    void RunClose();

    std::function<Outcome()> close_;
    QSocketNotifier* notifier_ = nullptr;
    bool queued_ = false;
};
