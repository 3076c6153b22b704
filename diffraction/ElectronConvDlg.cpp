#include "diffraction/ElectronConvDlg.h"

#include "framework/Message.h"
#include "records/PlotSettings.h"

const CSingleValueDlg::Definition CElectronConvDlg::kDefinition = {
    5320,
    "Electron Beam Convergence",
    1750,
    "%.5f",
    CPlotSettings::kMinConvergence,
    CPlotSettings::kMaxConvergence,
    &CPlotSettings::electronConvergence,
    &QVMsgChangeConvergence,
    "Beam convergence (semi-angle):",
    "°",
    nullptr,
    0,
    0,
};

CElectronConvDlg::CElectronConvDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}
