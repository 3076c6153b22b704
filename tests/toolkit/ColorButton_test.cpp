/*
 * Tests CColorButton at two levels. PaintSwatch is drawn into plain images, whose pixels are
 * compared with colours composed here in separate floating-point arithmetic. The live tests click
 * a button in a shown parent, steer the popup that the click opens, and check the button's colour
 * and the order of the messages the parent recorded. The fixture sets up private settings and
 * preferences before any widget exists and takes them down after the widgets are gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "TestFolder.h"
#include "framework-core/Report.h"
#include "framework/AppPreferences.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ColorPopup.h"
#include "toolkit/ControlId.h"

using QVGraphics::CColor;

namespace {

// Each message appends to all three lists. The ids have a list of their own so that a whole
// expected sequence can be compared in one step.
class Parent : public CQVReceiver<QWidget> {
public:
    QVLResult OnQVMessage(unsigned message, QVWParam w, QVLParam l) override
    {
        ids.push_back(message);
        wparams.push_back(w);
        // Keeps the low 32 bits of lParam, which hold the colour in COLORREF form.
        colors.push_back(std::uint32_t(l));
        return 0;
    }
    std::vector<unsigned> ids;
    std::vector<QVWParam> wparams;
    std::vector<std::uint32_t> colors;
};

// Source-over of one 8-bit channel pair, straight alpha.
struct Rgba {
    // Colour channels run from 0 to 255 but alpha from 0 to 1, and the colour is not
    // premultiplied.
    double r, g, b, a;
};
// Half-transparent red over opaque white gives alpha 1 and green (0 x 0.5 + 255 x 0.5) / 1 =
// 127.5. Results stay unrounded, so stacked layers gather no rounding error.
Rgba Over(Rgba top, Rgba under)
{
    const double a = top.a + under.a * (1 - top.a);
    // Two fully transparent layers give a total alpha of 0, which must not be divided by.
    auto ch = [&](double t, double u) { return a == 0 ? 0 : (t * top.a + u * under.a * (1 - top.a)) / a; };
    return {ch(top.r, under.r), ch(top.g, under.g), ch(top.b, under.b), a};
}
// Splits 0xAARRGGBB: 0x80FF0000 gives red 255 and alpha 128 / 255 = 0.502.
Rgba FromArgb(std::uint32_t v)
{
    return {double((v >> 16) & 255), double((v >> 8) & 255), double(v & 255), double(v >> 24) / 255.0};
}
// Independent forms of the bevel colours: channels moved towards black or white.
std::uint32_t Darker(std::uint32_t v, double f)
{
    // Adding 0.5 before the cast rounds to nearest: 0xCC (204) at f = 0.3 gives 142.8 and becomes
    // 143. Alpha is carried over unchanged.
    auto c = [&](int s) { return std::uint32_t(((v >> s) & 255) * (1 - f) + 0.5) << s; };
    return (v & 0xFF000000u) | c(16) | c(8) | c(0);
}
std::uint32_t Lighter(std::uint32_t v, double f)
{
    auto c = [&](int s) {
        // Moves the channel by the share f of its distance to 255: 0x33 (51) at f = 0.6 gives 51 +
        // 122.4, rounded to 173.
        const double x = (v >> s) & 255;
        return std::uint32_t(x + (255 - x) * f + 0.5) << s;
    };
    return (v & 0xFF000000u) | c(16) | c(8) | c(0);
}

// Alpha is not compared. The caller's label tells which point failed.
void ExpectPixel(const QImage& image, QPoint at, Rgba want, int tolerance, const char* what)
{
    const QColor got = image.pixelColor(at);
    EXPECT_NEAR(got.red(), want.r, tolerance) << what;
    EXPECT_NEAR(got.green(), want.g, tolerance) << what;
    EXPECT_NEAR(got.blue(), want.b, tolerance) << what;
}

class ColorButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTestFolder("colorbutton");
        ASSERT_FALSE(folder.empty());
        // Has to come before the preferences are created, so that they work in the test folder.
        UsePrivateSettingsFolders(folder);
        SetQuietMode(true);
        prefs = CPreferences::Recreate(false);
        parent = std::make_unique<Parent>();
        parent->resize(200, 100);
        // The parent owns the button, so resetting the parent in TearDown deletes it.
        button = new CColorButton(parent.get());
        QVSetControlId(button, 1234);
        button->setGeometry(10, 10, 60, 24);
        parent->show();
    }
    void TearDown() override
    {
        // The order matters: the widgets go while the preferences still exist, then the fixture's
        // own reference, then the shared instance, and the folder last.
        parent.reset();
        prefs.reset();
        CPreferences::Release();
        QDir(QString::fromStdString(folder)).removeRecursively();
    }
    // Returns the popup that holds the capture after the click, or null when none opened, so
    // callers assert the result before they use it.
    CColorPopup* Click()
    {
        QTest::mouseClick(button, Qt::LeftButton);
        return CColorPopup::CaptureHolder();
    }

    std::string folder;
    std::shared_ptr<CPreferences> prefs;
    std::unique_ptr<Parent> parent;
    CColorButton* button = nullptr;
};

} // namespace

TEST_F(ColorButtonTest, SwatchBevelWithAndWithoutStyle)
{
    // One opaque and one half-transparent colour; with the second, the bevel layers show through
    // the swatch and their order can be checked.
    const std::uint32_t colours[] = {0xFF3366CC, 0x80FF0000};
    for (const bool styled : {false, true}) {
        for (const std::uint32_t argb : colours) {
            SCOPED_TRACE(testing::Message() << "styled " << styled << " colour " << std::hex << argb);
            QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            {
                // The inner block ends the painter before the image is read.
                QPainter p(&image);
                CColorButton::PaintSwatch(&p, 0, CColor(argb), styled ? QApplication::style() : nullptr, image.rect());
            }
            // The swatch starts 4 pixels in when a style draws the face and 2 pixels in without
            // one.
            const int inset = styled ? 4 : 2;
            const QRect swatch = image.rect().adjusted(inset, inset, -inset, -inset);
            // What lies under the swatch: the face painted with a fully
            // transparent colour, so the bevel is composed over the same pixels.
            QImage face(40, 20, QImage::Format_ARGB32_Premultiplied);
            face.fill(Qt::white);
            {
                QPainter p(&face);
                CColorButton::PaintSwatch(&p, 0, CColor(0x00000000), styled ? QApplication::style() : nullptr,
                                          face.rect());
            }
            // The face lies on opaque white, so its alpha can be taken as 1.
            auto under = [&](QPoint at) {
                const QColor c = face.pixelColor(at);
                return Rgba{double(c.red()), double(c.green()), double(c.blue()), 1.0};
            };
            // The expected pixels follow the painting order: the light bevel first, the dark one
            // over it, the colour itself last. The bottom and right edges therefore show light
            // alone, the top and left edges dark over light, and the inside all three.
            const Rgba light = FromArgb(Lighter(argb, 0.6)), dark = FromArgb(Darker(argb, 0.3)), self = FromArgb(argb);
            const QPoint topLeft = swatch.topLeft(), bottomRight = swatch.bottomRight();
            const QPoint inner = swatch.center();
            ExpectPixel(image, topLeft, Over(dark, Over(light, under(topLeft))), 3, "top-left edge dark");
            ExpectPixel(image, QPoint(inner.x(), swatch.top()),
                        Over(dark, Over(light, under({inner.x(), swatch.top()}))), 3, "top edge");
            ExpectPixel(image, bottomRight, Over(light, under(bottomRight)), 3, "bottom-right edge light");
            ExpectPixel(image, QPoint(swatch.right(), inner.y()), Over(light, under({swatch.right(), inner.y()})), 3,
                        "right edge");
            ExpectPixel(image, inner, Over(self, Over(dark, Over(light, under(inner)))), 3, "inside");
            // Outside the swatch the face is untouched by the colour.
            EXPECT_EQ(image.pixel(inset - 1, inner.y()), face.pixel(inset - 1, inner.y()));
        }
    }
}

TEST_F(ColorButtonTest, DisabledSwatchIsWashedOutWithoutTheColour)
{
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        CColorButton::PaintSwatch(&p, CColorButton::kDisabled, CColor(0xFFFF0000), nullptr, image.rect());
    }
    const QColor face = QColor::fromRgba(CColor::FromThemeSysColor(15).argb);
    QColor window = QColor::fromRgba(CColor::FromThemeSysColor(5).argb);
    // The washed-out look is the window colour at 60 % over the face colour. The swatch's own
    // colour has no part in it.
    const Rgba want = Over({double(window.red()), double(window.green()), double(window.blue()), 0.6},
                           {double(face.red()), double(face.green()), double(face.blue()), 1.0});
    // Two corner areas and the middle must give the same result, so a disabled swatch shows no
    // bevel either.
    for (const QPoint at : {QPoint(2, 2), QPoint(20, 10), QPoint(37, 17)})
        ExpectPixel(image, at, want, 2, "washed out");

    // The live button, disabled, shows no red anywhere.
    button->SetColor(CColor(0xFFFF0000));
    button->setEnabled(false);
    const QImage shot = button->grab().toImage();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            ASSERT_FALSE(c.red() > 200 && c.green() < 80 && c.blue() < 80) << x << "," << y;
        }
    button->setEnabled(true);
    const QImage enabled = button->grab().toImage();
    // The counterpart to the search above: once enabled, the same button does show red. The alpha
    // byte is forced to 255 because only the colour matters here.
    EXPECT_EQ(enabled.pixel(enabled.rect().center()) | 0xFF000000u, 0xFFFF0000u);
}

TEST_F(ColorButtonTest, NarrowRectangleKeepsTheInsetWithinHalfItsSize)
{
    QImage image(6, 6, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    CColorButton::PaintSwatch(&p, 0, CColor(0xFF0000FF), QApplication::style(), image.rect());
    // The painter is still in scope, so it must be ended by hand before the pixels are read.
    p.end();
    // The inset (4) is cut to half the size (3): nothing of the colour is left.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_NE(image.pixel(x, y), 0xFF0000FFu);
}

TEST_F(ColorButtonTest, PopupMessagesReachTheParentWithTheControlId)
{
    const std::uint32_t blue = 0xFF0000FF, red = 0xFFFF0000;
    struct Case {
        const char* name;
        // In the palette, box 23 is blue, the button's starting colour, and box 1 is red.
        int box; // box chosen before the key, or -1 for none
        Qt::Key key;
        std::vector<unsigned> after; // messages after "opened"
        std::uint32_t color;         // the button's colour afterwards
    };
    // ChangeSelection sends the first colour change as a preview, even for the same colour. The
    // popup's closing is reported before its outcome, and a second colour change follows only when
    // the choice differs from the button's colour.
    const Case cases[] = {
        {"same colour", 23, Qt::Key_Return, {kMsgColorChange, kMsgColorPopupClosed, kMsgColorSelEnd}, blue},
        {"new colour", 1, Qt::Key_Return, {kMsgColorChange, kMsgColorPopupClosed, kMsgColorSelEnd, kMsgColorChange}, red},
        {"escape", 1, Qt::Key_Escape, {kMsgColorChange, kMsgColorPopupClosed, kMsgColorSelCancel}, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button->SetColor(CColor(blue));
        parent->ids.clear();
        parent->wparams.clear();
        // The popup deletes itself; the QPointer turns null then, which the last check of the loop
        // relies on.
        QPointer<CColorPopup> popup = Click();
        ASSERT_TRUE(popup);
        EXPECT_TRUE(button->IsPopupOpen());
        // The popup opens with its top-left corner at the button's bottom-left corner.
        EXPECT_EQ(popup->pos(), button->mapToGlobal(QPoint(0, button->height())));
        popup->ChangeSelection(c.box);
        QTest::keyClick(popup, c.key);
        // Lets the popup finish closing and delete itself before the results are checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(button->IsPopupOpen());
        std::vector<unsigned> want{kMsgColorPopupOpened};
        want.insert(want.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(parent->ids, want);
        for (QVWParam w : parent->wparams) EXPECT_EQ(w, 1234u);
        EXPECT_EQ(parent->colors.front(), CColor(blue).ToCOLORREF()) << "opened with the current colour";
        EXPECT_EQ(button->GetColor().argb, c.color);
        EXPECT_TRUE(popup.isNull());
    }
}

TEST_F(ColorButtonTest, TrackSelectionTakesPreviewsAtOnce)
{
    for (const bool track : {false, true}) {
        button->SetColor(CColor(0xFF0000FF));
        button->SetTrackSelection(track);
        QPointer<CColorPopup> popup = Click();
        ASSERT_TRUE(popup);
        popup->ChangeSelection(1);
        // With tracking on, the button takes the previewed red while the popup is still open;
        // otherwise it keeps blue until a choice is made.
        EXPECT_EQ(button->GetColor().argb, track ? 0xFFFF0000u : 0xFF0000FFu);
        // Closing without a choice counts as cancelling. Both runs end at blue: the tracking
        // button goes back from red, the other never left it.
        popup->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(button->GetColor().argb, 0xFF0000FFu) << "a cancelled choice restores nothing it kept";
    }
}
