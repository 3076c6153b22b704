#include "app/ZeltaApp.h"
#include "app/AppExceptions.h"
#include "app/UpdateCheck.h"
#include "app/FileAssociationDlg.h"

#include "app/AppExceptions.h"
#include "app/CancelWatch.h"
#include "app/CloseSignals.h"
#include "app/CommandLineInfo.h"
#include "app/DocTemplates.h"
#include "app/DropTargetServer.h"
#include "app/HelpPages.h"
#include "app/InstanceHandOver.h"
#include "app/ProcessChain.h"
#include "crystallography/ScatteringFactors.h"
#include "diffraction/ReplaceDlg.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/DiffractionErrors.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/AlertSubject.h"
#include "framework-core/ErrorLine.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/Exception.h"
#include "framework-core/Status.h"
#include "framework-core/Report.h"
#include "framework/Alert.h"
#include "framework/AppPreferences.h"
#include "framework/Message.h"
#include "framework/Mutex.h"
#include "framework/PrefValue.h"
#include "framework/PathUtils.h"
#include "framework/ProcessUtils.h"
#include "framework/StatusThread.h"
#include "framework/Watchdog.h"
#include "graphics/EngineStartup.h"
#include "graphics/GraphicsStartup.h"
#include "graphics/ImageFiles.h"
#include "platform/LibraryMessages.h"
#include "platform/MessageEvent.h"
#include "platform/NamedMutex.h"
#include "platform/PlatformInit.h"
#include "platform/PrintJob.h"
#include "platform/RegistryStore.h"
#include "platform/ResString.h"
#include "platform/ThreadQueue.h"
#include "toolkit/QVFileDialog.h"
#include "toolkit/QVPalette.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace {
std::atomic<bool> gAllocationFailed{false};
QString gTempFolder;

bool IsPrintCommand(std::int32_t command)
{
    return command == CQVCommandLineInfo::kFilePrint || command == CQVCommandLineInfo::kFilePrintTo;
}

void Log(const QString& text) { WriteErrorLine(text.toStdString()); }

// Whether a window of this process can be seen at all.
bool HasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

double SecondsSinceProcessStart()
{
    // Field 22 of /proc/self/stat: the start in clock ticks after boot.
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::size_t pos = close + 2;
    for (int field = 3; field < 22 && pos != std::string::npos; ++field) pos = text.find(' ', pos) + 1;
    const double ticks = std::strtod(text.c_str() + pos, nullptr);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9 - ticks / double(sysconf(_SC_CLK_TCK));
}
} // namespace

CZeltaApp::CZeltaApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // The arguments Qt left, as their bytes: arguments() would lose those of
    // a path that is not UTF-8.
    for (int i = 1; i < argc; ++i) rawArguments_ << PathFromNative(QByteArray(argv[i]));
    std::set_new_handler(&CZeltaApp::OutOfMemoryHandler);
    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(kIdleDelayMs);
    connect(&idleTimer_, &QTimer::timeout, this, &CZeltaApp::OnIdleTimer);
}

CZeltaApp::~CZeltaApp() { std::set_new_handler(nullptr); }

std::function<int(std::uint32_t)>& CZeltaApp::ReplaceQuestion()
{
    static std::function<int(std::uint32_t)> question = [](std::uint32_t promptId) {
        CReplaceDlg dlg(promptId, GetMainWnd());
        return dlg.DoModal();
    };
    return question;
}

std::function<bool()>& CZeltaApp::CanAskTheUser()
{
    static std::function<bool()> canAsk = [] { return HasScreen(); };
    return canAsk;
}

std::function<bool(const QStringList&, qint64*)>& CZeltaApp::ProcessLauncher()
{
    static std::function<bool(const QStringList&, qint64*)> launcher = [](const QStringList& arguments, qint64* pid) {
        return LaunchProgram(QCoreApplication::applicationFilePath(), arguments, pid);
    };
    return launcher;
}

CInstanceSocket* CZeltaApp::InstanceSocket() const { return handOver_ ? handOver_->Socket() : nullptr; }

bool CZeltaApp::GetTempFolder(QString& out)
{
    if (gTempFolder.isEmpty() || !QFileInfo(gTempFolder).isDir()) {
        const QString base = QDir::tempPath();
        if (base.isEmpty()) return false;
        QByteArray pattern = QFile::encodeName(base + QStringLiteral("/zephyrolancia-XXXXXX"));
        if (!::mkdtemp(pattern.data())) return false;
        gTempFolder = QFile::decodeName(pattern);
    }
    out = gTempFolder;
    return true;
}

CZeltaApp* CZeltaApp::Instance() { return qobject_cast<CZeltaApp*>(QCoreApplication::instance()); }

bool CZeltaApp::HasAvailableMemory(std::uint64_t bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        std::ifstream status("/proc/self/statm");
        std::uint64_t pages = 0;
        if (!(status >> pages)) return false;
        const std::uint64_t used = pages * std::uint64_t(sysconf(_SC_PAGESIZE));
        if (used + bytes > limit.rlim_cur) return false;
    }
    const long avail = sysconf(_SC_AVPHYS_PAGES);
    if (avail < 0) return false;
    return std::uint64_t(avail) * std::uint64_t(sysconf(_SC_PAGESIZE)) >= bytes;
}

