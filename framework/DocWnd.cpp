/*
 * Keeps the process's main window and help viewer pointers, and runs a document frame from native
 * window creation to the announcement that it has gone. DestroyWindow and the destructor both lead
 * to OnDestroy; destroyed_ keeps the destructor from running it again after DestroyWindow. The
 * frame lookup climbs the parents and falls back on the main window, which is known on the
 * user-interface thread only.
 */
#include "framework/DocWnd.h"

#include "framework/Message.h"
#include "platform/ThreadQueue.h"
#include "platform/WindowWalk.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace {

QPointer<QWidget> gMainWnd; // touched on the user-interface thread only
std::atomic<QWidget*> gHelpViewer{nullptr};

} // namespace

QWidget* GetMainWnd() { return QVOnUiThread() ? gMainWnd.data() : nullptr; }

void SetMainWnd(QWidget* window)
{
    if (!QVOnUiThread()) return;
    gMainWnd = window;
    // Messages meant for the main frame (sent to it alone, menu commands with
    // no target) find it through the thread's queue.
    if (CQVThreadQueue* queue = CQVThreadQueue::App()) queue->SetMainWindow(window);
}

namespace {
std::function<void(unsigned)>& HelpHandler()
{
    static std::function<void(unsigned)> handler;
    return handler;
}
} // namespace

CQVDocWnd::CQVDocWnd(QWidget* parent) : CQVReceiver<QMainWindow>(parent), id_(QUuid::createUuid()) {}

// The derived part is already gone here, so the virtual OnDestroy call below runs this class's
// version and not an override.
CQVDocWnd::~CQVDocWnd()
{
    // A frame deleted without DestroyWindow still tells the others it is gone.
    if (!destroyed_) OnDestroy();
    lockBar_.reset();
}

bool CQVDocWnd::Create()
{
    create();
    created_ = internalWinId() != 0 || testAttribute(Qt::WA_WState_Created);
    return created_;
}

bool CQVDocWnd::DestroyWindow()
{
    closing_ = true;
    CQVMsgGeneral(QVMsgDocWndClosed.id, QVLParam(this), QVWParam(this), false).Deliver();
    hide(); // as the system does before the window's end
    OnDestroy();
    deleteLater();
    return true;
}

void CQVDocWnd::OnDestroy()
{
    destroyed_ = true;
    closing_ = true;
    const QCoreApplication* app = QCoreApplication::instance();
    // The flags above are set in any case; with no application object left, or on another thread,
    // the broadcast is left out.
    if (app && QThread::currentThread() == app->thread())
        CQVMsgGeneral(QVMsgDocWndClosed.id, QVLParam(this), QVWParam(this), false).Deliver();
}

void CQVDocWnd::SetLockBar(CLockBar* lockBar, void (*release)(CLockBar*))
{
    // Assigning ends a bar kept earlier through its own release function before the new pair takes
    // over.
    lockBar_ = std::unique_ptr<CLockBar, void (*)(CLockBar*)>(lockBar, release);
}

void CQVDocWnd::SetHelpHandler(std::function<void(unsigned)> handler) { HelpHandler() = std::move(handler); }

void CQVDocWnd::ShowHelp()
{
    if (HelpHandler()) HelpHandler()(kIdDefaultHelp);
}

QVLResult CQVDocWnd::OnQVMessage(unsigned message, QVWParam, QVLParam)
{
    if (message == kMsgCommandHelp) {
        ShowHelp();
        return 1;
    }
    if (QVMsgOptionsApplied.Matches(message)) {
        OnOptionsApplied();
        return 1;
    }
    return 0;
}

void CQVDocWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        event->accept();
        ShowHelp();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

CQVDocWnd* CQVDocWnd::GetDocWnd(QWidget* window)
{
    for (QWidget* w = window; w; w = w->parentWidget()) {
        // A closing frame ends the search with null; it does not fall through to the main window.
        if (auto doc = qobject_cast<CQVDocWnd*>(w)) return doc->IsClosing() ? nullptr : doc;
    }
    return qobject_cast<CQVDocWnd*>(GetMainWnd());
}

void CQVDocWnd::OnStatusSetSubtitle(bool, const QString& text) { subtitle_ = text; }

void CQVDocWnd::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) closing_ = true;
}

QWidget* QVHelpViewerWindow() { return gHelpViewer.load(); }

void QVRegisterHelpViewer(QWidget* viewer)
{
    QWidget* none = nullptr;
    gHelpViewer.compare_exchange_strong(none, viewer);
}

// Clears the slot only while it holds this viewer, so one that came second cannot remove the first
// one's registration.
void QVUnregisterHelpViewer(QWidget* viewer) { gHelpViewer.compare_exchange_strong(viewer, nullptr); }
