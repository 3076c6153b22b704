// The imaging pane's View and Picture commands, their menu states, the
// toolbar's push-button actions and the messages about the picture.
#include "CommandNames.h"
#include "ImagingTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "framework-core/Status.h"
#include "graphics/DrawingValues.h"
#include "framework/Message.h"
#include "platform/MenuCommand.h"
#include "toolkit/CmdUI.h"
#include "toolkit/MenuResources.h"
#include "toolkit/ColorPopup.h"
#include "tools/Grid.h"
#include "tools/Ruler.h"
#include "tools/Tool.h"
#include "resources/menus/CommandIds.h"

namespace {

using Pane = CImagingPane;

// Gives the signed turn from a to b by the shorter way round, in degrees, in the range above -180
// up to and including 180. It lets a test compare angles that may have wrapped: from 359 to 2 the
// fmod gives -357, and adding 360 makes it 3; from 1 to 358 it gives 357, which becomes -3.
double Turn(double a, double b)
{
    double d = std::fmod(b - a, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

// Holds what a handler left in a CQVCmdUI, copied out so that a test can read one member of the
// result after the ui object is gone.
struct State {
    bool enabled = true;
    int check = 0;
    QString text;
};

class ImagingCommandsTest : public ImagingPaneTest {
protected:
    // Puts the id to the pane alone, without the frame's route, and expects the pane to claim it.
    // The expectation doesn't stop the test, so the state is returned either way. For an id the
    // pane must refuse, a test has to build its own CQVCmdUI, because this helper would report the
    // refusal as a failure.
    State Update(unsigned id)
    {
        CQVCmdUI ui(id);
        EXPECT_TRUE(pane->OnUpdateCommandUI(ui)) << id;
        return {ui.enabled, ui.check, ui.text};
    }
};

} // namespace

// Each display flag is driven through a full round, off to on to off, with the menu text read on
// both sides. The text names what the command will do next, so a flag that is off shows "Show".
TEST_F(ImagingCommandsTest, DisplayTogglesAndTheirMenuTexts)
{
    OpenZoneAxis("Silicon.qvdf");
    struct Case {
        unsigned id;
        // A pointer to member lets one loop read and write a different flag of the same settings
        // in each case.
        bool CPlotSettings::*flag;
        QString whenOn, whenOff;
    };
    const Case cases[] = {
        {Cmd::kShowLabels, &CPlotSettings::showHKL, "Hide &Labels", "Show &Labels"},
        {Cmd::kShowLatticeAbsences, &CPlotSettings::showLatticeAbsences, "Hide Lattice Absences", "Show Lattice Absences"},
        {Cmd::kShowOtherAbsences, &CPlotSettings::showOtherAbsences, "Hide Other Absences", "Show Other Absences"},
        {Cmd::kShowSpacegroupAbsences, &CPlotSettings::showSpacegroupAbsences, "Hide Spacegroup Absences",
         "Show Spacegroup Absences"},
        {Cmd::kShowDSpacingLimit, &CPlotSettings::showDMin, "Hide D-&Spacing Limit", "Show D-&Spacing Limit"},
    };
    for (const Case& c : cases) {
        // Starting from a forced false makes the round independent of what the opened document or
        // the defaults hold.
        doc->plot.*c.flag = false;
        EXPECT_EQ(Update(c.id).text, c.whenOff);
        // Cleared just before the command, so that the modified flag seen afterwards can only come
        // from this command.
        doc->SetModifiedFlag(false);
        EXPECT_TRUE(pane->OnViewCommand(c.id));
        EXPECT_TRUE(doc->plot.*c.flag) << c.id;
        EXPECT_TRUE(doc->IsModified()) << c.id;
        EXPECT_EQ(Update(c.id).text, c.whenOn);
        pane->OnViewCommand(c.id);
        EXPECT_FALSE(doc->plot.*c.flag) << c.id;
    }
}

// The three absence flags behave as one switch whose state is "on" as soon as one of them is on.
TEST_F(ImagingCommandsTest, ShowAllAbsencesSwitchesAllThreeTogether)
{
    OpenZoneAxis("Silicon.qvdf");
    CPlotSettings& p = doc->plot;
    // A mixed start, one on and two off, is the case that decides the rule: the menu must say
    // "Hide", and the command must turn all three off rather than invert each. Inverting would
    // give off, on, on.
    p.showLatticeAbsences = true;
    p.showOtherAbsences = p.showSpacegroupAbsences = false;
    EXPECT_EQ(Update(Cmd::kShowAllAbsences).text, QStringLiteral("Hide All Absences"));
    pane->OnViewCommand(Cmd::kShowAllAbsences);
    EXPECT_FALSE(p.showLatticeAbsences || p.showOtherAbsences || p.showSpacegroupAbsences);
    EXPECT_EQ(Update(Cmd::kShowAllAbsences).text, QStringLiteral("Show All Absences"));
    // From all off, the same command turns all three on, so two strokes from a mixed state don't
    // bring the mixture back.
    pane->OnViewCommand(Cmd::kShowAllAbsences);
    EXPECT_TRUE(p.showLatticeAbsences && p.showOtherAbsences && p.showSpacegroupAbsences);
}

TEST_F(ImagingCommandsTest, ColouringIsCheckedAndSettingItAgainChangesNothing)
{
    OpenZoneAxis("Silicon.qvdf");
    // The position in this array is the value expected in reflexionColor, so the order of the ids
    // matters to the loop below.
    const unsigned ids[] = {Cmd::kColourDefault, Cmd::kColourPhase, Cmd::kColourIntensity,
                            Cmd::kColourWavelength}; // colourings 0, 1, 2, 3
    for (int colour = 0; colour < 4; ++colour) {
        ASSERT_TRUE(pane->OnViewCommand(ids[colour]));
        EXPECT_EQ(int(doc->plot.reflexionColor), colour);
        // The four items work as a radio group: in each round the chosen one is checked and the
        // other three are not.
        for (int other = 0; other < 4; ++other) EXPECT_EQ(Update(ids[other]).check, other == colour ? 1 : 0);
    }
    // The loop ended on colouring 3, so choosing ids[3] once more is a repeat. The command is
    // still taken, hence true, but the document must stay unmodified.
    doc->SetModifiedFlag(false);
    EXPECT_TRUE(pane->OnViewCommand(ids[3]));
    EXPECT_FALSE(doc->IsModified());
}

// A refused id must return false and have no side effect, since the false is what tells the caller
// that the command is still open.
TEST_F(ImagingCommandsTest, ACommandNobodyTakesLeavesTheDocumentUnmodified)
{
    OpenZoneAxis("Silicon.qvdf");
    doc->SetModifiedFlag(false);
    EXPECT_FALSE(pane->OnViewCommand(Cmd::kPreferences)); // Preferences: the frame's
    EXPECT_FALSE(pane->OnViewCommand(Cmd::kNewWindow));   // outside the pane's range
    EXPECT_FALSE(doc->IsModified());
    // Built by hand because Update expects the pane to accept the id.
    CQVCmdUI ui(Cmd::kPreferences);
    EXPECT_FALSE(pane->OnUpdateCommandUI(ui));
}

// Increase and Decrease move by one and stop at the ends of 0 to 3, while the other commands set
// their layer whatever it was before.
TEST_F(ImagingCommandsTest, LayerCommandsOutsideTEMAndLaue)
{
    OpenZoneAxis("Silicon.qvdf");
    struct Case {
        unsigned id;
        int from, to;
    };
    // The pairs 3 to 3 and 0 to 0 are the ends of the range: Increase must not reach 4 and
    // Decrease must not reach -1.
    const Case cases[] = {{Cmd::kLayerIncrease, 0, 1}, {Cmd::kLayerIncrease, 3, 3}, {Cmd::kLayerDecrease, 2, 1},
                          {Cmd::kLayerDecrease, 0, 0}, {Cmd::kLayerZero, 2, 0},     {Cmd::kLayerFirst, 0, 1},
                          {Cmd::kLayerSecond, 0, 2},   {Cmd::kLayerThird, 0, 3}};
    for (const Case& c : cases) {
        // Written straight into the crystal, so each case has its own start and doesn't depend on
        // the result of the one before.
        crystal->layer = c.from;
        pane->OnViewCommand(c.id);
        EXPECT_EQ(crystal->layer, c.to) << c.id << " from " << c.from;
    }
    crystal->layer = 2;
    EXPECT_EQ(Update(Cmd::kLayerSecond).check, 1);
    EXPECT_EQ(Update(Cmd::kLayerFirst).check, 0);
    for (int mode : {1, 2, 3, 4, 5, 6, 7}) {
        doc->plot.mode = QVTypes::DiffractionMode(mode);
        // This leaves the commands enabled in modes 1, 2 and 4 and disabled in 3, 5, 6 and 7.
        const bool enabled = mode != 3 && mode < 5;
        // The loop relies on the layer commands having consecutive ids, with Decrease the lowest
        // and Zero the highest. A renumbering in CommandIds.h would change what is covered here.
        for (unsigned id = Cmd::kLayerDecrease; id <= Cmd::kLayerZero; ++id)
            EXPECT_EQ(Update(id).enabled, enabled) << id << " mode " << mode;
    }
}

// The item's enabled state follows the offset itself: off at zero, on once it is moved, and off
// again after the reset.
TEST_F(ImagingCommandsTest, ResetPlotCentreIsEnabledOnlyWhenMoved)
{
    OpenZoneAxis("Silicon.qvdf");
    EXPECT_FALSE(Update(Cmd::kResetPlotCentre).enabled);
    doc->plot.plotOffset.SetF(12.0f, -3.0f);
    EXPECT_TRUE(Update(Cmd::kResetPlotCentre).enabled);
    pane->OnViewCommand(Cmd::kResetPlotCentre);
    // Compared exactly, without a tolerance, because the reset must leave a true zero; a small
    // remainder would keep the item enabled.
    EXPECT_EQ(doc->plot.plotOffset.fx, 0.0f);
    EXPECT_EQ(doc->plot.plotOffset.fy, 0.0f);
    EXPECT_FALSE(Update(Cmd::kResetPlotCentre).enabled);
}

// One picture is carried through all the steps, so each block starts from the state the block
// before it left. Moving or removing a block can change the values expected further down.
TEST_F(ImagingCommandsTest, PictureCommandsOnAGeneratedPicture)
{
    OpenZoneAxis("Silicon.qvdf");
    // Without a picture the Picture commands are off and Choose asks for one.
    for (unsigned id : {33668u, 33669u, 33673u, 33683u, 33671u, 33681u}) EXPECT_FALSE(Update(id).enabled) << id;
    EXPECT_EQ(Update(Cmd::kChoosePicture).text, QStringLiteral("Choose &Picture..."));
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = InFolder("chosen.png");
    // The file has to exist before the command runs, because the prompt below only hands over its
    // path and the pane then loads it.
    ASSERT_TRUE(image.save(path));
    QString filterSeen;
    // Replaces the file prompt, so that the command runs without a user. It notes the filter
    // offered and answers with the path of the image just saved.
    CImagingPane::PicturePrompt() = [&](QWidget*, const QString& filter) {
        filterSeen = filter;
        return path;
    };
    ASSERT_TRUE(pane->OnViewCommand(Cmd::kChoosePicture));
    EXPECT_TRUE(filterSeen.contains(QStringLiteral("*.png")));
    ASSERT_TRUE(frame->HasBackgroundPicture());
    EXPECT_EQ(Update(Cmd::kChoosePicture).text, QStringLiteral("Remove &Picture"));
    // A reference into the document's own settings, not a copy, so the checks below see each
    // change at once, including the emptied path and image after the removal.
    CBackgroundPictureFlatRec& p = doc->plot.picture;

    // Scale: auto-fit, actual size, fixed.
    EXPECT_EQ(Update(Cmd::kAutoScale).check, 1);
    EXPECT_EQ(Update(Cmd::kFixedScale).check, 0);
    // Actual size is a fixed scale of 1, so it also ends the auto-fit and moves the check to the
    // fixed-scale item.
    pane->OnViewCommand(Cmd::kActualSize);
    EXPECT_FALSE(p.autoScale);
    EXPECT_EQ(p.scale, 1.0f);
    EXPECT_EQ(Update(Cmd::kFixedScale).check, 1);
    pane->OnViewCommand(Cmd::kAutoScale);
    EXPECT_TRUE(p.autoScale);

    // The Picture menu's zoom multiplies by 1.5, the magnification menu's by 1.02.
    UseTarget(Pane::kPicture);
    // Sets the scale to 1 again, so that the products below can be followed: 1, then 1.5, then
    // 1.47, then 0.735.
    pane->OnViewCommand(Cmd::kActualSize);
    pane->OnViewCommand(Cmd::kPictureZoomIn);
    EXPECT_FALSE(p.autoScale);
    EXPECT_FLOAT_EQ(p.scale, 1.5f);
    // With the picture as the target, the magnification command acts on the picture's scale, here
    // by 0.98.
    pane->OnViewCommand(Cmd::kZoomOut);
    EXPECT_FLOAT_EQ(p.scale, 1.5f * 0.98f);
    // The step down is a factor of 0.5, not the inverse of 1.5, so one step in and one step out
    // leave 0.75 of the scale and not the whole.
    pane->OnViewCommand(Cmd::kPictureZoomOut);
    EXPECT_FLOAT_EQ(p.scale, 1.5f * 0.98f * 0.5f);

    // Rotation, inversion.
    pane->OnViewCommand(Cmd::kRotate90);
    // The result is 270 and not 90: a quarter turn in the negative sense, kept as a positive
    // angle.
    EXPECT_FLOAT_EQ(p.angle, 270.0f);
    EXPECT_TRUE(Update(Cmd::kClearRotation).enabled);
    pane->OnViewCommand(Cmd::kClearRotation);
    EXPECT_EQ(p.angle, 0.0f);
    EXPECT_FALSE(Update(Cmd::kClearRotation).enabled);
    pane->OnViewCommand(Cmd::kInverse);
    EXPECT_TRUE(p.invert);
    EXPECT_EQ(Update(Cmd::kInverse).check, 1);

    // Opacity: presets, steps clamped, the check by the rounded per cent.
    pane->OnViewCommand(Cmd::kOpacity100);
    EXPECT_EQ(p.opacity, 1.0f);
    // Already at the upper end, so the step must leave exactly 1 and not go beyond it.
    pane->OnViewCommand(Cmd::kOpacityIncrease);
    EXPECT_EQ(p.opacity, 1.0f);
    pane->OnViewCommand(Cmd::kOpacity25);
    EXPECT_EQ(p.opacity, 0.25f);
    pane->OnViewCommand(Cmd::kOpacityDecrease);
    // One step is a hundredth: 0.25 becomes 0.24.
    EXPECT_FLOAT_EQ(p.opacity, 0.24f);
    // 74.5 per cent is no preset value but rounds to 75, so the 75 item is checked. A check made
    // by comparing the stored fraction with 0.75 would miss it.
    p.opacity = 0.745f;
    EXPECT_EQ(Update(Cmd::kOpacity75).check, 1);
    EXPECT_EQ(Update(Cmd::kOpacity50).check, 0);
    pane->OnViewCommand(Cmd::kOpacity0);
    EXPECT_EQ(p.opacity, 0.0f);

    // While a picture is there, Choose removes it without asking.
    int asked = 0;
    // This prompt only counts its calls. An empty path would also leave no picture chosen, so the
    // count is what shows that removal never asked.
    CImagingPane::PicturePrompt() = [&](QWidget*, const QString&) {
        ++asked;
        return QString();
    };
    pane->OnViewCommand(Cmd::kChoosePicture);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(frame->HasBackgroundPicture());
    // The removal must clear the path and the image data as well, not only what the frame reports.
    EXPECT_TRUE(p.path.empty());
    EXPECT_TRUE(p.image.empty());
}

// The same two commands as in the picture test, this time without choosing the picture as target,
// so they change the pattern's scale: 200 times 1.02 is 204, and half of that is 102.
TEST_F(ImagingCommandsTest, MagnificationZoomActsOnThePattern)
{
    OpenZoneAxis("Silicon.qvdf");
    doc->plot.SetScale(200.0f);
    pane->OnViewCommand(Cmd::kZoomIn);
    EXPECT_FLOAT_EQ(doc->plot.scale, 204.0f);
    pane->OnViewCommand(Cmd::kPictureZoomOut);
    EXPECT_FLOAT_EQ(doc->plot.scale, 102.0f);
}

// The toolbar's actions arrive as four-character codes. The table gives for each code either the
// turn expected about each axis or the setting it multiplies, and each row also checks that the
// code leaves the other axes alone.
TEST_F(ImagingCommandsTest, ToolbarActions)
{
    OpenZoneAxis("Silicon.qvdf");
    // The tilt codes turn by this step, which is where the 3 and -3 in the table come from.
    doc->plot.tiltStep = 3.0f;
    struct Case {
        std::uint32_t code;
        double dx, dy, dz;
        // Null for the tilt codes, which change the crystal's angles and no plot setting.
        float CPlotSettings::*field;
        double factor;
    };
    const Case cases[] = {
        {QVFourCC("rxdn"), 3, 0, 0, nullptr, 1},
        {QVFourCC("rxup"), -3, 0, 0, nullptr, 1},
        {QVFourCC("ryrt"), 0, 3, 0, nullptr, 1},
        {QVFourCC("rylf"), 0, -3, 0, nullptr, 1},
        {QVFourCC("rzcw"), 0, 0, -3, nullptr, 1},
        {QVFourCC("rzac"), 0, 0, 3, nullptr, 1},
        {QVFourCC("spt+"), 0, 0, 0, &CPlotSettings::spotWidth, 1.025},
        {QVFourCC("spt-"), 0, 0, 0, &CPlotSettings::spotWidth, 0.975},
        {QVFourCC("satu"), 0, 0, 0, &CPlotSettings::saturation, 1.1},
        {QVFourCC("dsat"), 0, 0, 0, &CPlotSettings::saturation, 0.9},
        {QVFourCC("cnv+"), 0, 0, 0, &CPlotSettings::electronConvergence, 1.05},
        {QVFourCC("cnv-"), 0, 0, 0, &CPlotSettings::electronConvergence, 0.95},
    };
    // The start must not be zero, or a factor could not be seen. With 0.05, a factor of 1.025
    // changes the width by 0.00125, well above the tolerance of 1e-5.
    doc->plot.spotWidth = 0.05f;
    doc->plot.electronConvergence = 1.0f;
    for (const Case& c : cases) {
        // Angles and setting are read anew for every case because the effects add up: the spot
        // width goes from 0.05 to 0.05125, and the next case starts from there.
        const Vector3 before = crystal->rotationAngles;
        const float value = c.field ? doc->plot.*c.field : 0.0f;
        // As the toolbar posts a push button: lParam the code, wParam the bar.
        QVSendMessage(pane, QVMsgNewTool.sync, QVWParam(frame->GetToolbar()), QVLParam(c.code));
        const Vector3 after = crystal->rotationAngles;
        // The difference goes through Turn because a tilt below 0 or past 360 may be stored
        // wrapped, and a plain subtraction would then be off by a full circle.
        EXPECT_NEAR(Turn(before[0], after[0]), c.dx, 1e-3) << c.code;
        EXPECT_NEAR(Turn(before[1], after[1]), c.dy, 1e-3) << c.code;
        EXPECT_NEAR(Turn(before[2], after[2]), c.dz, 1e-3) << c.code;
        if (c.field) {
            EXPECT_NEAR(doc->plot.*c.field, value * c.factor, 1e-5) << c.code;
        }
    }
    // 'cent' puts the pattern back in the middle, 'labl' toggles the labels.
    doc->plot.plotOffset.SetF(20.0f, 20.0f);
    // Called directly here, while the table above goes through the message; both routes end in the
    // same handling of the code.
    pane->OnNewTool(QVFourCC("cent"));
    EXPECT_EQ(doc->plot.plotOffset.fx, 0.0f);
    const bool labels = doc->plot.showHKL;
    pane->OnNewTool(QVFourCC("labl"));
    EXPECT_NE(doc->plot.showHKL, labels);
    // A tool choice only ends what the mouse was doing.
    UseTool(Pane::kDistance);
    // One pick is only the start of a distance, so the measurement is still open when the tool
    // changes.
    ClickReflexion(2, 2, 0);
    EXPECT_EQ(pane->PickCount(), 1) << pane->GetSubtitle().toStdString();
    UseTool(Pane::kAngle);
    EXPECT_EQ(pane->PickCount(), 0);
}

// Showing the grid takes the mouse tool over to the arrow, with which the grid can be dragged. The
// crosshairs only change their visibility and leave the tool in use as it was.
TEST_F(ImagingCommandsTest, ShowingAMeasuringToolSwitchesToTheArrowButTheCrosshairsDoNot)
{
    OpenZoneAxis("Silicon.qvdf");
    UseTool(Pane::kMove);
    // Read rather than assumed, so the test holds whether the crosshairs start shown or hidden;
    // the command must give the opposite.
    const bool crossVisible = pane->IsToolVisible(ToolKind::Crosshairs);
    EXPECT_EQ(Update(Cmd::kShowCrosshairs).text,
              crossVisible ? QStringLiteral("Hide Cross&hairs") : QStringLiteral("Show Cross&hairs"));
    ASSERT_TRUE(pane->OnViewCommand(Cmd::kShowCrosshairs));
    EXPECT_NE(pane->IsToolVisible(ToolKind::Crosshairs), crossVisible);
    EXPECT_EQ(pane->GetMouseTool(), Pane::kMove);
    // The steps after this need a hidden grid, because the command toggles: with a visible grid it
    // would hide it.
    ASSERT_FALSE(pane->IsToolVisible(ToolKind::Grid));
    EXPECT_EQ(Update(Cmd::kShowGrid).text, QStringLiteral("Show Grid"));
    EXPECT_FALSE(Update(Cmd::kResetGrid).enabled);
    ASSERT_TRUE(pane->OnViewCommand(Cmd::kShowGrid));
    EXPECT_TRUE(pane->IsToolVisible(ToolKind::Grid));
    EXPECT_EQ(pane->GetMouseTool(), Pane::kArrow);
    EXPECT_EQ(Update(Cmd::kShowGrid).text, QStringLiteral("Hide Grid"));
    EXPECT_TRUE(Update(Cmd::kResetGrid).enabled);
    // The shown grid is the selected front tool; the crosshairs stay at the back.
    CTool* front = pane->FrontTool();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->GetKind(), ToolKind::Grid);
    EXPECT_TRUE(front->IsSelected());
    // The list runs from front to back, so the last entry is the tool drawn behind the others.
    EXPECT_EQ(doc->plot.tools.back()->Kind(), ToolKind::Crosshairs);
    // Drawing the tools does not run the pattern painter again.
    pane->repaint();
    // Taken after a repaint, so that a pattern pass still due is already counted and can't be
    // mistaken for one caused by hiding the grid.
    const int patterns = pane->PatternPasses();
    pane->OnViewCommand(Cmd::kShowGrid);
    pane->repaint();
    EXPECT_EQ(pane->PatternPasses(), patterns);
    EXPECT_FALSE(pane->IsToolVisible(ToolKind::Grid));
}

// The message carries the document that was read, and the pane must compare it with its own before
// it drops the picks and their text.
TEST_F(ImagingCommandsTest, DatasetReadOfItsOwnDocumentEndsThePicksAndTheSubtitle)
{
    OpenZoneAxis("Silicon.qvdf");
    UseTool(Pane::kDistance);
    ClickReflexion(2, 2, 0);
    ASSERT_EQ(pane->PickCount(), 1);
    ASSERT_FALSE(pane->GetSubtitle().isEmpty());
    // Another document's read changes nothing here.
    CZeltaDoc other;
    // Sent while a pick is open, so that wrongly reacting to it would show as a count of 0.
    QVSendMessage(pane, QVMsgDatasetRead.sync, 0, QVLParam(&other));
    EXPECT_EQ(pane->PickCount(), 1);
    QVSendMessage(pane, QVMsgDatasetRead.sync, 0, QVLParam(doc));
    EXPECT_EQ(pane->PickCount(), 0);
    EXPECT_TRUE(pane->GetSubtitle().isEmpty());
}

TEST_F(ImagingCommandsTest, TheViewDialogsOpenOnTheFrameAndACancelChangesNothing)
{
    OpenZoneAxis("Silicon.qvdf");
    std::vector<QString> opened;
    // Stands in for running the dialog modally: it records the class, checks the parent and
    // answers as a Cancel would, so nothing waits for a user.
    CImagingPane::DialogRunner() = [&](QDialog& dialog) {
        opened.push_back(QString::fromLatin1(dialog.metaObject()->className()));
        EXPECT_EQ(dialog.parentWidget(), frame);
        return int(QDialog::Rejected);
    };
    // Must come before the three commands, so that the check at the end covers the whole run of
    // opening and cancelling.
    doc->SetModifiedFlag(false);
    EXPECT_TRUE(pane->OnViewCommand(Cmd::kViewDirection));
    EXPECT_TRUE(pane->OnViewCommand(Cmd::kViewOptions));
    EXPECT_TRUE(pane->OnViewCommand(Cmd::kTiltAngle));
    // Puts back a runner that executes dialogs. The one above refers to the local vector and must
    // not be called once this test has ended.
    CImagingPane::DialogRunner() = [](QDialog& dialog) { return dialog.exec(); };
    EXPECT_EQ(opened, (std::vector<QString>{"CViewDirDlg", "CViewOptions", "CTiltAngleDlg"}));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(Update(Cmd::kViewDirection).enabled);
    EXPECT_TRUE(Update(Cmd::kViewOptions).enabled);
}

// Calculating needs a suitable mode and a visible grid; stepping through the fits needs records as
// well, and a neighbour on the side asked for.
TEST_F(ImagingCommandsTest, GridFitCommandsNeedTheGridAFitAndTheirNeighbour)
{
    OpenZoneAxis("Silicon.qvdf");
    doc->plot.mode = QVTypes::DiffractionMode::Precession;
    EXPECT_FALSE(Update(Cmd::kCalculateOrientation).enabled);
    ASSERT_TRUE(pane->OnViewCommand(Cmd::kShowGrid)); // the grid shown
    EXPECT_TRUE(Update(Cmd::kCalculateOrientation).enabled);
    // The grid alone is not enough here, because no fit has been made yet.
    EXPECT_FALSE(Update(Cmd::kBestFit).enabled);
    CZoneAxisList& fits = pane->GridFits();
    // Three blank records will do, since the menu states depend on the number of records and the
    // cursor, not on what a record holds.
    fits.records.resize(3);
    fits.cursor = 0;
    struct Case {
        std::size_t cursor;
        bool next, previous;
    };
    // With three records the cursor may be 0 to 2: at 0 there is no previous one, at 2 there is no
    // next one, and at 1 both exist.
    for (const Case& c : {Case{0, true, false}, Case{1, true, true}, Case{2, false, true}}) {
        fits.cursor = c.cursor;
        EXPECT_TRUE(Update(Cmd::kBestFit).enabled);
        EXPECT_EQ(Update(Cmd::kNextBestFit).enabled, c.next) << c.cursor;
        EXPECT_EQ(Update(Cmd::kPreviousBestFit).enabled, c.previous) << c.cursor;
    }
    doc->plot.mode = QVTypes::DiffractionMode::ReciprocalLattice;
    // The grid is still shown and the records are still there, so only the mode can be switching
    // these items off. The loop needs the ids from Calculate Orientation to Previous Best Fit to
    // be consecutive.
    for (unsigned id = Cmd::kCalculateOrientation; id <= Cmd::kPreviousBestFit; ++id)
        EXPECT_FALSE(Update(id).enabled) << id;
    fits.records.clear();
}

// A press on a tool has to select it, arm the drag and keep the event from the pattern beneath,
// and the tool then follows the mouse by the same distance.
TEST_F(ImagingCommandsTest, TheArrowDragsTheToolUnderItAndLeavesTheReflexionsAlone)
{
    OpenZoneAxis("Silicon.qvdf");
    ASSERT_TRUE(pane->OnViewCommand(Cmd::kShowGrid)); // the grid, selected at the front
    UseTool(Pane::kArrow);
    CTool* grid = pane->FrontTool();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetKind(), ToolKind::Grid);
    pane->repaint();
    // The middle of the grid, away from its handles.
    grid->Deselect();
    const QPoint on(pane->width() / 2 + 3, pane->height() / 2 + 3);
    ASSERT_EQ(pane->ToolHitTest(QVGraphics::CQVPoint(float(on.x()), float(on.y()))), grid);
    // Cleared first, so that a selected reflexion at the end can only be the work of this drag.
    for (auto& r : crystal->reflexions) r.selected = false;
    // Kept as a copy, because the grid's own position changes during the drag.
    const QVGraphics::CQVPoint before = grid->GetPosition();
    QTest::mousePress(pane, Qt::LeftButton, {}, on);
    EXPECT_TRUE(grid->IsSelected());
    EXPECT_EQ(pane->FrontTool(), grid);
    ASSERT_TRUE(pane->IsDragArmed());
    // The move has to come between press and release: the press only arms the drag, and the
    // release disarms it.
    Move(on + QPoint(10, 6), {});
    QTest::mouseRelease(pane, Qt::LeftButton, {}, on + QPoint(10, 6));
    EXPECT_FALSE(pane->IsDragArmed());
    // Half a pixel is allowed for rounding on the way between mouse and tool coordinates; the
    // offsets expected are the 10 and 6 of the move.
    EXPECT_NEAR(grid->GetPosition().fx - before.fx, 10.0f, 0.5f);
    EXPECT_NEAR(grid->GetPosition().fy - before.fy, 6.0f, 0.5f);
    for (const auto& r : crystal->reflexions) EXPECT_FALSE(r.selected);
    // A press beside every tool deselects the grid; the crosshairs are never selected.
    ASSERT_EQ(pane->ToolHitTest(QVGraphics::CQVPoint(4.0f, 4.0f)), nullptr);
    QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(grid->IsSelected());
    for (CTool* t : pane->Tools()) EXPECT_FALSE(t->IsSelected());
}

