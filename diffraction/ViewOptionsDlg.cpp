/*
 * Edits the colours, label font, label threshold and forbidden-label switch of a diffraction plot,
 * holding them in the controls, font_ and fontSize_ until OK. OnInitDialog loads them from the
 * plot settings, and OnOK writes them back and redraws. One fixed theme table feeds the drop-down
 * menu, ApplyTheme and ThemeCaption; a theme is recognised by comparing colours, and no chosen
 * theme is remembered. Theme commands and colour changes arrive through OnQVMessage, and both end
 * in RefreshThemeCaption, which keeps the button text and the menu ticks in step.
 */
#include "diffraction/ViewOptionsDlg.h"
#include "platform/ResString.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "diffraction/DiffractWnd.h"
#include "diffraction/PlotDialogSupport.h"
#include "framework/AppPreferences.h"
#include "framework/Message.h"
#include "platform/MenuCommand.h"
#include "records/PlotSettings.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ColorPopup.h"
#include "toolkit/ControlId.h"
#include "toolkit/MenuResources.h"
#include "toolkit/QVEdit.h"
#include "toolkit/ToolkitImages.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CColor;
using QVGraphics::LogFont;

namespace {

// The menu gets a separator after these themes.
constexpr unsigned kSeparatorAfter[] = {Cmd::kThemeBlueOnGrey, Cmd::kThemeBlueOnWhite, Cmd::kThemeBlueOnBlack};

// The rows are built once, on the first call, from Themes(), so the menu follows that table's
// names and order. The title row is at level 0 and the themes are one level below it, the nesting
// that UpdateThemeChecks descends.
void RegisterThemeMenu()
{
    static const std::vector<QVMenuRow> rows = [] {
        std::vector<QVMenuRow> r{{0, 0, u8"View Options Theme Menu"}};
        for (const CViewOptions::Theme& t : CViewOptions::Themes()) {
            // The names are plain ASCII, so reading them as char8_t gives valid UTF-8 and the menu
            // shows the same text that ThemeCaption returns.
            r.push_back({1, t.command, reinterpret_cast<const char8_t*>(t.name), true});
            for (unsigned after : kSeparatorAfter)
                if (t.command == after) r.push_back({1, 0, u8""});
        }
        return r;
    }();
    QVRegisterMenuTable(CViewOptions::kThemeMenu, rows);
}

CColorButton* MakeColorButton(int id, QWidget* parent)
{
    auto* b = new CColorButton(parent);
    QVSetControlId(b, id);
    b->setMinimumWidth(48);
    return b;
}

// Rounds half away from zero.
int RoundPercent(float fraction)
{
    // 0.125 becomes 12.5 and then 13, and a stored 1.7 is held at 100, so the result fits the
    // range OnInitDialog gives the threshold field.
    const double v = std::round(double(fraction) * 100.0);
    return int(std::clamp(v, 0.0, 100.0));
}

// Reduces a font request to the flags the plot settings keep. Any weight from 600 up counts as
// bold, so the 700 that RunFontDialog writes sets the flag and its 400 does not; the exact weight
// is lost.
QVGraphics::TextStyle StyleOf(const LogFont& lf)
{
    QVGraphics::TextStyle s = 0;
    if (lf.weight >= 600) s |= QVGraphics::Style::kBold;
    if (lf.italic) s |= QVGraphics::Style::kItalic;
    if (lf.underline) s |= QVGraphics::Style::kUnderline;
    if (lf.strikeOut) s |= QVGraphics::Style::kStrikeout;
    return s;
}

// The font dialog: Qt's own, scalable fonts only.
bool RunFontDialog(QWidget* parent, LogFont& lf, float& points)
{
    QFont initial = QVGraphics::MakeQFont(lf);
    // Qt accepts only point sizes above zero, so without a usable size the dialog starts at 8
    // points.
    initial.setPointSizeF(points > 0.0f ? points : 8.0f);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, parent, Res(CViewOptions::kFontDialogTitle),
                                              QFontDialog::ScalableFonts | QFontDialog::DontUseNativeDialog);
    // Neither lf nor points has been touched yet, so cancelling leaves the caller's request as it
    // was.
    if (!ok) return false;
    lf.faceName = chosen.family().left(QVGraphics::kMaxFaceLength);
    lf.weight = chosen.weight() >= QFont::DemiBold ? 700 : 400;
    lf.italic = chosen.italic() ? 1 : 0;
    lf.underline = chosen.underline() ? 1 : 0;
    lf.strikeOut = chosen.strikeOut() ? 1 : 0;
    lf.height = std::abs(lf.height);
    // The size in tenths of a point, as the dialog reports it.
    points = float(std::lround(chosen.pointSizeF() * 10.0)) / 10.0f;
    return true;
}

} // namespace

