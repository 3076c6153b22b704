// Window geometry in rectangles, the monitor clamp, point-to-pixel
// conversion, system colours and the resolution-scaled pen.
#include "graphics/DrawingValues.h"
#include "graphics/PointConversion.h"
#include "graphics/QVPen.h"
#include "graphics-types/QVRect.h"
#include "QtTestApp.h"
#include "platform/ThreadQueue.h"
#include "framework-core/Utils.h"

#include <QImage>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

using QVGraphics::CQVPoint;
using QVGraphics::CQVRect;
using QVGraphics::Edges;

namespace {

// Checks one rectangle through several of its views, so a setter that updates the edges but leaves
// x, width or the float height stale fails here. For {110, 140, 160, 180} that means x 110, width
// 50 and fheight 40. The text in what names the failing step, since a failure is reported inside
// this helper.
void ExpectEdges(const CQVRect& r, Edges e, const std::string& what)
{
    EXPECT_EQ(r.left, e.left) << what;
    EXPECT_EQ(r.top, e.top) << what;
    EXPECT_EQ(r.right, e.right) << what;
    EXPECT_EQ(r.bottom, e.bottom) << what;
    // All views agree afterwards.
    EXPECT_EQ(r.tag, 0) << what;
    EXPECT_EQ(r.x, e.left) << what;
    EXPECT_EQ(r.width, e.right - e.left) << what;
    EXPECT_FLOAT_EQ(r.fheight, static_cast<float>(e.bottom - e.top)) << what;
}

TEST(WindowRects, ClientWindowAndScreenRectangles)
{
    QWidget top;
    top.setGeometry(100, 120, 300, 200);
    // The child's position is relative to its parent: 10, 20 inside a window at 100, 120 is 110,
    // 140 on the screen. Right and bottom are position plus size, so 50 by 40 ends at 160, 180.
    auto* child = new QWidget(&top);
    child->setGeometry(10, 20, 50, 40);

    CQVRect r;
    r.SetFromClientRect(&top);
    ExpectEdges(r, {0, 0, 300, 200}, "client");
    r.SetFromWindowRect(child);
    ExpectEdges(r, {110, 140, 160, 180}, "child window on the screen");
    r.SetFromWindowFrame(child);
    ExpectEdges(r, {110, 140, 160, 180}, "child frame");
    // Needs the screen rectangle left by the step before: taking the child's origin 110, 140 from
    // it gives {0, 0, 50, 40}.
    r.ScreenToClient(child);
    ExpectEdges(r, {0, 0, 50, 40}, "back in the child's coordinates");

    // A copy of the last good value. Each of the four calls must leave the rectangle as it was
    // when the window is null.
    const CQVRect before = r;
    r.SetFromClientRect(nullptr);
    r.SetFromWindowRect(nullptr);
    r.SetFromWindowFrame(nullptr);
    r.ScreenToClient(nullptr);
    ExpectEdges(r, {before.left, before.top, before.right, before.bottom}, "null window changes nothing");
}

TEST(WindowRects, MapBetweenOuterAndClientRectangles)
{
    QWidget top;
    top.setGeometry(100, 120, 300, 200);
    top.show();
    // An arbitrary rectangle: whatever frame the platform gives the window, the two mappings must
    // cancel out.
    CQVRect r(Edges{5, 6, 70, 80});
    CUtils::MapRectWindowToClient(&top, r);
    CUtils::MapRectClientToWindow(&top, r);
    ExpectEdges(r, {5, 6, 70, 80}, "round trip");

    // The window's own outer rectangle maps onto its client rectangle.
    CQVRect outer;
    outer.SetFromWindowRect(&top);
    CUtils::MapRectWindowToClient(&top, outer);
    // The expected result stays in screen coordinates: the client origin as the window reports it,
    // plus the 300 by 200 that setGeometry gave to the area inside the frame.
    const QPoint o = top.mapToGlobal(QPoint(0, 0));
    ExpectEdges(outer, {o.x(), o.y(), o.x() + 300, o.y() + 200}, "outer to client");
}

TEST(KeepRectOnMonitor, TableOfPlacements)
{
    const QRect wa = QGuiApplication::primaryScreen()->availableGeometry();
    // R and B are one past the last pixel, as in Edges. QRect::right() and bottom() would be one
    // less and shift every expected value.
    const int L = wa.x(), T = wa.y(), R = wa.x() + wa.width(), B = wa.y() + wa.height();
    const int W = wa.width();
    const int cap = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The table assumes a work area with room for its 100 by 50 rectangles and their offsets; on a
    // smaller screen the cases called inside would be moved too.
    ASSERT_GT(W, 300);
    ASSERT_GT(wa.height(), 200);

    struct Case {
        const char* what;
        Edges in;
        bool fit, noMargin;
        Edges want;
    };
    // With fit, the whole rectangle is moved inside and cut to the screen's width if wider.
    // Without it, a strip of cap pixels must stay visible: if R is 1000 and cap 20, a left edge at
    // 1100 comes back to 980 and the right edge to 1080. Upwards there is no such allowance, as
    // the top edge never ends above T. With noMargin the strip shrinks to nothing, so the left
    // edge may stand at R itself.
    const Case cases[] = {
        {"inside, fit", {L + 10, T + 10, L + 110, T + 60}, true, true, {L + 10, T + 10, L + 110, T + 60}},
        {"inside, keep visible", {L + 10, T + 10, L + 110, T + 60}, false, false, {L + 10, T + 10, L + 110, T + 60}},
        {"fit: off the left", {L - 50, T + 10, L + 50, T + 60}, true, true, {L, T + 10, L + 100, T + 60}},
        {"fit: above the top", {L + 10, T - 30, L + 110, T + 20}, true, true, {L + 10, T, L + 110, T + 50}},
        {"fit: wider than the screen", {L - 10, T, L - 10 + W + 100, T + 50}, true, true, {L, T, R, T + 50}},
        {"fit: off the right", {R - 50, T + 10, R + 50, T + 60}, true, true, {R - 100, T + 10, R, T + 60}},
        {"fit: off the right and too wide", {L + 10, T, L + 30 + W, T + 50}, true, true, {L, T, R, T + 50}},
        {"fit: off the bottom", {L + 10, B - 10, L + 110, B + 40}, true, true, {L + 10, B - 50, L + 110, B}},
        {"visible: far right", {R + 100, T + 10, R + 200, T + 60}, false, false, {R - cap, T + 10, R - cap + 100, T + 60}},
        {"visible: far left", {L - 300, T + 10, L - 200, T + 60}, false, false, {L + cap - 100, T + 10, L + cap, T + 60}},
        {"visible: above", {L + 10, T - 40, L + 110, T + 10}, false, false, {L + 10, T, L + 110, T + 50}},
        {"visible: below", {L + 10, B + 100, L + 110, B + 150}, false, false, {L + 10, B - cap, L + 110, B - cap + 50}},
        {"visible, no margin: far right", {R + 100, T + 10, R + 200, T + 60}, false, true, {R, T + 10, R + 100, T + 60}},
    };
    for (const Case& c : cases) {
        CQVRect r(c.in);
        CUtils::KeepRectOnMonitor(r, c.fit, c.noMargin);
        ExpectEdges(r, c.want, c.what);
    }

    // The QRect overload with its default arguments must act like the "visible: far right" case:
    // size kept, cap pixels showing.
    QRect plain(R + 100, T + 10, 100, 50);
    CUtils::KeepRectOnMonitor(plain);
    EXPECT_EQ(plain, QRect(R - cap, T + 10, 100, 50));
}

TEST(PointConversion, DeviceResolutionAndRounding)
{
    // Different resolutions across and down, so a conversion that used one of them for both axes
    // would fail. 5669 dots per metre times 0.0254 is 143.99, which rounds to 144.
    QImage device(4, 4, QImage::Format_ARGB32_Premultiplied);
    device.setDotsPerMeterX(5669); // 144 dpi
    device.setDotsPerMeterY(3780); // 96 dpi
    ASSERT_EQ(device.logicalDpiX(), 144);
    ASSERT_EQ(device.logicalDpiY(), 96);
    // A point is 1/72 inch: 10 points at 144 dpi are 20 pixels, 7.5 at 96 dpi are 10. The float
    // fields keep the exact value (0.25 gives 0.5, -0.375 gives -0.5) while the integer fields
    // round it to 1 and -1.
    const struct {
        float x, y, fx, fy;
        int ix, iy;
    } cases[] = {
        {10, 7.5f, 20, 10, 20, 10},
        {0.25f, -0.375f, 0.5f, -0.5f, 1, -1}, // halves away from zero
        {250, 75, 500, 100, 500, 100},
    };
    for (const auto& c : cases) {
        const CQVPoint p = QVGraphics::PointsToPixelsDC(CQVPoint(c.x, c.y), &device);
        EXPECT_FLOAT_EQ(p.fx, c.fx);
        EXPECT_FLOAT_EQ(p.fy, c.fy);
        EXPECT_EQ(p.x, c.ix);
        EXPECT_EQ(p.x2, c.ix);
        EXPECT_EQ(p.y, c.iy);
        EXPECT_EQ(p.y2, c.iy);
    }
}

TEST(PointConversion, DefaultDeviceIsTheMainWindowElseTheScreen)
{
    // Another test may have left a main window set, and the screen's resolution is used only
    // without one.
    CQVThreadQueue::App()->SetMainWindow(nullptr);
    const int screenDpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchX());
    EXPECT_FLOAT_EQ(CUtils::PointsToPixels(72), static_cast<float>(screenDpi));
    QWidget main;
    CQVThreadQueue::App()->SetMainWindow(&main);
    // 36 points are half an inch, hence half the window's dpi.
    EXPECT_FLOAT_EQ(CUtils::PointsToPixels(36), main.logicalDpiX() / 2.0f);
    // Withdrawn while the widget still exists, as it is destroyed at the end of this scope.
    CQVThreadQueue::App()->SetMainWindow(nullptr);
}

