#include "graphics/TextEngine.h"

#include "DrawingTestSupport.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>

using namespace QVGraphics;
using drawtest::Canvas;
using drawtest::Dark;
using drawtest::Scan;

namespace {

const QString kMacron(QChar(0x00AF));
const CColor kBlack(0xFF000000u);

class TextEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!drawtest::PinnedFontsInstalled())
            GTEST_SKIP() << "the Liberation fonts are not installed; scripts/setup installs them";
    }
    // The monospace font at `px` pixels, measured independently of the engine.
    static QFontMetricsF Mono(int px)
    {
        QFont f(drawtest::kMono);
        f.setPixelSize(px);
        return QFontMetricsF(f);
    }
};

} // namespace

// "¯1¯10": the bar lies over the first digit only, and the text is "110".
TEST_F(TextEngineTest, OverbarLiesOverExactlyItsDigit)
{
    QImage img = Canvas(200, 80);
    QPainter p(&img);
    QSizeF size;
    const QString text = kMacron + u'1' + kMacron + QStringLiteral("10");
    DrawFormattedText(&p, text, -1, drawtest::kMono, 24.0f, Style::kOverbar, kBlack, 10, 10, false, false, &size);
    p.end();
    const QFontMetricsF fm = Mono(32); // 24 points at 96 dpi
    const double cw = fm.horizontalAdvance(u'1');
    EXPECT_NEAR(size.width(), fm.horizontalAdvance(QStringLiteral("110")), 0.01);
    // The bar is 2 pixels thick (32 / 16) at the top of the line: rows 10 and 11.
    const drawtest::Ink bar = Scan(img, Dark, QRect(0, 9, 200, 4));
    ASSERT_GT(bar.count, 0);
    EXPECT_NEAR(bar.box.left(), 10, 1);
    EXPECT_NEAR(bar.box.right() + 1, 10 + cw, 1);
    EXPECT_NEAR(bar.box.top(), 10, 1);
    EXPECT_NEAR(bar.box.bottom(), 11, 1);
    // Glyphs start well below the bar.
    const drawtest::Ink glyphs = Scan(img, Dark, QRect(0, 14, 200, 66));
    EXPECT_NEAR(glyphs.box.right() + 1, 10 + 3 * cw, cw / 2);
}

TEST_F(TextEngineTest, MarkupCases)
{
    struct Case {
        QString text;
        TextStyle style;
        bool barExpected;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("1"), Style::kOverbar, false, QStringLiteral("1")},                       // no mark: plain
        {kMacron + QStringLiteral("12"), Style::kOverbar, false, QStringLiteral("12")},           // unmatched mark
        {kMacron + kMacron + QStringLiteral("12"), Style::kOverbar, false, QStringLiteral("12")}, // empty pair
        {QStringLiteral("12") + kMacron + QStringLiteral("3") + kMacron, Style::kOverbar, true, QStringLiteral("123")},
    };
    const QFontMetricsF fm = Mono(32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QImage img = Canvas(200, 60);
        QPainter p(&img);
        QSizeF size;
        DrawFormattedText(&p, c.text, -1, drawtest::kMono, 24.0f, c.style, kBlack, 10, 10, false, false, &size);
        p.end();
        EXPECT_NEAR(size.width(), fm.horizontalAdvance(c.shown), 0.01);
        EXPECT_EQ(Scan(img, Dark, QRect(0, 9, 200, 4)).count > 0, c.barExpected);
    }
}

// "a>>b" shows "a  b" with one arrow pointing right over the blanks; a lone
// '<' shows one arrow pointing left.
TEST_F(TextEngineTest, ArrowRunsBecomeOneArrowEach)
{
    const QFontMetricsF fm = Mono(32);
    const double cw = fm.horizontalAdvance(u'a');
    struct Case {
        QString text;
        int runStart, runLength;
        bool right;
    };
    for (const Case& c : {Case{QStringLiteral("a>>b"), 1, 2, true}, Case{QStringLiteral("<"), 0, 1, false}}) {
        SCOPED_TRACE(c.text.toStdString());
        QImage img = Canvas(220, 60);
        QPainter p(&img);
        QSizeF size;
        DrawFormattedText(&p, c.text, -1, drawtest::kMono, 24.0f, Style::kArrows, kBlack, 10, 10, false, false, &size);
        p.end();
        EXPECT_NEAR(size.width(), cw * c.text.size(), 0.01);
        const double left = 10 + cw * c.runStart, w = cw * c.runLength;
        const QRect over(int(left) + 1, 10, int(w) - 2, int(fm.height()));
        const drawtest::Ink arrow = Scan(img, Dark, over);
        ASSERT_GT(arrow.count, 0);
        // Head length w/3 plus shaft 2w/3 fill the run's width, centred on it.
        EXPECT_NEAR(arrow.box.left(), left + 0.0, 2);
        EXPECT_NEAR(arrow.box.right() + 1, left + w, 2);
        // The head is the wide end: more ink on its side of the centre.
        const double mid = left + w / 2;
        const int rightInk = Scan(img, Dark, QRect(int(mid) + 1, over.top(), int(w / 2), over.height())).count;
        const int leftInk = Scan(img, Dark, QRect(int(left), over.top(), int(w / 2) - 1, over.height())).count;
        EXPECT_EQ(rightInk > leftInk, c.right);
    }
}