void CZeltaApp::OutOfMemoryHandler()
{
    // No dialog inside the failed allocation: unwind it, and report once the
    // event loop has it back (when there is room for a report at all).
    if (HasAvailableMemory(131072)) gAllocationFailed = true;
    std::set_new_handler(nullptr);
    struct Restore {
        ~Restore() { std::set_new_handler(&CZeltaApp::OutOfMemoryHandler); }
    } restore;
    throw std::bad_alloc();
}

void CZeltaApp::ReportPendingAllocationFailure()
{
    if (!gAllocationFailed.exchange(false)) return;
    CQVXAllocationFailed(2, 0, __LINE__).Report();
}

bool CZeltaApp::notify(QObject* receiver, QEvent* event)
{
    try {
        const bool result = QApplication::notify(receiver, event);
        if (gAllocationFailed.load()) ReportPendingAllocationFailure();
        return result;
    } catch (const std::bad_alloc&) {
        gAllocationFailed = gAllocationFailed.load() || HasAvailableMemory(131072);
        ReportPendingAllocationFailure();
    } catch (CQVException& e) {
        e.Report();
    } catch (const std::exception& e) {
        CQVException::FromCException(&e, 2).Report();
    }
    return false;
}

void CZeltaApp::ReportHeldStoreDamage()
{
    CRegistryStore::SetDamageReporter(nullptr);
    std::vector<CQVException> held;
    {
        std::lock_guard lock(heldReportsLock_);
        held.swap(heldReports_);
    }
    for (CQVException& e : held) e.Report();
}

bool CZeltaApp::InitInstance()
{
    // A damaged settings file is found (and set aside) before any window
    // exists: it is told once the main window is up, or when start-up ends
    // without one.
    CRegistryStore::SetDamageReporter([this](const CQVException& e) {
        std::lock_guard lock(heldReportsLock_);
        heldReports_.push_back(e);
    });
    struct HeldReports {
        CZeltaApp* app;
        bool untilWindowIsUp = false;
        ~HeldReports()
        {
            if (!untilWindowIsUp) app->ReportHeldStoreDamage();
            else QTimer::singleShot(0, app, [a = app] { a->ReportHeldStoreDamage(); });
        }
    } held{this};
    const bool running = StartUp();
    held.untilWindowIsUp = running;
    return running;
}

