// The menu bar of the running program, with the application at the end of
// the command route: every item reaches a handler and is greyed exactly where
// its enable rule says, in every mode, with and without a crystal; every
// enabled item of the bar, of the info bar's and the stereogram's menus is
// chosen as a click chooses it, with the dialogs it opens answered, and none
// reaches the application's "not implemented"; every item of the screen
// tools' menus and every key they show runs and is taken; the magnification
// items work from the menu bar and from the info bar; the two restore items
// rebuild the settings and the view.
#include "app/HelpPages.h"
#include "app/ZeltaApp.h"
#include "crystallography/Crystal.h"
#include "crystallography/Recompute.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/FrameCommands.h"
#include "diffraction/InfoBar.h"
#include "diffraction/MainMenu.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"
#include "framework/AppPreferences.h"
#include "framework/DocWnd.h"
#include "platform/MenuCommand.h"
#include "records/PlotSettings.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ImagingPane.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "toolkit/CmdUI.h"
#include "toolkit/MenuResources.h"
#include "toolkit/QVHelpViewer.h"
#include "tools/Grid.h"
#include "tools/Protractor.h"
#include "tools/Ruler.h"
#include "tools/StereogramPane.h"

#include "AppTestEnvironment.h"
#include "CommandNames.h"
#include "resources/menus/CommandIds.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

AppEnvironment* const gEnv = static_cast<AppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AppEnvironment("menuwalk")));

using Mode = QVTypes::DiffractionMode;
using Radiation = QVTypes::RadiationType;

const QString kQuartz = QStringLiteral(ZP_SOURCE_DIR "/resources/samples/Quartz.qvdf");

// What the window shows while the menus are walked.
struct Situation {
    Mode mode;
    bool crystal;
    bool picture;
    bool ruler; // shown, and so the selected front tool
    bool modified;
};

bool IsLaue(Mode m) { return m == Mode::LaueFrontPlate || m == Mode::LaueBackPlate || m == Mode::LaueCylinder; }

using Rule = std::function<bool(const Situation&)>;

