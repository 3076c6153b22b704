/*
 * Draws shadows, round-rectangle paths and text boxes into small in-memory images, then checks
 * them by sampling pixels, scanning for ink or testing points against a path. The shadow tests
 * also read the blurred picture that Draw leaves in Cache, because the clip can keep that picture
 * off the canvas where the shape itself lies. Set reports whether the shadow has changed, and
 * after a change the cache stays null until the next Draw. Canvases and painters are local to each
 * test, and where finished pixels are examined the painter is ended first. The tests that set text
 * use a fixture that skips them when the pinned fonts are missing.
 */
#include "graphics/RoundRectPath.h"
#include "graphics/Shadow.h"
#include "graphics/TextBoxes.h"

#include "DrawingTestSupport.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace QVGraphics;
using drawtest::Canvas;
using drawtest::Scan;

namespace {

// The kFloats tag is set before Synchronize runs, so the call already sees the float fields marked
// as the ones that were filled in.
CQVRect Box(float x, float y, float w, float h)
{
    CQVRect r;
    r.SetF(x, y, w, h);
    r.tag = CQVRect::kFloats;
    r.Synchronize();
    return r;
}

QPainterPath Square(double x, double y, double side)
{
    QPainterPath p;
    p.addRect(QRectF(x, y, side, side));
    return p;
}

// White is 255, so the limit leaves a small margin: black at alpha 5 over white gives 250 and is
// ignored, while alpha 6 gives 249 and counts.
bool Shaded(QRgb c) { return qGray(c) < 250; }

} // namespace

