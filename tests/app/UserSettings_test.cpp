// Every setting of the plot settings' table is one the user can set, through
// the running window: a menu command that changes it, or a control of the
// dialog a command opens. A row added to records/PlotSettings.inc without an
// entry here fails, naming the setting; an entry whose command changes
// nothing, whose dialog lacks the control, or whose check box is not stored
// when the dialog is accepted (by the Preferences: as a preference too), has
// no text or no tooltip fails, naming the setting; so does a setting a menu
// toggle changes that has no command row.
#include "diffraction/DiffractWnd.h"
#include "diffraction/ExportListingDlg.h"
#include "diffraction/FrameCommands.h"
#include "diffraction/MainMenu.h"
#include "diffraction/PreferencesDlg.h"
#include "diffraction/SingleValueDlg.h"
#include "diffraction/ViewOptionsDlg.h"
#include "diffraction/WavelengthElecDlg.h"
#include "diffraction/WavelengthLaueDlg.h"
#include "diffraction/WavelengthXRayDlg.h"
#include "diffraction/ZeltaDoc.h"
#include "framework/AppPreferences.h"
#include "framework-core/Report.h"
#include "records/PlotSettings.h"
#include "toolkit/ControlId.h"
#include "toolkit/CmdUI.h"
#include "toolkit/QVEdit.h"
#include "toolkit/ToolTipHelper.h"
#include "platform/MenuCommand.h"

#include "AppTestEnvironment.h"
#include "resources/menus/CommandIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

AppEnvironment* const gEnv = static_cast<AppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AppEnvironment("usersettings")));

using Mode = QVTypes::DiffractionMode;

const QString kQuartz = QStringLiteral(ZP_SOURCE_DIR "/resources/samples/Quartz.qvdf");

// The value field of a single-value dialog (Spot Size, Saturation, ...).
constexpr int kValueField = -1;

// Where the user sets a setting: `command` changes it, or, with a control,
// opens the dialog holding that control; in `mode`, where the command is
// enabled. No command: the note says why no control sets it.
struct Reach {
    const char* name; // the stored name, as the table writes it
    unsigned command;
    int control;
    Mode mode;
    const char* note;
};

const Reach kReaches[] = {
    {"DiffractionMode", Cmd::kReciprocalLattice, 0, Mode::TEM, nullptr},
    {"RadiationType", Cmd::kXRays, 0, Mode::ReciprocalLattice, nullptr},
    {"ShowHKL", Cmd::kShowLabels, 0, Mode::TEM, nullptr},
    {"ShowLatticeAbsences", Cmd::kShowLatticeAbsences, 0, Mode::TEM, nullptr},
    {"ShowSpacegroupAbsences", Cmd::kShowSpacegroupAbsences, 0, Mode::TEM, nullptr},
    {"ShowOtherAbsences", Cmd::kShowOtherAbsences, 0, Mode::TEM, nullptr},
    {"ReflexionColor", Cmd::kColourIntensity, 0, Mode::TEM, nullptr},
    {"PeakProfile", 0, 0, Mode::TEM, "the spot profile is read from the preferences; no control offers another"},
    {"LabelForbidden", Cmd::kViewOptions, CViewOptions::kLabelForbidden, Mode::TEM, nullptr},
    {"ShowDMin", Cmd::kPreferences, CPreferencesDlg::kShowDMin, Mode::TEM, nullptr},
    {"ShowDMin", Cmd::kShowDSpacingLimit, 0, Mode::TEM, nullptr},
    {"LabelFontName", Cmd::kViewOptions, CViewOptions::kFontButton, Mode::TEM, nullptr},
    {"LabelFontSize", Cmd::kViewOptions, CViewOptions::kFontButton, Mode::TEM, nullptr},
    {"LabelFontStyle", Cmd::kViewOptions, CViewOptions::kFontButton, Mode::TEM, nullptr},
    {"OutlineLabels", Cmd::kViewOptions, CViewOptions::kOutlineCheck, Mode::TEM, nullptr},
    {"SpotColor", Cmd::kViewOptions, CViewOptions::kSpotColor, Mode::TEM, nullptr},
    {"SelectionColor", Cmd::kViewOptions, CViewOptions::kSelectionColor, Mode::TEM, nullptr},
    {"LabelColor", Cmd::kViewOptions, CViewOptions::kLabelColor, Mode::TEM, nullptr},
    {"LabelOutlineColor", Cmd::kViewOptions, CViewOptions::kOutlineColor, Mode::TEM, nullptr},
    {"SpotWidth", Cmd::kSpotSize, kValueField, Mode::TEM, nullptr},
    {"ElectronConvergence", Cmd::kBeamConvergence, kValueField, Mode::TEM, nullptr},
    {"XScale", Cmd::kZoomIn, 0, Mode::TEM, nullptr},
    {"IntyScaleFac", Cmd::kSaturation, kValueField, Mode::TEM, nullptr},
    {"RotatorAngle", Cmd::kTiltAngle, kValueField, Mode::TEM, nullptr},
    {"LambdaXRay", Cmd::kWavelength, CWavelengthXRayDlg::kWavelength, Mode::Precession, nullptr},
    {"LambdaElectron", Cmd::kWavelength, CWavelengthElecDlg::kWavelength, Mode::TEM, nullptr},
    {"LambdaLaueMin", Cmd::kWavelength, CWavelengthLaueDlg::kMinimum, Mode::LaueFrontPlate, nullptr},
    {"LambdaLaueMax", Cmd::kWavelength, CWavelengthLaueDlg::kMaximum, Mode::LaueFrontPlate, nullptr},
    {"LauePolarized", Cmd::kWavelength, CWavelengthLaueDlg::kPolarised, Mode::LaueFrontPlate, nullptr},
    {"DMin", Cmd::kPreferences, CPreferencesDlg::kDMin, Mode::TEM, nullptr},
    {"RestrictNumRefs", Cmd::kPreferences, CPreferencesDlg::kRestrict, Mode::TEM, nullptr},
    {"MaxNumRefs", Cmd::kPreferences, CPreferencesDlg::kMaxNumRefs, Mode::TEM, nullptr},
    {"CrystalThickness", Cmd::kThickness, kValueField, Mode::TEM, nullptr},
    {"IntyLabelThreshold", Cmd::kViewOptions, CViewOptions::kThreshold, Mode::TEM, nullptr},
    {"ExportRefsSortType", Cmd::kExportData, CExportListing::kDSpacing, Mode::TEM, nullptr},
    {"Gamma", Cmd::kGamma30, 0, Mode::TEM, nullptr},
};

