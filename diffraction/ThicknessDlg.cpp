/*
 * Sets up the shared single-value dialog for the crystal thickness, with a preset menu and its own
 * way of storing the value.
 */
#include "diffraction/ThicknessDlg.h"

#include "diffraction/PlotDialogSupport.h"
#include "records/PlotSettings.h"
#include "resources/menus/MenuIds.h"

const CSingleValueDlg::Definition CThicknessDlg::kDefinition = {
    .dialogId = 5390,
    .title = 5390,
    .fieldId = 2250,
    .format = "%.0f",
    .minimum = 1.0f,
    .maximum = 10000.0f,
    .field = &CPlotSettings::crystalThickness,
    .unit = 5392,
    .menuButtonId = 2251,
    .menuId = MenuId::kThicknessPresets,
};

CThicknessDlg::CThicknessDlg(QWidget* parent) : CSingleValueDlg(kDefinition, parent) {}

void CThicknessDlg::StoreValue(float value)
{
    CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    if (!plot) return;
    plot->crystalThickness = value;
    // kDefinition names no change message, so the frame is told here, once the new thickness is in
    // place.
    PlotDialogs::PlotSettingsWritten(PlotDialogs::FrameOf(this));
}