bool CZeltaApp::StartUp()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    commandLine_ = std::make_unique<CZeltaCommandLineInfo>();
    std::unique_ptr<CNamedMutex> query;
    // Log-out, shut-down and Ctrl+C close the window as the user would; during
    // start-up they end it, also from inside an alert.
    new CCloseSignals([this] { return CloseOnSignal(); }, this);
    CPrintJob::SetStopAsked(&CCloseSignals::Received);
    try {
        // The framework.
        QVPlatformInit();
        InstallLibraryMessageFilter(!HasScreen());
        InstallAlertBox();
        // Where no screen can show an alert, each is one line on standard
        // error, answered as in a quiet run: nobody waits on one unseen.
        if (!HasScreen()) SetAlertHandler(nullptr);
        QVGraphics::InitGdiPlus();
        // Alerts are shown from here on (a quiet run would keep them on standard error).
        SetQuietMode(false);
        InstallStatusUI();
        CStatus::RegisterThread();
        CreateDocTemplates();
        // The file dialogs name a document kind by its template's filter and file name.
        CQVFileDialog::SetTemplateLookup([](int kind, QString& filterName, QString& newName) {
            const CZeltaDocTemplate* t = GetDocTemplateForKind(kind);
            return t && t->GetDocString(filterName, CQVDocTemplate::kFilterName) &&
                   t->GetDocString(newName, CQVDocTemplate::kFileNewName);
        });
        commandLine_->ParseCommandLine(rawArguments_);
        for (const QString& unknown : commandLine_->unknownSwitches)
            Log(QStringLiteral("unknown option '%1' ignored (see --help)").arg(unknown));
        if (commandLine_->shellCommand == CQVCommandLineInfo::kFilePrintTo && commandLine_->printerName.isEmpty()) {
            // Printing on some other printer than the one named would waste paper on the wrong one.
            Log(QStringLiteral("--print-to needs the printer after the file: --print-to FILE PRINTER (see --help)"));
            usageError_ = true;
            return false;
        }
        // A print run may be started from a script or a desktop action with a
        // screen: each alert also leaves its line in the run's log.
        if (IsPrintCommand(commandLine_->shellCommand)) SetAlertEcho(true);
        const bool registration = commandLine_->IsRegistrationRun();
        if (registration && !commandLine_->askForTypes) SetQuietMode(true);
        // "SavePrefs": settings of a newer build are loaded, and unregistering keeps them.
        CQVPreferences::SetSavePrefsSwitch(commandLine_->keepPreferences);
        StartWatchdog();
        servicesStarted_ = true;

        // Another instance whose window is still empty takes this command line.
        handOver_ = new CInstanceHandOver(this);
        handOver_->SetReceiver(
            [this](const QByteArray& record, QString& reason) { return ReceiveCommandLine(record, &reason); });
        handOver_->SetTakesFiles([this] { return TakesHandedFiles(); });
        query = std::make_unique<CNamedMutex>(
            MakeScopedObjectName(QString::fromUtf16(CInstanceHandOver::kQueryMutexName), GetInstanceScope()).toStdString());
        if (!query->IsValid() || !query->Lock(3000)) query.reset();
        if (!handOver_->IsOnlyInstance()) {
            CZeltaMainFrame::SetOtherInstanceRunning(true);
            // A print run prints by itself: handed over, its result would stay
            // with the other copy and this run could not end with it.
            if (!registration && !IsPrintCommand(commandLine_->shellCommand)) {
                const QString peer = handOver_->FindOtherInstanceWindow();
                if (!peer.isEmpty() && handOver_->ForwardCommandLine(peer, commandLine_->WriteBlob())) {
                    handedOver_ = true;
                    // The record carries files only: what it leaves out is said here.
                    ReportEmptyFolders(*commandLine_);
                    return false;
                }
            }
        }

        // The engine and its table.
        InitEngineAtStartup();
        if (registration) {
            // A registration run does its work and ends, without a window.
            QString error;
            bool ok = RunFileRegistration(*commandLine_, nullptr, &error);
            if (commandLine_->shellCommand == CQVCommandLineInfo::kAppUnregister && !Unregister(ok ? &error : nullptr))
                ok = false;
            if (!ok) CQVXRegistrationFailed(1, 0, __LINE__, error.toStdU16String()).Report();
            endedOnPurpose_ = ok;
            return false;
        }
        if (!LoadScatteringFactors()) QVThrow<CQVXFileASFNotOpen>(4, 0, __LINE__, std::u16string(u"ASF.dat"));

        // The main window.
        frame_ = new CDiffractWnd();
        SetMainWnd(frame_);
        if (!frame_->CreateFrame()) QVThrow<CQVXNoNewApp>(4, 0, __LINE__);
        CGraphicsPane::SetOpenHandler([this](std::int32_t type, const QString& path, bool replace) {
            // The pane decides: no question for a series of crystals or with Shift held.
            const CReplaceModeScope mode(replace);
            return OpenFileOfType(type, path) != nullptr;
        });
        // The guide's folder for the help viewer, and F1.
        HelpPages::InitHelp();

        // From here on other instances find this one.
        QString error;
        if (handOver_->Listen(&error)) {
            CQVPalette::SetDefaultSyncChannel(handOver_->Socket());
            // Link partners reach the window through the same socket.
            frame_->AttachLinkSocket(handOver_->Socket());
        } else {
            Log(QStringLiteral("other instances cannot reach this one: %1").arg(error));
        }
        CQVPalette::SetInstanceScopeSuffix(MakeScopedObjectName(QString(), GetInstanceScope()));
        query.reset();
        if (CQVThreadQueue* queue = CQVThreadQueue::App())
            connect(queue, &CQVThreadQueue::messageArrived, this,
                    [this](unsigned m, quintptr w, qintptr l) { OnThreadMessage(m, w, l); });
    } catch (CQVException& e) {
        e.Report();
        return false;
    } catch (const std::exception& e) {
        CQVException::FromCException(&e, 4).Report();
        return false;
    }

    if (qEnvironmentVariableIsSet("ZEPHYROLANCIA_REPORT_FIRST_PAINT")) {
        CImagingPane::SetFirstPatternHook([] {
            WriteErrorLine(
                QString::asprintf("first pattern painted %.3f s after process start", SecondsSinceProcessStart())
                    .toStdString());
        });
    }

    if (!ProcessShellCommands(*commandLine_)) {
        // A print run ends here on purpose, and well only when every file was printed.
        endedOnPurpose_ = IsPrintCommand(commandLine_->shellCommand) && allPrinted_;
        return false;
    }
    // A signal during start-up ends it, as a failure.
    if (exitRequested_ || CCloseSignals::Received()) return false;

    if (!commandLine_->runEmbedded) {
        QVSendMessage(frame_, QVMsgInitialOpen.sync, 0, 0);
        if (commandLine_->partnerWindow != 0)
            QVPostMessage(frame_, QVMsgOrbalinkInit.async, QVWParam(commandLine_->partnerWindow),
                          QVLParam(&commandLine_->linkSession));
    }
    // The desktop's open requests.
    dropServer_ = new CDropTargetServer(this);
    dropServer_->Register();

    UpdateCheckOnRequest() = [] { CUpdateCheck::CheckForUpdates(false, false); };
    // The start's own files are open: it stays, and takes others'.
    takesHandedFiles_ = true;
    // Without a screen nobody could be told of a new release.
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        CUpdateCheck::CheckForUpdates(true, !commandLine_->runEmbedded);

    // Idle: once per quiet period after activity.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &CZeltaApp::OnAboutToBlock);
    installEventFilter(this);
    return true;
}

