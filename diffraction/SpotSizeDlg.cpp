#include "diffraction/SpotSizeDlg.h"

#include "framework/Message.h"
#include "records/PlotSettings.h"

const CSingleValueDlg::Definition CSpotSizeDlg::kDefinition = {
    5380,
    "Spot Size",
    2150,
    "%.3f",
    0.0001f,
    0.2f,
    &CPlotSettings::spotWidth,
    &QVMsgChangeSpotSize,
    nullptr,
    "1/Å",
    "The spot size is the full width at half-maximum (FWHM) for the diffraction spot. This relates, inversely, to "
    "the size of your crystal: bigger crystals (ideally) give rise to smaller diffraction spots.",
    0,
    0,
};

CSpotSizeDlg::CSpotSizeDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}
