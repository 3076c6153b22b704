/*
 * Supplies the definition with which CSingleValueDlg edits the plot scale, without decimals unless
 * one of the limits in CPlotSettings needs them.
 */
#include "diffraction/ScaleDlg.h"

#include "framework/Message.h"
#include "records/PlotSettings.h"

const CSingleValueDlg::Definition CScaleDlg::kDefinition = {
    .dialogId = 5370,
    .title = 5370,
    .fieldId = 2103,
    .format = "%.0f",
    .minimum = CPlotSettings::kMinScale,
    .maximum = CPlotSettings::kMaxScale,
    .field = &CPlotSettings::scale,
    .change = &QVMsgChangeScale,
    .prompt = 5371,
    .unit = 5372,
};

CScaleDlg::CScaleDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}