// The toolbar's view button doesn't open the dialog itself but posts a command, so the dialog
// appears only when the event queue is next run.
TEST_F(ImagingCommandsTest, TheViewButtonReachesTheViewDirectionDialogThroughTheFrame)
{
    OpenZoneAxis("Silicon.qvdf");
    std::vector<QString> opened;
    CImagingPane::DialogRunner() = [&](QDialog& dialog) {
        opened.push_back(QString::fromLatin1(dialog.metaObject()->className()));
        return int(QDialog::Rejected);
    };
    pane->OnNewTool(QVFourCC("view"));
    EXPECT_TRUE(opened.empty()); // posted, not run at once
    // Delivers the posted command. The recording runner must still be in place at this point,
    // which is why it is exchanged only on the next line.
    QCoreApplication::processEvents();
    CImagingPane::DialogRunner() = [](QDialog& dialog) { return dialog.exec(); };
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("CViewDirDlg")});
}

TEST_F(ImagingCommandsTest, TheColourPopupsChoiceColoursTheCrosshairsOpaque)
{
    OpenZoneAxis("Silicon.qvdf");
    CTool* crosshairs = pane->FindOrCreateTool(ToolKind::Crosshairs);
    ASSERT_NE(crosshairs, nullptr);
    QVSendMessage(pane, kMsgColorSelEnd, 0, QVLParam(0x00336699u)); // 0x00BBGGRR
    // The message has red in the lowest byte and the tool's colour has it above green and blue, so
    // the outer bytes change places: 0x336699 becomes 0x996633. The top byte is set to FF, because
    // the message value has 0 there.
    EXPECT_EQ(crosshairs->GetColor(), 0xFF996633u);
}