void CZeltaApp::ExitInstance()
{
    idleTimer_.stop();
    takesHandedFiles_ = false;
    // Before the records are passed on: a signal's end adds the files still
    // waiting for their turn.
    if (chain_) chain_->Stop();
    PassOnHandedFiles();
    if (dropServer_) dropServer_->Revoke();
    if (auto prefs = CPreferences::Get()) prefs->SaveMainFramePrefs();
    CPreferences::Release();
    if (servicesStarted_) {
        servicesStarted_ = false;
        CStatus::UnregisterThread();
        StopWatchdog();
    }
    DeleteTempFolder();
}

bool CZeltaApp::Unregister(QString* error)
{
    if (commandLine_ && commandLine_->keepPreferences) return true;
    // The set goes first, so that nothing of it is written back afterwards.
    CPreferences::Release();
    CQVMutexLock lock(&PrefsMutex());
    int err = 0;
    if (CRegistryStore(RegRoot::CurrentUser).Remove(&err)) return true;
    if (error)
        *error = QStringLiteral("The settings '%1' cannot be removed: %2.")
                     .arg(CRegistryStore::FileFor(RegRoot::CurrentUser), QString::fromLocal8Bit(std::strerror(err)));
    return false;
}

void CZeltaApp::DeleteTempFolder()
{
    if (!gTempFolder.isEmpty() && QFileInfo(gTempFolder).isDir()) DeleteFileTree(gTempFolder);
    gTempFolder.clear();
}

bool CZeltaApp::ProcessShellCommands(CZeltaCommandLineInfo& info)
{
    // A run may begin inside another's modal loop (a hand-over during a
    // file's alert): what it changes is the outer run's again afterwards.
    const QScopedValueRollback inProgress(shellCommandInProgress_, true);
    const QScopedValueRollback went(wentToAnotherProcess_);
    const QScopedValueRollback unreadable(pictureUnreadable_);
    const QScopedValueRollback stop(stopPrintRun_);
    const QScopedValueRollback ended(printRunEnded_);
    if (info.shellCommand == CQVCommandLineInfo::kAppUnregister) info.runEmbedded = true;
    const bool printing = IsPrintCommand(info.shellCommand);
    // A print run of its own ends in order within a poll of a signal, from
    // its first file on: a repeat leaves that end be (the files left
    // counted, the spool removed).
    if (printing && &info == commandLine_.get()) CCloseSignals::SetRepeatEndsAtOnce(false);
    ShellRun run;
    info.GetFirstFile();
    while (run.end == ShellRun::End::kGoingOn) {
        if (exitRequested_ || (printing && PrintRunAskedToEnd(info))) run.end = ShellRun::End::kSignalBetween;
        else if (!info.GetNextFile()) run.end = ShellRun::End::kListDone;
        else run.end = RunShellFile(info, printing, run);
    }
    if (!printing) {
        ReportEmptyFolders(info);
        // A start on files of which none opened failed, as a start on one bad file does.
        return (run.tried == 0 || run.done > 0) && !exitRequested_;
    }
    EndPrintRun(info, run);
    return false;
}

CZeltaApp::ShellRun::End CZeltaApp::RunShellFile(CZeltaCommandLineInfo& info, bool printing, ShellRun& run)
{
    ++run.tried;
    wentToAnotherProcess_ = false;
    stopPrintRun_ = false;
    printRunEnded_ = false;
    bool done = false;
    {
        // A failure of one file of a print run names that file.
        std::optional<CAlertSubject> subject;
        if (printing) subject.emplace(info.fileName.toStdU16String());
        done = ProcessShellCommand(info) || wentToAnotherProcess_;
    }
    if (done) {
        ++run.done;
        return ShellRun::End::kGoingOn;
    }
    // A file that failed is named by its alert and the files after it go
    // on, unless a signal came between opening it and sending it, or the
    // printer failed (every file after it would fail the same way).
    if (printRunEnded_) return ShellRun::End::kSignalDuring;
    if (stopPrintRun_) return ShellRun::End::kPrinterFailed;
    return ShellRun::End::kGoingOn;
}

void CZeltaApp::ReportEmptyFolders(const CZeltaCommandLineInfo& info)
{
    if (info.shellCommand != CQVCommandLineInfo::kFileOpen) return;
    for (const QString& folder : info.emptyFolders)
        CQVXFileCantOpen(2, 0, __LINE__, folder.toStdU16String(), u"there is no file in it to open").Report();
}

