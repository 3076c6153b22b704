// The application object: starts the framework and the engine in their fixed
// order, makes the main window and opens the first document, runs the idle
// work of the event loop and stops the services again at exit.
#pragma once
#include <QApplication>
#include <QTimer>

#include <cstdint>

class CDiffractWnd;

class CZeltaApp : public QApplication {
    Q_OBJECT
public:
    // Quiet time after the last activity before "Idle" goes out once.
    static constexpr int kIdleDelayMs = 200;

    CZeltaApp(int& argc, char** argv);
    ~CZeltaApp() override;

    static CZeltaApp* Instance();

    // Start-up; false ends the process (the failure has been reported).
    bool InitInstance();
    void ExitInstance();

    // Busy: no idle work. Entering busy from idle saves the preferences;
    // leaving it needs `force`.
    void SetBusy(bool busy, bool force);
    bool IsBusy() const { return busy_; }
    void SavePreferences();
    // How many times "Idle" has gone out.
    int IdleCount() const { return idleSent_; }

    // Opens a file (or a new document with an empty path) into the window.
    bool OpenFileOfType(std::int32_t type, const QString& path);

    bool notify(QObject* receiver, QEvent* event) override;

    // The new-handler: unwinds the failed allocation; the alert comes after.
    static void OutOfMemoryHandler();
    // Whether at least `bytes` of memory may still be taken.
    static bool HasAvailableMemory(std::uint64_t bytes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnAboutToBlock();
    void OnIdleTimer();
    void ReportPendingAllocationFailure();

    CDiffractWnd* frame_ = nullptr;
    QTimer idleTimer_;
    bool idleDone_ = false;
    bool inIdle_ = false;
    bool busy_ = false;
    int idleSent_ = 0;
};