// The grid's messages from its context menu, as the banner shows them: each
// line of the message on a line of its own, and every line whole (its ink as
// wide as the line's text in the banner's font).
TEST_F(ImagingCommandsTest, GridMessagesKeepTheirLines)
{
    OpenZoneAxis("Silicon.qvdf");
    doc->plot.mode = QVTypes::DiffractionMode::TEM;
    doc->plot.radiation = QVTypes::RadiationType::Electrons;
    // Needed after the change of mode and radiation, so that the grid's messages are worked out
    // from a pattern of the new kind.
    ASSERT_TRUE(UpdateDiffraction(frame));
    // Green behind everything, so that only the banner is light and its text dark.
    doc->plot.picture.backColor = QVGraphics::CColor(0xFF008000u);
    doc->plot.spotColor = QVGraphics::CColor(0xFF008000u);
    // The commands toggle, so each is sent only if the tool isn't yet in the wanted state. With
    // the crosshairs gone, their lines can't be counted as ink either.
    if (pane->IsToolVisible(ToolKind::Crosshairs)) pane->OnViewCommand(Cmd::kShowCrosshairs);
    if (!pane->IsToolVisible(ToolKind::Grid)) pane->OnViewCommand(Cmd::kShowGrid);
    pane->InvalidateLayers(Pane::kAllLayers);
    Repaint();
    // When this variable names a folder, each banner is also saved there as an image; when it is
    // unset, the test writes nothing.
    const QString shots = qEnvironmentVariable("ZP_DIALOG_SHOTS");

    struct Case {
        const char* item;
        int lines;
    };
    for (const Case c : {Case{"Show Info", 3}, Case{"Show Extended Info", 3}, Case{"Calculate Orientation", 2}}) {
        SCOPED_TRACE(c.item);
        bool found = false;
        // Opening the menu blocks in the menu's own event loop, so the key press has to be queued
        // beforehand. The timer fires inside that loop, while the locals it refers to are still
        // alive.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            // An action's text may carry its key after a tab, so only the part before the tab is
            // compared with the item's name.
            for (QAction* a : menu->actions())
                if (a->text().section(u'\t', 0, 0) == QLatin1String(c.item)) {
                    menu->setActiveAction(a);
                    found = true;
                }
            // Escape closes the menu if the item isn't there. Without it the menu would stay open
            // and the test would hang instead of failing on the check of found.
            QTest::keyClick(menu, found ? Qt::Key_Return : Qt::Key_Escape);
        });
        // The grid's own context menu, as a right-click on it opens it.
        CTool* grid = pane->FrontTool();
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->GetKind(), ToolKind::Grid);
        const QPoint at = pane->mapToGlobal(pane->rect().center());
        grid->ShowContextMenu(pane, at.x(), at.y());
        // Two passes, because a handler run in the first may post something that only the second
        // delivers.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_TRUE(found);
        // The program's status thread hands the text to the frame's banner;
        // this test has none, so the frame is given it as that thread gives it.
        const QString text = QString::fromStdU16String(CStatus::GetSubtitle());
        frame->OnStatusSetSubtitle(true, text);
        // Read back from the pane and not from the text handed in, so that the way from the frame
        // to the pane is covered as well.
        const QStringList lines = pane->GetSubtitle().split(u'\n');
        ASSERT_EQ(lines.size(), c.lines) << pane->GetSubtitle().toStdString();

        const QImage shot = pane->grab().toImage();
        if (!shots.isEmpty())
            shot.save(shots + QStringLiteral("/grid-") + QString::fromLatin1(c.item).remove(u' ') + ".png");
        // The balloon: the rows above the bottom margin with light pixels;
        // its text: the rows with dark ones.
        auto light = [](QRgb p) { return qRed(p) > 200 && qBlue(p) > 200; };
        // Dark grey, not the green ground or the balloon's shadow over it.
        auto dark = [](QRgb p) {
            // Dark means low red with all three channels close together. The green ground (0, 128,
            // 0) has low red but differs from green by 128, so it fails, while a grey such as (80,
            // 80, 80) passes.
            return qRed(p) < 110 && std::abs(qRed(p) - qGreen(p)) < 30 && std::abs(qGreen(p) - qBlue(p)) < 30;
        };
        // -1 means that no row has been found yet, and left starts at the full width so that the
        // first dark pixel replaces it.
        int top = -1, bottom = -1, left = shot.width(), right = -1;
        // The rows are scanned upwards from near the bottom edge and only in the lower half, where
        // the banner lies.
        for (int y = shot.height() - 6; y > shot.height() / 2; --y) {
            int lit = 0, ink = 0;
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb p = shot.pixel(x, y);
                lit += light(p);
                if (!dark(p)) continue;
                ++ink;
                left = std::min(left, x);
                right = std::max(right, x);
            }
            // Fewer than 20 light pixels means the row is not part of the balloon. Before any text
            // has been found that is the margin below it; after that it is the end of the balloon.
            if (lit < 20) {
                if (top >= 0) break; // above the balloon
                continue;            // below it
            }
            // A light row without ink is padding or the gap between two lines, so it must not end
            // the scan.
            if (ink == 0) continue;
            // Going upwards, the first row with ink is the bottom of the text and the last one met
            // is its top.
            if (bottom < 0) bottom = y;
            top = y;
        }
        ASSERT_GE(top, 0);
        // The lines stack, about one line spacing of the banner's font apart,
        // and the widest is whole: as wide as its text, neither cut nor
        // joined to the next.
        QFont font(QStringLiteral("Arial"));
        // Turns 9 points into pixels at the screen's resolution; at 96 dots per inch that is 12
        // pixels.
        font.setPixelSize(int(std::lround(9.0 * QVGraphics::ScreenResolution / 72.0)));
        const QFontMetricsF metrics(font);
        // For three lines the ink must be taller than two line heights and lower than four. Lines
        // run together into one would fail the lower bound.
        EXPECT_GT(bottom - top + 1, (c.lines - 1) * metrics.height());
        EXPECT_LT(bottom - top + 1, (c.lines + 1) * metrics.height());
        double widest = 0;
        for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
        // (The font may be a stand-in for "Arial", a little wider.)
        EXPECT_GT(right - left + 1, 0.95 * widest);
        // The upper bound catches two lines joined into one, which would be wider than the widest
        // single line.
        EXPECT_LT(right - left + 1, 1.25 * widest);
    }
}

