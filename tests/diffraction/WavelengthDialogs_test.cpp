// The wavelength dialogs: the electron wavelength and voltage against the
// relativistic relation from CODATA constants, the X-ray presets against the
// lines' photon energies, what OK writes and recomputes, and the Laue band's
// refusal of a minimum above the maximum.
#include "DialogTestSupport.h"

#include <QCheckBox>
#include <QFileInfo>

#include <functional>
#include <memory>

#include <cmath>

#include "crystallography/Recompute.h"
#include "diffraction/WavelengthElecDlg.h"
#include "diffraction/WavelengthLaueDlg.h"
#include "diffraction/WavelengthNeutronDlg.h"
#include "diffraction/WavelengthXRayDlg.h"
#include "platform/ResString.h"
#include "toolkit/QVEdit.h"

namespace {

// CODATA 2018, exact where SI defines them.
constexpr double kPlanck = 6.62607015e-34;         // J s
constexpr double kElectronMass = 9.1093837015e-31; // kg
constexpr double kCharge = 1.602176634e-19;        // C
constexpr double kLight = 299792458.0;             // m/s

// The wavelength in Å of electrons accelerated through `kV`.
double ElectronWavelength(double kV)
{
    // The kinetic energy in joules: volts times the elementary charge.
    const double e = kV * 1000.0 * kCharge;
    // The relativistic momentum. The bracket corrects the classical sqrt(2mE) by the energy over
    // twice the rest energy: at 200 kV it is about 1 + 200/1022 = 1.196, which shortens the
    // wavelength from 0.0274 to 0.0251 Å.
    const double p = std::sqrt(2.0 * kElectronMass * e * (1.0 + e / (2.0 * kElectronMass * kLight * kLight)));
    return kPlanck / p * 1e10;
}

using Mode = QVTypes::DiffractionMode;
using Radiation = QVTypes::RadiationType;

} // namespace

TEST(ElectronWavelength, ConversionsFollowTheRelativisticRelation)
{
    for (double kV : {1.0, 60.0, 80.0, 100.0, 200.0, 300.0, 400.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(kV);
        // Both conversions are held against this value, and the voltage is computed from it rather
        // than from the dialog's own wavelength, so an error in one direction cannot cancel an
        // error in the other.
        const double expected = ElectronWavelength(kV);
        const float lambda = CWavelengthElecDlg::WavelengthFromVoltage(float(kV));
        EXPECT_NEAR(lambda, expected, expected * 2e-6);
        // The design's rest-energy constants agree to 0.01 eV, which shows at low voltages.
        EXPECT_NEAR(CWavelengthElecDlg::VoltageFromWavelength(float(expected)), kV, kV * 2e-6 + 1e-5);
    }
    // One point is fixed as a plain number, so that a slip in the helper's formula does not go
    // unnoticed.
    EXPECT_NEAR(CWavelengthElecDlg::WavelengthFromVoltage(200.0f), 0.0250793, 5e-8);
    // Zero, negative and NaN input must give exactly 0 in both directions. NaN compares false with
    // everything, so a guard written as "x <= 0" would let it through.
    for (float nothing : {0.0f, -5.0f, std::nanf("")}) {
        EXPECT_EQ(CWavelengthElecDlg::WavelengthFromVoltage(nothing), 0.0f);
        EXPECT_EQ(CWavelengthElecDlg::VoltageFromWavelength(nothing), 0.0f);
    }
}

TEST(XRayWavelength, PresetsAreTheKAlphaOneLines)
{
    // Photon energies of the lines (keV); E = hc / lambda.
    const struct {
        const char* caption;
        double keV;
    } lines[] = {{"Co Ka1", 6.93032}, {"Cr Ka1", 5.41472}, {"Cu Ka1", 8.04778}, {"Fe Ka1", 6.40384}, {"Mo Ka1", 17.47934}};
    // Dividing by the charge turns joules into eV, then 1000 gives keV and 1e10 turns metres into
    // Å, about 12.398 in all. Copper's 8.04778 keV thus corresponds to 1.5406 Å.
    const double hc = kPlanck * kLight / kCharge / 1000.0 * 1e10; // keV Å
    // Presets and lines are paired by index, so both need the same length and order; a different
    // length stops the test before the loop can read past an end.
    ASSERT_EQ(std::size(CWavelengthXRayDlg::kPresets), std::size(lines));
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_EQ(Res(CWavelengthXRayDlg::kPresets[i].id), QString::fromLatin1(lines[i].caption));
        // The tolerance is in keV. Molybdenum's preset of 0.70926 Å gives 17.481 keV, about 0.0015
        // from the line.
        EXPECT_NEAR(hc / CWavelengthXRayDlg::kPresets[i].value, lines[i].keV, 0.005) << lines[i].caption;
    }
}

