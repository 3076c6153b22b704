/*
 * Checks the conversion between points and pixels, the choice of a font face from the installed
 * families, and the fonts and descriptions made from a LogFont. The table tests put a made-up
 * family list in place, which holds for the whole process until the fixture's TearDown takes it
 * back. Resolving reports success separately from the face it writes, and the font makers build on
 * such a face. The last test asks the machine's real fonts and is skipped where the Liberation
 * family is absent.
 */
#include "graphics/DrawingValues.h"
#include "graphics/FontSubstitution.h"
#include "graphics/Fonts.h"
#include "graphics/PointConversion.h"

#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace QVGraphics;

namespace {

// A made-up installed set, so the table's walk is tested whatever this
// machine has.
class FontTableTest : public ::testing::Test {
protected:
    void Install(QStringList families) { SetInstalledFontFamilies(std::move(families)); }
    // No list at all ends the override, which differs from an empty list, where nothing counts as
    // installed. The last test depends on the real list being back.
    void TearDown() override { SetInstalledFontFamilies(std::nullopt); }
};

QImage ImageAt(int dpi)
{
    QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
    // An inch is 0.0254 m and the image stores whole dots per metre, so 96 dpi becomes 3780, which
    // is 96.012 dpi. The narrow tolerances below need the whole 96: with 96.012, 12 points would
    // give 16.002 pixels.
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    return img;
}

} // namespace

TEST(PointConversion, PointsAndPixelsBothWays)
{
    QImage at96 = ImageAt(96);
    QPainter p(&at96);
    struct Case {
        float points;
        float pixels;
        int rounded;
    };
    // At 96 dpi a point is 96 / 72 pixels, so 10 points make 13.33. Halves round away from zero:
    // -0.5 becomes -1 and 0.5 becomes 1.
    for (Case c : {Case{12, 16, 16}, Case{10, 13.333333f, 13}, Case{-0.375f, -0.5f, -1}, Case{0.375f, 0.5f, 1}}) {
        const CQVPoint px = PointsToPixels(&p, CQVPoint(c.points, c.points));
        EXPECT_NEAR(px.fx, c.pixels, 1e-4) << c.points;
        EXPECT_EQ(px.x, c.rounded) << c.points;
        EXPECT_EQ(px.y, c.rounded) << c.points;
        const CQVPoint dc = PointsToPixelsDC(CQVPoint(c.points, 0), &at96);
        EXPECT_NEAR(dc.fx, c.pixels, 1e-4);
        // The way back uses the unrounded fx. From the rounded 13 pixels, 10 points would return
        // as 9.75.
        EXPECT_NEAR(PixelsToPoints(&p, px).fx, c.points, 1e-4);
        EXPECT_NEAR(PixelsToPointsDC(dc, &at96).fx, c.points, 1e-4);
    }
    p.end();
    QImage at300 = ImageAt(300);
    // 36 points at 300 dpi are 36 * 300 / 72 = 150 pixels.
    EXPECT_NEAR(PointsToPixelsDC(CQVPoint(72, 36), &at300).fy, 150.0, 0.01);
}