// The check boxes of kReaches that their dialogs give no tooltip. One listed
// here that has a tooltip fails, so that the list cannot hide a lost one.
const std::set<int> kUntipped = {CViewOptions::kOutlineCheck};

// The preference value of the stored name, as the checksum of its bytes.
std::uint32_t Stored(const char* name)
{
    const auto prefs = CPreferences::Get();
    const CPrefValue* value = prefs ? prefs->Find(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(value, nullptr) << "setting " << name << ": no preference of that name";
    return value ? value->Checksum(0) : 0;
}

// Whether two plot settings hold the same value of the setting, by stored name.
using SameValue = std::function<bool(const CPlotSettings&, const CPlotSettings&)>;
std::map<std::string, SameValue> TableSettings()
{
    std::map<std::string, SameValue> settings;
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check)                                     \
    settings[#PrefName] = [](const CPlotSettings& a, const CPlotSettings& b) { return a.member == b.member; };
#include "records/PlotSettings.inc"
    return settings;
}

class UserSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gEnv->ok);
        frame = CDiffractWnd::GetMainDiffractWnd();
        ASSERT_NE(frame, nullptr);
        doc = frame->GetDocument();
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override
    {
        SetQuietMode(true);
        CZeltaDoc::OpenDocumentOrPicture(0, kQuartz);
        doc->SetModifiedFlag(false);
    }
    // The sample at the factory settings, in `mode`.
    void Arrange(Mode mode)
    {
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, kQuartz), nullptr);
        ASSERT_TRUE(frame->ExecuteCommand(Cmd::kRestoreFactorySettings));
        const unsigned modeCommand = mode == Mode::TEM              ? Cmd::kTEM
                                     : mode == Mode::LaueFrontPlate ? Cmd::kLaueFront
                                     : mode == Mode::Precession     ? Cmd::kPrecession
                                                                    : Cmd::kReciprocalLattice;
        ASSERT_TRUE(frame->ExecuteCommand(modeCommand));
        ASSERT_EQ(doc->plot.mode, mode);
    }
    // Runs `command`; `onDialog` meets the dialog it opens (and closes it).
    void RunWithDialog(unsigned command, const std::function<void(QDialog&)>& onDialog)
    {
        bool met = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || met) return;
            met = true;
            onDialog(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        poll.start();
        frame->ExecuteCommand(command);
        poll.stop();
        EXPECT_TRUE(met) << "command " << command << " opened no dialog";
    }

    CDiffractWnd* frame = nullptr;
    CZeltaDoc* doc = nullptr;
};

TEST_F(UserSettings, EverySettingOfTheTableHasAPlaceWhereTheUserSetsIt)
{
    const std::map<std::string, SameValue> settings = TableSettings();
    std::set<std::string> reached;
    for (const Reach& r : kReaches) reached.insert(r.name);
    for (const auto& [name, same] : settings)
        EXPECT_TRUE(reached.count(name)) << "setting " << name
                                         << ": no command or dialog control sets it; add the control and its "
                                            "row to kReaches";
    for (const std::string& name : reached) EXPECT_TRUE(settings.count(name)) << name << " is not in the table";
}

