#include "diffraction/ThicknessDlg.h"

#include "diffraction/PlotDialogSupport.h"
#include "records/PlotSettings.h"

const CSingleValueDlg::Spec CThicknessDlg::kSpec = {
    5390, "Crystal Thickness", 2250, "%.0f", 1.0f, 10000.0f, &CPlotSettings::crystalThickness, nullptr,
    nullptr, "Å", nullptr, 2251, 147,
};

CThicknessDlg::CThicknessDlg(QWidget* parent) : CSingleValueDlg(kSpec, parent) {}

void CThicknessDlg::StoreValue(float value)
{
    CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    if (!plot) return;
    plot->crystalThickness = value;
    PlotDialogs::PlotSettingsWritten(PlotDialogs::FrameOf(this));
}
