/*
 * Carries a command's state from the handler that decides it to the menu action that shows it;
 * Apply writes only what the handler set.
 */
#include "toolkit/CmdUI.h"

#include <QAction>

#include "platform/MenuCommand.h"

bool CQVCmdUI::DoUpdate(QObject* target)
{
    auto* handler = dynamic_cast<IQVCmdUIHandler*>(target);
    return handler && handler->OnUpdateCommandUI(*this);
}

CQVActionCmdUI::CQVActionCmdUI(QAction* action) : CQVCmdUI(QVCommandId(action)) { m_pOther = action; }

void CQVActionCmdUI::Apply()
{
    auto* action = qobject_cast<QAction*>(m_pOther.data());
    if (!action) return;
    if (enableChanged) action->setEnabled(enabled);
    if (checkChanged) {
        // setChecked has no effect on an uncheckable action.
        action->setCheckable(true);
        action->setChecked(check != 0);
    }
    if (textChanged) action->setText(text);
}