TEST_F(FontTableTest, SubstitutionCases)
{
    struct Case {
        QStringList installed;
        const char* request;
        const char* face;
        bool found;
    };
    // Where only a Liberation family is installed, the expected face is still the document's name,
    // such as Arial for Liberation Sans, not the name of the twin.
    const Case cases[] = {
        {{"Liberation Sans", "Arial Narrow"}, "Helvetica-Narrow", "Arial Narrow", true},
        // "Helvetica Narrow" begins with "Helvetica": its rows come first.
        {{"Liberation Sans", "Arial Narrow"}, "Helvetica", "Arial Narrow", true},
        {{"Liberation Sans"}, "Helvetica", "Arial", true},
        {{"Trebuchet MS"}, "Helvetica", "Trebuchet MS", true},
        {{"Liberation Serif"}, "Times", "Times New Roman", true},
        {{"Liberation Serif"}, "Times-Roman", "Times New Roman", true},
        {{"Tahoma", "Verdana"}, "Geneva", "Tahoma", true},
        {{"Verdana", "Liberation Sans"}, "Geneva", "Verdana", true},
        {{"Liberation Sans"}, "Geneva", "Arial", true},
        {{"Geneva"}, "Geneva", "Geneva", true},             // installed: used as it is
        {{"DejaVu Sans"}, "Frutiger", "Arial", false},      // in no row, not installed
        {{"DejaVu Sans"}, "Palatino", "Arial", false},      // rows, but none installed
        {{"Liberation Sans"}, "helvetica", "Arial", false}, // the table compares with case
        {{"Liberation Mono"}, "Courier", "Courier New", true},
        {{}, "", "Arial", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // A new list also empties the resolver's cache, so no case is answered from the one before
        // it.
        Install(c.installed);
        QString face;
        // The face is written on failure too: the rows that are not found expect Arial, so callers
        // have a usable name either way.
        EXPECT_EQ(ResolveFontFace(face, QString::fromUtf8(c.request)), c.found);
        EXPECT_EQ(face, QString::fromUtf8(c.face));
    }
}

TEST_F(FontTableTest, ResolverCachesTheLastSuccessfulQuery)
{
    Install({"Liberation Serif"});
    QString face;
    ASSERT_TRUE(ResolveFontFace(face, QStringLiteral("Times-Roman")));
    EXPECT_EQ(face, QStringLiteral("Times New Roman"));
    // The cache answers the same query (hyphen or blank) while the fonts are
    // unchanged behind its back.
    SetInstalledFontFamilies(QStringList{"Liberation Serif"}); // empties the cache
    // The blank spelling comes first after the cache was emptied, then the hyphenated one; both
    // must lead to the same face.
    ASSERT_TRUE(ResolveFontFace(face, QStringLiteral("Times Roman")));
    EXPECT_EQ(face, QStringLiteral("Times New Roman"));
    ASSERT_TRUE(ResolveFontFace(face, QStringLiteral("Times-Roman")));
    EXPECT_EQ(face, QStringLiteral("Times New Roman"));
    EXPECT_FALSE(ResolveFontFace(face, QStringLiteral("Nowhere")));
    EXPECT_EQ(face, QStringLiteral("Arial"));
    ASSERT_TRUE(ResolveFontFace(face, QStringLiteral("Times Roman"))); // a failure left the cache alone
}

TEST_F(FontTableTest, FallbackKeepsTheCallersRecord)
{
    Install({"Liberation Sans"});
    LogFont lf;
    lf.height = 16;
    lf.weight = 700;
    lf.italic = 1;
    lf.faceName = QStringLiteral("Imaginary Face");
    const std::optional<QFont> font = CreateFontWithFallback(lf);
    ASSERT_TRUE(font.has_value());
    // The requested face is not installed, so Arial takes its place, while weight, slant and
    // height carry over.
    EXPECT_EQ(font->family(), QStringLiteral("Arial"));
    EXPECT_TRUE(font->bold());
    EXPECT_TRUE(font->italic());
    EXPECT_EQ(font->pixelSize(), 16);
    EXPECT_EQ(lf.faceName, QStringLiteral("Imaginary Face"));
    EXPECT_EQ(lf.weight, 700);

    // Without the document faces a plain font of the size remains.
    Install({"DejaVu Sans"});
    // Neither the requested face nor Arial can be had now. Only the height survives: bold and
    // italic are dropped, although the record still asks for them.
    const std::optional<QFont> plain = CreateFontWithFallback(lf);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->bold());
    EXPECT_FALSE(plain->italic());
    EXPECT_EQ(plain->pixelSize(), 16);
    EXPECT_EQ(lf.faceName, QStringLiteral("Imaginary Face"));

    // With no family at all there is nothing to fall back on, and the result is empty.
    Install({});
    EXPECT_FALSE(CreateFontWithFallback(lf).has_value());
}

