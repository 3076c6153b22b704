#include "graphics/Bitmaps.h"
#include "graphics/GraphicsState.h"
#include "graphics/ImageBuffer.h"
#include "graphics/SelectionGuards.h"

#include "framework-core/Exception.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace QVGraphics;

namespace {

CQVRect Area(float x, float y, float w, float h)
{
    CQVRect r;
    r.SetF(x, y, w, h);
    r.tag = CQVRect::kFloats;
    r.Synchronize();
    return r;
}

} // namespace

// Reuse and reallocation across a sequence of sizes: the image is kept while
// the wanted size fits and stays above 0.6 of it, and is replaced by one 20%
// larger than asked otherwise. A kept image that is not dirty keeps its
// pixels; a new one starts transparent. (Heap addresses prove nothing: a new
// image may take the freed one's place.)
TEST(ImageBuffer, ReusesOrReallocatesAcrossSizes)
{
    struct Step {
        float w, h;
        int expectW, expectH;
        bool sameImage;
    };
    const Step steps[] = {
        {200, 200, 200, 200, false}, // first image: exactly the size
        {150, 150, 200, 200, true},  // ratio 0.75: kept
        {100, 100, 120, 120, false}, // ratio 0.5: 1.2 x the wanted size
        {120, 110, 120, 120, true},  // fits exactly
        {121, 100, 145, 120, false}, // wider than the image
        {90, 100, 145, 120, true},   // 90 / 145 = 0.62
        {-90, -100, 145, 120, true}, // negative sizes count by their magnitude
    };
    CImageBuffer buffer;
    QRgb mark = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        buffer.Allocate(Area(0, 0, s.w, s.h), 96, 96);
        ASSERT_TRUE(buffer.HasBitmap());
        EXPECT_EQ(buffer.Image().width(), s.expectW);
        EXPECT_EQ(buffer.Image().height(), s.expectH);
        EXPECT_EQ(buffer.Image().format(), QImage::Format_ARGB32_Premultiplied);
        if (mark != 0) {
            EXPECT_EQ(buffer.Image().pixel(3, 2), s.sameImage ? mark : 0u);
        }
        // A mark of this step that only this image holds.
        mark = qRgba(10 * s.expectW % 256, s.expectH, 255, 255);
        buffer.bitmap.setPixel(3, 2, mark);
        EXPECT_FLOAT_EQ(buffer.area.fwidth, s.w);
    }
}

TEST(ImageBuffer, EmptyAreaFreesTheImageAndGraphicsIsNull)
{
    CImageBuffer buffer;
    EXPECT_EQ(buffer.GetGraphics(), nullptr);
    CQVRect bounds;
    EXPECT_FALSE(buffer.GetBounds(bounds));
    buffer.Allocate(Area(0, 0, 50, 40), 96, 96);
    EXPECT_TRUE(buffer.GetBounds(bounds));
    EXPECT_EQ(bounds.width, 50);
    EXPECT_EQ(bounds.height, 40);
    buffer.Allocate(Area(5, 5, 0, 40), 96, 96);
    EXPECT_FALSE(buffer.HasBitmap());
    EXPECT_EQ(buffer.GetGraphics(), nullptr);
    EXPECT_FALSE(buffer.area.HasArea());
}

TEST(ImageBuffer, ResolutionFollowsTheTarget)
{
    CImageBuffer buffer;
    buffer.Allocate(Area(0, 0, 10, 10), 96, 96);
    EXPECT_NEAR(BitmapDpiX(buffer.Image()), 96.0, 0.05);
    buffer.Allocate(Area(0, 0, 10, 10), 300, 150);
    EXPECT_NEAR(BitmapDpiX(buffer.Image()), 300.0, 0.05);
    EXPECT_NEAR(BitmapDpiY(buffer.Image()), 150.0, 0.05);
}

// Drawing in world coordinates lands at the matching place of the image.
TEST(ImageBuffer, GraphicsMapsTheAreaToTheImageOrigin)
{
    CImageBuffer buffer;
    buffer.Allocate(Area(100, 50, 40, 30), 96, 96);
    {
        auto painter = buffer.GetGraphics();
        ASSERT_NE(painter, nullptr);
        painter->fillRect(QRectF(110, 60, 5, 5), Qt::red);
    }
    const QImage& img = buffer.Image();
    EXPECT_EQ(img.pixel(12, 12), 0xFFFF0000u);
    EXPECT_EQ(qAlpha(img.pixel(16, 16)), 0);
    EXPECT_EQ(qAlpha(img.pixel(9, 9)), 0);
}

TEST(ImageBuffer, ClearOnlyWhenDirtyAndLockedKeepsTheImage)
{
    CImageBuffer buffer;
    buffer.Allocate(Area(0, 0, 20, 20), 96, 96);
    buffer.GetGraphics()->fillRect(QRect(0, 0, 20, 20), Qt::blue);
    buffer.Clear(); // not dirty: drawing stays
    EXPECT_EQ(buffer.Image().pixel(3, 3), 0xFF0000FFu);
    buffer.dirty = true;
    buffer.locked = true;
    buffer.Allocate(Area(0, 0, 5, 5), 96, 96); // locked: nothing at all changes
    EXPECT_EQ(buffer.Image().width(), 20);
    EXPECT_EQ(buffer.Image().pixel(3, 3), 0xFF0000FFu);
    EXPECT_TRUE(buffer.dirty);
    buffer.locked = false;
    buffer.Allocate(Area(0, 0, 18, 18), 96, 96); // kept, and cleared first
    EXPECT_EQ(buffer.Image().width(), 20);
    EXPECT_EQ(qAlpha(buffer.Image().pixel(3, 3)), 0);
    EXPECT_FALSE(buffer.dirty);
}