// The enable rule of every item of the menu bar, written from the command
// tables, not from the handlers.
std::map<unsigned, Rule> EnableRules()
{
    const Rule always = [](const Situation&) { return true; };
    const Rule never = [](const Situation&) { return false; };
    const Rule data = [](const Situation& s) { return s.crystal; };
    const Rule notEmpty = [](const Situation& s) { return s.crystal || s.picture; };
    const Rule modified = [](const Situation& s) { return s.modified; };
    const Rule picture = [](const Situation& s) { return s.picture; };
    const Rule ruler = [](const Situation& s) { return s.ruler; };
    const Rule layers = [](const Situation& s) { return s.mode != Mode::TEM && !IsLaue(s.mode); };
    const Rule tem = [](const Situation& s) { return s.mode == Mode::TEM; };
    std::map<unsigned, Rule> r;
    auto set = [&r](std::initializer_list<unsigned> ids, const Rule& rule) {
        for (unsigned id : ids) r[id] = rule;
    };
    // File
    set({Cmd::kNewWindow, Cmd::kOpen, Cmd::kOpenInSameWindow, Cmd::kClose, Cmd::kPageSetup}, always);
    set({Cmd::kCloseWithoutSaving, Cmd::kSave}, modified);
    set({Cmd::kSaveAs, Cmd::kPrint, Cmd::kPrintPreview}, notEmpty);
    set({Cmd::kExportPixel, Cmd::kExportVector, Cmd::kExportData, Cmd::kExportZoneAxes}, data);
    // Edit: Copy belongs to the selected measuring tool.
    set({Cmd::kCopy}, ruler);
    set({Cmd::kCopyPattern, Cmd::kSelectAll, Cmd::kEditCrystal, Cmd::kDataListing}, data);
    set({Cmd::kPreferences, Cmd::kRestoreFactorySettings, Cmd::kRestoreSavedSettings, Cmd::kFileAssociations}, always);
    // View
    set({Cmd::kViewDirection, Cmd::kTiltAngle, Cmd::kColourDefault, Cmd::kColourIntensity, Cmd::kColourPhase,
         Cmd::kColourWavelength, Cmd::kShowLabels, Cmd::kShowAllAbsences, Cmd::kShowLatticeAbsences,
         Cmd::kShowSpacegroupAbsences, Cmd::kShowOtherAbsences},
        data);
    set({Cmd::kResetPlotCentre}, never); // the plot is not panned here
    set({Cmd::kLayerZero, Cmd::kLayerFirst, Cmd::kLayerSecond, Cmd::kLayerThird, Cmd::kLayerDecrease, Cmd::kLayerIncrease},
        layers);
    set({Cmd::kShowDSpacingLimit, Cmd::kShowCrosshairs, Cmd::kShowRuler, Cmd::kShowProtractor, Cmd::kShowGrid,
         Cmd::kViewOptions},
        always);
    set({Cmd::kCalculateOrientation, Cmd::kBestFit, Cmd::kNextBestFit, Cmd::kPreviousBestFit},
        never); // the grid is not shown here
    set({Cmd::kResetRuler}, ruler);
    set({Cmd::kResetProtractor, Cmd::kResetGrid}, never);
    // Picture
    set({Cmd::kChoosePicture}, always);
    set({Cmd::kAutoScale, Cmd::kFixedScale, Cmd::kActualSize, Cmd::kPictureZoomIn, Cmd::kPictureZoomOut, Cmd::kRotate90,
         Cmd::kInverse, Cmd::kOpacity0, Cmd::kOpacity25, Cmd::kOpacity50, Cmd::kOpacity75, Cmd::kOpacity100,
         Cmd::kOpacityDecrease, Cmd::kOpacityIncrease},
        picture);
    set({Cmd::kClearRotation, Cmd::kResetPictureCentre}, never); // neither turned nor moved
    // Diffract
    set({Cmd::kReciprocalLattice, Cmd::kWeighted, Cmd::kPrecession, Cmd::kTEM, Cmd::kLaueFront, Cmd::kLaueBack,
         Cmd::kLaueCylinder},
        always);
    r[Cmd::kElectrons] = [](const Situation& s) { return s.mode != Mode::Precession && !IsLaue(s.mode); };
    set({Cmd::kXRays, Cmd::kNeutrons}, [](const Situation& s) { return s.mode != Mode::TEM; });
    r[Cmd::kWavelength] = [](const Situation& s) { return s.mode != Mode::ReciprocalLattice; };
    set({Cmd::kThickness, Cmd::kBeamConvergence}, tem);
    set({Cmd::kSaturation, Cmd::kSpotSize, Cmd::kScale, Cmd::kMagnification100, Cmd::kMagnification200,
         Cmd::kMagnification300, Cmd::kMagnification400, Cmd::kMagnification500, Cmd::kZoomIn, Cmd::kZoomOut},
        always);
    set({Cmd::kGamma10, Cmd::kGamma18, Cmd::kGamma20, Cmd::kGamma22, Cmd::kGamma30, Cmd::kGamma40, Cmd::kGamma80,
         Cmd::kGammaDecrease, Cmd::kGammaIncrease},
        always);
    // Window
    set({Cmd::kMaximise, Cmd::kMinimise, Cmd::kShowStereogram, Cmd::kShowToolbar, Cmd::kToolbarIconAndText,
         Cmd::kToolbarIconOnly, Cmd::kToolbarTextOnly, Cmd::kToolbarSmallSize},
        always);
    // Help
    set({Cmd::kHelpIndex, Cmd::kUserGuide, Cmd::kTips, Cmd::kWhatsNew, Cmd::kReleaseNotes, Cmd::kWebSupport,
         Cmd::kSupport, Cmd::kWebsite, Cmd::kUpdateNotify, Cmd::kUpdateNow, Cmd::kAbout},
        always);
    return r;
}

// Commands the walk finds taken on the route but does not choose: they close
// the window the walk runs in.
const std::set<unsigned> kTakenNotRun = {Cmd::kClose, Cmd::kCloseWithoutSaving};

