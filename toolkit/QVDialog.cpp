/*
 * Ties a dialog to the current document window and to its OK button. A document-window message
 * enters at OnQVMessage, is recorded by HandleDocWndMessage and goes to a handler, which checks
 * the window against docWnd_, relays the message to the children and, unless it only reports a
 * change, refills the dialog. Two guards keep this from running inside itself: handling_ covers
 * message handling and Apply, updating_ covers construction and refilling.
 */
#include "toolkit/QVDialog.h"

#include "framework-core/Utils.h"
#include "framework/DocWnd.h"
#include "framework/Message.h"
#include "toolkit/ControlId.h"
#include "toolkit/OwnerDrawMenu.h"

#include <QApplication>
#include <QKeyEvent>

CQVDialog::CQVDialog(QWidget* parent) : CQVReceiver<QDialog>(parent)
{
    // Nothing reacts to document-window changes while the dialog is built.
    updating_.Enter();
}

CQVDialog::~CQVDialog() = default;

bool CQVDialog::InitDialog()
{
    if (!initialized_) {
        // Set before the call, so that showing the dialog from within OnInitDialog does not start
        // it again; such an inner call gets the preset true.
        initialized_ = true;
        initResult_ = OnInitDialog();
    }
    return initResult_;
}

void CQVDialog::setVisible(bool visible)
{
    if (visible) InitDialog();
    CQVReceiver<QDialog>::setVisible(visible);
}

CQVDocWnd* CQVDialog::GetCurrentDocWnd() const { return docWnd_.data(); }

bool CQVDialog::OnInitDialog()
{
    // The button is bound first, because SetModified below can only disable a button it knows.
    DoDataExchange();
    CMenuXP::MarkWindow(this);
    CMenuXP::UpdateWindowMenu(this);
    docWnd_ = CQVDocWnd::GetDocWnd(nullptr);
    SetModified(false, true);
    if (toolTipsWanted_ != ToolTipsEnabled()) EnableToolTips(toolTipsWanted_);
    CUtils::SetAppIcon(this);
    CQVMsgChild(this, QVMsgDialogInitialized.id, 0).Deliver();
    // Gives back the hold taken in the constructor, so an override that skips this base version
    // leaves refilling blocked.
    updating_.Leave();
    return true;
}

void CQVDialog::DoDataExchange()
{
    if (!hasOKButton_) return;
    auto* button = qobject_cast<QAbstractButton*>(QVFindControl(this, kIDOK));
    // The same button keeps its one connection; a second one would run the OK command twice per
    // click.
    if (button == okButton_.data()) return;
    QObject::disconnect(okConnection_);
    okButton_ = button;
    if (button) okConnection_ = connect(button, &QAbstractButton::clicked, this, [this] { OnOKCommand(); });
}

bool CQVDialog::Apply()
{
    {
        // While this guard is held, document-window messages that come back from the frame are
        // answered but not handled, so applying does not refill the dialog midway.
        CDialogGuardScope guard(handling_);
        if (guard.Taken()) {
            if (CQVDocWnd* frame = CQVDocWnd::GetDocWnd(nullptr)) {
                frame->SetActiveDocumentModified();
                CQVMsgTarget(frame, QVMsgOptionsApplied.id, 0, 0).Deliver();
                frame->show();
            }
        }
    }
    SetModified(false, true);
    return true;
}

void CQVDialog::SetModified(bool modified, bool force)
{
    // False without force keeps a stored true and only refreshes the button.
    if (modified || force) modified_ = modified;
    if (hasOKButton_ && okButton_) okButton_->setEnabled(modified_);
}

void CQVDialog::Reload(bool modified)
{
    UpdateFromDocWnd();
    // Comes last, because UpdateFromDocWnd resets the state to unmodified.
    SetModified(modified, true);
}

void CQVDialog::UpdateFromDocWnd()
{
    {
        CDialogGuardScope guard(updating_);
        if (guard.Taken()) {
            CQVDocWnd* w = CQVDocWnd::GetDocWnd(nullptr);
            docWnd_ = (w && !w->IsClosing()) ? w : nullptr;
        }
    }
    SetModified(false, true);
}

void CQVDialog::OnDocWndActive(CQVDocWnd* window)
{
    if (!window || window == docWnd_.data() || window->IsClosing()) return;
    docWnd_ = window;
    RelayCurrentMessage();
    UpdateFromDocWnd();
}

void CQVDialog::OnDocWndClosed(CQVDocWnd* window)
{
    if (!window || window != docWnd_.data()) return;
    docWnd_ = nullptr;
    RelayCurrentMessage();
    if (!QCoreApplication::closingDown()) UpdateFromDocWnd();
}

