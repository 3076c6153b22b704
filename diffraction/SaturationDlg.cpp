/*
 * Supplies the definition with which CSingleValueDlg edits the plot's saturation; FLT_MAX as
 * maximum leaves the range without a practical upper limit.
 */
#include "diffraction/SaturationDlg.h"

#include <cfloat>

#include "framework/Message.h"
#include "records/PlotSettings.h"

const CSingleValueDlg::Definition CSaturationDlg::kDefinition = {
    .dialogId = 5350,
    .title = 5350,
    .fieldId = 1900,
    .format = "%.3f",
    .minimum = kMinimum,
    .maximum = FLT_MAX,
    .field = &CPlotSettings::saturation,
    .change = &QVMsgChangeSaturation,
    .prompt = 5351,
    .note = 5353,
};

CSaturationDlg::CSaturationDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}