// While it lives, nothing a command does leaves the test: every dialog and file
// chooser is cancelled as soon as it is the modal window, new processes, the
// desktop's opener, the update check and the export prompts are stood in for,
// and alerts are answered with their first button and counted, "not
// implemented" apart.
class CommandStandIns {
public:
    CommandStandIns()
        : launcher_(CZeltaApp::ProcessLauncher()), update_(CZeltaApp::UpdateCheckOnRequest()),
          prompt_(FrameCommands::ExportPathPrompt())
    {
        CZeltaApp::ProcessLauncher() = [](const QStringList&, qint64*) { return true; };
        CZeltaApp::UpdateCheckOnRequest() = [] {};
        FrameCommands::ExportPathPrompt() = [](CDiffractWnd*, unsigned, const QString&) { return QString(); };
        opener_ = HelpPages::SetShellOpener([](const QString&) { return true; });
        CTool::SetColorChooser([](std::uint32_t&, QWidget*) { return false; });
        SetAlertHandler([this](int, const CQVException& e) {
            if (dynamic_cast<const CQVXUnimplemented*>(&e)) ++unimplemented;
            else ++alerts;
            return int(kAnswerFirst);
        });
        SetQuietMode(false);
        closer_.setInterval(10);
        QObject::connect(&closer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            ++dialogs;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            else modal->close();
        });
        closer_.start();
    }
    ~CommandStandIns()
    {
        closer_.stop();
        SetQuietMode(true);
        SetAlertHandler({});
        CTool::SetColorChooser({});
        HelpPages::SetShellOpener(std::move(opener_));
        FrameCommands::ExportPathPrompt() = std::move(prompt_);
        CZeltaApp::UpdateCheckOnRequest() = std::move(update_);
        CZeltaApp::ProcessLauncher() = std::move(launcher_);
    }
    CommandStandIns(const CommandStandIns&) = delete;
    CommandStandIns& operator=(const CommandStandIns&) = delete;

    int unimplemented = 0, alerts = 0, dialogs = 0;

private:
    std::function<bool(const QStringList&, qint64*)> launcher_;
    std::function<void()> update_;
    std::function<QString(CDiffractWnd*, unsigned, const QString&)> prompt_;
    HelpPages::ShellOpener opener_;
    QTimer closer_;
};

class MenuWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gEnv->ok);
        frame = CDiffractWnd::GetMainDiffractWnd();
        ASSERT_NE(frame, nullptr);
        doc = frame->GetDocument();
        ASSERT_NE(doc, nullptr);
        bar = qobject_cast<QMenuBar*>(frame->menuWidget());
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override
    {
        // The next test finds the sample as the program opened it.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        frame->showNormal();
        CZeltaDoc::OpenDocumentOrPicture(0, kQuartz);
        doc->SetModifiedFlag(false);
    }

    void Arrange(const Situation& s)
    {
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, s.crystal ? kQuartz : QString()), nullptr);
        if (s.picture) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            const QString path = QDir::temp().filePath(QStringLiteral("zp-menuwalk-%1.png").arg(getpid()));
            ASSERT_TRUE(image.save(path));
            doc->LoadPicture(path);
            QFile::remove(path);
        }
        // A picture stays when a crystal is opened over it: Remove Picture.
        if (!s.picture && frame->HasBackgroundPicture()) {
            ASSERT_TRUE(frame->ExecuteCommand(Cmd::kChoosePicture));
        }
        if (s.ruler) {
            ASSERT_TRUE(frame->ExecuteCommand(Cmd::kShowRuler)); // Show Ruler selects it
        }
        doc->plot.mode = s.mode;
        doc->plot.radiation = s.mode == Mode::TEM ? Radiation::Electrons : Radiation::XRays;
        doc->SetModifiedFlag(s.modified);
        ASSERT_EQ(frame->HasCrystalData(), s.crystal);
        ASSERT_EQ(frame->HasBackgroundPicture(), s.picture);
    }

    // Opens the menu as the user does (its update pass runs), then looks at
    // each item and each submenu in turn.
    void Walk(QMenu* menu, const Situation& s, const std::map<unsigned, Rule>& rules, std::set<unsigned>& seen)
    {
        emit menu->aboutToShow();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            if (a->menu()) {
                Walk(a->menu(), s, rules, seen);
                continue;
            }
            const unsigned id = QVCommandId(a);
            seen.insert(id);
            const auto rule = rules.find(id);
            if (rule == rules.end()) {
                ADD_FAILURE() << "no enable rule for item " << CommandName(id) << " " << a->text().toStdString();
                continue;
            }
            // Copy has no handler while no measuring tool is selected.
            const bool handled = id == Cmd::kCopy ? s.ruler : true;
            CQVCmdUI probe(id);
            EXPECT_EQ(frame->OnCmdMsg(id, &probe), handled)
                << "item " << CommandName(id) << " " << a->text().toStdString();
            EXPECT_EQ(a->isEnabled(), rule->second(s)) << "item " << CommandName(id) << " " << a->text().toStdString();
            // A text the update gives keeps the item's letter (Alt+V, R stays Show or Hide Ruler).
            EXPECT_EQ(Mnemonic(a->text()), Mnemonic(MainMenu::Text(id)))
                << "item " << CommandName(id) << " " << a->text().toStdString();
        }
    }

    // Chooses every enabled item of `menu` and of its submenus as a click
    // does, through the item's own trigger, each with its menu opened again
    // first (the state the user would see); an item that reaches the
    // application's "not implemented" is dead and named in `dead`.
    void ChooseEveryItem(QMenu* menu, CommandStandIns& standIns, std::vector<std::string>& dead, int& chosen)
    {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            emit menu->aboutToShow();
            if (a->menu()) {
                ChooseEveryItem(a->menu(), standIns, dead, chosen);
                continue;
            }
            if (!a->isEnabled() || !a->isVisible()) continue;
            const unsigned id = QVCommandId(a);
            const std::string what = CommandName(id) + " " + a->text().toStdString();
            if (kTakenNotRun.count(id)) {
                CQVCmdUI probe(id);
                if (!frame->OnCmdMsg(id, &probe)) dead.push_back(what + " (no handler decides it)");
                continue;
            }
            const int before = standIns.unimplemented;
            a->trigger();
            Settle();
            ++chosen;
            if (standIns.unimplemented != before) dead.push_back(what);
        }
    }
    // Runs what the last command posted (the print commands, the info bar's).
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // The letter after an item text's '&', lower case; none: a space.
    static QChar Mnemonic(const QString& text)
    {
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        return amp < 0 || amp + 1 >= text.size() ? QLatin1Char(' ') : text.at(amp + 1).toLower();
    }
    // Picks the item with command `id` in the popup that is open, from the keyboard.
    static bool Pick(unsigned id)
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return false;
        for (QAction* a : menu->actions()) {
            if (QVCommandId(a) == id && a->isEnabled()) {
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                return true;
            }
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        return false;
    }
    // Opens a submenu of the popup that is open by its title.
    static QMenu* OpenSubmenu(const QString& title)
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return nullptr;
        for (QAction* a : menu->actions()) {
            if (a->menu() && a->text() == title) {
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Right);
                return a->menu();
            }
        }
        return nullptr;
    }
    // Alt + the menu's key opens it on the menu bar.
    bool OpenBarMenu(Qt::Key key)
    {
        frame->show();
        QApplication::setActiveWindow(frame);
        if (!QTest::qWaitForWindowActive(frame)) return false;
        QTest::keyClick(frame, key, Qt::AltModifier);
        return QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; });
    }
    // Diffract > Magnification > the item `id`.
    bool ChooseMagnification(unsigned id)
    {
        if (!OpenBarMenu(Qt::Key_D)) return false;
        QMenu* sub = OpenSubmenu(QStringLiteral("&Magnification"));
        if (!sub || !QTest::qWaitFor([sub] { return QApplication::activePopupWidget() == sub; })) return false;
        return Pick(id) && QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; });
    }
    // A click on the info bar's magnification button, then the item `id` of its menu.
    bool ChooseOnInfoBar(unsigned id)
    {
        CInfoBar* info = frame->GetInfoBar();
        if (!info) return false;
        bool picked = false;
        QTimer::singleShot(0, [&] { picked = Pick(id); });
        QTest::mouseClick(&info->MagButton(), Qt::LeftButton);
        // The button posts the commands it does not run itself.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return picked;
    }
    QString MagCaption() const
    {
        return QString::fromStdU16String(CUtils::Format(LoadResString(2465), double(doc->plot.scale)));
    }

    CDiffractWnd* frame = nullptr;
    CZeltaDoc* doc = nullptr;
    QMenuBar* bar = nullptr;
};

