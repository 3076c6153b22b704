#include "app/CancelWatch.h"

#include "framework/Message.h"

#include <QApplication>
#include <QKeyEvent>

CCancelWatches& CCancelWatches::Instance()
{
    static CCancelWatches watches;
    return watches;
}

std::uint32_t CCancelWatches::AddCancelWatch(bool* flag, QObject* window, bool wantsMouse)
{
    const std::uint32_t cookie = ++counter_;
    mouseWanted_ = false;
    // A counter that wrapped round may meet a watch still listed: that one is stale.
    watches_.remove_if([cookie](const Watch& w) { return w.cookie == cookie; });
    for (const Watch& w : watches_) mouseWanted_ = mouseWanted_ || w.wantsMouse;
    if (flag) {
        watches_.push_front(Watch{cookie, window, flag, wantsMouse});
        *flag = false;
        mouseWanted_ = mouseWanted_ || wantsMouse;
    }
    UpdateFilters();
    return cookie;
}

void CCancelWatches::RemoveCancelWatch(std::uint32_t cookie)
{
    watches_.remove_if([cookie](const Watch& w) { return w.cookie == cookie; });
    mouseWanted_ = false;
    for (const Watch& w : watches_) mouseWanted_ = mouseWanted_ || w.wantsMouse;
    UpdateFilters();
}

void CCancelWatches::CancelFront()
{
    if (watches_.empty()) return;
    const Watch front = watches_.front();
    if (front.flag) *front.flag = true;
    if (front.window) QVSendMessage(front.window, QVMsgCancel.sync, 0, 0);
    RemoveCancelWatch(front.cookie);
}

void CCancelWatches::UpdateFilters()
{
    auto* app = QCoreApplication::instance();
    const bool wantKeys = !watches_.empty();
    const bool wantMouse = wantKeys && mouseWanted_;
    // One application filter serves both; it is there while either is wanted.
    const bool had = keyFilter_ || mouseFilter_;
    keyFilter_ = wantKeys;
    mouseFilter_ = wantMouse;
    if (!app) return;
    if (wantKeys && !had) app->installEventFilter(this);
    if (!wantKeys && had) app->removeEventFilter(this);
}

bool CCancelWatches::eventFilter(QObject* watched, QEvent* event)
{
    // A question or alert that the long operation raised takes its own keys
    // and clicks; they cancel nothing.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Only while one of our windows has the keyboard; the key is used up.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (keyFilter_ && key->key() == Qt::Key_Escape && QApplication::activeWindow() && !watches_.empty()) {
            CancelFront();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
        if (mouseFilter_ && watched->isWidgetType()) {
            CancelFront();
            return mouseWanted_;
        }
        break;
    case QEvent::Wheel:
        if (mouseFilter_ && watched->isWidgetType()) return true;
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}
