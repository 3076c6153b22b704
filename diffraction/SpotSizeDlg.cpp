/*
 * Describes the spot width to the shared single-value dialog: its field, range, texts and change
 * message. The minimum of 0.0001 keeps zero out of the range.
 */
#include "diffraction/SpotSizeDlg.h"

#include "framework/Message.h"
#include "records/PlotSettings.h"

const CSingleValueDlg::Definition CSpotSizeDlg::kDefinition = {
    .dialogId = 5380,
    .title = 5380,
    .fieldId = 2150,
    .format = "%.3f",
    .minimum = 0.0001f,
    .maximum = SettingCheck::kMaxSpotWidth,
    .field = &CPlotSettings::spotWidth,
    .change = &QVMsgChangeSpotSize,
    .unit = 5382,
    .note = 5383,
};

CSpotSizeDlg::CSpotSizeDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}