TEST_F(DialogTest, ElectronFieldsFollowEachOther)
{
    Plot().radiation = Radiation::Electrons;
    Plot().mode = Mode::TEM;
    // Only the wavelength is set here; the dialog has to work out the 100.0 kV it shows from it.
    Plot().lambdaElectron = CWavelengthElecDlg::WavelengthFromVoltage(100.0f);
    CWavelengthElecDlg dialog(frame);
    Open(dialog);
    EXPECT_EQ(Text(&dialog, 2507), QStringLiteral("100.0"));
    EXPECT_EQ(dialog.focusWidget(), dialog.WavelengthField());
    // The whole text is selected on opening, so the first key typed replaces the value.
    EXPECT_EQ(dialog.WavelengthField()->selectedText(), dialog.WavelengthField()->text());

    // Every keystroke of the voltage moves the wavelength, and the reverse.
    Type(dialog.VoltageField(), QStringLiteral("200"));
    EXPECT_EQ(Text(&dialog, 2506), QStringLiteral("0.025079"));
    // The six decimals typed are slightly below the exact 0.0250793, which puts the voltage a few
    // volts above 200 kV. One decimal of a kilovolt hides that.
    Type(dialog.WavelengthField(), QStringLiteral("0.025079"));
    EXPECT_EQ(Text(&dialog, 2507), QStringLiteral("200.0"));
    // A wavelength of 0 has no voltage, and the other field shows 0.0. While it is only being
    // typed it must raise no alert, which the check at the end of the test covers.
    Type(dialog.WavelengthField(), QStringLiteral("0"));
    EXPECT_EQ(Text(&dialog, 2507), QStringLiteral("0.0"));
    // Leaving the field with 0 in it is refused by its range.
    Type(dialog.WavelengthField(), QStringLiteral("0.037"));

    // A voltage whose wavelength lies below the field's range shows the bound.
    Type(dialog.VoltageField(), QStringLiteral("500000000"));
    // At 5e8 kV the rest energy hardly counts and the wavelength is close to hc/E = 12.4 / 5e8,
    // about 2.5e-8 Å, far under the lowest value of 0.0001.
    EXPECT_EQ(Text(&dialog, 2506), QStringLiteral("0.000100"));

    // The presets set the voltage; the wavelength follows.
    for (const auto& p : CWavelengthElecDlg::kPresets) {
        Click(&dialog, p.id);
        EXPECT_EQ(dialog.VoltageField()->GetValue(), p.value);
        // Half a unit of the sixth decimal, so the check holds even if the field keeps only the
        // digits it shows.
        EXPECT_NEAR(dialog.WavelengthField()->GetValue(), ElectronWavelength(p.value), 5e-7) << p.id;
    }
    EXPECT_TRUE(alerts->codes.empty());
}

