// The "X-ray Wavelength" dialog, with the Kα1 lines of five anodes as presets.
#pragma once
#include "diffraction/WavelengthDlg.h"

class CWavelengthXRayDlg : public CWavelengthDlg {
    Q_OBJECT
public:
    enum ControlId : int { kWavelength = 2516 };
    // Wavelengths in Å.
    static constexpr Preset kPresets[] = {
        {2513, 1.7889f}, {2514, 2.28962f}, {2515, 1.5405f}, {2517, 1.93597f}, {2518, 0.70926f},
    };

    explicit CWavelengthXRayDlg(QWidget* parent);
    static CWavelengthXRayDlg* CreateObject() { return new CWavelengthXRayDlg(nullptr); }
};
