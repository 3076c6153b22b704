// The application object: starts the framework and the engine in their fixed
// order, makes the main window and opens the first document, runs the idle
// work of the event loop and stops the services again at exit.
#pragma once
#include <QApplication>
#include <QTimer>

#include "app/CloseSignals.h"
#include "framework-core/Exception.h"
#include "platform/MessageEvent.h"
#include "toolkit/CmdUI.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CDiffractWnd;
class CDropTargetServer;
class CInstanceHandOver;
class CInstanceSocket;
class CProcessChain;
class CZeltaCommandLineInfo;
class CZeltaDoc;

class CZeltaApp : public QApplication, public IQVCommandHandler, public IQVCmdUIHandler {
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

    // The open road of every file: into an empty window; into a window that
    // shows something in replace mode (after the Replace question); else to a
    // new process. An empty path opens a new document. The document, or null
    // (also when the file went to another process, see WentToAnotherProcess).
    CZeltaDoc* OpenFileOfType(std::int32_t kind, const QString& path);
    // Several files one after another; Escape cancels the rest.
    void OpenFiles(const QStringList& files, std::int32_t kind);
    // File Open: sessions, crystals, pictures and "All Files".
    void OnFileOpen();
    bool PromptAndOpenFiles(const std::vector<std::int32_t>& kinds, std::int32_t defaultKind, bool withPictures,
                            bool withAll);
    bool DoPromptFileNames(const std::vector<std::int32_t>& kinds, QStringList& files, std::int32_t defaultKind,
                           bool withPictures, bool withAll);
    // The filter of File Open in pipe form and its initially selected entry (from 1).
    static QString BuildOpenFilter(const std::vector<std::int32_t>& kinds, std::int32_t defaultKind, bool withPictures,
                                   bool withAll, int* initialEntry);
    bool OpenInNewProcess(const QStringList& files);
    bool StartNewProcess();
    bool WentToAnotherProcess() const { return wentToAnotherProcess_; }
    bool ShellCommandInProgress() const { return shellCommandInProgress_; }

    // The command line and the shell commands it names.
    CZeltaCommandLineInfo& CommandLine() { return *commandLine_; }
    bool ProcessShellCommands(CZeltaCommandLineInfo& info);
    // A record handed over by a second start; false refuses it with the
    // reason. Taken only once start-up is done (the start's own file may
    // still fail and end the program) and while no close is under way.
    bool ReceiveCommandLine(const QByteArray& record, QString* reason);
    bool TakesHandedFiles() const;
    // The program is ending: each record taken but not yet opened goes to a
    // process of its own, as the sender would have started it.
    void PassOnHandedFiles();
    CInstanceHandOver* HandOver() const { return handOver_; }
    CInstanceSocket* InstanceSocket() const;
    // Whether this start handed its command line to a running instance.
    bool HandedOver() const { return handedOver_; }
    // Whether start-up ended early by design: a print run that printed every file.
    bool EndedOnPurpose() const { return endedOnPurpose_; }
    // Whether the last print run printed every file (each failure was reported).
    bool AllPrinted() const { return allPrinted_; }
    // Whether the command line could not be run as given (said on standard error).
    bool UsageError() const { return usageError_; }
    // Whether a signal has closed the program: the run ends (during start-up, as a failure).
    bool ExitRequested() const { return exitRequested_; }

    // The program's own part of unregistering: its stored settings go, and
    // the set in memory with them, unless the command line said "SavePrefs".
    // False with the reason.
    bool Unregister(QString* error);

    // The per-run temporary folder, made on first use and deleted at exit.
    static bool GetTempFolder(QString& out);
    static void DeleteTempFolder();

    // What tests replace: the Replace question (CReplaceDlg's answer for a
    // prompt id) and the start of a new process of the program.
    static std::function<int(std::uint32_t promptId)>& ReplaceQuestion();
    // The launcher gives the new process's id in `pid` (0 when not known).
    static std::function<bool(const QStringList& arguments, qint64* pid)>& ProcessLauncher();
    // Whether a question can be seen and answered: not where no screen shows
    // it (the offscreen platform), where a signal's close then asks nothing.
    static std::function<bool()>& CanAskTheUser();

    // The application's own commands (AppCommands.cpp): new window, open,
    // open in the same window, the update check, about and help; any other
    // id raises "not implemented". Always handled.
    bool OnAppCommand(unsigned id);
    void OnUpdateAppCommand(CQVCmdUI& ui);
    // Whether the id is one of the commands above (any other is "not implemented").
    static bool IsAppCommand(unsigned id);
    // The last stop of the frame's command route: the two above. An update
    // of an id that is not the application's disables the item and says that
    // nothing took it, so a menu item without a handler shows as one.
    bool OnCommand(unsigned id) override { return OnAppCommand(id); }
    bool OnUpdateCommandUI(CQVCmdUI& ui) override
    {
        OnUpdateAppCommand(ui);
        return IsAppCommand(ui.m_nID);
    }
    // What "Check for Update Now" runs; the update check sets it.
    static std::function<void()>& UpdateCheckOnRequest();

