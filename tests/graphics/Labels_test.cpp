#include "graphics/ArrowHeads.h"
#include "graphics/Labels.h"
#include "graphics/TextEngine.h"
#include "graphics/TextRendering.h"

#include "DrawingTestSupport.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace QVGraphics;
using drawtest::Canvas;
using drawtest::Dark;
using drawtest::Scan;

namespace {

const CColor kBlack(0xFF000000u);

CQVRect Box(float x, float y, float w, float h)
{
    CQVRect r;
    r.SetF(x, y, w, h);
    r.tag = CQVRect::kFloats;
    r.Synchronize();
    return r;
}

bool Red(QRgb c)
{
    // Anti-aliased one-pixel lines blend with the white ground.
    return qRed(c) > 180 && qRed(c) - qGreen(c) > 50 && qRed(c) - qBlue(c) > 50;
}

class LabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!drawtest::PinnedFontsInstalled())
            GTEST_SKIP() << "the Liberation fonts are not installed; scripts/setup installs them";
    }
};

} // namespace

TEST(LabelAngles, FoldIntoZeroTo360)
{
    struct Case {
        float in, out;
    };
    for (Case c : {Case{-30, 330}, Case{720.5f, 0.5f}, Case{360, 0}, Case{0, 0}, Case{-360, 0}, Case{-0.25f, 359.75f},
                   Case{359.5f, 359.5f}, Case{1e9f, std::fmod(1e9f, 360.0f)}, Case{NAN, 0}, Case{INFINITY, 0}})
        EXPECT_NEAR(NormalizeLabelAngle(c.in), c.out, 1e-3) << c.in;
}

// The fitted box has the text's aspect, fits the box once turned, and is
// the same for a label and its half-turn.
TEST(LabelAngles, FittedBoxFitsWhenRotated)
{
    const float W = 200, H = 60, r = 0.25f;
    for (float angle : {0.0f, 10.0f, 30.0f, 45.0f, 60.0f, 90.0f, 120.0f, 200.0f, 300.0f, 350.0f}) {
        SCOPED_TRACE(angle);
        float w = 0, h = 0;
        ASSERT_TRUE(FitRotatedLabelBox(r, angle, W, H, w, h));
        EXPECT_NEAR(h / w, r, 2.0 / w + 0.01);
        const double a = angle * std::numbers::pi / 180;
        const double bw = std::fabs(w * std::cos(a)) + std::fabs(h * std::sin(a));
        const double bh = std::fabs(w * std::sin(a)) + std::fabs(h * std::cos(a));
        EXPECT_LE(bw, W + 2);
        EXPECT_LE(bh, H + 2);
        EXPECT_TRUE(bw >= W * 0.9 || bh >= H * 0.9) << "the box is not as large as it could be";
        float w2 = 0, h2 = 0;
        FitRotatedLabelBox(r, angle + 180, W, H, w2, h2);
        EXPECT_EQ(w, w2);
        EXPECT_EQ(h, h2);
    }
    float w, h;
    EXPECT_FALSE(FitRotatedLabelBox(r, 0, 0, 60, w, h));
    EXPECT_FALSE(FitRotatedLabelBox(0, 0, 100, 60, w, h));
    EXPECT_FALSE(FitRotatedLabelBox(NAN, 0, 100, 60, w, h));
}

// A rotated label turns about its box centre: its ink stays centred there.
TEST_F(LabelTest, RotatedLabelKeepsItsBoxCentre)
{
    const CQVRect box = Box(60, 60, 120, 40);
    for (float angle : {0.0f, 30.0f, 90.0f, 200.0f, -45.0f}) {
        for (float size : {14.0f, 0.0f}) {
            SCOPED_TRACE(testing::Message() << angle << " degrees, size " << size);
            QImage img = Canvas(240, 180);
            QPainter p(&img);
            DrawRotatedLabel(&p, QStringLiteral("HOH"), drawtest::kSans, Style::kCenterH, kBlack, angle, 0, box, size);
            p.end();
            const drawtest::Ink ink = Scan(img, Dark);
            ASSERT_GT(ink.count, 20);
            EXPECT_NEAR(ink.centroid.x(), 120, 2.5);
            EXPECT_NEAR(ink.centroid.y(), 80, 2.5);
            if (size == 0.0f && (angle == 0.0f || angle == 200.0f)) {
                // Fitted: nearly as wide as the box, never beyond it (turned by 20 degrees it may not be).
                EXPECT_LE(ink.box.width(), angle == 0.0f ? 121 : 200);
            }
        }
    }
    EXPECT_FALSE(RotatedLabelFlag);
}