void CZeltaApp::EndPrintRun(CZeltaCommandLineInfo& info, const ShellRun& run)
{
    bool unprinted = run.done < run.tried;
    switch (run.end) {
    case ShellRun::End::kSignalBetween:
    case ShellRun::End::kSignalDuring:
        // Nobody need be there to answer (a log-out): what is still said goes to standard error.
        SetQuietMode(true);
        // The files left are counted, with the current one when the signal came during it.
        if (ReportPrintRunEnded(info, run.end == ShellRun::End::kSignalDuring)) unprinted = true;
        break;
    case ShellRun::End::kPrinterFailed: ReportPrintRunStopped(info); break;
    default: break;
    }
    // "--print-to FILE PRINTER a.qvdf b.qvdf": the two stand where the
    // driver and port go; they were meant to be printed and were not.
    if (info.shellCommand == CQVCommandLineInfo::kFilePrintTo) {
        for (const QString& file : info.filesNotPrinted) {
            const CAlertSubject subject(file.toStdU16String());
            CQVXPrintFailed(1, 0, __LINE__, file.toStdU16String(), PrinterNameFor(info).toStdU16String(),
                            u"it stands where --print-to takes the printer's driver and port, which are not used "
                            u"(print a folder's files with --print-to FOLDER PRINTER)")
                .Report();
            unprinted = true;
        }
    }
    // A run that found nothing to print says so.
    if (info.files.isEmpty())
        CQVXPrintFailed(1, 0, __LINE__, info.fileName.toStdU16String(), PrinterNameFor(info).toStdU16String(),
                        (info.fileName.isEmpty() ? u"no file was named" : u"there is no file in it to print"))
            .Report();
    // Printing ends the run once every file was tried, the printer failed or
    // a signal came (each has been said).
    allPrinted_ = !unprinted && run.tried > 0;
}

namespace {
// The default printer's name once the print server has named it: the run's
// lines keep it when the server goes away later in the run.
QString& KnownDefaultPrinter()
{
    static QString known;
    return known;
}
} // namespace

QString CZeltaApp::PrinterNameFor(const CZeltaCommandLineInfo& info)
{
    // "--print" takes the default printer, "--print-to" the one it names.
    if (info.shellCommand == CQVCommandLineInfo::kFilePrintTo && !info.printerName.isEmpty()) return info.printerName;
    QString& known = KnownDefaultPrinter();
    // Our own question, bounded: Qt's look-up would wait on a silent server for ever.
    if (known.isEmpty())
        if (const CPrintJob::Queue queue = CPrintJob::FindQueue(QString()); queue.missing.isEmpty()) known = queue.name;
    return known.isEmpty() ? QStringLiteral("default") : known;
}

bool CZeltaApp::PrintRunAskedToEnd(const CZeltaCommandLineInfo& info)
{
    // A print handed to a running window ends with the program's close.
    if (&info != commandLine_.get()) return exitRequested_;
    // A print run goes on outside any event loop, where the close a signal
    // asks for would never run: the signal is looked for between its steps.
    return exitRequested_ || CCloseSignals::Received();
}

bool CZeltaApp::ReportPrintRunEnded(CZeltaCommandLineInfo& info, bool withCurrent)
{
    QString first = withCurrent ? info.fileName : QString();
    int left = withCurrent ? 1 : 0;
    while (info.GetNextFile()) {
        if (left++ == 0) first = info.fileName;
    }
    if (left == 0) return false;
    CQVXPrintRunEnded(1, 0, __LINE__, first.toStdU16String(), PrinterNameFor(info).toStdU16String(), left).Report();
    return true;
}

void CZeltaApp::ReportPrintRunStopped(CZeltaCommandLineInfo& info)
{
    // The files after the one the printer failed on are not tried (each
    // would fail the same way); they are counted, so none goes unsaid.
    const QString stoppedAt = info.fileName;
    int left = 0;
    while (info.GetNextFile()) ++left;
    if (left == 0) return;
    CQVXPrintRunStopped(1, 0, __LINE__, stoppedAt.toStdU16String(), PrinterNameFor(info).toStdU16String(), left).Report();
}

CCloseSignals::Outcome CZeltaApp::CloseOnSignal()
{
    // A question to save that is already up (the user's own close, a file
    // replacing the document) is answered first; should the window stay,
    // the signal asks again.
    const bool canAsk = CanAskTheUser() && CanAskTheUser()();
    if (CZeltaDoc::SaveQuestionUp() && canAsk) return CCloseSignals::Outcome::kLater;
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    CZeltaDoc* doc = frame ? frame->GetDocument() : nullptr;
    if (!canAsk) {
        // Nobody could see or answer a question: the program ends without
        // one, and says what it did not save.
        SetQuietMode(true);
        CloseModalWindows();
        if (doc && !doc->closing && doc->datasetRead && doc->IsModified()) {
            Log(QStringLiteral("the changes to %1 were not saved: no screen to ask on").arg(doc->DisplayName()));
            doc->SetModifiedFlag(false);
        }
    }
    // A window closed already (the user's own close a moment ago) is not asked again.
    if (frame && !(doc && doc->closing) && !frame->close())
        return doc && doc->SaveQuestionUnanswered() ? CCloseSignals::Outcome::kLater : CCloseSignals::Outcome::kKept;
    exitRequested_ = true;
    // Nothing more is asked: whatever start-up still reports goes to standard
    // error, and the alerts and dialogs up (a start-up alert) end as cancelled.
    SetQuietMode(true);
    CloseModalWindows();
    quit();
    return CCloseSignals::Outcome::kClosed;
}

void CZeltaApp::CloseModalWindows()
{
    for (int i = 0; i < 16; ++i) {
        QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (!modal) break;
        modal->close();
        if (modal && modal->isVisible()) modal->hide();
    }
}

