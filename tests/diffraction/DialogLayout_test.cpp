// Every dialog of the diffraction window lays out its controls: each control
// the program knows by id is shown whole inside the dialog and overlaps no
// other. With ZP_DIALOG_SHOTS set, each dialog is also saved as a picture
// there for a person to look at.
#include "DialogLayoutCheck.h"
#include "DialogTestSupport.h"

#include <QDir>
#include <QImage>

#include <functional>
#include <memory>

#include "diffraction/DataListingDlg.h"
#include "diffraction/ElectronConvDlg.h"
#include "diffraction/ExportListingDlg.h"
#include "diffraction/SaturationDlg.h"
#include "diffraction/ScaleDlg.h"
#include "diffraction/ScaleTEMDlg.h"
#include "diffraction/SpotSizeDlg.h"
#include "diffraction/ThicknessDlg.h"
#include "diffraction/TiltAngleDlg.h"
#include "diffraction/ViewOptionsDlg.h"
#include "diffraction/WavelengthElecDlg.h"
#include "diffraction/WavelengthLaueDlg.h"
#include "diffraction/WavelengthNeutronDlg.h"
#include "diffraction/WavelengthXRayDlg.h"

TEST_F(DialogTest, ControlsAreShownWholeAndApart)
{
    Plot().radiation = QVTypes::RadiationType::Electrons;
    Plot().lambdaElectron = 0.025079f;
    const std::vector<std::pair<const char*, std::function<QDialog*(QWidget*)>>> dialogs = {
        {"ElectronWavelength", [](QWidget* p) { return new CWavelengthElecDlg(p); }},
        {"XRayWavelength", [](QWidget* p) { return new CWavelengthXRayDlg(p); }},
        {"NeutronWavelength", [](QWidget* p) { return new CWavelengthNeutronDlg(p); }},
        {"LaueWavelengths", [](QWidget* p) { return new CWavelengthLaueDlg(p); }},
        {"Saturation", [](QWidget* p) { return new CSaturationDlg(p); }},
        {"SpotSize", [](QWidget* p) { return new CSpotSizeDlg(p); }},
        {"Thickness", [](QWidget* p) { return new CThicknessDlg(p); }},
        {"TiltAngle", [](QWidget* p) { return new CTiltAngleDlg(p); }},
        {"Convergence", [](QWidget* p) { return new CElectronConvDlg(p); }},
        {"Scale", [](QWidget* p) { return new CScaleDlg(p); }},
        {"ScaleTEM", [](QWidget* p) { return new CScaleTEMDlg(p); }},
        {"ViewOptions", [](QWidget* p) { return new CViewOptions(p); }},
        {"DataListing", [](QWidget* p) { return new CDataListing(p); }},
        {"ExportListing", [](QWidget* p) { return new CExportListing(p); }},
    };
    const QString shots = qEnvironmentVariable("ZP_DIALOG_SHOTS");
    for (const auto& [name, make] : dialogs) {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> dialog(make(frame));
        Open(*dialog);
        QCoreApplication::processEvents();
        EXPECT_FALSE(ExpectControlsLaidOut(*dialog).empty());
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            dialog->grab().save(shots + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
        }
        dialog->reject();
    }
}