// Empty text, an empty box or a size that is not finite draw nothing and end.
TEST_F(LabelTest, DegenerateLabelsDrawNothing)
{
    struct Case {
        QString text;
        CQVRect box;
        float size;
    };
    const Case cases[] = {
        {QString(), Box(10, 10, 100, 30), 0},
        {QString(), Box(10, 10, 100, 30), 12},
        {QStringLiteral("abc"), Box(10, 10, 0, 0), 0},
        {QStringLiteral("abc"), Box(10, 10, 100, 0), 0},
        {QStringLiteral("abc"), Box(10, 10, 100, 30), NAN},
        {QStringLiteral("   "), Box(10, 10, 100, 30), 0},
    };
    for (const Case& c : cases) {
        QImage img = Canvas(200, 100);
        QPainter p(&img);
        DrawRotatedLabel(&p, c.text, drawtest::kSans, 0, kBlack, 45, 0, c.box, c.size);
        DrawLabelText(&p, c.text, c.box, kBlack, CColor(0xFFFF0000u), drawtest::kSans, c.size, 0, 1.0f);
        p.end();
        EXPECT_EQ(Scan(img, [](QRgb v) { return v != 0xFFFFFFFFu; }).count, 0) << c.text.toStdString();
    }
    // A huge box or size is drawn in a bounded number of rounds, at a bounded font size.
    QImage img = Canvas(100, 100);
    QPainter p(&img);
    DrawRotatedLabel(&p, QStringLiteral("x"), drawtest::kSans, 0, kBlack, 10, 0, Box(0, 0, 1e6f, 1e5f), 0);
    DrawRotatedLabel(&p, QStringLiteral("x"), drawtest::kSans, 0, kBlack, 10, 0, Box(0, 0, 50, 50), 1e9f);
    p.end();
    LabelHaloColor = CColor(0xBFFFFFFFu);
}

TEST_F(LabelTest, EmbossAddsALighterCopyAboveAndADarkerBelow)
{
    QImage img = Canvas(200, 80);
    QPainter p(&img);
    const CColor blue(0xFF3060C0u);
    DrawRotatedLabel(&p, QStringLiteral("III"), drawtest::kSans, Style::kCenterH, blue, 0, 3, Box(20, 20, 160, 40), 18);
    p.end();
    const auto light = [](QRgb c) { return qBlue(c) > 200 && qRed(c) > 150 && qRed(c) < 250; };
    const auto dark = [](QRgb c) { return qBlue(c) < 60 && qGray(c) < 40; };
    const drawtest::Ink up = Scan(img, light), down = Scan(img, dark);
    ASSERT_GT(up.count, 0);
    ASSERT_GT(down.count, 0);
    EXPECT_LT(up.box.top(), down.box.top());
}

// The arc of a right angle lies on its 40-pixel circle (radius 20) in the
// quarter between the arms, and nowhere else.
TEST_F(LabelTest, MeasurementArcOfARightAngle)
{
    QImage img = Canvas(240, 240);
    QPainter p(&img);
    const QPointF v(120, 120), a(220, 120), b(120, 20); // arms at 0 and 270 degrees
    DrawMeasurement(&p, CColor(0xFFFF0000u), CColor(0x00FFFFFFu), CColor(0xFF0000FFu), drawtest::kSans, 10, 0, 1, a, v,
                    b, 90);
    p.end();
    const auto sample = [&](double deg, double radius) {
        const double t = deg * std::numbers::pi / 180;
        return img.pixel(int(std::floor(v.x() + radius * std::cos(t))), int(std::floor(v.y() + radius * std::sin(t))));
    };
    for (double deg : {285.0, 300.0, 330.0, 345.0}) {
        int hits = 0;
        for (double rr = 18.5; rr <= 21.5; rr += 0.5) hits += Red(sample(deg, rr));
        EXPECT_GT(hits, 0) << deg;
        EXPECT_FALSE(Red(sample(deg, 14))) << deg;
        EXPECT_FALSE(Red(sample(deg, 26))) << deg;
    }
    for (double deg : {100.0, 135.0, 200.0})
        for (double rr = 18.5; rr <= 21.5; rr += 0.5) EXPECT_FALSE(Red(sample(deg, rr))) << deg;
    // The value is written in blue on the bisector, up and to the right, beyond the arc.
    const drawtest::Ink label = Scan(img, [](QRgb c) { return qBlue(c) > 180 && qRed(c) < 100; });
    ASSERT_GT(label.count, 0);
    EXPECT_GT(label.centroid.x(), 135);
    EXPECT_LT(label.centroid.y(), 105);
    EXPECT_NEAR(label.centroid.x() - 120, 120 - label.centroid.y(), 6); // on the bisector
}

