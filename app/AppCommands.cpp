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

namespace {

constexpr unsigned kIdUpdateNotify = 32768;
constexpr unsigned kIdUpdateNow = 32769;
constexpr unsigned kIdNewWindow = 57600;
constexpr unsigned kIdOpen = 57601;
constexpr unsigned kIdClose = 57602;
constexpr unsigned kIdOpenSameWindow = 33269;
constexpr unsigned kIdAbout = 57664;
constexpr unsigned kIdHelpIndex = 57671;
constexpr unsigned kIdFileAssociations = 33371;

// The help commands that reach the application (the tutorial and the product
// tours have targets but no command of their own here).
bool IsHelpCommand(unsigned id)
{
    return id == 32770 || id == 32774 || id == 32776 || id == 32779 || (id >= 32782 && id <= 32785) ||
           (id >= 32787 && id <= 32792) || id == kIdHelpIndex;
}

} // namespace

bool CZeltaApp::IsAppCommand(unsigned id)
{
    switch (id) {
    case kIdUpdateNotify:
    case kIdUpdateNow:
    case kIdNewWindow:
    case kIdOpen:
    case kIdOpenSameWindow:
    case kIdAbout:
    case kIdFileAssociations: return true;
    default: return IsHelpCommand(id);
    }
}

std::function<void()>& CZeltaApp::UpdateCheckOnRequest()
{
    static std::function<void()> check;
    return check;
}

bool CZeltaApp::OnAppCommand(unsigned id)
{
    // Each command leaves the replace mode as it found it.
    const CReplaceModeScope restore;
    try {
        switch (id) {
        case kIdNewWindow:
            if (ShellCommandInProgress()) {
                OpenFileOfType(0, QString());
                if (QWidget* frame = CDiffractWnd::GetMainDiffractWnd())
                    QVSendMessage(frame, QVMsgInitialOpen.sync, 0, 0);
            } else {
                // A new window is a process of its own: one document each.
                StartNewProcess();
            }
            break;
        case kIdOpen:
            SetReplaceMode(false);
            OnFileOpen();
            break;
        case kIdOpenSameWindow:
            SetReplaceMode(true);
            OnFileOpen();
            break;
        case kIdUpdateNotify:
            if (auto prefs = CPreferences::Get()) {
                prefs->UpdateCheckNotify.Set(!prefs->UpdateCheckNotify.Get());
                prefs->SaveUpdateCheckPrefs();
            }
            break;
        case kIdUpdateNow:
            if (!UpdateCheckOnRequest()) QVThrow<CQVXUnimplemented>(2, 0, __LINE__);
            UpdateCheckOnRequest()();
            break;
        case kIdAbout: {
            CQVAboutDlg about(GetMainWnd());
            about.exec();
            break;
        }
        case kIdHelpIndex:
            HelpPages::OnHelp();
            break;
        case kIdFileAssociations: {
            std::vector<std::int32_t> kinds;
            DoFileAssociationDialog(kinds, {}, true, GetMainWnd());
            break;
        }
        default:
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
    case kIdUpdateNotify: {
        const auto prefs = CPreferences::Get();
        ui.Enable(true);
        ui.SetCheck(prefs && prefs->UpdateCheckNotify.Get() ? 1 : 0);
        break;
    }
    case kIdUpdateNow:
    case kIdNewWindow:
    case kIdOpen:
    case kIdOpenSameWindow:
    case kIdAbout:
    case kIdHelpIndex:
    case kIdFileAssociations:
        ui.Enable(true);
        break;
    case kIdClose:
        ui.Enable(GetMainWnd() != nullptr);
        break;
    default:
        ui.Enable(IsHelpCommand(ui.m_nID));
        break;
    }
}
