/*
 * Supplies the table that makes CSingleValueDlg edit CPlotSettings::electronConvergence, shown
 * with five decimals and held within the settings' own limits; the constructor just hands that
 * table to the base.
 */
#include "diffraction/ElectronConvDlg.h"

#include "framework/Message.h"
#include "records/PlotSettings.h"

const CSingleValueDlg::Definition CElectronConvDlg::kDefinition = {
    .dialogId = 5320,
    .title = 5320,
    .fieldId = 1750,
    .format = "%.5f",
    .minimum = CPlotSettings::kMinConvergence,
    .maximum = CPlotSettings::kMaxConvergence,
    .field = &CPlotSettings::electronConvergence,
    .change = &QVMsgChangeConvergence,
    .prompt = 5321,
    .unit = 5322,
};

CElectronConvDlg::CElectronConvDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}