// The pane and its tools take only the ids of their ranges (beside the ids in
// CommandIds.h): any other id is refused by the pane, by its update and by
// every tool, so that the route offers it to the next handler.
TEST_F(ImagingCommandsTest, ThePaneAndItsToolsTakeOnlyTheIdsOfTheirRanges)
{
    OpenZoneAxis("Silicon.qvdf");
    for (unsigned show : {Cmd::kShowGrid, Cmd::kShowRuler, Cmd::kShowProtractor})
        ASSERT_TRUE(frame->ExecuteCommand(show));
    const std::vector<CTool*> tools = pane->Tools();
    // The three tools just shown and the crosshairs. Without the full set the loop below would
    // pass while leaving a tool out.
    ASSERT_EQ(tools.size(), 4u);
    // Runs through every 16-bit id except 0, so an id that a handler takes by mistake is found
    // wherever it lies.
    for (unsigned id = 1; id <= 0xFFFFu; ++id) {
        if (!Cmd::InRanges(Cmd::kImagingPaneRanges, id)) {
            CQVCmdUI ui(id);
            EXPECT_FALSE(pane->OnUpdateCommandUI(ui)) << id;
            EXPECT_FALSE(pane->OnViewCommand(id)) << id;
        }
        // The two ranges are checked separately: an id the tools may take can still lie outside
        // the pane's ranges, and the pane must have been tested on it before this skips the rest.
        if (Cmd::InRanges(Cmd::kToolRanges, id)) continue;
        for (CTool* tool : tools) {
            CQVCmdUI ui(id);
            EXPECT_FALSE(tool->OnUpdateCmdUI(ui)) << id;
            EXPECT_FALSE(tool->OnCommand(id)) << id;
        }
    }
}

