#include "diffraction/WavelengthNeutronDlg.h"

CWavelengthNeutronDlg::CWavelengthNeutronDlg(QWidget* parent)
    : CWavelengthDlg(5460, "Neutron Wavelength", kWavelength, parent)
{}
