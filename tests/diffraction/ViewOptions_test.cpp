// The labels and colours dialog: its themes and caption, the threshold in
// percent, the label font, what OK writes and what Cancel leaves.
#include "DialogTestSupport.h"

#include <QCheckBox>
#include <QLabel>

#include "diffraction/ViewOptionsDlg.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ColorPopup.h"
#include "toolkit/QVEdit.h"

using QVGraphics::CColor;

namespace {

// Sets a colour as the user does: the button changes and tells the dialog.
void PickColor(CViewOptions& dialog, int id, std::uint32_t argb)
{
    // A failed ASSERT returns from this helper only; the calling test runs on with the colour
    // unchanged.
    CColorButton* b = dialog.ColorButton(id);
    ASSERT_NE(b, nullptr);
    b->SetColor(CColor(argb));
    // The tests read the caption right after this helper returns, so the dialog has to handle the
    // message before the send comes back.
    QVSendMessage(&dialog, kMsgColorChange, 0, QVLParam(CColor(argb).ToCOLORREF()));
}

} // namespace

// One dialog goes through the themes in turn, so each command has to replace everything the theme
// before it left, including the outline switch.
TEST_F(DialogTest, EveryThemeNamesItselfInTheCaption)
{
    CViewOptions dialog(frame);
    Open(dialog);
    ASSERT_EQ(CViewOptions::Themes().size(), 15u);
    for (const CViewOptions::Theme& t : CViewOptions::Themes()) {
        SCOPED_TRACE(t.name);
        QVSendMessage(&dialog, kMsgCommand, t.command, 0);
        EXPECT_EQ(dialog.ThemeButton()->text().toStdString(), t.name);
        EXPECT_EQ(dialog.ColorButton(CViewOptions::kSpotColor)->GetColor().argb, t.reflexions);
        EXPECT_EQ(dialog.ColorButton(CViewOptions::kLabelColor)->GetColor().argb, t.labels);
        // The outline colour is compared even for a theme that has outlines off: its button is
        // then disabled but still shows the theme's colour.
        EXPECT_EQ(dialog.ColorButton(CViewOptions::kOutlineColor)->GetColor().argb, t.outline);
        EXPECT_EQ(dialog.ColorButton(CViewOptions::kBackgroundColor)->GetColor().argb, t.background);
        EXPECT_EQ(dialog.OutlineCheck()->isChecked(), t.outlineOn);
        EXPECT_EQ(dialog.ColorButton(CViewOptions::kOutlineColor)->isEnabled(), t.outlineOn);
        // The menu checks the theme shown and no other.
        int checked = 0;
        // The theme entries sit in a submenu held by the first action of the button's menu. An
        // action put before it would break this chain.
        for (QAction* a : dialog.ThemeButton()->GetMenu()->actions().first()->menu()->actions()) {
            if (!a->isChecked()) continue;
            ++checked;
            EXPECT_EQ(a->text().toStdString(), t.name);
        }
        // The loop skips unchecked entries, so a menu with nothing checked gets through it without
        // a failure; only the count catches that.
        EXPECT_EQ(checked, 1);
    }
}

TEST_F(DialogTest, ThemeCaptionFollowsTheColours)
{
    Plot().selectionColor = CColor(0xFF123456u);
    CViewOptions dialog(frame);
    Open(dialog);
    QVSendMessage(&dialog, kMsgCommand, Cmd::kThemeRedOnBlack, 0);
    EXPECT_EQ(dialog.ColorButton(CViewOptions::kOutlineColor)->GetColor().argb, 0xFFAA0000u);
    EXPECT_TRUE(dialog.OutlineCheck()->isChecked());
    EXPECT_EQ(dialog.ThemeButton()->text(), QStringLiteral("Red on Black"));
    // The selection colour is not part of a theme.
    EXPECT_EQ(dialog.ColorButton(CViewOptions::kSelectionColor)->GetColor().argb, 0xFF123456u);

    // One differing colour is enough to turn the caption to Custom. Putting back 0xFFFF0000, the
    // theme's own label colour, brings the name back, so the caption comes from comparing the
    // present colours and not from a note that something was edited.
    PickColor(dialog, CViewOptions::kLabelColor, 0xFF00FF00u);
    EXPECT_EQ(dialog.ThemeButton()->text(), QStringLiteral("Custom"));
    PickColor(dialog, CViewOptions::kLabelColor, 0xFFFF0000u);
    EXPECT_EQ(dialog.ThemeButton()->text(), QStringLiteral("Red on Black"));
    dialog.OutlineCheck()->setChecked(false);
    EXPECT_EQ(dialog.ThemeButton()->text(), QStringLiteral("Custom"));
    EXPECT_FALSE(dialog.ColorButton(CViewOptions::kOutlineColor)->isEnabled());
}