// The arms are drawn twice: a halo three pixels wide, then the one-pixel
// line. An opaque halo is laid at alpha 242 so that a little of the picture
// shows through; a translucent one keeps its alpha. Arms along pixel centres
// leave the rows beside the line covered by the halo alone.
TEST_F(LabelTest, MeasurementHaloBesideTheArms)
{
    struct Case {
        std::uint32_t halo;
        int grey; // the halo's white over the black ground
    };
    for (const Case c : {Case{0xFFFFFFFFu, 242}, Case{0x80FFFFFFu, 128}, Case{0x00FFFFFFu, 0}}) {
        QImage img = Canvas(240, 240);
        img.fill(Qt::black);
        QPainter p(&img);
        const QPointF v(120.5, 200.5), a(230.5, 200.5), b(120.5, 10.5);
        DrawMeasurement(&p, CColor(0xFFFF0000u), CColor(c.halo), CColor(0xFF0000FFu), drawtest::kSans, 10, 0, 1, a, v,
                        b, 90);
        p.end();
        // Beside the horizontal arm, and beside the vertical one, well away
        // from the arc and the label.
        for (const QPoint at : {QPoint(200, 199), QPoint(200, 201), QPoint(119, 60), QPoint(121, 60)}) {
            const QRgb px = img.pixel(at);
            EXPECT_NEAR(qRed(px), c.grey, 1) << std::hex << c.halo << std::dec << " " << at.x() << "," << at.y();
            EXPECT_NEAR(qGreen(px), c.grey, 1);
            EXPECT_NEAR(qBlue(px), c.grey, 1);
        }
        // The line itself is red over the halo.
        EXPECT_TRUE(Red(img.pixel(200, 200)));
        EXPECT_TRUE(Red(img.pixel(120, 60)));
    }
}

TEST(MeasurementArc, StartAndSweepOverTheSmallerAngle)
{
    struct Case {
        float a, b, ax, bx;
        float start, sweep;
    };
    const Case cases[] = {
        {0, 270, 10, 0, 270, 90}, // the arms of the right angle above
        {270, 0, 0, 10, 270, 90},  {10, 60, 0, 0, 10, 50},
        {60, 10, 0, 0, 10, 50},    {0, 180, 10, -10, 180, 180}, // opposite arms: from the point with the smaller x
        {0, 180, -10, 10, 0, 180}, {90, 270, 0, 0, 270, 180},   // equal x: the larger direction
        {30, 30, 0, 0, 30, 0},                                  // collinear, same side
        {350, 10, 0, 0, 350, 20},
    };
    for (const Case& c : cases) {
        float start = -1, sweep = -1;
        MeasurementArc(c.a, c.b, c.ax, c.bx, start, sweep);
        EXPECT_FLOAT_EQ(start, c.start) << c.a << " " << c.b;
        EXPECT_FLOAT_EQ(sweep, c.sweep) << c.a << " " << c.b;
    }
}