TEST_F(DialogTest, WavelengthOkWritesTheRadiationsWavelength)
{
    struct Case {
        Radiation radiation;
        Mode mode;
        const char* dialog;
        int field;
        // Pointers to members let one loop check both settings: the one this radiation's dialog
        // writes, and the one it has to leave alone.
        float CPlotSettings::*written;
        float CPlotSettings::*untouched;
    };
    const Case cases[] = {
        {Radiation::Electrons, Mode::TEM, "CWavelengthElecDlg", 2506, &CPlotSettings::lambdaElectron,
         &CPlotSettings::lambdaXRay},
        {Radiation::XRays, Mode::Precession, "CWavelengthXRayDlg", 2516, &CPlotSettings::lambdaXRay,
         &CPlotSettings::lambdaElectron},
        // Neutrons share the X-ray wavelength.
        {Radiation::Neutrons, Mode::Precession, "CWavelengthNeutronDlg", 2512, &CPlotSettings::lambdaXRay,
         &CPlotSettings::lambdaElectron},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        Plot().radiation = c.radiation;
        Plot().mode = c.mode;
        // Both wavelengths start from known, different values in each pass, so a write to the
        // wrong one shows. The modified flag and the counter are cleared too, because the OK of
        // the pass before has set them.
        Plot().lambdaElectron = 0.037f;
        Plot().lambdaXRay = 1.5405f;
        doc->SetModifiedFlag(false);
        counter.count = 0;
        std::unique_ptr<CWavelengthDlg> dialog;
        if (c.radiation == Radiation::Electrons) dialog = std::make_unique<CWavelengthElecDlg>(frame);
        else if (c.radiation == Radiation::XRays) dialog = std::make_unique<CWavelengthXRayDlg>(frame);
        else dialog = std::make_unique<CWavelengthNeutronDlg>(frame);
        // The pointer is of the base type, but metaObject() is virtual and reports the actual
        // class. A dialog class without its own Q_OBJECT would report its base's name here.
        EXPECT_STREQ(dialog->metaObject()->className(), c.dialog);
        Open(*dialog);
        EXPECT_EQ(Text(dialog.get(), c.field), QString::number(double(Plot().*c.written), 'f', 6));
        Type(dialog->WavelengthField(), QStringLiteral("0.5"));
        ClickOK(dialog.get());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // 0.5 has an exact binary form, so plain equality is enough.
        EXPECT_EQ(Plot().*c.written, 0.5f);
        EXPECT_EQ(Plot().*c.untouched, c.radiation == Radiation::Electrons ? 1.5405f : 0.037f);
        EXPECT_TRUE(doc->IsModified());
        EXPECT_GE(counter.count, 1);
    }
    EXPECT_TRUE(alerts->codes.empty());
}

TEST_F(DialogTest, XRayPresetsAndTheNewBraggLimit)
{
    Plot().radiation = Radiation::XRays;
    Plot().mode = Mode::Precession;
    Plot().lambdaXRay = 1.5405f;
    // Far below half of either wavelength (0.77 and 0.35 Å), so the wavelength and not this limit
    // decides how many reflexions there are. The cap on their number is off for the same reason.
    Plot().dMin = 0.2f;
    Plot().restrictNumRefs = false;
    ASSERT_TRUE(UpdateDiffraction(frame));
    // The count at 1.5405 Å, taken before the dialog opens; the shorter wavelength has to exceed
    // it.
    const std::size_t before = frame->GetCrystal()->reflexions.size();

    CWavelengthXRayDlg dialog(frame);
    Open(dialog);
    for (const auto& p : CWavelengthXRayDlg::kPresets) {
        Click(&dialog, p.id);
        EXPECT_EQ(dialog.WavelengthField()->GetValue(), p.value) << p.id;
    }
    Click(&dialog, 2518); // Mo: the Bragg limit moves from 0.77 to 0.35 Å
    ClickOK(&dialog);
    EXPECT_EQ(Plot().lambdaXRay, 0.70926f);
    // The list was made again for the new wavelength.
    CCrystal fresh = *frame->GetCrystal();
    // The settings are filled in by hand with the new wavelength as a literal, and the list is
    // computed on a copy of the crystal. The frame's own list stays as OK left it and can be
    // compared with this one.
    DiffractionSettings s;
    s.mode = std::int32_t(Plot().mode);
    s.radiation = std::int32_t(Plot().radiation);
    s.lambdaElectron = Plot().lambdaElectron;
    s.lambdaXRay = 0.70926f;
    s.lambdaLaueMin = Plot().lambdaLaueMin;
    s.maxNumRefs = std::int32_t(Plot().maxNumRefs);
    s.dMin = 0.2f;
    s.restrictNumRefs = false;
    ASSERT_TRUE(UpdateDiffraction(&fresh, &s));
    // Growth alone would also pass for a list only partly remade; the equal count that follows
    // rules out a different length.
    EXPECT_GT(frame->GetCrystal()->reflexions.size(), before);
    EXPECT_EQ(frame->GetCrystal()->reflexions.size(), fresh.reflexions.size());
}

