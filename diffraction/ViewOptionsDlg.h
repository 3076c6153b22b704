// The "Labels" dialog (View Options): the colours of the pattern (spots,
// selection, labels, label outline, background) with fifteen colour themes,
// the label font, the intensity threshold for labels and whether forbidden
// reflexions are labelled. OK writes the plot settings and redraws; nothing
// is recomputed. Cancel leaves every setting as it was.
#pragma once
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

#include "graphics/Fonts.h"
#include "toolkit/ContextHelpHelper.h"
#include "toolkit/ToolTipDialog.h"
#include "resources/menus/CommandIds.h"
#include "resources/menus/MenuIds.h"

class CAlphaButton;
class CColorButton;
template <class T>
class CQVEdit;
class QAbstractButton;
class QCheckBox;
class QLabel;

class CViewOptions : public CToolTipDialog, public CContextHelpHelper {
    Q_OBJECT
public:
    enum ControlId : int {
        kBackgroundColor = 2450,
        kThemeButton = 2451,
        kFontDescription = 2452,
        kFontButton = 2453,
        kThreshold = 2454,
        kLabelForbidden = 2455,
        kLabelColor = 2456,
        kOutlineColor = 2457,
        kSpotColor = 2458,
        kSelectionColor = 2459,
        kOutlineCheck = 2460,
        kHelpButton = 1150,
    };
    static constexpr int kDialogId = 5430;
    // Texts of the controls without an id of their own: the ids after the
    // title, the last ones past the electron wavelength dialog's (5440-5445).
    enum TextId : std::uint32_t {
        kColouringText = 5431,
        kOutlineText = 5432,
        kThemeText = 5433,
        kReflexionsText = 5434,
        kBackgroundText = 5435,
        kLabelsText = 5436,
        kSelectionText = 5437,
        kLabellingText = 5438,
        kSelectText = 5439,
        kForbiddenText = 5446,
        kFontText = 5447,
        kThresholdText = 5448,
        kPercentText = 5449,
        kFontDialogTitle = 5451,
    };
    static constexpr int kThemeMenu = MenuId::kViewOptionsThemes;

    struct Theme {
        unsigned command;
        const char* name;
        std::uint32_t reflexions, labels, outline, background;
        bool outlineOn;
    };
    // The themes in the order of the menu.
    static const std::array<Theme, 15>& Themes();

    explicit CViewOptions(QWidget* parent);
    ~CViewOptions() override;
    static CViewOptions* CreateObject() { return new CViewOptions(nullptr); }

    int GetDialogID() const override { return kDialogId; }
    int GetHelpCommand(QVLParam) override { return static_cast<int>(Cmd::kHelpViewOptions); }

    // Sets the four colours and the outline check of a theme command; false
    // when the command names no theme.
    bool ApplyTheme(unsigned command);
    // The name of the theme the current colours match, else "Custom".
    QString ThemeCaption() const;
    // Takes a font as the font dialog gives it: the request and the size in points.
    void SetLabelFont(const QVGraphics::LogFont& font, float points);
    // Runs the font dialog; true when the user chose a font.
    bool ChooseFont();

    // The font dialog, replaceable by tests: gets the current request and
    // size, answers whether a font was chosen.
    using FontPrompt = std::function<bool(QWidget* parent, QVGraphics::LogFont& font, float& points)>;
    static FontPrompt& FontDialog();

    CColorButton* ColorButton(int controlId) const;
    CAlphaButton* ThemeButton() const { return themeButton_; }
    CQVEdit<int>* ThresholdField() const { return threshold_; }
    QCheckBox* OutlineCheck() const { return outlineCheck_; }
    QCheckBox* ForbiddenCheck() const { return forbiddenCheck_; }
    QLabel* FontLabel() const { return fontLabel_; }
    const QVGraphics::LogFont& LabelFont() const { return font_; }
    float LabelFontSize() const { return fontSize_; }

    void accept() override { OnOK(); }
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    bool OnInitDialog() override;
    // F1 asks for the dialog's help page, as the help button does.
    void keyPressEvent(QKeyEvent* event) override;
    virtual void OnOK();

private:
    void SetColor(CColorButton* button, std::uint32_t argb);
    void RefreshThemeCaption();
    void UpdateThemeChecks();

    CColorButton* spot_ = nullptr;
    CColorButton* background_ = nullptr;
    CColorButton* label_ = nullptr;
    CColorButton* selection_ = nullptr;
    CColorButton* outline_ = nullptr;
    CAlphaButton* themeButton_ = nullptr;
    CAlphaButton* helpButton_ = nullptr;
    QAbstractButton* fontButton_ = nullptr;
    QCheckBox* outlineCheck_ = nullptr;
    QCheckBox* forbiddenCheck_ = nullptr;
    QLabel* fontLabel_ = nullptr;
    CQVEdit<int>* threshold_ = nullptr;
    QVGraphics::LogFont font_;
    float fontSize_ = 8.0f;
};