// Coinciding points draw only the arm; no arc, no label, no NaN.
TEST_F(LabelTest, DegenerateMeasurements)
{
    struct Case {
        QPointF a, v, b;
        bool label;
    };
    const Case cases[] = {
        {{150, 100}, {100, 100}, {150, 100}, false}, // A = B
        {{100, 100}, {100, 100}, {150, 100}, false}, // A = V
        {{150, 100}, {100, 100}, {200, 100}, true},  // collinear, 0 degrees
        {{150, 100}, {100, 100}, {50, 100}, true},   // 180 degrees
        {{100, 50}, {100, 100}, {100, 150}, true},   // 180 degrees, vertical
        {{NAN, 100}, {100, 100}, {50, 100}, false},
    };
    for (const Case& c : cases) {
        QImage img = Canvas(240, 200);
        QPainter p(&img);
        DrawMeasurement(&p, CColor(0xFFFF0000u), CColor(0x00FFFFFFu), CColor(0xFF0000FFu), QString(), 10, 0, 1, c.a,
                        c.v, c.b, 180);
        p.end();
        const int blue = Scan(img, [](QRgb x) { return qBlue(x) > 180 && qRed(x) < 100; }).count;
        EXPECT_EQ(blue > 0, c.label) << c.a.x() << "," << c.v.x() << "," << c.b.x();
    }
    LabelHaloColor = CColor(0xBFFFFFFFu);
}

// The tip points where asked: 0 right, 90 down, 180 left, 270 up. A
// triangle's centroid lies a sixth of its length behind the box centre.
TEST(ArrowHeads, PointWhereAsked)
{
    struct Case {
        float angle;
        QPointF dir;
    };
    for (Case c : {Case{0, {1, 0}}, Case{90, {0, 1}}, Case{180, {-1, 0}}, Case{270, {0, -1}}}) {
        SCOPED_TRACE(c.angle);
        QImage img = Canvas(100, 100);
        QPainter p(&img);
        FillArrowHead(&p, CQVPoint(50, 50), 30, 20, 0, 0, c.angle, kBlack);
        p.end();
        const drawtest::Ink ink = Scan(img, Dark);
        EXPECT_NEAR(ink.centroid.x(), 50 - c.dir.x() * 5, 1.0);
        EXPECT_NEAR(ink.centroid.y(), 50 - c.dir.y() * 5, 1.0);
        const QPointF tip = QPointF(50, 50) + c.dir * 13;
        EXPECT_TRUE(Dark(img.pixel(tip.toPoint())));
        EXPECT_FALSE(Dark(img.pixel((QPointF(50, 50) + c.dir * 17).toPoint())));
        EXPECT_NEAR(ink.count, 300, 20); // 30 x 20 / 2
    }
    // A shaft thicker than the head makes the arrow as tall as the shaft; no
    // head leaves a bare rectangle.
    QImage img = Canvas(100, 100);
    QPainter p(&img);
    FillArrowHead(&p, CQVPoint(50, 50), 0, 0, 40, 10, 0, kBlack);
    p.end();
    const drawtest::Ink bar = Scan(img, Dark);
    EXPECT_EQ(bar.box, QRect(30, 45, 40, 10));
    const QRectF thick = ArrowHeadPath(CQVPoint(50, 50), 10, 6, 20, 12, 0).boundingRect();
    EXPECT_DOUBLE_EQ(thick.height(), 12);
    EXPECT_DOUBLE_EQ(thick.width(), 30);
    EXPECT_TRUE(ArrowHeadPath(CQVPoint(0, 0), 0, 0, 0, 0, 0).isEmpty());
}

TEST(ArrowHeads, DownwardTriangleInARectangle)
{
    QImage img = Canvas(40, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    DrawArrowInRect(&p, Box(10, 10, 10, 10), kBlack);
    p.end();
    const drawtest::Ink ink = Scan(img, [](QRgb c) { return qGray(c) < 250; });
    // 8 wide, about 6.93 high, centred on (15, 15), pointing down.
    EXPECT_NEAR(ink.box.left(), 11, 1);
    EXPECT_NEAR(ink.box.right() + 1, 19, 1);
    EXPECT_NEAR(ink.box.top(), 15 - 3.46, 1);
    EXPECT_NEAR(ink.box.bottom() + 1, 15 + 3.46, 1);
    EXPECT_LT(ink.centroid.y(), 15); // the wide end is at the top
    const QRectF path = ArrowHeadPath(CQVPoint(15, 15), 8 * std::sqrt(3.0f) / 2, 8, 0, 0, 90).boundingRect();
    EXPECT_NEAR(path.width(), 8, 1e-4);
    EXPECT_NEAR(path.height(), 6.9282, 1e-3);
}
