// The single-value dialogs, the TEM scale with its camera length, and the
// frame commands that open the dialogs.
#include "DialogTestSupport.h"

#include <QApplication>
#include <QTimer>

#include <cfloat>
#include <functional>
#include <memory>

#include "diffraction/ElectronConvDlg.h"
#include "diffraction/FrameCommands.h"
#include "diffraction/FrameDialogCommands.h"
#include "diffraction/SaturationDlg.h"
#include "diffraction/ScaleDlg.h"
#include "diffraction/ScaleTEMDlg.h"
#include "diffraction/SpotSizeDlg.h"
#include "diffraction/ThicknessDlg.h"
#include "diffraction/TiltAngleDlg.h"
#include "diffraction/WavelengthElecDlg.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/QVEdit.h"
#include "resources/menus/CommandIds.h"

namespace {

using Mode = QVTypes::DiffractionMode;
using Radiation = QVTypes::RadiationType;

// One row drives three tests: storing a typed value, refusing one out of range, and taking the
// dialog's own bounds. A new row must therefore hold for each of them, with before inside the
// range and different from stored.
struct ValueCase {
    const char* name;
    // Returns a bare new dialog with the frame as its argument; the loops put it straight into a
    // unique_ptr, so it is destroyed at the end of its pass.
    std::function<CSingleValueDlg*(QWidget*)> make;
    // A pointer to member lets one loop write and read a different setting for each row, through
    // Plot().*c.field.
    float CPlotSettings::*field;
    float before;
    const char* shown; // the field's text for `before`
    const char* typed;
    // Compared with EXPECT_EQ, so it must be the very float that the typed text parses to, not a
    // value near it.
    float stored;        // the plot value after OK
    const char* refused; // a text out of range
    const char* advice;  // the range alert's advice for it, without "The previous value has been restored."
    // The code depends on the kind of range: 21181 when the advice names two bounds, 21183 when it
    // names a lower one alone, and 21185 when the number cannot be held as a float, as with 1e39.
    unsigned alert;      // its code
};

// The decimals in the field and in the advice are checked separately because they can differ:
// convergence shows 0.1 as 0.10000, while its advice writes the upper bound as 5.000.
const ValueCase kValueCases[] = {
    // The frame takes a saturation above 0 only.
    {"saturation", [](QWidget* p) { return new CSaturationDlg(p); }, &CPlotSettings::saturation, 100.0f, "100.000",
     "12.5", 12.5f, "0", "Please enter a value of 0.001 or more.", 21183},
    // Beyond a float: nothing but the type's limit refuses it.
    {"saturation beyond a float", [](QWidget* p) { return new CSaturationDlg(p); }, &CPlotSettings::saturation, 100.0f,
     "100.000", "7", 7.0f, "1e39", "This number is too far from zero to be held.", 21185},
    // The lower bound needs a fourth decimal, which the field then shows for every value.
    {"spot size", [](QWidget* p) { return new CSpotSizeDlg(p); }, &CPlotSettings::spotWidth, 0.02f, "0.0200", "0.05",
     0.05f, "0.3", "Please enter a value between 0.0001 and 0.2000.", 21181},
    {"thickness", [](QWidget* p) { return new CThicknessDlg(p); }, &CPlotSettings::crystalThickness, 300.0f, "300",
     "750", 750.0f, "0", "Please enter a value between 1 and 10000.", 21181},
    {"tilt", [](QWidget* p) { return new CTiltAngleDlg(p); }, &CPlotSettings::tiltStep, 5.0f, "5.00", "0.25", 0.25f,
     "181", "Please enter a value between 0.00 and 180.00.", 21181},
    {"convergence", [](QWidget* p) { return new CElectronConvDlg(p); }, &CPlotSettings::electronConvergence, 0.1f,
     "0.10000", "0.5", 0.5f, "6", "Please enter a value between 0.000 and 5.000.", 21181},
    {"scale", [](QWidget* p) { return new CScaleDlg(p); }, &CPlotSettings::scale, 400.0f, "400", "1234", 1234.0f, "5",
     "Please enter a value between 10 and 10000.", 21181},
};

// The advice line of the range alert.
std::string RangeAdvice(const char* advice) { return std::string(advice) + " The previous value has been restored."; }

} // namespace