TEST(Shadow, KernelsMatchTheirWeights)
{
    struct Case {
        int size;
        std::vector<std::int32_t> kernel;
        int sum;
        int canvas; // for a 10 x 10 shape
    };
    // The canvas margin on each side is one pixel more than half the kernel. Five weights reach 2
    // pixels, so the margin is 3 and a 10-pixel shape needs 16; nine weights reach 4, so the
    // margin is 5 and it needs 20.
    const Case cases[] = {
        {0, {24, 87, 166, 87, 24}, 388, 10 + 2 * 3},
        {1, {7, 29, 63, 104, 149, 104, 63, 29, 7}, 555, 10 + 2 * 5},
    };
    for (const Case& c : cases) {
        const CShadowRect shadow(Box(0, 0, 10, 10), c.size, 1.0f);
        EXPECT_EQ(shadow.Kernel(), c.kernel) << c.size;
        EXPECT_EQ(shadow.KernelSum(), c.sum);
        EXPECT_EQ(shadow.Canvas().width, c.canvas);
        EXPECT_EQ(shadow.Canvas().height, c.canvas);
        EXPECT_EQ(shadow.Canvas().fx, 0.0f);
    }
    const CShadowRect two(Box(0, 0, 10, 10), 2, 1.0f);
    // This has to be an ASSERT: the lines below index up to element 12 and would read past the end
    // of a shorter kernel. Element 6 is the middle, and i pairs with 12 - i.
    ASSERT_EQ(two.Kernel().size(), 13u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(two.Kernel()[i], two.Kernel()[12 - i]);
    EXPECT_LT(two.Kernel()[0], two.Kernel()[6]);
}

// The shadow falls down and to the right of the shape, blurred, black only.
TEST(Shadow, DrawsBelowRightBlurredAndBlack)
{
    QImage img = Canvas(100, 100);
    QPainter p(&img);
    CShadowRect shadow(Box(30, 30, 30, 30), 2, 1.0f);
    shadow.Draw(&p, CQVPoint(30, 30));
    p.end();
    // The shape's own area is clipped out.
    EXPECT_EQ(Scan(img, Shaded, QRect(30, 30, 30, 30)).count, 0);
    const drawtest::Ink ink = Scan(img, Shaded);
    ASSERT_GT(ink.count, 0);
    // The clipped-out square is itself centred on 45, so the hole does not shift the centroid; a
    // value above 46 comes from the shadow's offset.
    EXPECT_GT(ink.centroid.x(), 46); // the shape's centre is 45
    EXPECT_GT(ink.centroid.y(), 46);
    // Rebuilding the pixel from its own grey value gives the same colour only if red, green and
    // blue are equal, so any tint fails here.
    EXPECT_EQ(img.pixel(61, 45), qRgb(qGray(img.pixel(61, 45)), qGray(img.pixel(61, 45)), qGray(img.pixel(61, 45))));
    // Soft: the darkness falls off away from the edge.
    EXPECT_LT(qGray(img.pixel(61, 45)), qGray(img.pixel(64, 45)));
    // On the canvas the shadow is already blended with white, so the colour is checked in the
    // cache, where the blur may show in alpha alone.
    const QImage& cache = shadow.Cache();
    for (int y = 0; y < cache.height(); ++y)
        for (int x = 0; x < cache.width(); ++x) EXPECT_EQ(cache.pixel(x, y) & 0x00FFFFFFu, 0u);
}

// The blurred silhouette: symmetric, clear at the canvas corners, nearly
// opaque inside a shape wider than the kernel (integer weights truncate).
TEST(Shadow, BlurredSilhouette)
{
    // Size 0 adds 3 pixels on each side, so the 20-pixel region gives a 26-pixel cache with the
    // shape in columns and rows 3 to 22. The corner pixels are 3 away from the shape, beyond the
    // kernel's reach of 2.
    CShadowRgn shadow(QRegion(0, 0, 20, 20), 0, 1.0f);
    QImage img = Canvas(60, 60);
    QPainter p(&img);
    shadow.Draw(&p, CQVPoint(10, 10));
    p.end();
    const QImage& cache = shadow.Cache();
    ASSERT_EQ(cache.size(), QSize(26, 26));
    EXPECT_GE(qAlpha(cache.pixel(13, 13)), 245);
    EXPECT_EQ(qAlpha(cache.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(cache.pixel(25, 25)), 0);
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 26; ++x) {
            EXPECT_EQ(cache.pixel(x, y), cache.pixel(25 - x, y));
            EXPECT_EQ(cache.pixel(x, y), cache.pixel(x, 25 - y));
        }
    // Alpha falls off across the shape's edge (column 3 is its first).
    EXPECT_LT(qAlpha(cache.pixel(1, 13)), qAlpha(cache.pixel(3, 13)));
    // Column 1 meets the shape with only one of the five weights, column 3 with three and column 6
    // with all five, so alpha has to rise from one to the next.
    EXPECT_LT(qAlpha(cache.pixel(3, 13)), qAlpha(cache.pixel(6, 13)));
}

TEST(Shadow, SetKeepsTheCacheUntilSomethingChanges)
{
    const QPen pen(Qt::black, 2);
    CShadowPath shadow(Square(10, 10, 20), pen, 2, 0.5f, true, false);
    QImage img = Canvas(80, 80);
    QPainter p(&img);
    shadow.Draw(&p, CQVPoint(10, 10));
    // The address of the pixels stands for the cache's identity: if the second Draw built a new
    // image, the pointer would normally differ. The first Draw has to come before this, since a
    // null image has a null pointer and two of those would compare equal.
    const uchar* cached = shadow.Cache().constBits();
    EXPECT_FALSE(shadow.Set(Square(10, 10, 20), pen, 2, 0.5f, true, false));
    shadow.Draw(&p, CQVPoint(10, 10));
    EXPECT_EQ(shadow.Cache().constBits(), cached);
    EXPECT_FALSE(shadow.Set(Square(40, 40, 20), pen, 2, 0.5f, true, false)); // moved only: same picture
    EXPECT_TRUE(shadow.Set(Square(10, 10, 20), pen, 2, 0.6f, true, false));  // opacity
    EXPECT_TRUE(shadow.Cache().isNull());
    shadow.Draw(&p, CQVPoint(10, 10));
    // Same bounds and last point, another path: the old check missed it.
    QPainterPath notch;
    // The two outlines share four of their five corners and differ only in the inward one, at x =
    // 20 here and x = 25 in the wedge, so only a comparison of all the points tells them apart.
    notch.moveTo(10, 10);
    notch.lineTo(30, 10);
    notch.lineTo(20, 20);
    notch.lineTo(30, 30);
    notch.lineTo(10, 30);
    notch.closeSubpath();
    QPainterPath wedge;
    wedge.moveTo(10, 10);
    wedge.lineTo(30, 10);
    wedge.lineTo(25, 20);
    wedge.lineTo(30, 30);
    wedge.lineTo(10, 30);
    wedge.closeSubpath();
    EXPECT_TRUE(shadow.Set(notch, pen, 2, 0.6f, true, false));
    EXPECT_TRUE(shadow.Set(wedge, pen, 2, 0.6f, true, false));
    p.end();
}

// A flag change rebuilds the shadow and what is drawn differs from the stale one.
TEST(Shadow, FlagChangesAreNotStale)
{
    const QPen pen(Qt::black, 1);
    // The shadow is taken by reference so that its cache survives from one call to the next; a
    // copy could hide a stale picture. Each call gets a new canvas, which makes the returned
    // images comparable.
    auto render = [&](CShadowPath& s) {
        QImage img = Canvas(80, 80);
        QPainter p(&img);
        s.Draw(&p, CQVPoint(20, 20));
        p.end();
        return img;
    };
    CShadowPath shadow(Square(20, 20, 30), pen, 2, 1.0f, true, false);
    const QImage under = render(shadow);
    EXPECT_GT(Scan(under, Shaded, QRect(25, 25, 20, 20)).count, 0); // no clip: under the shape too
    // Only the last flag, the clip, differs from the constructor call. The ASSERT stops the test
    // if the change goes unnoticed, as the comparisons below would then look at the old picture.
    ASSERT_TRUE(shadow.Set(Square(20, 20, 30), pen, 2, 1.0f, true, true));
    const QImage clipped = render(shadow);
    EXPECT_EQ(Scan(clipped, Shaded, QRect(20, 20, 30, 30)).count, 0);
    EXPECT_NE(under, clipped);
    ASSERT_TRUE(shadow.Set(Square(20, 20, 30), pen, 2, 1.0f, false, true)); // stroked, not filled
    const QImage stroked = render(shadow);
    EXPECT_NE(stroked, clipped);
}

TEST(Shadow, OpacityOfFiveEighthsIsAFullSilhouette)
{
    // Returns the alpha deep inside the silhouette, at the centre of the 26-pixel cache. It is
    // read from the cache because Draw clips the shape's own area out of the canvas.
    auto interior = [](float opacity) {
        CShadowRect s(Box(0, 0, 20, 20), 0, opacity);
        QImage img = Canvas(60, 60);
        QPainter p(&img);
        s.Draw(&p, CQVPoint(10, 10));
        p.end();
        return qAlpha(s.Cache().pixel(13, 13));
    };
    const int full = interior(1.0f);
    EXPECT_EQ(interior(0.625f), full);
    // 0.3125 is half of 0.625, the opacity that already gives the full value, so about half of
    // full is expected here and not a third.
    EXPECT_NEAR(interior(0.3125f), full / 2, 6); // truncated weights lose a little more
    EXPECT_EQ(interior(0.0f), 0);
}

// Empty, huge or undefined shapes draw no shadow and break nothing.
TEST(Shadow, DegenerateShapes)
{
    // All the shapes share one canvas, so the single scan at the end covers every one of them.
    QImage img = Canvas(40, 40);
    QPainter p(&img);
    CShadowRect empty(Box(5, 5, 0, 0), 2, 1.0f);
    empty.Draw(&p, CQVPoint(5, 5));
    // At four bytes a pixel, an image of this size would take about 4e14 bytes, so the cache has
    // to stay null.
    CShadowRect huge(Box(0, 0, 1e7f, 1e7f), 2, 1.0f);
    huge.Draw(&p, CQVPoint(0, 0));
    EXPECT_TRUE(huge.Cache().isNull());
    CShadowRect undefined(Box(0, 0, NAN, 5), 2, NAN);
    undefined.Draw(&p, CQVPoint(0, 0));
    CShadowPath none(QPainterPath(), QPen(), 2, 1.0f, true, true);
    none.Draw(&p, CQVPoint(0, 0));
    CShadowRect noReach(Box(5, 5, 10, 10), -1, 1.0f); // a size below 0 has no reach: nothing drawn
    noReach.Draw(&p, CQVPoint(5, 5));
    p.end();
    EXPECT_EQ(Scan(img, Shaded).count, 0);
}

TEST(RoundRectPath, RectangleCapsuleAndEllipse)
{
    struct Case {
        CQVRect rect;
        float radius;
        QPointF inside, outside;
    };
    // The outside points sit just beyond the corner arcs. With radius 10 the arc is centred on
    // (10, 10): (1, 1) is 12.7 away and (2, 2) is 11.3. In the last row the radius of 15 exceeds
    // half the side, and the result is still a circle of radius 10.
    const Case cases[] = {
        {Box(0, 0, 100, 40), 0, {0.5, 0.5}, {-0.5, 20}}, // plain rectangle
        {Box(0, 0, 100, 40), 10, {10, 10}, {1, 1}},      // rounded corners
        {Box(0, 0, 100, 20), 10, {10, 10}, {2, 2}},      // horizontal capsule
        {Box(0, 0, 20, 100), 10, {10, 10}, {2, 2}},      // vertical capsule
        {Box(0, 0, 20, 20), 15, {10, 1}, {2, 2}},        // circle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.fwidth << " x " << c.rect.fheight << " r " << c.radius);
        QPainterPath path;
        ASSERT_TRUE(CreateRoundRectPath(path, c.rect, c.radius));
        const QRectF b = path.boundingRect();
        EXPECT_NEAR(b.left(), 0, 1e-3);
        EXPECT_NEAR(b.top(), 0, 1e-3);
        EXPECT_NEAR(b.width(), c.rect.fwidth, 1e-3);
        EXPECT_NEAR(b.height(), c.rect.fheight, 1e-3);
        EXPECT_TRUE(path.contains(c.inside));
        EXPECT_FALSE(path.contains(c.outside));
    }
    // The capsule's ends are half circles of radius 10.
    QPainterPath capsule;
    CreateRoundRectPath(capsule, Box(0, 0, 100, 20), 10);
    // Steps from 95 to 255 degrees, which stays on the left end, and probes half a pixel inside
    // and outside its arc.
    for (double deg = 95; deg < 270; deg += 20) {
        const double t = deg * M_PI / 180;
        EXPECT_TRUE(capsule.contains(QPointF(10 + 9.5 * std::cos(t), 10 + 9.5 * std::sin(t)))) << deg;
        EXPECT_FALSE(capsule.contains(QPointF(10 + 10.5 * std::cos(t), 10 + 10.5 * std::sin(t)))) << deg;
    }
    // Each call appends a closed figure of its own.
    QPainterPath two;
    CreateRoundRectPath(two, Box(0, 0, 30, 30), 5);
    CreateRoundRectPath(two, Box(50, 0, 30, 30), 5);
    int figures = 0;
    // A closed figure of its own starts with a move; had the second rectangle been joined to the
    // first by a line, only one would be counted.
    for (int i = 0; i < two.elementCount(); ++i) figures += two.elementAt(i).isMoveTo();
    EXPECT_EQ(figures, 2);
    EXPECT_FALSE(two.contains(QPointF(40, 15)));
    QPainterPath none;
    EXPECT_FALSE(CreateRoundRectPath(none, Box(0, 0, NAN, 5), 2));
    EXPECT_TRUE(none.isEmpty());
}

// Skipping in SetUp keeps the test body from running, so a machine without the pinned fonts
// reports a skip and not a failure over text measurements.
class TextBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!drawtest::PinnedFontsInstalled())
            GTEST_SKIP() << "the Liberation fonts are not installed; scripts/setup installs them";
    }
};

