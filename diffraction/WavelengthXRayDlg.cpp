#include "diffraction/WavelengthXRayDlg.h"

CWavelengthXRayDlg::CWavelengthXRayDlg(QWidget* parent) : CWavelengthDlg(5470, "X-ray Wavelength", kWavelength, parent)
{
    AddPresets(kPresets, wavelength_);
}