TEST_F(DialogTest, ValueDialogsStoreWhatWasTyped)
{
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.name);
        // The setting has to be in place before the dialog is made and opened, since the field's
        // first text is checked against it.
        Plot().*c.field = c.before;
        // The OK of the row before leaves the document modified. Without this reset, and that of
        // the counter below, the checks after OK could pass on an old result.
        doc->SetModifiedFlag(false);
        counter.count = 0;
        std::unique_ptr<CSingleValueDlg> dialog(c.make(frame));
        Open(*dialog);
        EXPECT_EQ(dialog->Field()->text(), QString::fromLatin1(c.shown));
        // The open dialog must be ready for overtyping: the focus is in the field and its whole
        // text is selected.
        EXPECT_EQ(dialog->focusWidget(), dialog->Field());
        EXPECT_EQ(dialog->Field()->selectedText(), dialog->Field()->text());
        Type(dialog->Field(), QString::fromLatin1(c.typed));
        ClickOK(dialog.get());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(Plot().*c.field, c.stored);
        EXPECT_TRUE(doc->IsModified());
        // At least one is enough; the test does not fix how many there are.
        EXPECT_GE(counter.count, 1);
    }
    // The alerts are not cleared between rows, so this one check covers the whole table.
    EXPECT_TRUE(alerts->codes.empty());
}

TEST_F(DialogTest, ValueDialogsRefuseOutOfRange)
{
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.name);
        Plot().*c.field = c.before;
        doc->SetModifiedFlag(false);
        // Codes and advice are read by index below, so the list has to start empty for each row:
        // index 0 is the range alert, index 1 the one for bad characters.
        alerts->Clear();
        std::unique_ptr<CSingleValueDlg> dialog(c.make(frame));
        Open(*dialog);
        Type(dialog->Field(), QString::fromLatin1(c.refused));
        // Return in the field has to run the same range check as the OK button, which the other
        // tests click.
        QTest::keyClick(dialog->Field(), Qt::Key_Return);
        // An ASSERT, because the next lines read element 0 and would run past the end of an empty
        // list.
        ASSERT_EQ(alerts->codes.size(), 1u);
        EXPECT_EQ(alerts->codes[0], c.alert);
        EXPECT_EQ(Advice(0), RangeAdvice(c.advice));
        EXPECT_TRUE(dialog->isVisible());
        // After the alert the field shows the old value again, not the refused text: for spot
        // size, 0.3 goes back to 0.0200.
        EXPECT_EQ(dialog->Field()->text(), QString::fromLatin1(c.shown));
        // Bad characters are the other refusal.
        Type(dialog->Field(), QStringLiteral("x"));
        // Neither Return nor OK follows the x, so this alert comes from the typing step itself.
        // The range check, by contrast, waits for Return or OK.
        ASSERT_EQ(alerts->codes.size(), 2u);
        EXPECT_EQ(alerts->codes[1], 21182u);
        dialog->reject();
        EXPECT_EQ(Plot().*c.field, c.before);
        EXPECT_FALSE(doc->IsModified());
    }
}

// Probes both ends of the range from either side. 0.00009 would round to 0.0001 at the field's
// four decimals, so its refusal shows that the number itself is compared, not its rounded text.
TEST_F(DialogTest, SpotSizeTakesItsBoundsAndShowsWhatItHolds)
{
    const struct {
        const char* typed;
        bool taken;
        const char* shown; // the field's text when the dialog opens again
    } cases[] = {
        {"0", false, nullptr},      {"0.00009", false, nullptr},
        {"0.0001", true, "0.0001"}, // the lowest value the alert offers
        {"0.2", true, "0.2000"},    {"0.2001", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each pass starts from 0.02, which is also what a refused entry must leave in the plot
        // and bring back to the field as 0.0200.
        Plot().spotWidth = 0.02f;
        alerts->Clear();
        CSpotSizeDlg dialog(frame);
        Open(dialog);
        Type(dialog.Field(), QString::fromLatin1(c.typed));
        ClickOK(&dialog);
        if (!c.taken) {
            ASSERT_EQ(alerts->advice.size(), 1u);
            EXPECT_EQ(Advice(0), RangeAdvice("Please enter a value between 0.0001 and 0.2000."));
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.Field()->text(), QStringLiteral("0.0200"));
            EXPECT_EQ(Plot().spotWidth, 0.02f);
            // A refused entry leaves nothing stored, so there is no second dialog to open, and
            // shown is null for these rows.
            continue;
        }
        EXPECT_TRUE(alerts->codes.empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Plot().spotWidth, QString::fromLatin1(c.typed).toFloat());
        // A second dialog reads the value back from the plot settings, which shows that the field
        // has enough decimals for it: 0.0001 must not come back as zero.
        CSpotSizeDlg again(frame);
        Open(again);
        EXPECT_EQ(again.Field()->text(), QString::fromLatin1(c.shown));
    }
}

