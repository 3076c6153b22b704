// Mix-in that gives a window its help command: the command that asking for
// help in the window runs, posted to the window as a menu command.
#pragma once
#include "platform/MessageEvent.h"

class QWidget;

class CContextHelpHelper {
public:
    // MFC's help command ids: the window's help request and the default help.
    static constexpr unsigned kIdHelp = 0xE146;
    static constexpr unsigned kIdDefaultHelp = 0xE147;
    // The message that asks a window for its help command.
    static constexpr unsigned kMsgCommandHelp = 0x0365;

    CContextHelpHelper() = default;
    CContextHelpHelper(const CContextHelpHelper&) = delete;
    CContextHelpHelper& operator=(const CContextHelpHelper&) = delete;
    virtual ~CContextHelpHelper() = default;

    // The command to run for a help request; -1 means none.
    virtual int GetHelpCommand(QVLParam lParam);
    // Posts the help command to the window as a menu command. Returns 1.
    QVLResult SendHelpCommand(QVLParam lParam);
};
