#include "diffraction/SaturationDlg.h"

#include <cfloat>

#include "framework/Message.h"
#include "records/PlotSettings.h"

const CSingleValueDlg::Definition CSaturationDlg::kDefinition = {
    5350,
    "Intensity Saturation",
    1900,
    "%.3f",
    0.0f,
    FLT_MAX,
    &CPlotSettings::saturation,
    &QVMsgChangeSaturation,
    "Intensity saturation:",
    nullptr,
    "Increasing the intensity saturation makes weaker reflexions easier to see and is analogous to increasing the "
    "beam current.",
    0,
    0,
};

CSaturationDlg::CSaturationDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}
