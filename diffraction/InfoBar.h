// The strip along the bottom of the diffraction frame with its six value
// buttons (view direction, magnification, saturation, spot size, tilt step,
// rotation counter). The buttons keep fixed places; those that do not fit in
// the bar's width are hidden.
#pragma once
#include <QWidget>

#include <array>

#include "diffraction/InfoButtons.h"
#include "platform/MessageEvent.h"
#include "toolkit/ToolTipHelper.h"

class CInfoBar : public CQVReceiver<QWidget>, public CToolTipHelper {
    Q_OBJECT
public:
    static constexpr int kControlId = 35380;
    static constexpr int kHeight = 26;

    explicit CInfoBar(QWidget* parent = nullptr);
    ~CInfoBar() override;

    // Every caption again from the document (or the preferences without one).
    void RefreshCaptions();
    // The view and counter buttons only while the frame shows a crystal.
    void UpdateEnabling();
    // Shows the buttons whose whole place lies inside the bar, hides the others.
    void LayoutButtons();
    // The rotation counter, as the imaging pane reports a turn.
    void SetRotationCounter(float x, float y, float z) { counter_.SetAngles(x, y, z); }

    CInfoViewButton& ViewButton() { return view_; }
    CInfoMagButton& MagButton() { return mag_; }
    CInfoSatButton& SatButton() { return sat_; }
    CInfoSpotSizeButton& SpotSizeButton() { return spot_; }
    CInfoTiltButton& TiltButton() { return tilt_; }
    CInfoCounterButton& CounterButton() { return counter_; }
    // The place of each button (the bar's template, in device pixels).
    QRect ButtonPlace(int controlId) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CInfoViewButton view_;
    CInfoMagButton mag_;
    CInfoSatButton sat_;
    CInfoSpotSizeButton spot_;
    CInfoTiltButton tilt_;
    CInfoCounterButton counter_;
    int textUpdates_ = 0;
    bool inModified_ = false;
    bool inEnabling_ = false;
};
