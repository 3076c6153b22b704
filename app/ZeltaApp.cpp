#include "app/ZeltaApp.h"

#include "crystallography/ScatteringFactors.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework/Alert.h"
#include "framework/AppPreferences.h"
#include "framework/Message.h"
#include "graphics/EngineStartup.h"
#include "graphics/GraphicsStartup.h"
#include "platform/MessageEvent.h"
#include "platform/PlatformInit.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <new>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {
std::atomic<bool> gAllocationFailed{false};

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
    std::set_new_handler(&CZeltaApp::OutOfMemoryHandler);
    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(kIdleDelayMs);
    connect(&idleTimer_, &QTimer::timeout, this, &CZeltaApp::OnIdleTimer);
}

CZeltaApp::~CZeltaApp() { std::set_new_handler(nullptr); }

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

bool CZeltaApp::InitInstance()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    try {
        // The framework.
        QVPlatformInit();
        InstallAlertBox();
        QVGraphics::InitGdiPlus();
        // Alerts are shown from here on (a quiet run would keep them on standard error).
        SetQuietMode(false);

        // The engine and its table.
        InitEngineAtStartup();
        if (!LoadScatteringFactors()) QVThrow<CQVXFileASFNotOpen>(4, 0, __LINE__, std::u16string(u"ASF.dat"));

        // The main window, then the first document.
        frame_ = new CDiffractWnd();
        SetMainWnd(frame_);
        if (!frame_->CreateFrame()) QVThrow<CQVXNoNewApp>(4, 0, __LINE__);
        CGraphicsPane::SetOpenHandler([this](std::int32_t type, const QString& path) {
            return OpenFileOfType(type, path);
        });
    } catch (CQVException& e) {
        e.Report();
        return false;
    } catch (const std::exception& e) {
        CQVException::FromCException(&e, 4).Report();
        return false;
    }

    if (qEnvironmentVariableIsSet("ZEPHYROLANCIA_REPORT_FIRST_PAINT")) {
        CImagingPane::SetFirstPatternHook([] {
            std::fprintf(stderr, "zephyrolancia: first pattern painted %.3f s after process start\n",
                         SecondsSinceProcessStart());
            std::fflush(stderr);
        });
    }

    const QStringList args = arguments();
    if (args.size() > 1) OpenFileOfType(0, args.at(1));

    QVSendMessage(frame_, QVMsgInitialOpen.sync, 0, 0);

    // Idle: once per quiet period after activity.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &CZeltaApp::OnAboutToBlock);
    installEventFilter(this);
    return true;
}

void CZeltaApp::ExitInstance()
{
    idleTimer_.stop();
    if (auto prefs = CPreferences::Get()) prefs->SaveMainFramePrefs();
    CPreferences::Release();
}

bool CZeltaApp::OpenFileOfType(std::int32_t type, const QString& path)
{
    return CZeltaDoc::OpenDocumentOrPicture(type, path) != nullptr;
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
    case QEvent::WindowActivate:
        idleDone_ = false;
        break;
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