TEST_F(MenuWalk, EveryItemReachesAHandlerAndIsGreyedOnlyByItsRule)
{
    const std::map<unsigned, Rule> rules = EnableRules();
    std::vector<Situation> situations;
    for (Mode m : {Mode::ReciprocalLattice, Mode::WeightedReciprocalLattice, Mode::TEM, Mode::Precession,
                   Mode::LaueFrontPlate, Mode::LaueBackPlate, Mode::LaueCylinder}) {
        situations.push_back({m, true, false, false, false});
        situations.push_back({m, false, false, false, false});
    }
    // A picture, the ruler and a change bring in the items that need them.
    situations.push_back({Mode::TEM, true, true, true, true});
    situations.push_back({Mode::LaueBackPlate, false, true, true, true});
    for (const Situation& s : situations) {
        SCOPED_TRACE("mode " + std::to_string(int(s.mode)) + (s.crystal ? " crystal" : " no crystal") +
                     (s.picture ? " picture" : "") + (s.ruler ? " ruler" : ""));
        Arrange(s);
        std::set<unsigned> seen;
        for (QAction* top : bar->actions()) Walk(top->menu(), s, rules, seen);
        // The rules name nothing that is not on the bar.
        for (const auto& [id, rule] : rules)
            EXPECT_TRUE(seen.count(id)) << "rule for " << CommandName(id) << " not on the bar";
        if (s.ruler) {
            ASSERT_TRUE(frame->ExecuteCommand(Cmd::kShowRuler)); // hidden again
        }
    }
}

// Every item of the screen tools' menus, run as choosing it runs it, and every
// key those menus show, run as the key runs it (through the frame's route with
// its enable test): each is taken by a handler, none is greyed on the way, and
// none reaches the application's "not implemented".
TEST_F(MenuWalk, EveryItemAndKeyOfTheToolMenusReachesAHandler)
{
    Arrange({Mode::TEM, true, false, false, false});
    CImagingPane* pane = frame->GetImagingPane();
    ASSERT_NE(pane, nullptr);
    // Alerts are counted, not shown; the colour dialog answers Cancel.
    std::vector<std::string> unimplemented;
    SetAlertHandler([&unimplemented](int, const CQVException& e) {
        if (dynamic_cast<const CQVXUnimplemented*>(&e)) unimplemented.push_back("not implemented");
        return int(kAnswerFirst);
    });
    SetQuietMode(false);
    CTool::SetColorChooser([](std::uint32_t&, QWidget*) { return false; });
    struct ToolMenu {
        unsigned show;
        int menuId;
    };
    for (const ToolMenu& t : {ToolMenu{Cmd::kShowGrid, CGrid::kMenuId}, ToolMenu{Cmd::kShowRuler, CRuler::kMenuId},
                              ToolMenu{Cmd::kShowProtractor, CProtractor::kMenuId}}) {
        SCOPED_TRACE("menu " + std::to_string(t.menuId));
        ASSERT_TRUE(frame->ExecuteCommand(t.show));
        CTool* tool = pane->FrontTool();
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(tool->IsSelected());
        // The fit steps need a list of fits.
        if (t.menuId == CGrid::kMenuId) {
            ASSERT_TRUE(frame->ExecuteCommand(Cmd::kCalculateOrientation));
        }
        std::unique_ptr<QMenu> menu(tool->CreateContextMenu(pane));
        ASSERT_NE(menu, nullptr);
        std::vector<QAction*> items;
        std::function<void(QMenu*)> collect = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                if (a->menu()) collect(a->menu());
                else if (!a->isSeparator()) items.push_back(a);
            }
        };
        collect(menu.get());
        ASSERT_FALSE(items.empty());
        for (QAction* a : items) {
            const unsigned id = QVCommandId(a);
            const std::string what = "item " + CommandName(id) + " " + a->text().toStdString();
            if (!a->isEnabled()) continue;
            unimplemented.clear();
            EXPECT_TRUE(tool->RunMenuCommand(id)) << what;
            EXPECT_TRUE(unimplemented.empty()) << what;
            // Hide hides; Reset of the protractor and the grid shows again.
            if (!tool->IsVisible()) {
                ASSERT_TRUE(frame->ExecuteCommand(t.show));
            }
            if (CTool* front = pane->FrontTool(); front != tool || !tool->IsSelected()) pane->SelectTool(tool);
            // Its key, on the road the key takes.
            const QKeySequence key = QVMenuTextKey(a->text());
            if (key.isEmpty()) continue;
            // Where the tool's own rule now greys it (the last fit reached), the key waits too.
            CQVCmdUI rule(id);
            if (tool->OnUpdateCmdUI(rule) && rule.enableChanged && !rule.enabled) continue;
            unimplemented.clear();
            EXPECT_TRUE(frame->ExecuteCommand(id)) << what << " by its key " << key.toString().toStdString();
            EXPECT_TRUE(unimplemented.empty()) << what;
        }
        if (CQVHelpViewer* viewer = CQVHelpViewer::Instance()) viewer->hide();
        if (tool->IsVisible()) {
            ASSERT_TRUE(frame->ExecuteCommand(t.show)); // hidden again
        }
    }
    CTool::SetColorChooser({});
    SetQuietMode(true);
    SetAlertHandler({});
}

