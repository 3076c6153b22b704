/*
 * Posts the command GetHelpCommand picks to the window, found by casting the mix-in across to
 * QWidget; -1 posts nothing.
 */
#include "toolkit/ContextHelpHelper.h"

#include "framework/Message.h"

#include <QWidget>

int CContextHelpHelper::GetHelpCommand(QVLParam) { return static_cast<int>(kIdDefaultHelp); }

QVLResult CContextHelpHelper::SendHelpCommand(QVLParam lParam)
{
    const int command = GetHelpCommand(lParam);
    if (command == -1) return 1;
    auto* window = dynamic_cast<QWidget*>(this);
    CQVMsgMenuCmd(window, static_cast<unsigned>(command)).Post();
    return 1;
}
