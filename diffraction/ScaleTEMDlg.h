// The "Scale" dialog of the TEM mode: the plot scale and the camera length it
// stands for at the electron wavelength, each following the other. Lengths on
// the plot are in drawing units of 72 per inch, the unit the rest of the
// program measures in, so the camera length does not depend on the screen.
// Without a wavelength there is no camera length: its field is disabled.
#pragma once
#include "toolkit/ToolTipDialog.h"

template <class T>
class CQVEdit;

class CScaleTEMDlg : public CToolTipDialog {
    Q_OBJECT
public:
    enum ControlId : int { kCameraLength = 2100, kLinkMark = 2101, kScale = 2102 };
    static constexpr int kDialogId = 5360;
    static constexpr int kLinkBitmap = 3013;
    static constexpr float kUnitsPerInch = 72.0f;

    explicit CScaleTEMDlg(QWidget* parent);
    ~CScaleTEMDlg() override;
    static CScaleTEMDlg* CreateObject() { return new CScaleTEMDlg(nullptr); }

    int GetDialogID() const override { return kDialogId; }
    CQVEdit<float>* ScaleField() const { return scale_; }
    CQVEdit<float>* CameraLengthField() const { return cameraLength_; }
    float Wavelength() const { return lambda_; }

    // Camera length (cm) of a scale (pixel/Å⁻¹) at a wavelength (Å), and back;
    // 0 without a wavelength.
    static float CameraLengthFromScale(float scale, float lambda);
    static float ScaleFromCameraLength(float length, float lambda);

    void accept() override { OnOK(); }

protected:
    bool OnInitDialog() override;
    virtual void OnOK();

private:
    void OnScaleChanged();
    void OnCameraLengthChanged();

    CQVEdit<float>* scale_ = nullptr;
    CQVEdit<float>* cameraLength_ = nullptr;
    float lambda_ = 0.0f;
    bool initialised_ = false;
    // Raised while one field writes the other.
    bool updating_ = false;
};
