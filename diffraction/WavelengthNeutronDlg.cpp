/*
 * Supplies the dialog and control ids; the base does the rest.
 */
#include "diffraction/WavelengthNeutronDlg.h"

CWavelengthNeutronDlg::CWavelengthNeutronDlg(QWidget* parent) : CWavelengthDlg(5460, kWavelength, parent) {}
