// SIGTERM, SIGHUP and SIGINT (log-out, shut-down, a closed terminal, Ctrl+C)
// end the program as closing its window does: the question to save comes
// where a window is modified, the preferences are saved and the instance
// socket goes. The handler only writes to a pipe; a socket notifier on the
// other end runs the close on the user-interface thread. A second signal
// while the first close is under way ends the process at once.
#pragma once
#include <QObject>

#include <functional>

class QSocketNotifier;

class CCloseSignals : public QObject {
    Q_OBJECT
public:
    // `close` closes the program; false when the user kept it (Cancel), after
    // which the next signal asks again. One object at a time.
    explicit CCloseSignals(std::function<bool()> close, QObject* parent = nullptr);
    // Restores the signals' default actions.
    ~CCloseSignals() override;

    bool IsInstalled() const { return notifier_ != nullptr; }

private:
    void OnSignal();

    std::function<bool()> close_;
    QSocketNotifier* notifier_ = nullptr;
};
