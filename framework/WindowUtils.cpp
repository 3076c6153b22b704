// The window, menu, focus and keyboard utilities of CUtils on Qt widgets.
#include "framework-core/Utils.h"

#include "framework/FrameworkStatics.h"
#include "platform/MenuCommand.h"
#include "framework/Message.h"
#include "platform/ResString.h"
#include "platform/WindowWalk.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTextEdit>
#include <QThread>
#include <QUuid>
#include <QWindow>

#include <vector>

namespace {

void Unminimize(QWidget* w) { w->setWindowState(w->windowState() & ~Qt::WindowMinimized); }

} // namespace

bool CUtils::ForceForegroundWindow(QWidget* window)
{
    if (!QVOnUiThread()) return false;
    QWidget* w = window ? window->window() : QApplication::activeWindow();
    if (!w) return false;
    if (w->isMinimized()) Unminimize(w);
    if (!w->isVisible()) w->show();
    QVRaiseWindow(w);
    w->activateWindow();
    return true;
}

bool CUtils::SetAppIcon(QWidget* window)
{
    if (!window || !QVOnUiThread()) return false;
    const QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) return false;
    window->setWindowIcon(icon);
    return true;
}

void CUtils::RestoreWindow(QWidget* window)
{
    if (!window) return;
    // A minimised window comes back in the state it had before, like the
    // system's restore command; a maximised one becomes normal.
    if (window->isMinimized()) Unminimize(window);
    else if (window->isMaximized()) window->showNormal();
}

bool CUtils::ShowWindowKeepState(QWidget* window, bool show)
{
    if (!window) return false;
    const bool wasVisible = window->isVisible();
    if (!show) {
        window->hide();
    } else if (window->isMinimized()) {
        Unminimize(window);
        window->show();
    } else if (window->isMaximized()) {
        window->showMaximized();
    } else {
        window->showNormal();
    }
    return wasVisible;
}

// ---- mouse grab ----

namespace {

QPointer<QWidget>& CaptureWindow()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

bool CUtils::SetCaptureOnce(QWidget* window)
{
    QPointer<QWidget>& remembered = CaptureWindow();
    if (QWidget::mouseGrabber() || (!remembered.isNull() && remembered.data() != window)) return !remembered.isNull();
    remembered = window;
    if (!window) return false;
    window->grabMouse();
    return true;
}

void CUtils::ReleaseCaptureOnce()
{
    QPointer<QWidget>& remembered = CaptureWindow();
    if (remembered.isNull()) return;
    if (QWidget::mouseGrabber() == remembered.data()) remembered->releaseMouse();
    // Forgotten also when the grab was lost on the way (the window was hidden),
    // or no other window could take it again.
    remembered = nullptr;
}

// ---- menus ----

namespace {

bool IsMenu(const QWidget* w) { return qobject_cast<const QMenu*>(w) || qobject_cast<const QMenuBar*>(w); }

QWidget* FindPopup(QWidget* menu, unsigned id, int& pos, QSet<QWidget*>& seen)
{
    if (!IsMenu(menu) || seen.contains(menu)) return nullptr;
    seen.insert(menu);
    pos = CUtils::FindMenuItemPos(menu, id);
    if (pos >= 0) return menu;
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) {
            if (QWidget* found = FindPopup(sub, id, pos, seen)) return found;
        }
    }
    pos = -1;
    return nullptr;
}

} // namespace

int CUtils::FindMenuItemPos(QWidget* menu, unsigned commandId)
{
    if (!IsMenu(menu)) return -1;
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (QVCommandId(actions[i]) == commandId) return static_cast<int>(i);
    return -1;
}

QWidget* CUtils::FindMenuItemPopup(QWidget* menu, unsigned commandId, int& pos)
{
    QSet<QWidget*> seen;
    pos = -1;
    return FindPopup(menu, commandId, pos, seen);
}