bool CZeltaApp::ProcessShellCommand(CZeltaCommandLineInfo& info)
{
    switch (info.shellCommand) {
    case CQVCommandLineInfo::kFileNew: return OpenFileOfType(0, QString()) != nullptr;
    case CQVCommandLineInfo::kFileOpen:
        pictureUnreadable_ = false;
        if (OpenFileOfType(0, info.fileName)) return true;
        // A picture that cannot be decoded has been said; the window shows
        // what it showed, and the run goes on.
        return pictureUnreadable_;
    case CQVCommandLineInfo::kFilePrint:
    case CQVCommandLineInfo::kFilePrintTo: {
        const CReplaceModeScope replace(true);
        if (&info != commandLine_.get()) {
            // Handed over to this window: the file goes into the user's
            // document as any file opened there does, with its questions.
            if (!OpenFileOfType(0, info.fileName)) return false;
        } else {
            // A print run's own window: each file prints by itself, as if it
            // were opened alone. The window is emptied first (no picture or
            // crystal of the file before stays on its page), and nothing is
            // asked, as nobody waits on a print run.
            if (!OpenHere(0, QString())) {
                stopPrintRun_ = true;
                return false;
            }
            if (!OpenHere(0, info.fileName)) return false;
            // Asked to end while the file was opening: nothing more is sent.
            if (PrintRunAskedToEnd(info)) {
                printRunEnded_ = true;
                return false;
            }
        }
        if (PrintFile(info)) return true;
        stopPrintRun_ = true;
        return false;
    }
    default: return true;
    }
}

bool CZeltaApp::PrintFile(const CZeltaCommandLineInfo& info)
{
    const bool named = info.shellCommand == CQVCommandLineInfo::kFilePrintTo && !info.printerName.isEmpty();
    QString reason;
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    // One bounded question finds the queue; the page goes to it from a printer
    // of ours, so that no call of Qt's asks the server (each would wait on a
    // silent one for ever). Its reasons come from a server that answered.
    if (!frame || !frame->GetGraphicsPane()) {
        reason = QStringLiteral("there is no window to print from");
    } else {
        const CPrintJob::Queue queue = CPrintJob::FindQueue(named ? info.printerName : QString());
        if (!named && !queue.name.isEmpty()) KnownDefaultPrinter() = queue.name;
        switch (queue.server) {
        case CPrintJob::Server::kAnswers:
            // The queue tells the jobs of a run apart by their files' names.
            if (!queue.missing.isEmpty()) reason = queue.missing;
            else if (!frame->GetGraphicsPane()->PrintOnQueue(queue, QFileInfo(info.fileName).fileName(), &reason) &&
                     reason.isEmpty())
                reason = Res(20843);
            break;
        case CPrintJob::Server::kStopped:
            // A signal ended the question: the run ends, this file counted
            // among those not printed.
            if (CCloseSignals::Received()) {
                printRunEnded_ = true;
                return false;
            }
            reason = Res(20846);
            break;
        default: reason = Res(20844); break;
        }
    }
    if (reason.isEmpty()) return true;
    const QString printerName = PrinterNameFor(info);
    CQVXPrintFailed(1, 0, __LINE__, info.fileName.toStdU16String(), printerName.toStdU16String(), reason.toStdU16String())
        .Report();
    return false;
}

bool CZeltaApp::ReceiveCommandLine(const QByteArray& record, QString* reason)
{
    // A record of its own: the start-up's command line may still be in
    // progress (behind a question) when another start hands one over.
    auto received = std::make_shared<CZeltaCommandLineInfo>();
    QString why;
    if (!received->ReadBlob(record, &why)) {
        if (reason) *reason = why;
        return false;
    }
    if (frame_) {
        if (frame_->isMinimized()) frame_->showNormal();
        frame_->raise();
        frame_->activateWindow();
    }
    // Answered at once; the files are opened once the sender has its answer
    // (opening may ask the user, which no time-out would wait for). Should
    // the program end first, PassOnHandedFiles starts them elsewhere.
    handedIn_.push_back(received);
    QTimer::singleShot(0, this, [this, received] {
        // Ending, or passed on already.
        if (exitRequested_ || std::erase(handedIn_, received) == 0) return;
        bool opened = false;
        {
            // Taken whole, as the sender's own start would take it: not in the
            // replace mode of a modal loop this may run inside (File > Open in
            // Same Window, the alert of a file opened into the empty window),
            // which keeps only a list's first file.
            const CReplaceModeScope replace(false);
            opened = ProcessShellCommands(*received);
        }
        if (exitRequested_) {
            // The program ends while the record's files are opening (a signal
            // during a file's alert or the many-files question): the files
            // not yet tried go on elsewhere.
            if (const QStringList left = received->FilesLeft(); !left.isEmpty()) {
                auto rest = std::make_shared<CZeltaCommandLineInfo>(*received);
                rest->files = left;
                handedIn_.push_back(rest);
            }
            return;
        }
        if (!opened) return;
        if (frame_ && commandLine_ && received->partnerWindow != 0) {
            // Kept where the link finds it for as long as the application runs.
            commandLine_->linkSession = received->linkSession;
            commandLine_->partnerWindow = received->partnerWindow;
            QVPostMessage(frame_, QVMsgOrbalinkInit.async, QVWParam(commandLine_->partnerWindow),
                          QVLParam(&commandLine_->linkSession));
        }
    });
    return true;
}

