/*
 * Joins a dialog to its tooltip and menu helpers. Tooltip events are offered to the helper before
 * the base class, and the menu message is passed on to the other helper.
 */
#include "toolkit/ToolTipDialog.h"

#include "toolkit/OwnerDrawMenu.h"

CToolTipDialog::CToolTipDialog(QWidget* parent) : CQVReceiver<QDialog>(parent) {}

CToolTipDialog::~CToolTipDialog() = default;

bool CToolTipDialog::InitDialog()
{
    if (!initialized_) {
        // Set before the call, so an OnInitDialog that shows the dialog does not start itself
        // again.
        initialized_ = true;
        initResult_ = OnInitDialog();
    }
    return initResult_;
}

void CToolTipDialog::setVisible(bool visible)
{
    if (visible) InitDialog();
    CQVReceiver<QDialog>::setVisible(visible);
}

bool CToolTipDialog::OnInitDialog()
{
    CMenuXP::MarkWindow(this);
    CMenuXP::UpdateWindowMenu(this);
    if (!ToolTipsEnabled()) EnableToolTips(true);
    return true;
}

bool CToolTipDialog::event(QEvent* e)
{
    if (HandleToolTipEvent(e)) return true;
    return CQVReceiver<QDialog>::event(e);
}

QVLResult CToolTipDialog::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (message == kMsgInitMenuPopup) {
        OnInitMenuPopupMessage(wParam, lParam);
        return 0;
    }
    return 0;
}