TEST_F(UserSettings, EachCommandChangesItsSetting)
{
    const std::map<std::string, SameValue> settings = TableSettings();
    SetQuietMode(true);
    for (const Reach& r : kReaches) {
        if (r.command == 0 || r.control != 0) continue;
        SCOPED_TRACE(r.name);
        Arrange(r.mode);
        EXPECT_FALSE(MainMenu::Text(r.command).isEmpty()) << "setting " << r.name << ": its command is on no menu";
        const CPlotSettings before = doc->plot;
        EXPECT_TRUE(frame->ExecuteCommand(r.command)) << "setting " << r.name;
        EXPECT_FALSE(settings.at(r.name)(before, doc->plot)) << "setting " << r.name << ": its command left it";
    }
}

// A setting that an item of the menu bar turns (one whose update sets its
// check or its text, as the View menu's Show and Hide toggles do) has at least one command row in kReaches, so
// that the command is run and checked too; a setting set in a dialog and
// turned by a new toggle whose row was left out is named.
TEST_F(UserSettings, EverySettingAMenuToggleChangesHasACommandRow)
{
    const std::map<std::string, SameValue> settings = TableSettings();
    std::set<std::string> commanded;
    for (const Reach& r : kReaches)
        if (r.command != 0 && r.control == 0) commanded.insert(r.name);
    SetQuietMode(true);
    auto* bar = qobject_cast<QMenuBar*>(frame->menuWidget());
    ASSERT_NE(bar, nullptr);
    // What a toggle might open is closed at once.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    closer.start();
    std::vector<unsigned> toggles;
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        emit menu->aboutToShow();
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                collect(a->menu());
                continue;
            }
            const unsigned id = QVCommandId(a);
            CQVCmdUI probe(id);
            if (frame->OnCmdMsg(id, &probe) && (probe.checkChanged || probe.textChanged)) toggles.push_back(id);
        }
    };
    Arrange(Mode::TEM);
    for (QAction* top : bar->actions()) collect(top->menu());
    EXPECT_GT(toggles.size(), 20u);
    for (unsigned id : toggles) {
        const CPlotSettings before = doc->plot;
        if (!frame->ExecuteCommand(id)) continue;
        bool changed = false;
        for (const auto& [name, same] : settings) {
            if (same(before, doc->plot)) continue;
            changed = true;
            EXPECT_TRUE(commanded.count(name))
                << "setting " << name << ": the menu item " << id << " " << MainMenu::Text(id).toStdString()
                << " changes it, and kReaches has no row for a command of it; add the item's row";
        }
        if (changed) Arrange(Mode::TEM);
    }
    closer.stop();
}

// The dialog holds the control; a check box, turned over and accepted, is
// stored, has its text and its tooltip exactly when kUntipped does not list it.
TEST_F(UserSettings, EachDialogHoldsItsControlAndStoresItsCheckBox)
{
    const std::map<std::string, SameValue> settings = TableSettings();
    SetQuietMode(true);
    const auto savedPrompt = FrameCommands::ExportPathPrompt();
    FrameCommands::ExportPathPrompt() = [](CDiffractWnd*, unsigned, const QString&) { return QString(); };
    for (const Reach& r : kReaches) {
        if (r.control == 0) continue;
        SCOPED_TRACE(r.name);
        Arrange(r.mode);
        const CPlotSettings before = doc->plot;
        const std::uint32_t stored = Stored(r.name);
        bool found = false, turned = false, tip = false;
        QString text;
        RunWithDialog(r.command, [&](QDialog& dialog) {
            QWidget* control = nullptr;
            if (r.control == kValueField) {
                if (auto* single = qobject_cast<CSingleValueDlg*>(&dialog)) control = single->Field();
            } else {
                control = QVFindControl(&dialog, r.control);
            }
            found = control && control->isVisibleTo(&dialog);
            if (auto* box = qobject_cast<QCheckBox*>(control)) {
                text = box->text();
                CToolTipHelper::Request request;
                request.tool = box;
                auto* tips = dynamic_cast<CToolTipHelper*>(&dialog);
                tip = tips && tips->GetToolTipText(request);
                box->click();
                turned = true;
                dialog.accept();
            }
        });
        EXPECT_TRUE(found) << "setting " << r.name << ": its dialog has no control " << r.control;
        if (turned) {
            EXPECT_FALSE(settings.at(r.name)(before, doc->plot))
                << "setting " << r.name << ": its check box was turned and the dialog accepted, and it stayed";
            EXPECT_FALSE(text.isEmpty()) << "setting " << r.name << ": its check box " << r.control
                                         << " has no text (its row in the string table)";
            EXPECT_EQ(tip, !kUntipped.count(r.control))
                << "setting " << r.name << ": its check box " << r.control
                << (tip ? " has a tooltip but is listed in kUntipped" : " has no tooltip") << " (string "
                << r.control + CToolTipHelper::kStringOffset << " of the string table)";
        }
        if (turned && r.command == Cmd::kPreferences) {
            EXPECT_NE(stored, Stored(r.name)) << "setting " << r.name << ": OnOK does not store it as a preference";
        }
    }
    FrameCommands::ExportPathPrompt() = savedPrompt;
}

} // namespace
