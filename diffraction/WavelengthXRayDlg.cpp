/*
 * Adds presets that write straight into the base's wavelength field.
 */
#include "diffraction/WavelengthXRayDlg.h"

CWavelengthXRayDlg::CWavelengthXRayDlg(QWidget* parent) : CWavelengthDlg(5470, kWavelength, parent)
{
    AddPresets(kPresets, wavelength_);
}
