/*
 * Describes the tilt step to the shared single-value dialog: 0 to 180 with two decimals, a preset
 * menu, and the message that goes with a change.
 */
#include "diffraction/TiltAngleDlg.h"

#include "framework/Message.h"
#include "records/PlotSettings.h"
#include "resources/menus/MenuIds.h"

const CSingleValueDlg::Definition CTiltAngleDlg::kDefinition = {
    .dialogId = 5400,
    .title = 5400,
    .fieldId = 2300,
    .format = "%.2f",
    .minimum = 0.0f,
    .maximum = 180.0f,
    .field = &CPlotSettings::tiltStep,
    .change = &QVMsgChangeTiltAngle,
    .unit = 5402,
    .menuButtonId = 2301,
    .menuId = MenuId::kTiltPresets,
};

CTiltAngleDlg::CTiltAngleDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}
