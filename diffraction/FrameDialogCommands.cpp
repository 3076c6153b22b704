/*
 * Picks and runs the modal dialogs behind the frame's commands, by command id or by the current
 * plot settings. UpdateDialogCommand and HandleDialogCommand are called from Update and Handle and
 * have to list the same ids, because an id refused by the first is not run. The wavelength and
 * export order dialogs have no id here; Handle calls their functions directly.
 */
#include "diffraction/FrameDialogCommands.h"

#include "diffraction/DataListingDlg.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/ElectronConvDlg.h"
#include "diffraction/ExportListingDlg.h"
#include "diffraction/SaturationDlg.h"
#include "diffraction/ScaleDlg.h"
#include "diffraction/ScaleTEMDlg.h"
#include "diffraction/SpotSizeDlg.h"
#include "diffraction/ThicknessDlg.h"
#include "diffraction/WavelengthElecDlg.h"
#include "diffraction/WavelengthLaueDlg.h"
#include "diffraction/WavelengthNeutronDlg.h"
#include "diffraction/WavelengthXRayDlg.h"
#include "records/PlotSettings.h"
#include "resources/menus/CommandIds.h"

namespace FrameCommands {

namespace {

// The dialog lives on the stack with the frame as parent, and exec() blocks until it closes. Only
// AskExportListingOrder looks at the result.
template <class Dialog>
int RunDialog(CDiffractWnd* frame)
{
    Dialog dialog(frame);
    return dialog.exec();
}

} // namespace

bool UpdateDialogCommand(const CDiffractWnd* frame, unsigned id, CommandState& state)
{
    const CPlotSettings* plot = frame ? frame->GetPlotSettings() : nullptr;
    if (!plot) return false;
    const bool tem = plot->mode == QVTypes::DiffractionMode::TEM;
    switch (id) {
    case Cmd::kDataListing: state.enabled = frame->HasCrystalData(); return true;
    case Cmd::kBeamConvergence:
    case Cmd::kThickness: state.enabled = tem; return true;
    case Cmd::kSaturation:
    case Cmd::kScale:
    case Cmd::kSpotSize: state.enabled = true; return true;
    default: return false;
    }
}

bool HandleDialogCommand(CDiffractWnd* frame, unsigned id)
{
    switch (id) {
    case Cmd::kDataListing: RunDialog<CDataListing>(frame); return true;
    case Cmd::kBeamConvergence: RunDialog<CElectronConvDlg>(frame); return true;
    case Cmd::kSaturation: RunDialog<CSaturationDlg>(frame); return true;
    case Cmd::kScale: ShowScaleDialog(frame); return true;
    case Cmd::kSpotSize: RunDialog<CSpotSizeDlg>(frame); return true;
    case Cmd::kThickness: RunDialog<CThicknessDlg>(frame); return true;
    default: return false;
    }
}

void ShowWavelengthDialog(CDiffractWnd* frame)
{
    const CPlotSettings* plot = frame ? frame->GetPlotSettings() : nullptr;
    if (!plot) return;
    // Tested before the radiation, because a Laue mode can run with X-rays or neutrons and would
    // otherwise get their dialogs.
    if (plot->IsLaueMode()) {
        RunDialog<CWavelengthLaueDlg>(frame);
        return;
    }
    switch (plot->radiation) {
    case QVTypes::RadiationType::Electrons: RunDialog<CWavelengthElecDlg>(frame); break;
    case QVTypes::RadiationType::XRays: RunDialog<CWavelengthXRayDlg>(frame); break;
    case QVTypes::RadiationType::Neutrons: RunDialog<CWavelengthNeutronDlg>(frame); break;
    default: break;
    }
}

void ShowScaleDialog(CDiffractWnd* frame)
{
    const CPlotSettings* plot = frame ? frame->GetPlotSettings() : nullptr;
    if (!plot) return;
    // The radiation decides, not the mode, so electrons in a reciprocal lattice mode get the TEM
    // dialog too.
    if (plot->radiation == QVTypes::RadiationType::Electrons) RunDialog<CScaleTEMDlg>(frame);
    else RunDialog<CScaleDlg>(frame);
}

// Cancelling and missing settings both give false, and Handle then skips the file prompt.
bool AskExportListingOrder(CDiffractWnd* frame)
{
    if (!frame || !frame->GetPlotSettings()) return false;
    return RunDialog<CExportListing>(frame) == QDialog::Accepted;
}

} // namespace FrameCommands