// Sends preset commands to an open dialog and reads the field. OK is never clicked, so this covers
// the way from menu to field and not the storing.
TEST_F(DialogTest, PresetMenusPutTheirNumberIntoTheField)
{
    struct Case {
        std::function<CSingleValueDlg*(QWidget*)> make;
        unsigned command;
        float value;
    };
    const Case cases[] = {
        {[](QWidget* p) { return new CTiltAngleDlg(p); }, Cmd::kTiltPresetFirst, 0.01f},
        {[](QWidget* p) { return new CTiltAngleDlg(p); }, 34585, 120.0f},
        {[](QWidget* p) { return new CTiltAngleDlg(p); }, Cmd::kTiltPresetLast, 180.0f},
        {[](QWidget* p) { return new CThicknessDlg(p); }, Cmd::kThicknessPresetFirst, 100.0f},
        {[](QWidget* p) { return new CThicknessDlg(p); }, 34473, 2000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::unique_ptr<CSingleValueDlg> dialog(c.make(frame));
        Open(*dialog);
        // Both pointers are used further on or stand for a working menu, so a null one ends the
        // test here.
        ASSERT_NE(dialog->MenuButton(), nullptr);
        ASSERT_NE(dialog->MenuButton()->GetMenu(), nullptr);
        // The button's menu sends its choice to the dialog as a command.
        QVSendMessage(dialog.get(), kMsgCommand, c.command, 0);
        EXPECT_EQ(dialog->Field()->GetValue(), c.value);
    }
    CTiltAngleDlg tilt(frame);
    Open(tilt);
    EXPECT_FALSE(tilt.ApplyPreset(34999)); // not an item of the menu
    // The menus list the presets in order, with their command ids.
    const QMenu* menu = tilt.MenuButton()->GetMenu();
    // first() needs a list that is not empty, and the presets sit one level down, in the submenu
    // of the first action.
    ASSERT_FALSE(menu->actions().isEmpty());
    const QMenu* popup = menu->actions().first()->menu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions().size(), 19);
    // The last entry has to agree with the last preset command, which puts 180 into the field in
    // the table above.
    EXPECT_EQ(popup->actions().last()->text(), QStringLiteral("180°"));
}

TEST_F(DialogTest, OkWithARefusedValueKeepsTheDialogOpen)
{
    Plot().crystalThickness = 300.0f;
    CThicknessDlg dialog(frame);
    Open(dialog);
    // A thickness of 0 would make 1/t infinite.
    Type(dialog.Field(), QStringLiteral("0"));
    ClickOK(&dialog);
    ASSERT_EQ(alerts->codes.size(), 1u);
    EXPECT_EQ(alerts->codes[0], 21181u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Plot().crystalThickness, 300.0f);
    EXPECT_FALSE(doc->IsModified());
    // Cancel checks nothing.
    Type(dialog.Field(), QStringLiteral("20000"));
    Click(&dialog, kIDCANCEL);
    // Still the single alert from the 0: 20000 is above the limit of 10000, yet neither typing it
    // nor leaving with Cancel brings up a range alert.
    EXPECT_EQ(alerts->codes.size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Plot().crystalThickness, 300.0f);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DialogTest, TemScaleAndCameraLength)
{
    Plot().radiation = Radiation::Electrons;
    Plot().mode = Mode::TEM;
    Plot().lambdaElectron = 0.025079f;
    Plot().scale = 400.0f;
    // L = 2.54 scale / (72 lambda) cm, in drawing units of 72 per inch.
    const double expected = 2.54 * 400.0 / (72.0 * 0.025079);
    EXPECT_NEAR(expected, 562.7, 0.05);

    CScaleTEMDlg dialog(frame);
    Open(dialog);
    EXPECT_EQ(dialog.ScaleField()->text(), QStringLiteral("400"));
    EXPECT_EQ(dialog.CameraLengthField()->text(), QStringLiteral("562.7"));
    EXPECT_TRUE(dialog.CameraLengthField()->isEnabled());
    // The range spans the scale's.
    EXPECT_NEAR(dialog.CameraLengthField()->minimum, 2.54 * 10.0 / (72.0 * 0.025079), 1e-3);
    EXPECT_NEAR(dialog.CameraLengthField()->maximum, 2.54 * 10000.0 / (72.0 * 0.025079), 1e-1);

    Type(dialog.CameraLengthField(), QStringLiteral("1000"));
    // The same relation solved for the scale: a camera length of 1000 gives about 710.9. Typing in
    // one field has to update the other at once, before OK.
    const double scale = 0.025079 * 1000.0 * 72.0 / 2.54;
    EXPECT_NEAR(dialog.ScaleField()->GetValue(), scale, 0.01);
    Type(dialog.ScaleField(), QStringLiteral("800"));
    // For a scale of 800 this is 1125.3, rounded to the field's one decimal.
    EXPECT_EQ(dialog.CameraLengthField()->text(), QString::number(2.54 * 800.0 / (72.0 * 0.025079), 'f', 1));
    // Cleared just before OK, so that the modified flag checked below can come only from accepting
    // the dialog.
    doc->SetModifiedFlag(false);
    ClickOK(&dialog);
    // Exactly 800, as typed. A scale worked back from the rounded camera length of 1125.3 would
    // come out near 799.98 and fail.
    EXPECT_EQ(Plot().scale, 800.0f);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(alerts->codes.empty());
}