TEST_F(MenuWalk, MagnificationFromTheMenuBarAndTheInfoBarInEveryKindOfMode)
{
    for (Mode m : {Mode::TEM, Mode::LaueFrontPlate, Mode::ReciprocalLattice}) {
        SCOPED_TRACE(int(m));
        Arrange({m, true, false, false, false});
        ASSERT_TRUE(ChooseMagnification(Cmd::kMagnification100 + 2)); // 300
        EXPECT_FLOAT_EQ(doc->plot.scale, 300.0f);
        EXPECT_TRUE(doc->IsModified());
        EXPECT_EQ(frame->GetInfoBar()->MagButton().text(), MagCaption());

        // Zoom In of this menu: by 1.02.
        ASSERT_TRUE(ChooseMagnification(Cmd::kZoomIn));
        EXPECT_NEAR(doc->plot.scale, 306.0f, 1e-3f);
        EXPECT_EQ(frame->GetInfoBar()->MagButton().text(), MagCaption());

        // The info bar's button offers the same menu.
        ASSERT_TRUE(ChooseOnInfoBar(Cmd::kZoomOut)); // Zoom Out: by 0.98
        EXPECT_NEAR(doc->plot.scale, 306.0f * 0.98f, 1e-3f);
        ASSERT_TRUE(ChooseOnInfoBar(Cmd::kMagnification500));
        EXPECT_FLOAT_EQ(doc->plot.scale, 500.0f);
        EXPECT_EQ(frame->GetInfoBar()->MagButton().text(), MagCaption());
    }
}

TEST_F(MenuWalk, RestoreSettingsRebuildTheViewFromTheStoredOrTheFactoryValues)
{
    auto prefs = CPreferences::Get();
    ASSERT_TRUE(prefs);
    // What was last saved: X-rays in the reciprocal lattice at 250 pixels per 1/Å.
    prefs->DiffractionMode.Set(Mode::ReciprocalLattice);
    prefs->RadiationType.Set(Radiation::XRays);
    prefs->XScale.Set(250.0f);
    prefs->LastVisitedFolder.Set(CQVPath(QDir::tempPath()));
    prefs->SaveGroup(CQVPreferences::kSaveAllMask, true);
    prefs->LastVisitedFolder.Save();
    // Since then: electrons in TEM, zoomed, a value changed and not saved.
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, kQuartz), nullptr);
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kTEM));
    doc->plot.scale = 700.0f;
    prefs->XScale.Set(999.0f);
    doc->SetModifiedFlag(false);
    const std::size_t electronReflexions = frame->GetCrystal()->reflexions.size();

    ASSERT_TRUE(OpenBarMenu(Qt::Key_E));
    ASSERT_TRUE(Pick(Cmd::kRestoreSavedSettings));
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(doc->plot.mode, Mode::ReciprocalLattice);
    EXPECT_EQ(doc->plot.radiation, Radiation::XRays);
    EXPECT_FLOAT_EQ(doc->plot.scale, 250.0f);
    EXPECT_FLOAT_EQ(CPreferences::Get()->XScale.Get(), 250.0f);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(frame->GetInfoBar()->MagButton().text(), MagCaption());
    // The reflexions are those of the restored radiation, not the electrons' any more.
    CCrystal fresh = *frame->GetCrystal();
    const DiffractionSettings settings = MakeDiffractionSettings(doc->plot);
    ASSERT_TRUE(UpdateDiffraction(&fresh, &settings));
    EXPECT_EQ(frame->GetCrystal()->reflexions.size(), fresh.reflexions.size());
    EXPECT_NE(frame->GetCrystal()->reflexions.size(), electronReflexions);

    // The factory values, keeping the folder the file dialogs open in.
    doc->SetModifiedFlag(false);
    ASSERT_TRUE(OpenBarMenu(Qt::Key_E));
    ASSERT_TRUE(Pick(Cmd::kRestoreFactorySettings));
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    const CPlotSettings factory(true);
    EXPECT_EQ(doc->plot.mode, factory.mode);
    EXPECT_EQ(doc->plot.radiation, factory.radiation);
    EXPECT_FLOAT_EQ(doc->plot.scale, factory.scale);
    EXPECT_FLOAT_EQ(CPreferences::Get()->XScale.Get(), factory.scale);
    EXPECT_EQ(CPreferences::Get()->LastVisitedFolder.Get(), CQVPath(QDir::tempPath()));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(frame->GetInfoBar()->MagButton().text(), MagCaption());
    // The tools of the new settings are the pane's live tools: showing one works.
    EXPECT_TRUE(frame->ExecuteCommand(Cmd::kShowRuler));
    EXPECT_TRUE(frame->ExecuteCommand(Cmd::kShowRuler));
}