bool CZeltaApp::TakesHandedFiles() const
{
    const CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    return takesHandedFiles_ && !exitRequested_ && frame && !frame->IsClosing();
}

void CZeltaApp::PassOnHandedFiles()
{
    const auto records = std::exchange(handedIn_, {});
    for (const auto& record : records) {
        // A record naming no file asked for a window only when it was a new one.
        if (record->files.isEmpty() && record->shellCommand != CQVCommandLineInfo::kFileNew) continue;
        if (ProcessLauncher()(record->Arguments(), nullptr)) continue;
        if (record->files.isEmpty()) CQVXNoNewApp(2, 0, __LINE__).Report();
        // Each file the user asked for is named as not opened.
        for (const QString& file : record->files) {
            const CAlertSubject subject(file.toStdU16String());
            CQVXNoNewApp(2, 0, __LINE__).Report();
        }
    }
}

void CZeltaApp::OnThreadMessage(unsigned message, QVWParam, QVLParam lParam)
{
    if (!QVMsgOpenDocumentFiles.Matches(message)) return;
    // The list was made by the poster for us.
    std::unique_ptr<QStringList> files(reinterpret_cast<QStringList*>(lParam));
    if (!files) return;
    const CReplaceModeScope replace(false);
    OpenFiles(*files, 0);
}

CZeltaDoc* CZeltaApp::OpenHere(std::int32_t kind, const QString& path)
{
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    CZeltaDoc* doc = frame ? frame->GetDocument() : nullptr;
    const CBackgroundPictureFlatRec oldPicture = doc ? doc->plot.picture : CBackgroundPictureFlatRec();
    CZeltaDoc* opened = CZeltaDoc::OpenDocumentOrPicture(kind, path, &pictureUnreadable_);
    if (opened && ReplaceMode() && !path.isEmpty() && !QVGraphics::IsImageFilePath(path) &&
        CZeltaDocTemplate::OnDocumentReplaced(oldPicture, opened->plot.picture)) {
        if (CDiffractWnd* f = opened->GetDiffractWnd()) f->UpdateDisplay(CImagingPane::kAllLayers, 1, 0, 0);
    }
    return opened;
}

CZeltaDoc* CZeltaApp::OpenFileOfType(std::int32_t kind, const QString& path)
{
    const CReplaceModeScope restore;
    if (auto prefs = CPreferences::Get()) prefs->StoreDocumentSettings();
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    if (!frame) return OpenHere(kind, path);
    const bool isPicture = !path.isEmpty() && QVGraphics::IsImageFilePath(path);
    if (frame->IsEmptyWindow()) {
        SetReplaceMode(true);
    } else if (ReplaceMode()) {
        std::uint32_t prompt = 0;
        if (isPicture && frame->HasBackgroundPicture()) prompt = CReplaceDlg::kReplacePicture;
        else if (!isPicture && frame->HasCrystalData()) prompt = CReplaceDlg::kReplaceCrystal;
        if (prompt) {
            const int answer = ReplaceQuestion()(prompt);
            if (answer == CReplaceDlg::kNewWindow) SetReplaceMode(false);
            else if (answer != CReplaceDlg::kReplace) return nullptr;
        }
    }
    if (ReplaceMode()) {
        // A crystal or session replaces the document, and with it any
        // changes: ask to save them first, as closing the window would. A
        // picture goes into the document instead.
        CZeltaDoc* doc = frame->GetDocument();
        if (!isPicture && doc && !doc->SaveModified()) return nullptr;
        return OpenHere(kind, path);
    }
    {
        // Handing the file on can fail too: that alert is about the file.
        const CAlertSubject subject(path.toStdU16String());
        OpenInNewProcess(path.isEmpty() ? QStringList() : QStringList{path});
    }
    return nullptr;
}

void CZeltaApp::OpenFiles(const QStringList& files, std::int32_t kind)
{
    if (files.isEmpty()) {
        OpenFileOfType(0, QString());
        return;
    }
    if (files.size() == 1) {
        OpenFileOfType(kind, files.first());
        return;
    }
    bool cancelled = false;
    const std::uint32_t cookie = CCancelWatches::Instance().AddCancelWatch(&cancelled);
    for (const QString& f : files) {
        OpenFileOfType(0, f);
        // Escape reaches the watch between the files.
        QCoreApplication::processEvents();
        if (cancelled) break;
    }
    CCancelWatches::Instance().RemoveCancelWatch(cookie);
}

void CZeltaApp::OnFileOpen() { PromptAndOpenFiles({16, 1, 4}, 0, true, true); }

bool CZeltaApp::PromptAndOpenFiles(const std::vector<std::int32_t>& kinds, std::int32_t defaultKind, bool withPictures,
                                   bool withAll)
{
    QStringList files;
    if (!DoPromptFileNames(kinds, files, defaultKind, withPictures, withAll)) return false;
    if (files.size() > CQVCommandLineInfo::kManyFiles && !CQVCommandLineInfo::ManyFilesQuestion()(long(files.size())))
        return false;
    OpenFiles(files, 0);
    return true;
}