TEST_F(DialogTest, TemScaleWithoutWavelengthHasNoCameraLength)
{
    Plot().radiation = Radiation::Electrons;
    // The wavelength is a divisor in the camera length, so zero leaves no finite value to show.
    // That field must be disabled, while the scale can still be edited and stored.
    Plot().lambdaElectron = 0.0f;
    Plot().scale = 400.0f;
    CScaleTEMDlg dialog(frame);
    Open(dialog);
    EXPECT_FALSE(dialog.CameraLengthField()->isEnabled());
    Type(dialog.ScaleField(), QStringLiteral("500"));
    ClickOK(&dialog);
    EXPECT_EQ(Plot().scale, 500.0f);
    EXPECT_TRUE(alerts->codes.empty());
}

TEST_F(DialogTest, FrameCommandsOpenTheirDialogs)
{
    struct Case {
        unsigned command;
        Mode mode;
        Radiation radiation;
        // Compared with the class name Qt reports for the modal window, so it has to match the
        // class exactly.
        const char* dialog; // null: the command is disabled
    };
    // Mode and radiation choose together: the wavelength command with X-rays opens one dialog for
    // Precession, another for LaueBackPlate and none for ReciprocalLattice.
    const Case cases[] = {
        {Cmd::kWavelength, Mode::TEM, Radiation::Electrons, "CWavelengthElecDlg"},
        {Cmd::kWavelength, Mode::Precession, Radiation::XRays, "CWavelengthXRayDlg"},
        {Cmd::kWavelength, Mode::WeightedReciprocalLattice, Radiation::Neutrons, "CWavelengthNeutronDlg"},
        {Cmd::kWavelength, Mode::LaueBackPlate, Radiation::XRays, "CWavelengthLaueDlg"},
        {Cmd::kWavelength, Mode::ReciprocalLattice, Radiation::XRays, nullptr},
        {Cmd::kScale, Mode::TEM, Radiation::Electrons, "CScaleTEMDlg"},
        {Cmd::kScale, Mode::Precession, Radiation::XRays, "CScaleDlg"},
        {Cmd::kSaturation, Mode::Precession, Radiation::XRays, "CSaturationDlg"},
        {Cmd::kSpotSize, Mode::Precession, Radiation::XRays, "CSpotSizeDlg"},
        {Cmd::kThickness, Mode::TEM, Radiation::Electrons, "CThicknessDlg"},
        {Cmd::kThickness, Mode::Precession, Radiation::XRays, nullptr},
        {Cmd::kBeamConvergence, Mode::TEM, Radiation::Electrons, "CElectronConvDlg"},
        {Cmd::kBeamConvergence, Mode::Precession, Radiation::XRays, nullptr},
        {Cmd::kDataListing, Mode::Precession, Radiation::XRays, "CDataListing"},
        {Cmd::kExportData, Mode::Precession, Radiation::XRays, "CExportListing"},
    };
    int asked = 0;
    // Stands in for the export path prompt, counting the calls and returning an empty path, so
    // that no real file prompt can halt the test.
    FrameCommands::ExportPathPrompt() = [&](CDiffractWnd*, unsigned, const QString&) {
        ++asked;
        return QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + (c.dialog ? c.dialog : "disabled"));
        Plot().mode = c.mode;
        Plot().radiation = c.radiation;
        FrameCommands::CommandState state;
        // Update has to recognise a disabled command too: it returns true and reports the
        // disabling through state.
        ASSERT_TRUE(FrameCommands::Update(frame, c.command, state));
        EXPECT_EQ(state.enabled, c.dialog != nullptr);
        QString opened;
        // Queued before Handle because a modal dialog holds that call until it closes. The timer
        // fires inside the dialog's own event loop, notes the class name and rejects the dialog,
        // which lets Handle return.
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = QString::fromLatin1(modal->metaObject()->className());
                static_cast<QDialog*>(modal)->reject();
            }
        });
        // True is expected for disabled commands as well: they count as handled but must open
        // nothing.
        EXPECT_TRUE(FrameCommands::Handle(frame, c.command));
        if (c.dialog) {
            EXPECT_EQ(opened.toStdString(), c.dialog);
        } else EXPECT_TRUE(opened.isEmpty());
        // With a disabled command no dialog loop has run, so the timer is still waiting. It has to
        // fire now, while opened, which it captures by reference, still exists in this pass.
        QCoreApplication::processEvents();
    }
    // Cancelling the sort order asks for no file.
    EXPECT_EQ(asked, 0);
    // The prompt holds a reference to the local asked, so it must not stay installed once the test
    // returns.
    FrameCommands::ExportPathPrompt() = nullptr;
}

