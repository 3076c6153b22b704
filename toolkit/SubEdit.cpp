/*
 * A line edit living in the list's viewport that turns editing keys and loss of focus into
 * messages to the list and stores nothing itself. The list fills it, places it and sets it active;
 * after that a key or a focus change tells the list how the edit ended.
 */
#include "toolkit/SubEdit.h"

#include "framework/Message.h"
#include "toolkit/SubEditList.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

CSubEdit::CSubEdit(CSubEditList* list) : QLineEdit(list->viewport()), list_(list)
{
    setObjectName(QStringLiteral("CSubEdit"));
    setProperty("controlId", kControlId);
    setFrame(true);
    setFont(list->font());
    setGeometry(0, 0, 10, 10);
    hide();
}

void CSubEdit::Place(const QRect& rect)
{
    placed_ = rect;
    setGeometry(rect);
    raise();
    show();
}

bool CSubEdit::event(QEvent* e)
{
    // Tab, Enter and Escape belong to the editor, not to the dialog around it.
    if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
        // Accepting the override makes Qt deliver the key as a plain press instead of a shortcut;
        // only the press acts, so one stroke is handled once.
        auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            if (e->type() == QEvent::KeyPress) OnKey(k->key(), k->modifiers());
            e->accept();
            return true;
        default: break;
        }
    }
    return QLineEdit::event(e);
}

void CSubEdit::OnKey(int key, Qt::KeyboardModifiers mods)
{
    list_->EnsureCellVisible(list_->FocusRow(), list_->EditColumn());
    const bool backward = key == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: QVSendMessage(list_, QVMsgEditShift.id, 0, backward ? 0 : 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: QVSendMessage(list_, QVMsgEditEnd.id, 0, 0); break;
    case Qt::Key_Escape: QVSendMessage(list_, QVMsgEditCancel.id, 0, 0); break;
    default: return;
    }
    // Taking the focus away ends an edit still open (after Tab) with "EditEnd".
    list_->setFocus(Qt::OtherFocusReason);
}

void CSubEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    QWidget* now = QApplication::focusWidget();
    // An inactive editor stays quiet because the list is already ending the edit. With no focus
    // widget, or under a popup such as the context menu, the edit stays open.
    if (!active_ || !now || now == this || e->reason() == Qt::PopupFocusReason) return;
    active_ = false;
    hide();
    QVSendMessage(list_, QVMsgEditEnd.id, 0, 0);
}

void CSubEdit::paintEvent(QPaintEvent* e)
{
    if (suppressPaint_) return;
    QLineEdit::paintEvent(e);
}