// The keys a tool's menu names act on the selected tool as its items do; the
// pane's own use of the keys waits until no tool is selected, and then one
// stroke never takes the magnification to its smallest.
TEST_F(ImagingCommandsTest, TheSelectedToolsMenuKeysActOnIt)
{
    OpenZoneAxis("Silicon.qvdf");
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kShowGrid));
    UseTool(Pane::kArrow);
    auto* grid = dynamic_cast<CGrid*>(pane->FindOrCreateTool(ToolKind::Grid));
    ASSERT_NE(grid, nullptr);
    pane->repaint();
    grid->Deselect();
    const QPoint on(pane->width() / 2 + 3, pane->height() / 2 + 3);
    // The grid was deselected just before, so this click is what selects it and gives the pane the
    // keyboard focus that the keys need.
    QTest::mouseClick(pane, Qt::LeftButton, {}, on);
    ASSERT_TRUE(grid->IsSelected());
    ASSERT_EQ(QApplication::focusWidget(), pane);

    // Fixed start values for the pane's own settings. If a key reached the pane as well as the
    // tool, one of these would change.
    doc->plot.scale = 300.0f;
    const float saturation = doc->plot.saturation;
    const Vector3 angles = crystal->rotationAngles;
    // Each case lists the grid's whole state after the key, not only the value the key changes, so
    // a key that also alters something else is noticed.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int divisionsX, divisionsY;
        float bearing, beta;
        int alpha;
        const char* subtitle; // the start of the status text, or null
    };
    const Qt::KeyboardModifiers cs = Qt::ControlModifier | Qt::ShiftModifier;
    const Case cases[] = {
        {Qt::Key_Right, cs, 5, 4, 30, 60, 76, nullptr},
        {Qt::Key_Left, cs, 3, 4, 30, 60, 76, nullptr},
        {Qt::Key_Up, cs, 4, 5, 30, 60, 76, nullptr},
        {Qt::Key_Down, cs, 4, 3, 30, 60, 76, nullptr},
        {Qt::Key_F7, {}, 4, 4, 0, 60, 76, nullptr},
        {Qt::Key_F7, Qt::ShiftModifier, 4, 4, 0, 90, 76, nullptr},
        {Qt::Key_F8, {}, 4, 4, 30, 60, 88, nullptr},
        {Qt::Key_F8, Qt::ShiftModifier, 4, 4, 30, 60, 63, nullptr},
        {Qt::Key_I, Qt::ControlModifier, 4, 4, 30, 60, 76, "Grid unit"},
        {Qt::Key_I, cs, 4, 4, 30, 60, 76, "Distances"},
    };
    // Each key named with the item of the grid's menu that shows it.
    std::map<QString, std::string> itemOfKey;
    {
        // The caller owns the menu made here, and the unique_ptr deletes it once the names have
        // been collected.
        std::unique_ptr<QMenu> menu(grid->CreateContextMenu(pane));
        ASSERT_NE(menu, nullptr);
        // A std::function rather than a plain auto lambda, because it has to call itself for the
        // submenus.
        std::function<void(QMenu*)> collect = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                if (a->menu()) collect(a->menu());
                else if (const QKeySequence key = QVMenuTextKey(a->text()); !key.isEmpty())
                    itemOfKey[key.toString()] = CommandName(QVCommandId(a)) + " " +
                                                a->text().section(QLatin1Char('\t'), 0, 0).toStdString();
            }
        };
        collect(menu.get());
    }
    for (const Case& c : cases) {
        // Made with the same toString as the map's entries, so the spellings agree. A key that no
        // item shows gives an empty name in the failure text.
        const QString key = QKeySequence(c.mods | c.key).toString();
        const std::string what = "key " + key.toStdString() + " (" + itemOfKey[key] + ")";
        // The grid is set back before each key to 4 by 4 divisions, beta 60, bearing 30 and alpha
        // 0x4C, which is 76. The table's numbers are read against these: the Right key gives 5 by
        // 4, and F8 raises alpha from 76 to 88.
        grid->numDivisionsX = grid->numDivisionsY = 4;
        grid->beta = 60.0f;
        grid->SetAngle(30.0f);
        grid->SetColor(0x4C1919FFu);
        // Cleared so that a text left by an earlier key can't satisfy the check for this one.
        CStatus::ClearSubtitle(true);
        doc->SetModifiedFlag(false);
        QTest::keyClick(pane, c.key, c.mods);
        EXPECT_EQ(grid->numDivisionsX, c.divisionsX) << what;
        EXPECT_EQ(grid->numDivisionsY, c.divisionsY) << what;
        EXPECT_FLOAT_EQ(grid->GetBearing(), c.bearing) << what;
        EXPECT_FLOAT_EQ(grid->beta, c.beta) << what;
        EXPECT_EQ(int(grid->GetColor() >> 24), c.alpha) << what;
        const QString subtitle = QString::fromStdU16String(CStatus::GetSubtitle());
        if (c.subtitle) {
            EXPECT_TRUE(subtitle.startsWith(QLatin1String(c.subtitle))) << what << subtitle.toStdString();
        }
        // The tool took the key, not the pane; as a menu command it marks the document changed.
        EXPECT_EQ(doc->plot.scale, 300.0f) << what;
        // Exact equality, because the pane must not have touched it; left to the pane,
        // Ctrl+Shift+Right would raise the saturation by a tenth.
        EXPECT_EQ(doc->plot.saturation, saturation) << what;
        EXPECT_EQ(crystal->rotationAngles, angles) << what;
        EXPECT_TRUE(doc->IsModified()) << what;
    }

    // The ruler's own keys: Shift+F7 is its Vertical, Ctrl+Shift+Right its
    // Add Division; it names no Ctrl+Shift+Up, which stays the pane's zoom.
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kShowRuler));
    // A tool that has just been shown comes to the front and is selected, so the keys now go to
    // the ruler and no longer to the grid.
    auto* ruler = dynamic_cast<CRuler*>(pane->FrontTool());
    ASSERT_NE(ruler, nullptr);
    ASSERT_TRUE(ruler->IsSelected());
    pane->setFocus();
    const int divisions = ruler->numDivisions;
    QTest::keyClick(pane, Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(ruler->GetBearing(), 90.0f);
    QTest::keyClick(pane, Qt::Key_Right, cs);
    EXPECT_EQ(ruler->numDivisions, divisions + 1);
    // The last round left the grid at 4, so this shows that the key reached the selected tool
    // only, although the grid is still visible.
    EXPECT_EQ(grid->numDivisionsX, 4);
    QTest::keyClick(pane, Qt::Key_Up, cs);
    // The ruler doesn't claim this key, so the pane takes it and doubles the scale from 300 to
    // 600, even with a tool selected.
    EXPECT_FLOAT_EQ(doc->plot.scale, 600.0f);

    // No tool selected: the keys are the pane's, the smallest step down halves.
    QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_FALSE(ruler->IsSelected());
    // Set back after the doubling, so that the half expected below is 150.
    doc->plot.scale = 300.0f;
    QTest::keyClick(pane, Qt::Key_Down, cs);
    EXPECT_FLOAT_EQ(doc->plot.scale, 150.0f);
    QTest::keyClick(pane, Qt::Key_Right, cs);
    EXPECT_NEAR(doc->plot.saturation, saturation * 1.1f, 1e-4f * saturation);
    // The same stroke added a division while the ruler was selected; now it changes the saturation
    // and leaves the ruler as it was.
    EXPECT_EQ(ruler->numDivisions, divisions + 1);
    QTest::keyClick(pane, Qt::Key_F7);
    // Still the 90 that Shift+F7 gave it, so F7 didn't reach the deselected ruler.
    EXPECT_FLOAT_EQ(ruler->GetBearing(), 90.0f);
}
