// The "Neutron Wavelength" dialog: the wavelength neutrons share with X-rays.
#pragma once
#include "diffraction/WavelengthDlg.h"

class CWavelengthNeutronDlg : public CWavelengthDlg {
    Q_OBJECT
public:
    enum ControlId : int { kWavelength = 2512 };
    explicit CWavelengthNeutronDlg(QWidget* parent);
    static CWavelengthNeutronDlg* CreateObject() { return new CWavelengthNeutronDlg(nullptr); }
};
