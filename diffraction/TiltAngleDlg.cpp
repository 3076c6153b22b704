#include "diffraction/TiltAngleDlg.h"

#include "framework/Message.h"
#include "records/PlotSettings.h"
#include "resources/menus/MenuIds.h"

const CSingleValueDlg::Definition CTiltAngleDlg::kDefinition = {
    5400,
    "Tilt Angle",
    2300,
    "%.2f",
    0.0f,
    180.0f,
    &CPlotSettings::tiltStep,
    &QVMsgChangeTiltAngle,
    nullptr,
    "°",
    nullptr,
    2301,
    MenuId::kTiltPresets,
};

CTiltAngleDlg::CTiltAngleDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}