// After the command and name, each row gives the ARGB colours of spots, labels, label outline and
// background, then whether the outline is on. The selection colour belongs to no theme. The four
// colours and the flag together must differ from row to row: ThemeCaption returns the first match,
// so a duplicate row would show the earlier name.
const std::array<CViewOptions::Theme, 15>& CViewOptions::Themes()
{
    static const std::array<Theme, 15> themes = {{
        {Cmd::kThemeBlackOnGrey, "Black on Grey", 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFDDDDDD, true},
        {Cmd::kThemeBlackAndBlueOnGrey, "Black and Blue on Grey", 0xFF000000, 0xFF0000FF, 0xFFFFFFFF, 0xFFDDDDDD, true},
        {Cmd::kThemeRedOnGrey, "Red on Grey", 0xFFFF0000, 0xFFFF0000, 0xFFFFFFFF, 0xFFDDDDDD, true},
        {Cmd::kThemeGreenOnGrey, "Green on Grey", 0xFF004400, 0xFF004400, 0xFFFFFFFF, 0xFFDDDDDD, true},
        {Cmd::kThemeBlueOnGrey, "Blue on Grey", 0xFF0000FF, 0xFF0000FF, 0xFFFFFFFF, 0xFFDDDDDD, true},
        {Cmd::kThemeBlackOnWhite, "Black on White", 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {Cmd::kThemeRedOnWhite, "Red on White", 0xFFFF0000, 0xFFFF0000, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {Cmd::kThemeGreenOnWhite, "Green on White", 0xFF00FF00, 0xFF00FF00, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {Cmd::kThemeBlueOnWhite, "Blue on White", 0xFF0000FF, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {Cmd::kThemeWhiteOnBlack, "White on Black", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, false},
        {Cmd::kThemeWhiteAndBlackOnBlack, "White and Black on Black", 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, true},
        {Cmd::kThemeRedOnBlack, "Red on Black", 0xFFFF0000, 0xFFFF0000, 0xFFAA0000, 0xFF000000, true},
        {Cmd::kThemeGreenOnBlack, "Green on Black", 0xFF00FF00, 0xFF00FF00, 0xFFFFFFFF, 0xFF000000, false},
        {Cmd::kThemeBlueOnBlack, "Blue on Black", 0xFF0000FF, 0xFF0000FF, 0xFF004400, 0xFF000000, true},
        {Cmd::kThemeCrtGreen, "CRT Green", 0xFF00FF00, 0xFF00FF00, 0xFFFFFFFF, 0xFF004400, false},
    }};
    return themes;
}

// One prompt is shared by all dialogs of this class. It starts empty, which makes ChooseFont run
// Qt's dialog; a function assigned through the reference stays in force until it is replaced or
// cleared.
CViewOptions::FontPrompt& CViewOptions::FontDialog()
{
    static FontPrompt prompt;
    return prompt;
}

// Builds and connects the controls without any plot value; OnInitDialog fills them in later.
CViewOptions::CViewOptions(QWidget* parent) : CToolTipDialog(parent)
{
    setWindowTitle(Res(kDialogId));
    setObjectName(QStringLiteral("dialog%1").arg(kDialogId));

    // Colouring.
    auto* colouring = new QGroupBox(Res(kColouringText), this);
    themeButton_ = new CAlphaButton(colouring);
    themeButton_->SetControlId(kThemeButton);
    themeButton_->SetImageMode(CAlphaButton::NoImage);
    themeButton_->SetTextMode(CAlphaButton::TextRight);
    themeButton_->SetMenuMode(CAlphaButton::DropDownArrow);
    spot_ = MakeColorButton(kSpotColor, colouring);
    background_ = MakeColorButton(kBackgroundColor, colouring);
    label_ = MakeColorButton(kLabelColor, colouring);
    selection_ = MakeColorButton(kSelectionColor, colouring);
    outlineCheck_ = new QCheckBox(Res(kOutlineText), colouring);
    QVSetControlId(outlineCheck_, kOutlineCheck);
    outline_ = MakeColorButton(kOutlineColor, colouring);

    auto* cg = new QGridLayout(colouring);
    cg->addWidget(new QLabel(Res(kThemeText), colouring), 0, 0);
    cg->addWidget(themeButton_, 0, 1, 1, 3);
    cg->addWidget(new QLabel(Res(kReflexionsText), colouring), 1, 0);
    cg->addWidget(spot_, 1, 1);
    cg->addWidget(new QLabel(Res(kBackgroundText), colouring), 1, 2);
    cg->addWidget(background_, 1, 3);
    cg->addWidget(new QLabel(Res(kLabelsText), colouring), 2, 0);
    cg->addWidget(label_, 2, 1);
    cg->addWidget(new QLabel(Res(kSelectionText), colouring), 2, 2);
    cg->addWidget(selection_, 2, 3);
    cg->addWidget(outlineCheck_, 3, 0);
    cg->addWidget(outline_, 3, 1);

    // Labelling.
    auto* labelling = new QGroupBox(Res(kLabellingText), this);
    fontLabel_ = new QLabel(labelling);
    QVSetControlId(fontLabel_, kFontDescription);
    fontLabel_->setFrameShape(QFrame::StyledPanel);
    fontLabel_->setMinimumWidth(160);
    auto* select = new QPushButton(Res(kSelectText), labelling);
    QVSetControlId(select, kFontButton);
    fontButton_ = select;
    threshold_ = new CQVEdit<int>(labelling);
    QVSetControlId(threshold_, kThreshold);
    forbiddenCheck_ = new QCheckBox(Res(kForbiddenText), labelling);
    QVSetControlId(forbiddenCheck_, kLabelForbidden);

    auto* lg = new QGridLayout(labelling);
    lg->addWidget(new QLabel(Res(kFontText), labelling), 0, 0);
    lg->addWidget(fontLabel_, 0, 1);
    lg->addWidget(select, 0, 2);
    lg->addWidget(new QLabel(Res(kThresholdText), labelling), 1, 0);
    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(threshold_);
    thresholdRow->addWidget(new QLabel(Res(kPercentText), labelling));
    thresholdRow->addStretch(1);
    lg->addLayout(thresholdRow, 1, 1, 1, 2);
    lg->addWidget(forbiddenCheck_, 2, 0, 1, 3);

    helpButton_ = new CAlphaButton(this);
    helpButton_->SetControlId(kHelpButton);
    helpButton_->SetImages(LoadToolkitBitmap(kHelpButtonBitmap));
    QDialogButtonBox* buttons = PlotDialogs::MakeOkCancel(this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(helpButton_);
    bottom->addStretch(1);
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(colouring);
    layout->addWidget(labelling);
    layout->addLayout(bottom);

    connect(select, &QPushButton::clicked, this, [this] { ChooseFont(); });
    // The outline switch is part of a theme, so the caption must be worked out again on a toggle.
    // ApplyTheme blocks this handler and carries out both steps itself.
    connect(outlineCheck_, &QCheckBox::toggled, this, [this](bool on) {
        outline_->setEnabled(on);
        RefreshThemeCaption();
    });
    connect(helpButton_, &QAbstractButton::clicked, this, [] { CQVMsgMenuCmd(nullptr, Cmd::kHelpViewOptions).Post(); });
}

CViewOptions::~CViewOptions() = default;

// Null for an id that is not a colour button, kOutlineCheck for example, so callers have to test
// the result.
CColorButton* CViewOptions::ColorButton(int controlId) const
{
    switch (controlId) {
    case kSpotColor: return spot_;
    case kBackgroundColor: return background_;
    case kLabelColor: return label_;
    case kSelectionColor: return selection_;
    case kOutlineColor: return outline_;
    default: return nullptr;
    }
}

// Without plot settings the dialog still opens: the colour buttons keep the colours they were made
// with, the threshold shows 0 and no label font is set.
bool CViewOptions::OnInitDialog()
{
    CToolTipDialog::OnInitDialog();
    const CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    if (plot) {
        SetColor(spot_, plot->spotColor.argb);
        SetColor(label_, plot->labelColor.argb);
        SetColor(outline_, plot->labelOutlineColor.argb);
        SetColor(selection_, plot->selectionColor.argb);
        SetColor(background_, plot->picture.backColor.argb);
        outlineCheck_->setChecked(plot->outlineLabels);
        forbiddenCheck_->setChecked(plot->labelForbidden);
    }
    // Needed besides the toggled handler: setChecked emits nothing when the stored value equals
    // the box's present state, so a plot with the outline off would otherwise leave the colour
    // button enabled.
    outline_->setEnabled(outlineCheck_->isChecked());

    // The button is given its menu by id, so the table is registered first.
    RegisterThemeMenu();
    themeButton_->SetDropDownMenu(kThemeMenu, 0, this, true);

    threshold_->SetRange(0, 100);
    threshold_->SetValue(plot ? RoundPercent(plot->intyLabelThreshold) : 0);

    if (plot) {
        fontSize_ = plot->labelFontSize;
        LogFont lf;
        std::optional<QFont> made = QVGraphics::CreateFontFromStyle(
            plot->labelFontStyle, &lf, QString::fromStdU16String(plot->labelFontName), fontSize_);
        // When no font can be made from the stored name, style and size, the label font of the
        // preferences takes over together with its size. Pressing OK then stores that substitute
        // in the plot settings.
        if (!made) {
            if (auto prefs = CPreferences::Get()) {
                fontSize_ = prefs->LabelFontSize.Get();
                made = QVGraphics::CreateFontFromStyle(prefs->LabelFontStyle.Get(), &lf, prefs->LabelFontName.Get(),
                                                       fontSize_);
            }
        }
        SetLabelFont(lf, fontSize_);
    }

    // Comes after the colours and the menu are in place, because the caption is derived from the
    // former and the ticks are set in the latter.
    RefreshThemeCaption();
    PlotDialogs::FinishInit(this, threshold_);
    return false;
}

// An unchanged colour is skipped, which avoids a needless repaint; a new one is painted at once
// instead of at the next paint event.
void CViewOptions::SetColor(CColorButton* button, std::uint32_t argb)
{
    if (!button || button->GetColor().argb == argb) return;
    button->SetColor(CColor(argb));
    button->repaint();
}

// Changes the controls only; the plot settings follow at OK. The selection colour stays as it is,
// and a command outside the table touches nothing.
bool CViewOptions::ApplyTheme(unsigned command)
{
    for (const Theme& t : Themes()) {
        if (t.command != command) continue;
        SetColor(spot_, t.reflexions);
        SetColor(label_, t.labels);
        SetColor(outline_, t.outline);
        SetColor(background_, t.background);
        {
            // With the signal blocked, the caption is refreshed once, below, after the whole theme
            // is in place.
            const QSignalBlocker block(outlineCheck_);
            outlineCheck_->setChecked(t.outlineOn);
        }
        outline_->setEnabled(t.outlineOn);
        RefreshThemeCaption();
        return true;
    }
    return false;
}

// Black spots and labels with a white outline on 0xFFDDDDDD and the check set give "Black on
// Grey"; clearing the check leaves no match and gives string 2900. The outline colour counts even
// while the outline is off. The selection colour is not compared, so changing it keeps the theme's
// name.
QString CViewOptions::ThemeCaption() const
{
    for (const Theme& t : Themes()) {
        if (spot_->GetColor().argb == t.reflexions && label_->GetColor().argb == t.labels &&
            outline_->GetColor().argb == t.outline && background_->GetColor().argb == t.background &&
            outlineCheck_->isChecked() == t.outlineOn)
            return QString::fromUtf8(t.name);
    }
    return Res(2900);
}

void CViewOptions::RefreshThemeCaption()
{
    themeButton_->setText(ThemeCaption());
    themeButton_->updateGeometry();
    themeButton_->update();
    // Has to follow setText, since the ticks are chosen by the text read back from the button.
    UpdateThemeChecks();
}

// Ticks the theme whose menu text equals the button's caption and clears the others; a caption
// that names no theme clears them all. Entries with command 0, such as the separators, are passed
// over.
void CViewOptions::UpdateThemeChecks()
{
    const QString caption = themeButton_->text();
    const QMenu* menu = themeButton_->GetMenu();
    if (!menu) return;
    for (QAction* top : menu->actions()) {
        if (!top->menu()) continue;
        for (QAction* a : top->menu()->actions())
            if (QVCommandId(a) != 0) a->setChecked(a->text() == caption);
    }
}

// The height is kept positive whichever prompt supplied the font. The point size is held apart in
// fontSize_, and OnOK stores that size, not the height.
void CViewOptions::SetLabelFont(const LogFont& font, float points)
{
    font_ = font;
    font_.height = std::abs(font_.height);
    fontSize_ = points;
    QString text;
    QVGraphics::FormatFontDescription(font_, text);
    fontLabel_->setText(text);
}

bool CViewOptions::ChooseFont()
{
    // The prompt works on copies, so font_ and fontSize_ change only when it reports a choice.
    LogFont lf = font_;
    float points = fontSize_;
    const bool chosen = FontDialog() ? FontDialog()(this, lf, points) : RunFontDialog(this, lf, points);
    if (chosen) SetLabelFont(lf, points);
    if (QWidget* main = QApplication::activeWindow()) main->update();
    return chosen;
}

QVLResult CViewOptions::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (message == kMsgCommand) {
        // The command is in the low 16 bits of wParam; the upper bits are dropped before the table
        // is searched.
        const auto command = static_cast<unsigned>(wParam & 0xFFFF);
        ApplyTheme(command); // any other command is not a theme's and changes nothing
        return 1;
    }
    // It does not matter which button changed, as the caption is worked out from the present state
    // of all of them.
    if (message == kMsgColorChange) {
        RefreshThemeCaption();
        return 1;
    }
    return CToolTipDialog::OnQVMessage(message, wParam, lParam);
}

void CViewOptions::OnOK()
{
    // A threshold that cannot be committed keeps the dialog open with nothing written yet.
    if (!PlotDialogs::CommitEdits({threshold_})) return;
    CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    // Without plot settings the dialog just closes. Otherwise only the appearance changes, so
    // UpdateDisplay gets 0 as its third argument, the one CWavelengthDlg sets to 1 to have the
    // reflexions recomputed.
    if (plot) {
        // The field holds whole percents and the settings a fraction: 13 is stored as 0.13, the
        // reverse of RoundPercent.
        plot->intyLabelThreshold = float(threshold_->GetValue()) / 100.0f;
        plot->labelForbidden = forbiddenCheck_->isChecked();
        plot->labelFontName = font_.faceName.toStdU16String();
        plot->labelFontSize = fontSize_;
        plot->labelFontStyle = StyleOf(font_);
        plot->picture.backColor = background_->GetColor();
        plot->spotColor = spot_->GetColor();
        plot->labelColor = label_->GetColor();
        plot->labelOutlineColor = outline_->GetColor();
        plot->selectionColor = selection_->GetColor();
        plot->outlineLabels = outlineCheck_->isChecked();
        // The background is drawn under the picture and the pattern: every layer.
        if (CDiffractWnd* frame = PlotDialogs::FrameOf(this)) frame->UpdateDisplay(0xFFFF, 1, 0, 1);
    }
    done(QDialog::Accepted);
}

void CViewOptions::keyPressEvent(QKeyEvent* event)
{
    // Only a bare F1 is taken here; F1 with a modifier and all other keys go on to the base class.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        CQVMsgMenuCmd(nullptr, Cmd::kHelpViewOptions).Post();
        event->accept();
        return;
    }
    CToolTipDialog::keyPressEvent(event);
}