TEST_F(DialogTest, ControlsTakeTheirTooltipsFromTheStringTable)
{
    struct Case {
        std::function<CToolTipDialog*(QWidget*)> make;
        unsigned control;
        const char* tip;
    };
    const Case cases[] = {
        {[](QWidget* p) { return new CSpotSizeDlg(p); }, 2150, "Reflexion spot size in reciprocal Å"},
        {[](QWidget* p) { return new CThicknessDlg(p); }, 2251, "Menu of common thicknesses"},
        {[](QWidget* p) { return new CTiltAngleDlg(p); }, 2300, "Rotation angle increment (degrees)"},
        {[](QWidget* p) { return new CScaleTEMDlg(p); }, 2100, "Distance of simulated sample from beam recording screen"},
        {[](QWidget* p) { return new CScaleDlg(p); }, 2103, "Scale in pixels per reciprocal-Å"},
        {[](QWidget* p) { return new CWavelengthElecDlg(p); }, 2507, "Simulated beam voltage (keV)"},
        {[](QWidget* p) { return new CWavelengthElecDlg(p); }, 2503, "Set beam voltage to 200 keV"},
    };
    // The dialogs are built but not opened, so the tooltip lookup has to work on a dialog that was
    // never shown.
    for (const Case& c : cases) {
        std::unique_ptr<CToolTipDialog> dialog(c.make(frame));
        // Makes sure the id belongs to a real control of this dialog; a text in the string table
        // alone would not prove that.
        ASSERT_NE(QVFindControl(dialog.get(), int(c.control)), nullptr) << c.control;
        QString tip;
        EXPECT_TRUE(dialog->GetToolTipString(c.control, tip)) << c.control;
        // toStdString gives UTF-8, which matters for the tips containing Å.
        EXPECT_EQ(tip.toStdString(), c.tip);
    }
}

// A dialog's bounds are values the frame takes: each bound typed and
// accepted reaches the plot settings.
TEST_F(DialogTest, EachValueDialogsBoundsAreTakenByTheFrame)
{
    for (const ValueCase& c : kValueCases) {
        // Read for its definition only and never opened. It stays alive through the inner loop
        // because def is a reference obtained from it.
        std::unique_ptr<CSingleValueDlg> probe(c.make(frame));
        const CSingleValueDlg::Definition& def = probe->GetDefinition();
        for (const float bound : {def.minimum, def.maximum}) {
            // FLT_MAX marks a range without an upper bound of its own, as for saturation, so there
            // is no limit to type.
            if (bound == FLT_MAX) continue;
            SCOPED_TRACE(testing::Message() << c.name << " at " << bound);
            Plot().*c.field = c.before;
            std::unique_ptr<CSingleValueDlg> dialog(c.make(frame));
            Open(*dialog);
            // Nine significant digits bring a float back unchanged. The float nearest 0.0001 lies
            // just below it and is typed as 9.99999975e-05, so the field must also read exponents
            // and must not refuse its own minimum.
            Type(dialog->Field(), QString::number(double(bound), 'g', 9));
            ClickOK(dialog.get());
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_EQ(Plot().*c.field, bound);
        }
    }
    EXPECT_TRUE(alerts->codes.empty());
}