TEST_F(DialogTest, WavelengthOutOfRangeIsRefused)
{
    Plot().radiation = Radiation::XRays;
    Plot().mode = Mode::Precession;
    Plot().lambdaXRay = 1.5405f;
    CWavelengthXRayDlg dialog(frame);
    Open(dialog);
    struct Case {
        const char* typed;
        bool enter;
        std::uint32_t alert;
    };
    // A bad character is refused as it is typed; a number out of range when
    // it is committed.
    for (const Case& c : {Case{"0", true, 21181}, Case{"200000", true, 21181}, Case{"x", false, 21182}}) {
        SCOPED_TRACE(c.typed);
        alerts->Clear();
        Type(dialog.WavelengthField(), QString::fromLatin1(c.typed));
        // The letter needs no Return, because its alert comes during typing.
        if (c.enter) QTest::keyClick(dialog.WavelengthField(), Qt::Key_Return);
        ASSERT_EQ(alerts->codes.size(), 1u);
        EXPECT_EQ(alerts->codes.front(), c.alert);
        // Return on a refused value must not also accept the dialog.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.WavelengthField()->GetValue(), 1.5405f);
        EXPECT_EQ(dialog.WavelengthField()->text(), QStringLiteral("1.540500"));
    }
    EXPECT_EQ(Plot().lambdaXRay, 1.5405f);
    EXPECT_FALSE(doc->IsModified());
}

