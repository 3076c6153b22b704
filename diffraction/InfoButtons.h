// The info bar's value buttons: each shows one value of the document as its
// caption and opens a menu of presets and the matching dialog command. A
// preset is broadcast as a Change message, which the frame stores; the
// buttons follow the same messages, so their captions say what the document
// holds.
#pragma once
#include <QString>

#include <cstdint>

#include "toolkit/AlphaButton.h"

class CCrystal;
class CDiffractWnd;
class CPlotSettings;

// Registers the builders of the six value-button menus; once per process.
void RegisterInfoBarMenus();

class CInfoValueButton : public CAlphaButton {
    Q_OBJECT
public:
    CInfoValueButton(int controlId, int bitmapId, int menuId, QWidget* parent);

    // Reformats the caption from the document, or from the preferences when
    // there is none.
    virtual void RefreshCaption() = 0;
    // A preset of the button's own menu; false for any other id.
    virtual bool HandlePreset(unsigned id);
    // A command chosen in the menu: the button's own presets here, any other
    // id posted to the frame as a menu command.
    void OnMenuCommand(unsigned id);

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;
    // Broadcasts a scalar Change message (the float's bits in lParam, wParam 0).
    static void BroadcastValue(unsigned message, float value);

protected:
    // A Change message or "PlotMoved" for this button; false when it is not one.
    virtual bool OnValueMessage(unsigned message, QVWParam wParam, QVLParam lParam);
    CDiffractWnd* Frame() const;
    CPlotSettings* Plot() const;
    CCrystal* Crystal() const;
    // The keyboard focus goes back to the main window after a preset.
    static void RefocusMainWindow();
    // The formatted text of string `id` with the values.
    static QString Format(unsigned id, double a);
};

// The view direction: "[ %.2f %.2f %.2f ]", [0 0 1] without a crystal.
class CInfoViewButton : public CInfoValueButton {
    Q_OBJECT
public:
    static constexpr int kControlId = 1852;
    explicit CInfoViewButton(QWidget* parent);
    void RefreshCaption() override;
    bool HandlePreset(unsigned id) override;
    // The caption of a direction.
    static QString Caption(float u, float v, float w);

protected:
    bool OnValueMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;
};

// A button showing one float of the plot settings (the preference while
// there is no document), set by the presets of its menu and following its
// Change message. What tells the buttons apart is their row of the table in
// InfoButtons.cpp.
class CInfoScalarButton : public CInfoValueButton {
    Q_OBJECT
public:
    struct Definition;
    CInfoScalarButton(const Definition& definition, QWidget* parent);
    void RefreshCaption() override;
    bool HandlePreset(unsigned id) override;

protected:
    bool OnValueMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

private:
    void ShowValue(float value);
    const Definition& def_;
};

// Pixels per 1/Å: "%.0f pixel/Å⁻¹".
class CInfoMagButton : public CInfoScalarButton {
    Q_OBJECT
public:
    static constexpr int kControlId = 1850;
    explicit CInfoMagButton(QWidget* parent);
    // The value of a preset item: the number its text begins with, the unit
    // after it ignored. False when the text begins with none.
    static bool PresetValue(const QString& itemText, float& value);
};

// Intensity saturation: "%.0f".
class CInfoSatButton : public CInfoScalarButton {
    Q_OBJECT
public:
    static constexpr int kControlId = 1851;
    explicit CInfoSatButton(QWidget* parent);
    // The preset of a menu id, 0 for none.
    static float PresetValue(unsigned id);
};

// Spot size: "%.4f 1/Å".
class CInfoSpotSizeButton : public CInfoScalarButton {
    Q_OBJECT
public:
    static constexpr int kControlId = 1853;
    explicit CInfoSpotSizeButton(QWidget* parent);
    static float PresetValue(unsigned id);
};

// Tilt step: "%.2f°".
class CInfoTiltButton : public CInfoScalarButton {
    Q_OBJECT
public:
    static constexpr int kControlId = 1854;
    explicit CInfoTiltButton(QWidget* parent);
};

// The crystal's accumulated rotation about x, y and z: "%.2f° %.2f° %.2f°".
class CInfoCounterButton : public CInfoValueButton {
    Q_OBJECT
public:
    static constexpr int kControlId = 1855;
    explicit CInfoCounterButton(QWidget* parent);
    void RefreshCaption() override;
    bool HandlePreset(unsigned id) override;
    void SetAngles(float x, float y, float z);
    static QString Caption(float x, float y, float z);

protected:
    bool OnValueMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;
};
