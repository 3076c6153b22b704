#include "framework/DocWnd.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace {

QPointer<QWidget> gMainWnd; // touched on the user-interface thread only
std::atomic<CQVHelpViewer*> gHelpViewer{nullptr};

bool OnUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

QWidget* GetMainWnd() { return OnUiThread() ? gMainWnd.data() : nullptr; }

void SetMainWnd(QWidget* window)
{
    if (OnUiThread()) gMainWnd = window;
}

CQVDocWnd::CQVDocWnd(QWidget* parent) : QMainWindow(parent) {}

CQVDocWnd::~CQVDocWnd() { closing_ = true; }

CQVDocWnd* CQVDocWnd::GetDocWnd(QWidget* window)
{
    for (QWidget* w = window; w; w = w->parentWidget()) {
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

CQVHelpViewer* CQVHelpViewer::GetInstance() { return gHelpViewer.load(); }

CQVHelpViewer::CQVHelpViewer(QWidget* parent) : CQVPalette(parent)
{
    CQVHelpViewer* none = nullptr;
    gHelpViewer.compare_exchange_strong(none, this);
}

CQVHelpViewer::~CQVHelpViewer()
{
    CQVHelpViewer* me = this;
    gHelpViewer.compare_exchange_strong(me, nullptr);
}