// Sub- and superscript lines at a third of the size, their baselines a fifth
// of the reduced line below or above the normal baseline.
TEST_F(TextEngineTest, SubAndSuperscriptOffsets)
{
    const QFontMetricsF big = Mono(32), small = Mono(11); // 32 / 3 rounded
    const double A = big.ascent(), L2 = small.ascent() + small.descent();
    struct Case {
        TextStyle style;
        double baseline;
    };
    const double y = 30;
    for (Case c : {Case{0, y + A}, Case{Style::kSubscript, y + A + L2 / 5},
                   Case{Style::kSuperscript, y + small.ascent() - L2 / 5},
                   Case{Style::kSubscript | Style::kSuperscript, y + A + L2 / 5}}) {
        SCOPED_TRACE(c.style);
        QImage img = Canvas(120, 100);
        QPainter p(&img);
        DrawFormattedText(&p, QStringLiteral("1"), -1, drawtest::kMono, 24.0f, c.style, kBlack, 10, float(y), false,
                          false, nullptr);
        p.end();
        const drawtest::Ink ink = Scan(img, Dark);
        ASSERT_GT(ink.count, 0);
        EXPECT_NEAR(ink.box.bottom() + 1, c.baseline, 1.5); // a '1' stands on the baseline
        const double height = ink.box.height();
        if (c.style) {
            EXPECT_LT(height, small.ascent() + 1);
        } else EXPECT_GT(height, small.ascent() * 2);
    }
}

TEST_F(TextEngineTest, AlignmentMovesTheAnchor)
{
    const QFontMetricsF fm = Mono(32);
    const double w = fm.horizontalAdvance(QStringLiteral("HH")), L = fm.ascent() + fm.descent();
    struct Case {
        TextStyle style;
        double left, top;
    };
    for (Case c : {Case{0, 100, 40}, Case{Style::kAlignRight, 100 - w, 40}, Case{Style::kCenterH, 100 - w / 2, 40},
                   Case{Style::kAlignRight | Style::kCenterH, 100 - w, 40}, Case{Style::kCenterV, 100, 40 - L / 2},
                   Case{Style::kAlignBottom, 100, 40 - L}}) {
        SCOPED_TRACE(c.style);
        QImage img = Canvas(240, 100);
        QPainter p(&img);
        DrawFormattedText(&p, QStringLiteral("HH"), -1, drawtest::kMono, 24.0f, c.style, kBlack, 100, 40, false, false,
                          nullptr);
        p.end();
        const drawtest::Ink ink = Scan(img, Dark);
        ASSERT_GT(ink.count, 0);
        // Ink of "HH" lies within its advance box and on the line's cap height.
        EXPECT_GE(ink.box.left(), c.left - 1);
        EXPECT_LE(ink.box.right() + 1, c.left + w + 1);
        EXPECT_NEAR(ink.box.bottom() + 1, c.top + fm.ascent(), 1.5);
    }
}