TEST_F(DialogTest, ViewOptionsOkWritesThePlotSettings)
{
    Plot().intyLabelThreshold = 0.05f;
    Plot().labelForbidden = false;
    CViewOptions dialog(frame);
    // The hook stands in for the font dialog: it changes the font and size through its reference
    // arguments and returns true for an accepted choice. It is static, so it outlives the dialog
    // and is cleared after OK.
    CViewOptions::FontDialog() = [](QWidget*, QVGraphics::LogFont& lf, float& points) {
        lf.faceName = QStringLiteral("Liberation Serif");
        lf.weight = 700;
        lf.italic = 1;
        points = 12.5f;
        return true;
    };
    Open(dialog);
    EXPECT_EQ(dialog.ThresholdField()->text(), QStringLiteral("5"));
    EXPECT_EQ(dialog.focusWidget(), dialog.ThresholdField());
    Type(dialog.ThresholdField(), QStringLiteral("12"));
    dialog.ForbiddenCheck()->setChecked(true);
    // This theme has outlines off, yet its white outline colour is expected in the settings below
    // along with the other three colours.
    QVSendMessage(&dialog, kMsgCommand, Cmd::kThemeCrtGreen, 0);
    PickColor(dialog, CViewOptions::kSelectionColor, 0xFF336699u);
    Click(&dialog, CViewOptions::kFontButton);
    EXPECT_EQ(dialog.FontLabel()->text(), QStringLiteral("Liberation Serif Bold Italic"));
    // Cleared just before OK, so that the count checked below owes nothing to the steps before it.
    counter.count = 0;
    ClickOK(&dialog);
    CViewOptions::FontDialog() = nullptr;

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(Plot().intyLabelThreshold, 0.12f);
    EXPECT_TRUE(Plot().labelForbidden);
    EXPECT_EQ(Plot().spotColor.argb, 0xFF00FF00u);
    EXPECT_EQ(Plot().labelColor.argb, 0xFF00FF00u);
    EXPECT_EQ(Plot().labelOutlineColor.argb, 0xFFFFFFFFu);
    EXPECT_EQ(Plot().picture.backColor.argb, 0xFF004400u);
    EXPECT_EQ(Plot().selectionColor.argb, 0xFF336699u);
    EXPECT_FALSE(Plot().outlineLabels);
    EXPECT_EQ(Plot().labelFontName, u"Liberation Serif");
    EXPECT_EQ(Plot().labelFontSize, 12.5f);
    EXPECT_EQ(Plot().labelFontStyle, QVGraphics::Style::kBold | QVGraphics::Style::kItalic);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_GE(counter.count, 1);
    EXPECT_TRUE(alerts->codes.empty());
}

TEST_F(DialogTest, ViewOptionsThresholdRangeAndCancel)
{
    // This is 0.4 percent, which the whole-percent field cannot hold. Writing the field back would
    // turn it into 0 or 0.05, and the exact comparison at the end would show it.
    Plot().intyLabelThreshold = 0.004f; // shows as 0
    const CPlotSettings before = Plot();
    CViewOptions dialog(frame);
    CViewOptions::FontDialog() = [](QWidget*, QVGraphics::LogFont& lf, float& points) {
        lf.faceName = QStringLiteral("Liberation Mono");
        points = 20.0f;
        return true;
    };
    Open(dialog);
    EXPECT_EQ(dialog.ThresholdField()->text(), QStringLiteral("0"));
    Type(dialog.ThresholdField(), QStringLiteral("101"));
    QTest::keyClick(dialog.ThresholdField(), Qt::Key_Return);
    // The size is asserted first because indexing an empty list is undefined.
    ASSERT_EQ(alerts->codes.size(), 1u);
    EXPECT_EQ(alerts->codes[0], 21181u);
    Type(dialog.ThresholdField(), QStringLiteral("5.5"));
    QTest::keyClick(dialog.ThresholdField(), Qt::Key_Tab);
    // The result is 5, not 6 from rounding up or 55 from dropping the point.
    EXPECT_EQ(dialog.ThresholdField()->GetValue(), 5); // whole percent
    // Whatever was tried, Cancel keeps every setting.
    QVSendMessage(&dialog, kMsgCommand, Cmd::kThemeWhiteOnBlack, 0);
    Click(&dialog, CViewOptions::kFontButton);
    dialog.reject();
    CViewOptions::FontDialog() = nullptr;
    // Compared without a tolerance, since a setting that was left alone keeps its exact value.
    EXPECT_EQ(Plot().intyLabelThreshold, before.intyLabelThreshold);
    EXPECT_EQ(Plot().spotColor.argb, before.spotColor.argb);
    EXPECT_EQ(Plot().picture.backColor.argb, before.picture.backColor.argb);
    EXPECT_EQ(Plot().labelFontName, before.labelFontName);
    EXPECT_EQ(Plot().labelFontSize, before.labelFontSize);
    EXPECT_FALSE(doc->IsModified());
}
