#include "diffraction/ScaleDlg.h"

#include "framework/Message.h"
#include "records/PlotSettings.h"

const CSingleValueDlg::Definition CScaleDlg::kDefinition = {
    5370,
    "Scale",
    2103,
    "%.0f",
    CPlotSettings::kMinScale,
    CPlotSettings::kMaxScale,
    &CPlotSettings::scale,
    &QVMsgChangeScale,
    "Direct scale:",
    "pixel/Å⁻¹",
    nullptr,
    0,
    0,
};

CScaleDlg::CScaleDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}