    bool notify(QObject* receiver, QEvent* event) override;

    // The new-handler: unwinds the failed allocation; the alert comes after.
    static void OutOfMemoryHandler();
    // Whether at least `bytes` of memory may still be taken.
    static bool HasAvailableMemory(std::uint64_t bytes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Reports what the settings store held back during start-up (a damaged file).
    void ReportHeldStoreDamage();

private:
    // The start-up steps of InitInstance.
    bool StartUp();
    // One run of the shell commands over a command line's files.
    struct ShellRun {
        // How it ended: every file tried (or the many-files question
        // cancelled), the printer failed, or a signal came between two files
        // or during the current one.
        enum class End { kGoingOn, kListDone, kPrinterFailed, kSignalBetween, kSignalDuring };
        int tried = 0;
        // Opened here, gone to a process of its own, or printed.
        int done = 0;
        End end = End::kGoingOn;
    };
    // Runs the command on the current file of `info`: kGoingOn, or how that file ended the run.
    ShellRun::End RunShellFile(CZeltaCommandLineInfo& info, bool printing, ShellRun& run);
    // An open names each folder given that holds no file.
    static void ReportEmptyFolders(const CZeltaCommandLineInfo& info);
    // Says what a print run left unprinted and sets allPrinted_.
    void EndPrintRun(CZeltaCommandLineInfo& info, const ShellRun& run);
    bool ProcessShellCommand(CZeltaCommandLineInfo& info);
    // Prints the main window's document; a failure is reported naming the file and the printer.
    bool PrintFile(const CZeltaCommandLineInfo& info);
    static QString PrinterNameFor(const CZeltaCommandLineInfo& info);
    void ReportPrintRunStopped(CZeltaCommandLineInfo& info);
    // Whether a signal asks the print run of `info` to end.
    bool PrintRunAskedToEnd(const CZeltaCommandLineInfo& info);
    // Counts the files a print run ended by a signal leaves, the current one
    // with them when `withCurrent`; false when none was left.
    bool ReportPrintRunEnded(CZeltaCommandLineInfo& info, bool withCurrent);
    // What SIGTERM, SIGHUP and SIGINT run (CCloseSignals).
    CCloseSignals::Outcome CloseOnSignal();
    // Closes the alerts and dialogs up, as cancelled.
    static void CloseModalWindows();
    CZeltaDoc* OpenHere(std::int32_t kind, const QString& path);
    void OnThreadMessage(unsigned message, QVWParam wParam, QVLParam lParam);
    void OnAboutToBlock();
    void OnIdleTimer();
    void ReportPendingAllocationFailure();

    QStringList rawArguments_;
    std::mutex heldReportsLock_;
    std::vector<CQVException> heldReports_;
    CDiffractWnd* frame_ = nullptr;
    std::unique_ptr<CZeltaCommandLineInfo> commandLine_;
    CInstanceHandOver* handOver_ = nullptr;
    CDropTargetServer* dropServer_ = nullptr;
    // The files going to processes of their own, started one after another.
    CProcessChain* chain_ = nullptr;
    bool handedOver_ = false;
    // Start-up done: files handed over are opened here.
    bool takesHandedFiles_ = false;
    // Records taken from other starts whose files are not yet being opened.
    std::vector<std::shared_ptr<CZeltaCommandLineInfo>> handedIn_;
    bool endedOnPurpose_ = false;
    bool allPrinted_ = false;
    bool usageError_ = false;
    bool exitRequested_ = false;
    bool wentToAnotherProcess_ = false;
    // The last file opened here was a picture that could not be decoded.
    bool pictureUnreadable_ = false;
    // What a file of a print run tells its run (ProcessShellCommand and
    // PrintFile set them, RunShellFile reads them): the file's failure ends
    // the run, as the printer failed (it would fail every file after it),
    // not the reading of the file; a signal came after the file opened and
    // before it was sent.
    bool stopPrintRun_ = false;
    bool printRunEnded_ = false;
    bool shellCommandInProgress_ = false;
    bool servicesStarted_ = false;
    QTimer idleTimer_;
    bool idleDone_ = false;
    bool inIdle_ = false;
    bool busy_ = false;
    int idleSent_ = 0;
};