void CQVDialog::OnDocWndInactive(CQVDocWnd* window)
{
    if (!window || window != docWnd_.data()) return;
    docWnd_ = nullptr;
    RelayCurrentMessage();
    UpdateFromDocWnd();
}

void CQVDialog::OnDocWndModified(CQVDocWnd* window)
{
    if (!window || window != docWnd_.data()) return;
    // The argument is ignored: the button goes on following the dialog's own modified state, which
    // a change in the document does not touch.
    UpdateOKButton(true);
    RelayCurrentMessage();
}

void CQVDialog::UpdateOKButton(bool)
{
    if (hasOKButton_ && okButton_) okButton_->setEnabled(modified_);
}

void CQVDialog::OnOKCommand()
{
    if (hasOKButton_) OnOK();
}

void CQVDialog::OnOK()
{
    // The base class is named because the accept() of this class leads back here and would recurse
    // without end. A false from Apply keeps the dialog open.
    if (hasOKButton_ && Apply()) QDialog::accept();
}

void CQVDialog::accept() { OnOKCommand(); }

void CQVDialog::RelayCurrentMessage()
{
    if (curMessage_ == 0) return;
    CQVMessageEvent msg(curMessage_, curWParam_, curLParam_, !QVIsAsyncMessage(curMessage_));
    CQVMsgChild(this, msg).Deliver(CQVMessage::kKeep);
}

CQVDocWnd* CQVDialog::DocWndFromParam(QVLParam lParam)
{
    // The pointer is only compared until it is found among the living widgets; casting one already
    // deleted would read freed memory.
    auto* candidate = reinterpret_cast<QWidget*>(lParam);
    if (!candidate || !QApplication::allWidgets().contains(candidate)) return nullptr;
    return qobject_cast<CQVDocWnd*>(candidate);
}

QVLResult CQVDialog::HandleDocWndMessage(void (CQVDialog::*handler)(CQVDocWnd*), unsigned message, QVWParam wParam,
                                         QVLParam lParam)
{
    CDialogGuardScope guard(handling_);
    if (!guard.Taken()) return 1;
    const unsigned savedMessage = curMessage_;
    const QVWParam savedW = curWParam_;
    const QVLParam savedL = curLParam_;
    curMessage_ = message;
    curWParam_ = wParam;
    curLParam_ = lParam;
    // A destructor puts the saved message back even if the handler throws, and does so before the
    // guard is released, since the guard was declared earlier.
    struct Restore {
        CQVDialog* d;
        unsigned m;
        QVWParam w;
        QVLParam l;
        ~Restore()
        {
            d->curMessage_ = m;
            d->curWParam_ = w;
            d->curLParam_ = l;
        }
    } restore{this, savedMessage, savedW, savedL};
    (this->*handler)(DocWndFromParam(lParam));
    return 1;
}

QVLResult CQVDialog::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (QVMsgDocWndActive.Matches(message))
        return HandleDocWndMessage(&CQVDialog::OnDocWndActive, message, wParam, lParam);
    if (QVMsgDocWndClosed.Matches(message))
        return HandleDocWndMessage(&CQVDialog::OnDocWndClosed, message, wParam, lParam);
    if (QVMsgDocWndInactive.Matches(message))
        return HandleDocWndMessage(&CQVDialog::OnDocWndInactive, message, wParam, lParam);
    if (QVMsgDocWndModified.Matches(message))
        return HandleDocWndMessage(&CQVDialog::OnDocWndModified, message, wParam, lParam);
    switch (message) {
    case kMsgInitMenuPopup: OnInitMenuPopupMessage(wParam, lParam); return 0;
    case kMsgCommandHelp: return SendHelpCommand(lParam);
    case kMsgCommand: {
        // The high word is dropped: 0x00010001 is still id 1, the OK button.
        const unsigned id = static_cast<unsigned>(wParam & 0xFFFF);
        if (id == static_cast<unsigned>(kIDOK)) {
            OnOKCommand();
            return 0;
        }
        if (id == kIdHelp) return QVSendMessage(this, kMsgCommandHelp, 0, 0);
        // Other commands go on to the owner, as a dialog's commands do.
        if (QWidget* owner = parentWidget()) return QVSendMessage(owner, message, wParam, lParam);
        return 0;
    }
    default: return 0;
    }
}

bool CQVDialog::event(QEvent* e)
{
    if (HandleToolTipEvent(e)) return true;
    return CQVReceiver<QDialog>::event(e);
}

void CQVDialog::keyPressEvent(QKeyEvent* e)
{
    // F1 asks the dialog for help, as the help command does.
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        // The command branch of OnQVMessage turns this into kMsgCommandHelp, so the key and the
        // command share one path.
        QVSendMessage(this, kMsgCommand, kIdHelp, 0);
        e->accept();
        return;
    }
    CQVReceiver<QDialog>::keyPressEvent(e);
}