TEST(ThemeSysColor, PaletteColoursOpaque)
{
    const QColor base = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    const QVGraphics::CColor window = QVGraphics::CColor::FromThemeSysColor(5);
    EXPECT_EQ(window.GetA(), 255);
    // Alpha is checked apart and masked off here, so only red, green and blue are compared with
    // the palette.
    EXPECT_EQ(window.argb & 0xFFFFFFu, static_cast<std::uint32_t>(base.rgb()) & 0xFFFFFFu);
    const QColor text = QGuiApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    EXPECT_EQ(QVGraphics::CColor::FromThemeSysColor(18).argb,
              0xFF000000u | (static_cast<std::uint32_t>(text.rgb()) & 0xFFFFFFu));
    // Indices below, between and beyond the known ones all give opaque black, not a transparent or
    // leftover colour.
    for (int none : {-1, 25, 31, 1000})
        EXPECT_EQ(QVGraphics::CColor::FromThemeSysColor(none).argb, 0xFF000000u) << none;
}

TEST(QVPen, WidthFollowsTheDrawScale)
{
    QVGraphics::ScreenResolution = 96;
    QVGraphics::OutputResolution = 192;
    // The width is output over screen resolution, 192 / 96 = 2, while the colour keeps its
    // half-transparent alpha.
    const QVGraphics::CQVPen pen(QVGraphics::CColor(0x80FF0000u));
    EXPECT_DOUBLE_EQ(pen.widthF(), 2.0);
    EXPECT_EQ(pen.color().rgba(), 0x80FF0000u);
    EXPECT_FALSE(pen.isCosmetic());
    EXPECT_EQ(pen.style(), Qt::SolidLine);
    EXPECT_TRUE(pen.insetAlignment);
    // Each side moves in by half the pen's width, here 1, so the width goes from 10 to 8. The
    // height is only 1, so the inset stops at its middle, 0.5, and leaves height 0 instead of a
    // negative one.
    EXPECT_EQ(QVGraphics::InsetForPen(QRectF(0, 0, 10, 1), pen), QRectF(1, 0.5, 8, 0));
    QVGraphics::OutputResolution = 96;
    EXPECT_DOUBLE_EQ(QVGraphics::CQVPen(QVGraphics::CColor()).widthF(), 1.0);
    QVGraphics::ScreenResolution = 0; // unset: no division by zero
    EXPECT_DOUBLE_EQ(QVGraphics::CQVPen(QVGraphics::CColor()).widthF(), 1.0);
    // The resolutions are globals shared with other tests, so the zero must not stay behind.
    QVGraphics::ScreenResolution = 96;
}

} // namespace
