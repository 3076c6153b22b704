// The "Laue Wavelengths" dialog: the white-beam band of the Laue modes and
// whether the radiation is polarised. A minimum above the maximum is refused
// (22762) and the values stay for correction; equal values are a line.
#pragma once
#include "diffraction/DiffractionErrors.h"
#include "diffraction/WavelengthDlg.h"

class QCheckBox;

QV_DECLARE_EXCEPTION(CQVXLaueWavelengthInvalid, CQVXDiffWnd, 22762);

class CWavelengthLaueDlg : public CWavelengthDlg {
    Q_OBJECT
public:
    enum ControlId : int { kMaximum = 2509, kMinimum = 2510, kPolarised = 2511 };
    // The labels of the two fields, after the texts of every wavelength dialog.
    static constexpr int kMinimumText = 4, kMaximumText = 5;

    explicit CWavelengthLaueDlg(QWidget* parent);
    static CWavelengthLaueDlg* CreateObject() { return new CWavelengthLaueDlg(nullptr); }

    CQVEdit<float>* MinimumField() const { return minimum_; }
    CQVEdit<float>* MaximumField() const { return maximum_; }
    QCheckBox* PolarisedCheck() const { return polarised_; }

protected:
    bool OnInitDialog() override;
    bool CommitFields() override;
    bool WriteValues(CPlotSettings& plot) override;
    // The band's shortest wavelength bounds the list.
    CQVEdit<float>* LimitingField() const override { return minimum_; }

private:
    CQVEdit<float>* minimum_ = nullptr;
    CQVEdit<float>* maximum_ = nullptr;
    QCheckBox* polarised_ = nullptr;
};