// The range alert names the bounds as every dialog does, whatever decimals
// the field shows.
TEST_F(DialogTest, WavelengthRangeAlertNamesItsBoundsAsTheOtherDialogsDo)
{
    struct Case {
        const char* name;
        Radiation radiation;
        // Each maker returns a raw pointer, which the loop puts into a unique_ptr at once, so
        // every dialog is destroyed before the next one is made.
        std::function<CWavelengthDlg*(QWidget*)> make;
    };
    const Case cases[] = {
        {"electrons", Radiation::Electrons, [](QWidget* p) { return new CWavelengthElecDlg(p); }},
        {"X-rays", Radiation::XRays, [](QWidget* p) { return new CWavelengthXRayDlg(p); }},
        {"neutrons", Radiation::Neutrons, [](QWidget* p) { return new CWavelengthNeutronDlg(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plot().radiation = c.radiation;
        alerts->Clear();
        std::unique_ptr<CWavelengthDlg> dialog(c.make(frame));
        Open(*dialog);
        Type(dialog->WavelengthField(), QStringLiteral("200000"));
        QTest::keyClick(dialog->WavelengthField(), Qt::Key_Return);
        ASSERT_EQ(alerts->advice.size(), 1u);
        // The bounds appear with four decimals, although the wavelength field shows six.
        EXPECT_EQ(Advice(0),
                  "Please enter a value between 0.0001 and 100000.0000. The previous value has been restored.");
    }
}

TEST_F(DialogTest, LaueBand)
{
    Plot().mode = Mode::LaueFrontPlate;
    Plot().radiation = Radiation::XRays;
    Plot().lambdaLaueMin = 0.3f;
    Plot().lambdaLaueMax = 2.0f;
    Plot().lauePolarized = false;
    struct Case {
        const char* minimum;
        const char* maximum;
        bool accepted;
    };
    // The cases are a reversed band, a band of a single wavelength, which is allowed, and an
    // ordinary one. They share the plot settings, so the third dialog opens on the 1.0 to 1.0 that
    // the second has stored.
    const Case cases[] = {{"1.5", "1.0", false}, {"1.0", "1.0", true}, {"0.4", "2.5", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.minimum) + " " + c.maximum);
        alerts->Clear();
        doc->SetModifiedFlag(false);
        const float oldMin = Plot().lambdaLaueMin, oldMax = Plot().lambdaLaueMax;
        CWavelengthLaueDlg dialog(frame);
        Open(dialog);
        EXPECT_EQ(dialog.focusWidget(), dialog.MinimumField());
        EXPECT_EQ(Text(&dialog, 2510), QString::number(double(oldMin), 'f', 5));
        Type(dialog.MinimumField(), QString::fromLatin1(c.minimum));
        Type(dialog.MaximumField(), QString::fromLatin1(c.maximum));
        dialog.PolarisedCheck()->setChecked(true);
        ClickOK(&dialog);
        if (c.accepted) {
            EXPECT_TRUE(alerts->codes.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            // The expected value is parsed from the typed text as a float, so it can be compared
            // exactly even where the decimal has no exact binary form, such as 0.4.
            EXPECT_EQ(Plot().lambdaLaueMin, QString::fromLatin1(c.minimum).toFloat());
            EXPECT_EQ(Plot().lambdaLaueMax, QString::fromLatin1(c.maximum).toFloat());
            EXPECT_TRUE(Plot().lauePolarized);
            EXPECT_TRUE(doc->IsModified());
        } else {
            ASSERT_EQ(alerts->codes.size(), 1u);
            EXPECT_EQ(alerts->codes[0], 22762u);
            EXPECT_TRUE(dialog.isVisible());
            // The values stay in the dialog for correction; nothing is stored.
            EXPECT_EQ(dialog.MinimumField()->GetValue(), 1.5f);
            EXPECT_EQ(Plot().lambdaLaueMin, oldMin);
            EXPECT_EQ(Plot().lambdaLaueMax, oldMax);
            // The polarisation box is valid by itself, but a refused band keeps it from being
            // stored as well.
            EXPECT_FALSE(Plot().lauePolarized);
            EXPECT_FALSE(doc->IsModified());
        }
        // Back to off, so that the next pass can tell whether its own OK stored the tick.
        Plot().lauePolarized = false;
    }
}

// Only allowed reflexions diffract: Quartz's largest spacing, c = 5.4054 Å,
// is that of (0 0 1), which the 3-fold screw axis forbids, and its lowest
// allowed reflexion is (1 0 0) at 4.2574 Å; Rutile's (1 0 0) and (0 0 1) are
// absent and (1 1 0) lies at 3.2482 Å (gemmi, scripts/gen_allowed_spacings.py).
// A wavelength of twice that or more leaves nothing to see. Each dialog
// refuses such a wavelength, says which ones work, puts the stored value back
// into the field and stays open; one just below is taken.
TEST_F(DialogTest, WavelengthThatLeavesNoReflexionIsRefused)
{
    struct Case {
        const char* sample;
        Mode mode;
        Radiation radiation;
        const char* typed;
        bool accepted;
    };
    // The limits are 2 × 4.2574 = 8.5148 Å for Quartz and 2 × 3.2482 = 6.4964 Å for Rutile, with
    // values close to either side of each. 10.8 lies below twice the forbidden (0 0 1) spacing,
    // 10.8108, so it would be taken if absent reflexions were counted.
    const Case cases[] = {
        {"Quartz.qvdf", Mode::TEM, Radiation::Electrons, "50", false},
        {"Quartz.qvdf", Mode::TEM, Radiation::Electrons, "10.8", false},
        {"Quartz.qvdf", Mode::TEM, Radiation::Electrons, "8.52", false},
        {"Quartz.qvdf", Mode::TEM, Radiation::Electrons, "8.5", true},
        {"Quartz.qvdf", Mode::Precession, Radiation::XRays, "9", false},
        {"Quartz.qvdf", Mode::ReciprocalLattice, Radiation::Neutrons, "9", false},
        {"Quartz.qvdf", Mode::LaueFrontPlate, Radiation::XRays, "12", false},
        {"Quartz.qvdf", Mode::LaueFrontPlate, Radiation::XRays, "8.5", true},
        {"Rutile.qvdf", Mode::ReciprocalLattice, Radiation::XRays, "8", false},
        {"Rutile.qvdf", Mode::TEM, Radiation::Electrons, "6.5", false},
        {"Rutile.qvdf", Mode::ReciprocalLattice, Radiation::XRays, "6.49", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sample) + ": " + c.typed + " in mode " + std::to_string(int(c.mode)));
        const bool rutile = QString::fromLatin1(c.sample).startsWith(QLatin1String("Rutile"));
        // A sample is opened only when the document shows another one. The cases are grouped by
        // sample, so neither is opened twice.
        if (doc->GetTitle() != QFileInfo(Sample(c.sample)).completeBaseName()) {
            ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample(c.sample)), nullptr);
        }
        Plot().dMin = 0.5f;
        Plot().mode = c.mode;
        Plot().radiation = c.radiation;
        Plot().lambdaElectron = 0.025079f;
        Plot().lambdaXRay = 1.5405f;
        Plot().lambdaLaueMin = 0.3f;
        // Above the 12 Å typed as a minimum, so that the case meets the refusal tested here and
        // not the one for a minimum above the maximum.
        Plot().lambdaLaueMax = 20.0f;
        // Fills the reflexion list with usable wavelengths first; a refused dialog has to leave
        // that list in place.
        ASSERT_TRUE(UpdateDiffraction(frame));
        doc->SetModifiedFlag(false);
        alerts->Clear();
        const bool laue = c.mode == Mode::LaueFrontPlate;
        std::unique_ptr<QDialog> dialog;
        CQVEdit<float>* field = nullptr;
        if (laue) {
            auto* d = new CWavelengthLaueDlg(frame);
            dialog.reset(d);
            // The minimum is the field to test, because the shortest wavelength of the band
            // reaches the smallest spacings and so decides whether anything diffracts.
            field = d->MinimumField();
        } else if (c.radiation == Radiation::Electrons) {
            auto* d = new CWavelengthElecDlg(frame);
            dialog.reset(d);
            field = d->WavelengthField();
        } else {
            // The cast gives the conditional a common type: pointers to two sibling classes do not
            // convert to each other.
            auto* d = c.radiation == Radiation::XRays ? static_cast<CWavelengthDlg*>(new CWavelengthXRayDlg(frame))
                                                      : new CWavelengthNeutronDlg(frame);
            dialog.reset(d);
            field = d->WavelengthField();
        }
        Open(*dialog);
        // Read from the field and later compared exactly with the setting. The starting
        // wavelengths have no more decimals than the fields show, so display rounding does not
        // matter.
        const float before = field->GetValue();
        Type(field, QString::fromLatin1(c.typed));
        ClickOK(dialog.get());
        // Neutrons fall into the last branch, as they share the X-ray wavelength.
        const float stored = laue                                  ? Plot().lambdaLaueMin
                             : c.radiation == Radiation::Electrons ? Plot().lambdaElectron
                                                                   : Plot().lambdaXRay;
        if (c.accepted) {
            EXPECT_TRUE(alerts->codes.empty());
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_EQ(stored, QString::fromLatin1(c.typed).toFloat());
            EXPECT_GT(frame->GetCrystal()->ReflexionCount(), 1);
        } else {
            // Comparing the whole list checks the code and also that there was just one alert.
            ASSERT_EQ(alerts->codes, std::vector<std::uint32_t>{22785u});
            const std::string advice = Advice(0);
            // The advice prints the spacing rounded to four decimals, but the Quartz limit of
            // 8.5147 is not twice the printed 4.2574, so it cannot come from the rounded figure.
            EXPECT_NE(advice.find(rutile ? "largest d-spacing is 3.2482 Å" : "largest d-spacing is 4.2574 Å"),
                      std::string::npos)
                << advice;
            // Rounded down, so that the figure itself is usable.
            EXPECT_NE(advice.find(rutile ? "below 6.4964" : "below 8.5147"), std::string::npos) << advice;
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(field->GetValue(), before);
            EXPECT_EQ(stored, before);
            EXPECT_FALSE(doc->IsModified());
            EXPECT_GT(frame->GetCrystal()->ReflexionCount(), 1);
            // A refused dialog is still open and has to be closed before the next case.
            dialog->reject();
        }
    }
}
