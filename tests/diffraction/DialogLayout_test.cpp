// Every dialog of the diffraction window lays out its controls: each control
// the program knows by id is shown whole inside the dialog and overlaps no
// other. With ZP_DIALOG_SHOTS set, each dialog is also saved as a picture
// there for a person to look at. A dialog class of the window's layers that
// is not in the list fails the test.
#include "DialogLayoutCheck.h"
#include "DialogTestSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest-spi.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diffraction/DataListingDlg.h"
#include "diffraction/EditCrystalDlg.h"
#include "diffraction/ElectronConvDlg.h"
#include "diffraction/ExportListingDlg.h"
#include "diffraction/PreferencesDlg.h"
#include "diffraction/ReplaceDlg.h"
#include "diffraction/SaturationDlg.h"
#include "diffraction/ScaleDlg.h"
#include "diffraction/ScaleTEMDlg.h"
#include "diffraction/SpotSizeDlg.h"
#include "diffraction/ThicknessDlg.h"
#include "diffraction/TiltAngleDlg.h"
#include "diffraction/ViewDirDlg.h"
#include "diffraction/ViewOptionsDlg.h"
#include "diffraction/WavelengthElecDlg.h"
#include "diffraction/WavelengthLaueDlg.h"
#include "diffraction/WavelengthNeutronDlg.h"
#include "diffraction/WavelengthXRayDlg.h"

namespace {

using DialogMaker = std::function<QDialog*(CDiffractWnd*)>;

// Every dialog of the diffraction window.
const std::vector<std::pair<const char*, DialogMaker>>& Dialogs()
{
    static const std::vector<std::pair<const char*, DialogMaker>> dialogs = {
        {"ElectronWavelength", [](CDiffractWnd* p) { return new CWavelengthElecDlg(p); }},
        {"XRayWavelength", [](CDiffractWnd* p) { return new CWavelengthXRayDlg(p); }},
        {"NeutronWavelength", [](CDiffractWnd* p) { return new CWavelengthNeutronDlg(p); }},
        {"LaueWavelengths", [](CDiffractWnd* p) { return new CWavelengthLaueDlg(p); }},
        {"Saturation", [](CDiffractWnd* p) { return new CSaturationDlg(p); }},
        {"SpotSize", [](CDiffractWnd* p) { return new CSpotSizeDlg(p); }},
        {"Thickness", [](CDiffractWnd* p) { return new CThicknessDlg(p); }},
        {"TiltAngle", [](CDiffractWnd* p) { return new CTiltAngleDlg(p); }},
        {"Convergence", [](CDiffractWnd* p) { return new CElectronConvDlg(p); }},
        {"Scale", [](CDiffractWnd* p) { return new CScaleDlg(p); }},
        {"ScaleTEM", [](CDiffractWnd* p) { return new CScaleTEMDlg(p); }},
        {"ViewOptions", [](CDiffractWnd* p) { return new CViewOptions(p); }},
        {"DataListing", [](CDiffractWnd* p) { return new CDataListing(p); }},
        {"ExportListing", [](CDiffractWnd* p) { return new CExportListing(p); }},
        {"EditCrystal", [](CDiffractWnd* p) { return new CEditCrystal(p); }},
        {"Preferences", [](CDiffractWnd* p) { return new CPreferencesDlg(p); }},
        {"ViewDirection", [](CDiffractWnd* p) { return new CViewDirDlg(p); }},
        {"Replace", [](CDiffractWnd* p) { return new CReplaceDlg(CReplaceDlg::kReplaceCrystal, p); }},
    };
    return dialogs;
}

} // namespace

TEST_F(DialogTest, EveryDialogClassIsInTheList)
{
    std::set<std::string> listed;
    for (const auto& [name, make] : Dialogs()) {
        std::unique_ptr<QDialog> dialog(make(frame));
        listed.insert(ClassNameOf(*dialog));
    }
    // Dialogs of ours that only change what a Qt dialog does, laid out by Qt.
    const std::set<std::string> qtsLayout = {"CAskingPrintDialog"};
    const std::set<std::string> declared = DialogClassesIn({"tools", "diffraction"});
    EXPECT_GE(declared.size(), 18u);
    for (const std::string& name : declared)
        EXPECT_EQ(listed.count(name) + qtsLayout.count(name), 1u) << name << " has no layout check: add it to Dialogs()";
}

TEST_F(DialogTest, ControlsAreShownWholeAndApart)
{
    Plot().radiation = QVTypes::RadiationType::Electrons;
    Plot().lambdaElectron = 0.025079f;
    const QString shots = qEnvironmentVariable("ZP_DIALOG_SHOTS");
    for (const auto& [name, make] : Dialogs()) {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> dialog(make(frame));
        Open(*dialog);
        QCoreApplication::processEvents();
        EXPECT_GE(ExpectControlsLaidOut(*dialog).size(), 3u);
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            dialog->grab().save(shots + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
        }
        dialog->reject();
    }
}

// The check itself: a button laid out against the dialog's bottom edge (a
// layout without a bottom margin) fails it; with the style's margins it passes.
TEST_F(DialogTest, AControlAgainstTheDialogsEdgeFailsTheCheck)
{
    for (const bool margins : {false, true}) {
        SCOPED_TRACE(margins);
        static QDialog* dialog = nullptr;
        QDialog shown(frame);
        dialog = &shown;
        auto* layout = new QVBoxLayout(&shown);
        if (!margins) layout->setContentsMargins(12, 12, 12, 0);
        auto* text = new QLabel(QStringLiteral("Sort reflexions by:"), &shown);
        QVSetControlId(text, 1800);
        layout->addWidget(text);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &shown);
        QVSetControlId(buttons->button(QDialogButtonBox::Ok), kIDOK);
        layout->addWidget(buttons);
        Open(shown);
        QCoreApplication::processEvents();
        if (margins) {
            ExpectControlsLaidOut(*dialog);
        } else {
            EXPECT_NONFATAL_FAILURE(ExpectControlsLaidOut(*dialog), "touches or crosses the dialog's edge");
        }
    }
}