TEST_F(MenuWalk, RestoringKeepsTheBackgroundPicture)
{
    Arrange({Mode::ReciprocalLattice, true, true, false, false});
    const auto image = doc->plot.picture.image;
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kRestoreSavedSettings));
    EXPECT_TRUE(frame->HasBackgroundPicture());
    EXPECT_EQ(doc->plot.picture.image, image);
}

// Every enabled item of every menu the window shows, chosen as a click chooses
// it: each menu of the menu bar in several situations, the info bar buttons'
// menus and the stereogram's, each a test of its own. The dialogs they open are
// cancelled; an item no handler takes ends in "not implemented" and is named.
// Each part chooses at least about half the items and opens at least about
// half the dialogs it did when it was written, so a part that skips its
// items shows. Each part is a test of its own, so each stays well inside the
// test time limit on a loaded machine.
// The situations the menu bar's items are chosen in.
const Situation kChoiceSituations[] = {
    {Mode::TEM, true, true, true, true},
    {Mode::ReciprocalLattice, true, false, false, false},
    {Mode::LaueBackPlate, false, true, false, true},
    {Mode::Precession, false, false, false, false},
};

struct ChoicePart {
    const char* name; // the test's: the menu's title without its '&', "InfoBar" or "Stereogram"
    // The File menu, whose print preview draws the whole page (some 12 s
    // alone), takes one part per situation; the others all situations at once.
    int situation; // index in kChoiceSituations, or -1 for all
    int fewestChosen;
    int fewestDialogs;
};

const ChoicePart kChoiceParts[] = {
    {"File_TEM", 0, 6, 4}, {"File_Lattice", 1, 6, 3}, {"File_Laue", 2, 4, 3}, {"File_Precession", 3, 2, 1},
    {"Edit", -1, 12, 5},   {"View", -1, 40, 4},       {"Picture", -1, 2, 1},  {"Diffract", -1, 70, 8},
    {"Window", -1, 20, 0}, {"Help", -1, 25, 2},       {"InfoBar", -1, 40, 2}, {"Stereogram", -1, 5, 1},
};

void PrintTo(const ChoicePart& part, std::ostream* os) { *os << part.name; }