TEST_F(FontTableTest, FontFromStyleAndItsDescription)
{
    Install({"Liberation Serif"});
    LogFont lf;
    // The record is an output here: it receives the style flags as LogFont fields and the size as
    // a positive height in pixels, which the font must share.
    const std::optional<QFont> font = CreateFontFromStyle(Style::kBold | Style::kItalic | Style::kUnderline, &lf,
                                                          QStringLiteral("Times New Roman"), 12.0f);
    ASSERT_TRUE(font.has_value());
    EXPECT_GT(lf.height, 0);
    EXPECT_EQ(lf.weight, 700);
    EXPECT_EQ(lf.italic, 1);
    EXPECT_EQ(lf.underline, 1);
    EXPECT_EQ(lf.strikeOut, 0);
    EXPECT_EQ(lf.charSet, 1);
    EXPECT_TRUE(font->underline());
    EXPECT_EQ(font->pixelSize(), lf.height);

    LogFont longFace;
    // A name of 40 characters is cut to the longest the record may hold; the font itself is of no
    // interest here.
    CreateFontFromStyle(0, &longFace, QString(40, u'x'), 10.0f);
    EXPECT_EQ(longFace.faceName.size(), kMaxFaceLength);

    struct Case {
        int weight;
        int italic;
        const char* text;
    };
    // The word Bold appears for 700 and 900 but not for 600, so semi-bold text is described
    // without it.
    for (Case c : {Case{700, 1, "Arial Bold Italic"}, Case{400, 0, "Arial"}, Case{900, 0, "Arial Bold"},
                   Case{600, 1, "Arial Italic"}}) {
        LogFont d;
        d.faceName = QStringLiteral("Arial");
        d.weight = c.weight;
        d.italic = std::uint8_t(c.italic);
        QString text;
        FormatFontDescription(d, text);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
}

// The point size of a painter's font; an output resolution below the
// screen's must not divide by zero.
TEST(FontPointSize, FromThePainterAndTheOutputScale)
{
    QImage img = ImageAt(96);
    QPainter p(&img);
    QFont f = p.font();
    f.setPixelSize(16);
    p.setFont(f);
    // Both resolutions are process-wide, so they are put back below. The checks between are
    // EXPECT, which do not leave the test early and skip that.
    const int screen = ScreenResolution, output = OutputResolution;
    ScreenResolution = OutputResolution = 96;
    // 16 pixels at 96 dpi are 16 * 72 / 96 = 12 points.
    EXPECT_NEAR(GetDCFontPointSize(&p), 12.0, 1e-4);
    // An output twice as fine as the screen halves the result: 192 / 96 = 2, and 12 / 2 = 6.
    OutputResolution = 192;
    EXPECT_NEAR(GetDCFontPointSize(&p), 6.0, 1e-4);
    // 72 / 96 is 0 in whole numbers. The scale then has to count as 1, which leaves 12 points.
    OutputResolution = 72;
    EXPECT_NEAR(GetDCFontPointSize(&p), 12.0, 1e-4);
    ScreenResolution = screen;
    OutputResolution = output;
    p.end();
    // Without a painter the answer is a fixed 8 points.
    EXPECT_FLOAT_EQ(GetDCFontPointSize(nullptr), 8.0f);
}

// On this machine the document faces resolve through their metric twins.
TEST(FontTableInstalled, DocumentFacesResolveWhenTheirTwinsAreInstalled)
{
    if (!IsFontFamilyInstalled(QStringLiteral("Liberation Sans")))
        GTEST_SKIP() << "the Liberation fonts are not installed; scripts/setup installs them";
    // Arial counts as installed on the strength of its twin.
    EXPECT_TRUE(IsFontFamilyInstalled(QStringLiteral("Arial")));
    QString face;
    EXPECT_TRUE(ResolveFontFace(face, QStringLiteral("Helvetica")));
    EXPECT_EQ(face, QStringLiteral("Arial"));
}