TEST_F(TextEngineTest, MeasureMatchesDrawAndDrawsNothing)
{
    QImage img = Canvas(200, 60);
    QPainter p(&img);
    QSizeF drawn, measured, viaFront;
    const QString text = QStringLiteral("a") + kMacron + u'2' + kMacron + QStringLiteral("<b>");
    const TextStyle style = Style::kOverbar | Style::kArrows | Style::kHalo;
    DrawFormattedText(&p, text, -1, drawtest::kSans, 14.0f, style, kBlack, 5, 5, false, true, &measured);
    EXPECT_EQ(Scan(img, [](QRgb c) { return c != 0xFFFFFFFFu; }).count, 0);
    DrawFormattedText(&p, text, -1, drawtest::kSans, 14.0f, style, kBlack, 5, 5, false, false, &drawn);
    MeasureFormattedText(&p, text, drawtest::kSans, style, viaFront, false, nullptr, 14.0f);
    p.end();
    EXPECT_GT(measured.width(), 0);
    EXPECT_EQ(measured, drawn);
    EXPECT_EQ(measured, viaFront);
    // Length counts characters of the text given; the suppressed bit draws nothing.
    QSizeF two;
    QImage img2 = Canvas(200, 60);
    QPainter p2(&img2);
    DrawFormattedText(&p2, QStringLiteral("abcdef"), 2, drawtest::kMono, 24.0f, 0, kBlack, 5, 5, false, true, &two);
    EXPECT_NEAR(two.width(), Mono(32).horizontalAdvance(QStringLiteral("ab")), 0.01);
    DrawTextSingleLine(&p2, QStringLiteral("abc"), drawtest::kMono, 24.0f, Style::kSuppressed, kBlack, 5, 5, false);
    p2.end();
    EXPECT_EQ(Scan(img2, Dark).count, 0);
}

// Size 0 with no clip on the painter gives 6-point text; a face that is not
// installed falls back to the dialog font instead of drawing nothing.
TEST_F(TextEngineTest, SizeFromTheDeviceAndFaceFallback)
{
    QImage img = Canvas(100, 40);
    QPainter p(&img);
    QSizeF zero, six, unknown;
    DrawFormattedText(&p, QStringLiteral("MM"), -1, drawtest::kMono, 0.0f, 0, kBlack, 0, 0, false, true, &zero);
    DrawFormattedText(&p, QStringLiteral("MM"), -1, drawtest::kMono, 6.0f, 0, kBlack, 0, 0, false, true, &six);
    EXPECT_EQ(zero, six);
    DrawFormattedText(&p, QStringLiteral("MM"), -1, QStringLiteral("No Such Face"), 12.0f, 0, kBlack, 5, 5, false,
                      false, &unknown);
    p.end();
    EXPECT_GT(unknown.width(), 0);
    EXPECT_GT(Scan(img, Dark).count, 0);
}

TEST_F(TextEngineTest, HaloIsDrawnUnderTheGlyphs)
{
    LabelHaloColor = CColor(0xFFFF0000u);
    QImage img = Canvas(200, 60);
    QPainter p(&img);
    DrawFormattedText(&p, QStringLiteral("HH"), -1, drawtest::kSans, 24.0f, Style::kHalo, kBlack, 10, 10, false, false,
                      nullptr);
    p.end();
    const auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; };
    const drawtest::Ink halo = Scan(img, red), glyph = Scan(img, Dark);
    ASSERT_GT(halo.count, 0);
    ASSERT_GT(glyph.count, 0);
    EXPECT_TRUE(halo.box.contains(glyph.box.adjusted(1, 1, -1, -1)));
    LabelHaloColor = CColor(0xBFFFFFFFu);
}

TEST_F(TextEngineTest, TextInRectAlignsAndWrapsLongText)
{
    CQVRect rect;
    rect.SetF(20, 20, 160, 60);
    rect.tag = CQVRect::kFloats;
    rect.Synchronize();
    struct Case {
        TextStyle style;
        bool rightHalf;
    };
    for (Case c : {Case{0, false}, Case{Style::kAlignRight, true}}) {
        QImage img = Canvas(200, 100);
        QPainter p(&img);
        DrawTextInRect(&p, QStringLiteral("Hi"), drawtest::kSans, c.style, kBlack, rect, false, 12.0f);
        p.end();
        const drawtest::Ink ink = Scan(img, Dark);
        ASSERT_GT(ink.count, 0);
        EXPECT_EQ(ink.centroid.x() > 100, c.rightHalf);
        EXPECT_TRUE(QRect(20, 20, 160, 60).contains(ink.box));
    }
    // Too long for one line: wrapped within the rectangle; with trimming, one
    // line that ends in an ellipsis. Never outside the rectangle.
    struct Long {
        TextStyle style;
        bool wrapped;
    };
    for (Long c : {Long{0, true}, Long{Style::kTrimWord, false}}) {
        SCOPED_TRACE(c.style);
        QImage img = Canvas(200, 100);
        QPainter p(&img);
        DrawTextInRect(&p, QStringLiteral("many words that cannot fit on one line of this box"), drawtest::kSans,
                       c.style, kBlack, rect, false, 12.0f);
        p.end();
        const drawtest::Ink ink = Scan(img, Dark);
        ASSERT_GT(ink.count, 0);
        EXPECT_TRUE(QRect(19, 19, 162, 62).contains(ink.box));
        EXPECT_EQ(ink.box.height() > 20, c.wrapped);
    }
}