void CUtils::SetTextFromResource(QAction* action, bool flag, std::uint32_t idIfSet, std::uint32_t idIfClear)
{
    if (action) action->setText(Res(flag ? idIfSet : idIfClear));
}

// ---- focus and check marks ----

void CUtils::FocusControl(QWidget* dialog, QWidget* control)
{
    if (!control) return;
    QWidget* parent = dialog ? dialog : control->parentWidget();
    // Inside a dialog the focus moves as if by the Tab key, which selects an
    // edit field's text; elsewhere the text is selected here.
    control->setFocus(qobject_cast<QDialog*>(parent) ? Qt::TabFocusReason : Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->selectAll();
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (QLineEdit* e = combo->lineEdit()) e->selectAll();
    } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
        text->selectAll();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        plain->selectAll();
    }
}

void CUtils::SetButtonCheck(QAbstractButton* button, bool checked)
{
    if (!button) return;
    auto* box = qobject_cast<QCheckBox*>(button);
    const bool isChecked = box ? box->checkState() == Qt::Checked : button->isChecked();
    if (isChecked == checked) return;
    if (box) box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    else button->setChecked(checked);
}

// ---- Alt-key listeners ----

namespace {

struct AltKeyListener {
    bool* altDown;
    bool* swallow;
    QPointer<QObject> window;
    QUuid id;
};

std::vector<AltKeyListener>& AltKeyListeners()
{
    static std::vector<AltKeyListener> list;
    return list;
}

// The keyboard hook: an application event filter that serves the first
// listener for every Alt key press and release.
class AltKeyHook : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
        if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Alt || AltKeyListeners().empty()) return false;
        // One key event reaches the filter once per receiver on its way (the
        // window, the focus widget, its parents); serve it once.
        const bool repeat = e == lastEvent_ && IsOnTheWay(watched);
        lastEvent_ = e;
        lastReceiver_ = watched;
        if (repeat) return false;

        const AltKeyListener first = AltKeyListeners().front();
        if (first.altDown) *first.altDown = e->type() == QEvent::KeyPress;
        if (QObject* w = first.window.data()) {
            CQVMsgTarget msg(w, QVMsgAltKeyEvt.id, 0, 0);
            msg.Deliver(CQVMessage::kSent);
        }
        return !first.swallow || *first.swallow;
    }

private:
    // Whether `receiver` is the next stop of the last event: a widget of the
    // window that received it, or a parent of the widget that did.
    bool IsOnTheWay(QObject* receiver) const
    {
        QObject* last = lastReceiver_.data();
        if (!last || !receiver->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(receiver);
        if (last->isWindowType()) return w->window()->windowHandle() == last;
        if (!last->isWidgetType()) return false;
        return w != last && w->isAncestorOf(static_cast<QWidget*>(last));
    }

    const QEvent* lastEvent_ = nullptr;
    QPointer<QObject> lastReceiver_;
};

QPointer<AltKeyHook>& Hook()
{
    static QPointer<AltKeyHook> hook;
    return hook;
}

} // namespace

void QVBuildAltKeyListeners() { AltKeyListeners(); }

QUuid CUtils::AddAltKeyListener(bool* altDown, bool* swallow, QObject* window)
{
    QPointer<AltKeyHook>& hook = Hook();
    if (hook.isNull()) {
        if (!QVOnUiThread()) return QUuid();
        AltKeyListeners().clear(); // left over from an application that has gone
        hook = new AltKeyHook(qApp);
        qApp->installEventFilter(hook.data());
    }
    const QUuid id = QUuid::createUuid();
    AltKeyListeners().push_back({altDown, swallow, window, id});
    return id;
}

void CUtils::RemoveAltKeyListener(const QUuid& handle)
{
    QPointer<AltKeyHook>& hook = Hook();
    if (hook.isNull()) return;
    auto& list = AltKeyListeners();
    std::erase_if(list, [&handle](const AltKeyListener& l) { return l.id == handle; });
    if (list.empty()) {
        delete hook.data();
        hook = nullptr;
    }
}