// A size no image may have raises the allocation error and leaves no image to
// draw into.
TEST(ImageBuffer, OversizedAreaRaisesAllocationFailed)
{
    CImageBuffer buffer;
    buffer.Allocate(Area(0, 0, 10, 10), 96, 96);
    EXPECT_THROW(buffer.Allocate(Area(0, 0, 100000, 100000), 96, 96), CQVXAllocationFailed);
    EXPECT_FALSE(buffer.HasBitmap());
    EXPECT_EQ(buffer.GetGraphics(), nullptr);
    EXPECT_THROW(CreateBitmap32(0, 5), CQVXAllocationFailed);
    EXPECT_THROW(CreateBitmap32(kMaxBitmapSide + 1, 1), CQVXAllocationFailed);
    EXPECT_THROW(CreateBitmap32(20000, 20000), CQVXAllocationFailed); // 1.6 GB
    const QImage ok = CreateBitmap32(3, 2);
    EXPECT_EQ(ok.size(), QSize(3, 2));
    EXPECT_EQ(qAlpha(ok.pixel(1, 1)), 0);
}

TEST(GraphicsState, RestoresOnScopeExitAndDeletesAnOwnedPainter)
{
    QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&img);
    painter.setPen(Qt::red);
    {
        CGraphicsState guard(&painter);
        painter.setPen(Qt::green);
        painter.translate(3, 3);
    }
    EXPECT_EQ(painter.pen().color(), QColor(Qt::red));
    EXPECT_TRUE(painter.worldTransform().isIdentity());
    {
        CGraphicsState guard(&painter);
        painter.setPen(Qt::blue);
        guard.Restore();
        EXPECT_EQ(painter.pen().color(), QColor(Qt::red));
        EXPECT_EQ(guard.Painter(), nullptr);
    }
    QImage other(4, 4, QImage::Format_ARGB32_Premultiplied);
    CGraphicsState guard;
    QPainter* owned = guard.Rebind(new QPainter(&other));
    EXPECT_TRUE(guard.Owns());
    owned->setPen(Qt::blue);
    guard.Restore(); // ends and deletes it; the sanitizer checks there is no leak
    EXPECT_EQ(guard.Painter(), nullptr);
}

TEST(SelectionGuards, PenBrushFontAndTextColourComeBack)
{
    QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.setPen(QPen(Qt::green, 3));
    painter.setBrush(Qt::yellow);
    QFont semi = painter.font();
    semi.setWeight(QFont::DemiBold);
    painter.setFont(semi);
    {
        CPenSelector pen(&painter, 0x000000FFu); // red as 0x00BBGGRR
        EXPECT_EQ(painter.pen().color(), QColor(255, 0, 0));
        pen.SetColor(0x00FF0000u);
        EXPECT_EQ(painter.pen().color(), QColor(0, 0, 255));
        CBrushSelector hollow(&painter, CBrushSelector::kHollow);
        painter.drawRect(2, 2, 10, 10);
        CFontSelector notBold(&painter, false); // 600 is not bold: nothing changes
        EXPECT_FALSE(notBold.Changed());
        EXPECT_EQ(painter.font().weight(), QFont::DemiBold);
        CFontSelector bold(&painter, true); // and asked for bold it becomes 700
        EXPECT_TRUE(bold.Changed());
        EXPECT_EQ(painter.font().weight(), QFont::Bold);
        CFontSelector again(&painter, true);
        EXPECT_FALSE(again.Changed());
        CTextColorSelector text(&painter, std::nullopt, 0x0000FF00u);
        EXPECT_EQ(painter.pen().color(), QColor(0, 255, 0));
    }
    EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
    EXPECT_EQ(painter.pen().width(), 3);
    EXPECT_EQ(painter.brush().color(), QColor(Qt::yellow));
    EXPECT_EQ(painter.font().weight(), QFont::DemiBold);
    painter.end();
    EXPECT_EQ(img.pixel(7, 7), 0xFFFFFFFFu); // the hollow brush left the inside unfilled
    EXPECT_EQ(img.pixel(2, 7), 0xFF0000FFu); // the outline in the changed colour
}

// A screen copy is the size asked for, or nothing where there is no screen
// to read (the offscreen platform may give either); never a wrong size.
TEST(ScreenCapture, SizeOrNothing)
{
    const QImage shot = CaptureScreenRect(QRect(0, 0, 12, 8));
    if (!shot.isNull()) {
        EXPECT_EQ(shot.size(), QSize(12, 8));
    }
    EXPECT_TRUE(CaptureScreenRect(QRect()).isNull());
    EXPECT_TRUE(CaptureScreenRect(QRect(0, 0, 100000, 100000)).isNull());
}