QString CZeltaApp::BuildOpenFilter(const std::vector<std::int32_t>& kinds, std::int32_t defaultKind, bool withPictures,
                                   bool withAll, int* initialEntry)
{
    QString filter;
    int entries = 0;
    int defaultEntry = 0;
    for (const std::int32_t kind : kinds) {
        const CZeltaDocTemplate* t = GetDocTemplateForKind(kind);
        if (!t) continue;
        const int n = t->GetFilterEntry(filter, false, false);
        if (n > 0 && kind == defaultKind && defaultEntry == 0) defaultEntry = entries + 1;
        entries += n;
    }
    if (withPictures) {
        QString pictures;
        QVGraphics::BuildImageFileFilter(true, pictures, withAll);
        filter += pictures;
        entries += int(pictures.count(u'|')) / 2;
    } else {
        if (withAll) {
            filter += Res(1310);
            ++entries;
        }
        if (!filter.isEmpty()) filter += u'|';
    }
    if (initialEntry) *initialEntry = defaultEntry > 0 ? defaultEntry : entries;
    return filter;
}

bool CZeltaApp::DoPromptFileNames(const std::vector<std::int32_t>& kinds, QStringList& files, std::int32_t defaultKind,
                                  bool withPictures, bool withAll)
{
    int entry = 0;
    const QString filter = BuildOpenFilter(kinds, defaultKind, withPictures, withAll, &entry);
    unsigned flags = CQVFileDialog::kFileMustExist | CQVFileDialog::kPathMustExist | CQVFileDialog::kHideReadOnly |
                     CQVFileDialog::kExplorer;
    if (!ReplaceMode()) flags |= CQVFileDialog::kAllowMultiSelect;
    CQVFileDialog dlg(true, QString(), QString(), flags, filter, GetMainWnd());
    dlg.SetFilterIndex(entry);
    if (dlg.DoModal() != CQVFileDialog::kIDOK) return false;
    files += dlg.GetPathNames();
    return true;
}

bool CZeltaApp::OpenInNewProcess(const QStringList& files)
{
    if (files.isEmpty()) return StartNewProcess();
    if (!chain_) {
        // A file's process starts once the one before shows its window; none
        // while the program is being closed.
        const auto start = [](const QString& file, qint64* pid) {
            // The new process takes the file from its command line (an
            // absolute path, never taken for a switch).
            const CAlertSubject subject(file.toStdU16String());
            const bool started = ProcessLauncher()(QStringList{file}, pid);
            if (!started) CQVXNoNewApp(2, 0, __LINE__).Report();
            return started;
        };
        const auto hold = [this] {
            const CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
            return exitRequested_ || !frame || frame->IsClosing() || CZeltaDoc::SaveQuestionUp();
        };
        chain_ = new CProcessChain(start, hold, InstanceSocket(), this);
        // The program ended by a signal: the files still waiting go to a new
        // process, as a handed record's files not yet tried do.
        chain_->SetPassOn([this](const QStringList& waiting) {
            if (!exitRequested_) return false;
            auto rest = std::make_shared<CZeltaCommandLineInfo>();
            rest->shellCommand = CQVCommandLineInfo::kFileOpen;
            rest->files = waiting;
            handedIn_.push_back(rest);
            return true;
        });
    }
    bool taken = true;
    for (const QString& file : files) taken = chain_->Add(file) && taken;
    wentToAnotherProcess_ = taken;
    return taken;
}

bool CZeltaApp::StartNewProcess()
{
    const bool started = ProcessLauncher()(QStringList(), nullptr);
    if (!started) CQVXNoNewApp(2, 0, __LINE__).Report();
    wentToAnotherProcess_ = started;
    return started;
}

void CZeltaApp::SetBusy(bool busy, bool force)
{
    if ((!busy_ && busy) || force) {
        busy_ = busy;
        if (busy_ && CPreferences::Get()) SavePreferences();
    }
}

void CZeltaApp::SavePreferences()
{
    auto prefs = CPreferences::Get();
    if (!prefs) return;
    prefs->StoreDocumentSettings();
    prefs->SaveMainFramePrefs();
}

bool CZeltaApp::eventFilter(QObject* watched, QEvent* event)
{
    // What the idle work itself sends is no activity.
    if (inIdle_) return QApplication::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Drop:
    case QEvent::WindowActivate: idleDone_ = false; break;
    default:
        if (event->type() == CQVMessageEvent::EventType()) idleDone_ = false;
        break;
    }
    return QApplication::eventFilter(watched, event);
}

void CZeltaApp::OnAboutToBlock()
{
    if (!idleDone_ && !busy_ && !idleTimer_.isActive()) idleTimer_.start();
}

void CZeltaApp::OnIdleTimer()
{
    if (busy_ || idleDone_) return;
    idleDone_ = true;
    ++idleSent_;
    inIdle_ = true;
    CQVMsgGeneral(QVMsgIdle.id, 200, 0, false).Deliver(CQVMessage::kSent);
    SavePreferences();
    inIdle_ = false;
}
