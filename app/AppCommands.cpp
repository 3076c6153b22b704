// The application's own menu commands and their menu states.
#include "app/AboutDlg.h"
#include "app/DocTemplates.h"
#include "app/HelpPages.h"
#include "app/ZeltaApp.h"
#include "app/FileAssociationDlg.h"
#include "diffraction/DiffractWnd.h"
#include "framework-core/Exception.h"
#include "framework/AppPreferences.h"
#include "framework/DocWnd.h"
#include "framework/Message.h"
#include "resources/menus/CommandIds.h"

namespace {

// The help commands that reach the application (the tutorial and the product
// tours have targets but no command of their own here).
bool IsHelpCommand(unsigned id)
{
    // The two ranges rest on the numeric order of the command ids: an id inserted between their
    // ends becomes a help command without any change here.
    return id == Cmd::kCredits || id == Cmd::kReleaseNotes || id == Cmd::kTips || id == Cmd::kUserGuide ||
           (id >= Cmd::kSupport && id <= Cmd::kWhatsNew) || (id >= Cmd::kHelpTools && id <= Cmd::kHelpViewOptions) ||
           id == Cmd::kHelpIndex;
}

} // namespace

// Must agree with the switch in OnAppCommand: an id listed here without a case there ends in its
// default branch and is reported as unimplemented.
bool CZeltaApp::IsAppCommand(unsigned id)
{
    switch (id) {
    case Cmd::kUpdateNotify:
    case Cmd::kUpdateNow:
    case Cmd::kNewWindow:
    case Cmd::kOpen:
    case Cmd::kOpenInSameWindow:
    case Cmd::kAbout:
    case Cmd::kFileAssociations: return true;
    default: return IsHelpCommand(id);
    }
}

// Returned by reference so that the update check can be assigned from outside; until then the
// function is empty.
std::function<void()>& CZeltaApp::UpdateCheckOnRequest()
{
    static std::function<void()> check;
    return check;
}

bool CZeltaApp::OnAppCommand(unsigned id)
{
    // Each command leaves the replace mode as it found it.
    const CReplaceModeScope restore;
    // Errors are reported here and go no further, so the caller gets true even for a command that
    // failed.
    try {
        switch (id) {
        case Cmd::kNewWindow:
            // While a shell command is being carried out, the document opens in this process and
            // its window is sent the initial-open message; otherwise a new process is started.
            if (ShellCommandInProgress()) {
                OpenFileOfType(0, QString());
                if (QWidget* frame = CDiffractWnd::GetMainDiffractWnd())
                    QVSendMessage(frame, QVMsgInitialOpen.sync, 0, 0);
            } else {
                // A new window is a process of its own: one document each.
                StartNewProcess();
            }
            break;
        case Cmd::kOpen:
            // The mode is set before the open, which runs under it; the scope object above puts
            // the old mode back, also after an exception.
            SetReplaceMode(false);
            OnFileOpen();
            break;
        case Cmd::kOpenInSameWindow:
            SetReplaceMode(true);
            OnFileOpen();
            break;
        case Cmd::kUpdateNotify:
            if (auto prefs = CPreferences::Get()) {
                prefs->UpdateCheckNotify.Set(!prefs->UpdateCheckNotify.Get());
                prefs->SaveUpdateCheckPrefs();
            }
            break;
        case Cmd::kUpdateNow:
            // Tested first because calling an empty std::function would throw bad_function_call;
            // this way the user gets the program's own report.
            if (!UpdateCheckOnRequest()) QVThrow<CQVXUnimplemented>(2, 0, __LINE__);
            UpdateCheckOnRequest()();
            break;
        case Cmd::kAbout: {
            CQVAboutDlg about(GetMainWnd());
            about.exec();
            break;
        }
        case Cmd::kHelpIndex: HelpPages::OnHelp(); break;
        case Cmd::kFileAssociations: {
            std::vector<std::int32_t> kinds;
            DoFileAssociationDialog(kinds, {}, true, GetMainWnd());
            break;
        }
        default:
            // Help ids without a case of their own share this branch; an unknown id raises an
            // error, reported below.
            if (!IsHelpCommand(id)) QVThrow<CQVXUnimplemented>(2, 0, __LINE__);
            HelpPages::ShowHelpTopic(id);
            break;
        }
    } catch (CQVException& e) {
        e.Report();
    } catch (const std::exception& e) {
        CQVException::FromCException(&e, 2).Report();
    }
    return true;
}

void CZeltaApp::OnUpdateAppCommand(CQVCmdUI& ui)
{
    switch (ui.m_nID) {
    case Cmd::kUpdateNotify: {
        const auto prefs = CPreferences::Get();
        ui.Enable(true);
        // Without preferences the item shows unchecked, and choosing it changes nothing.
        ui.SetCheck(prefs && prefs->UpdateCheckNotify.Get() ? 1 : 0);
        break;
    }
    case Cmd::kUpdateNow:
    case Cmd::kNewWindow:
    case Cmd::kOpen:
    case Cmd::kOpenInSameWindow:
    case Cmd::kAbout:
    case Cmd::kHelpIndex:
    case Cmd::kFileAssociations: ui.Enable(true); break;
    case Cmd::kClose: ui.Enable(GetMainWnd() != nullptr); break;
    default: ui.Enable(IsHelpCommand(ui.m_nID)); break;
    }
}
