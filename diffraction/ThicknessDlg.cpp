#include "diffraction/ThicknessDlg.h"

#include "diffraction/PlotDialogSupport.h"
#include "records/PlotSettings.h"
#include "resources/menus/MenuIds.h"

const CSingleValueDlg::Definition CThicknessDlg::kDefinition = {
    5390,
    "Crystal Thickness",
    2250,
    "%.0f",
    1.0f,
    10000.0f,
    &CPlotSettings::crystalThickness,
    nullptr,
    nullptr,
    "Å",
    nullptr,
    2251,
    MenuId::kThicknessPresets,
};

CThicknessDlg::CThicknessDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}

void CThicknessDlg::StoreValue(float value)
{
    CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    if (!plot) return;
    plot->crystalThickness = value;
    PlotDialogs::PlotSettingsWritten(PlotDialogs::FrameOf(this));
}