class MenuChoice : public MenuWalk, public ::testing::WithParamInterface<ChoicePart> {
protected:
    // The info bar's buttons: a click opens the menu, Return chooses the item.
    void ChooseInfoBarItems(CommandStandIns& standIns, std::vector<std::string>& dead, int& chosen)
    {
        Arrange({Mode::TEM, true, false, false, false});
        CInfoBar* info = frame->GetInfoBar();
        ASSERT_NE(info, nullptr);
        for (CAlphaButton* button : std::initializer_list<CAlphaButton*>{&info->ViewButton(), &info->MagButton(),
                                                                         &info->SatButton(), &info->SpotSizeButton(),
                                                                         &info->TiltButton(), &info->CounterButton()}) {
            QMenu* holder = button->GetMenu();
            ASSERT_TRUE(holder && !holder->actions().isEmpty() && holder->actions().first()->menu());
            std::vector<std::pair<unsigned, std::string>> items;
            for (QAction* a : holder->actions().first()->menu()->actions())
                if (!a->isSeparator() && !a->menu()) items.emplace_back(QVCommandId(a), a->text().toStdString());
            ASSERT_FALSE(items.empty());
            for (const auto& [id, text] : items) {
                const std::string what = CommandName(id) + " " + text + " of the info bar";
                // One the frame decides must not be greyed there while the button offers it.
                CQVCmdUI probe(id);
                if (frame->OnCmdMsg(id, &probe) && probe.enableChanged && !probe.enabled) {
                    dead.push_back(what + " (refused by the window)");
                    continue;
                }
                const int before = standIns.unimplemented;
                bool picked = false;
                QTimer::singleShot(0, [&picked, id = id] { picked = Pick(id); });
                QTest::mouseClick(button, Qt::LeftButton);
                Settle();
                EXPECT_TRUE(picked) << what;
                ++chosen;
                if (standIns.unimplemented != before) dead.push_back(what);
            }
        }
    }
    // The stereogram's action menu.
    void ChooseStereogramItems(CommandStandIns& standIns, std::vector<std::string>& dead, int& chosen)
    {
        Arrange({Mode::TEM, true, false, false, false});
        if (!frame->IsStereogramShown()) {
            ASSERT_TRUE(frame->ExecuteCommand(Cmd::kShowStereogram));
        }
        CStereogramPane* stereo = frame->GetStereoPane();
        ASSERT_NE(stereo, nullptr);
        QMenu* actions = nullptr;
        for (QMenu* m : stereo->findChildren<QMenu*>())
            if (!m->actions().isEmpty() && m->actions().first()->data().toUInt() == Cmd::kStereoStereonet) actions = m;
        ASSERT_NE(actions, nullptr);
        ChooseEveryItem(actions, standIns, dead, chosen);
    }
};

TEST_P(MenuChoice, EveryEnabledItemIsTakenWhenChosen)
{
    const ChoicePart& part = GetParam();
    const std::string name = part.name;
    CommandStandIns standIns;
    std::vector<std::string> dead;
    int chosen = 0;
    if (name == "InfoBar") {
        ChooseInfoBarItems(standIns, dead, chosen);
    } else if (name == "Stereogram") {
        ChooseStereogramItems(standIns, dead, chosen);
    } else {
        const QString title = QString::fromLatin1(part.name).section(QLatin1Char('_'), 0, 0);
        for (int i = 0; i < int(std::size(kChoiceSituations)); ++i) {
            if (part.situation >= 0 && part.situation != i) continue;
            const Situation& s = kChoiceSituations[i];
            SCOPED_TRACE("mode " + std::to_string(int(s.mode)) + (s.crystal ? " crystal" : " no crystal"));
            Arrange(s);
            QMenu* menu = nullptr;
            for (QAction* top : bar->actions())
                if (QString(top->text()).remove(QLatin1Char('&')) == title) menu = top->menu();
            ASSERT_NE(menu, nullptr) << "no menu " << name << " on the bar";
            ChooseEveryItem(menu, standIns, dead, chosen);
            frame->showNormal();
        }
    }
    EXPECT_TRUE(dead.empty()) << "items no handler takes: " << [&dead] {
        std::string all;
        for (const std::string& d : dead) all += "\n  " + d;
        return all;
    }();
    // The walk reached the items and the dialogs it meant to.
    EXPECT_GE(chosen, part.fewestChosen);
    EXPECT_GE(standIns.dialogs, part.fewestDialogs);
    if (CQVHelpViewer* viewer = CQVHelpViewer::Instance()) viewer->hide();
}

INSTANTIATE_TEST_SUITE_P(MenuWalk, MenuChoice, ::testing::ValuesIn(kChoiceParts),
                         [](const ::testing::TestParamInfo<ChoicePart>& choice) {
                             return std::string(choice.param.name);
                         });

} // namespace