TEST_F(TextBoxTest, ShadowedBoxMeasuresThenFillsAtItsOpacity)
{
    QImage img = Canvas(200, 100);
    // A black shadow leaves a black ground unchanged, so the grey sampled at the end comes from
    // the white fill alone.
    img.fill(Qt::black);
    QPainter p(&img);
    CQVRect box;
    // The first call, with true, only measures and writes the size into box at the origin. The box
    // is then moved and passed again with false to be drawn.
    DrawShadowedBox(&p, QStringLiteral("Tip"), box, true, 10, 2, 0.5f);
    EXPECT_EQ(box.fx, 0.0f);
    EXPECT_GT(box.fwidth, 13.0f); // the text and half the size (6.67 px) on each side
    EXPECT_GT(box.fheight, 13.0f);
    box.SetRectFOrigin(20, 20);
    DrawShadowedBox(&p, QStringLiteral("Tip"), box, false, 10, 2, 0.5f);
    p.end();
    // White at alpha 127 over black: grey 127.
    EXPECT_NEAR(qGray(img.pixel(21, 21)), 127, 2);
}

TEST_F(TextBoxTest, BannerSitsAboveTheBottomAndStaysWithinEightyPercent)
{
    const CQVRect pane = Box(0, 0, 400, 200);
    struct Case {
        QString text;
        bool limited;
    };
    for (const Case& c :
         {Case{QStringLiteral("Short"), false},
          Case{QStringLiteral("A message far too long to be shown in one line of a banner of this pane"), true}}) {
        SCOPED_TRACE(c.text.toStdString());
        QImage img = Canvas(400, 200);
        QPainter p(&img);
        const CQVRect balloon = DrawMessageBanner(&p, c.text, 12, 1.0f, pane, 2);
        p.end();
        EXPECT_NEAR(balloon.fy + balloon.fheight, 200 - 30, 1);
        EXPECT_NEAR(balloon.fx + balloon.fwidth / 2, 200, 1);
        EXPECT_LE(balloon.fwidth, 320 + 0.01);
        // 320 is 80 percent of the 400-pixel pane. The long message must hit that limit exactly,
        // while the short one keeps its own smaller width.
        EXPECT_EQ(balloon.fwidth == 320.0f, c.limited);
        const drawtest::Ink ink = Scan(img, Shaded);
        ASSERT_GT(ink.count, 0);
        EXPECT_GE(ink.box.left(), int(balloon.fx) - 4);                   // outline and blur reach past the edge
        EXPECT_LE(ink.box.right(), int(balloon.fx + balloon.fwidth) + 4); // the shadow reaches right
    }
    QImage img = Canvas(100, 100);
    QPainter p(&img);
    EXPECT_FALSE(DrawMessageBanner(&p, QString(), 12, 1.0f, Box(0, 0, 100, 100), 2).HasArea());
    DrawMessageBanner(&p, QStringLiteral("x"), 12, 1.0f, Box(0, 0, 0, 0), 2); // no pane: nothing breaks
    p.end();
}

TEST_F(TextBoxTest, DropHighlightFramesTheRectangle)
{
    QImage img = Canvas(60, 60);
    QPainter p(&img);
    const CQVRect r = Box(10, 10, 40, 30);
    DrawDropHighlight(&p, nullptr, &r);
    p.end();
    const drawtest::Ink ink = Scan(img, [](QRgb c) { return c != 0xFFFFFFFFu; });
    ASSERT_GT(ink.count, 0);
    EXPECT_EQ(ink.box, QRect(10, 10, 39, 29)); // the size less the pen width, inset
    EXPECT_EQ(img.pixel(30, 25), 0xFFFFFFFFu); // hollow
    // The inner frame is fainter than the outer one.
    EXPECT_GT(qGray(img.pixel(30, 11)), qGray(img.pixel(30, 10)));
}
