// The "Electron Wavelength" dialog: the wavelength and the accelerating
// voltage, each following the other by the relativistic relation, with six
// voltage presets.
#pragma once
#include "diffraction/WavelengthDlg.h"

class CWavelengthElecDlg : public CWavelengthDlg {
    Q_OBJECT
public:
    enum ControlId : int { kWavelength = 2506, kVoltage = 2507, kLinkMark = 2508 };
    static constexpr int kLinkBitmap = 2005;
    // The voltage's label and unit, after the texts of every wavelength dialog.
    static constexpr int kVoltageText = 4, kVoltageUnitText = 5;
    // Accelerating voltages in keV.
    static constexpr Preset kPresets[] = {
        {2500, 60.0f}, {2501, 80.0f}, {2502, 100.0f}, {2503, 200.0f}, {2504, 300.0f}, {2505, 400.0f},
    };

    explicit CWavelengthElecDlg(QWidget* parent);
    static CWavelengthElecDlg* CreateObject() { return new CWavelengthElecDlg(nullptr); }

    CQVEdit<float>* VoltageField() const { return voltage_; }

    // The accelerating voltage (keV) of electrons of wavelength `angstrom`;
    // 0 when the wavelength is not above 0.
    static float VoltageFromWavelength(float angstrom);
    // The wavelength (Å) of electrons accelerated through `keV`; 0 when the
    // voltage is not above 0.
    static float WavelengthFromVoltage(float keV);

protected:
    bool OnInitDialog() override;
    bool CommitFields() override;
    void AfterWrite() override;

private:
    void OnWavelengthChanged();
    void OnVoltageChanged();

    CQVEdit<float>* voltage_ = nullptr;
    // Raised while one field writes the other, so that the other's change
    // notice does nothing.
    bool updating_ = false;
};
