#include "graphics/ImageBuffer.h"

#include "graphics/Bitmaps.h"
#include "graphics/DrawingValues.h"

#include <QPaintDevice>
#include <QPainter>
#include <QtMath>

#include <cfloat>
#include <cmath>

namespace QVGraphics {

void CImageBuffer::FreeBitmap() { bitmap = QImage(); }

// 1. A locked buffer with an image keeps it. 2. A dirty image is cleared.
// 3. The wanted size is the area's absolute integer size. 4. No area frees
// the image. 5. An image that NeedsRealloc is replaced by one 1.2 times the
// area's float size. 6. A new image is made when none is left. 7. The
// resolution is set. 8. The area is stored as given.
void CImageBuffer::Allocate(const CQVRect& wanted, float dpiX, float dpiY)
{
    if (HasBitmap() && locked) return;
    Clear();
    CQVRect size = wanted;
    size.tag = CQVRect::kFloats;
    size.fwidth = std::fabs(size.fwidth);
    size.fheight = std::fabs(size.fheight);
    size.fx = size.fy = 0.0f;
    size.Synchronize();
    int width = size.width, height = size.height;
    if (!size.HasArea() || !std::isfinite(size.fwidth) || !std::isfinite(size.fheight)) {
        FreeBitmap();
        area = CQVRect();
        return;
    }
    if (HasBitmap() && NeedsRealloc(size)) {
        width = static_cast<int>(std::min(1.2 * size.fwidth, double(kMaxBitmapSide) + 1));
        height = static_cast<int>(std::min(1.2 * size.fheight, double(kMaxBitmapSide) + 1));
        FreeBitmap();
        area = CQVRect();
    }
    if (!HasBitmap()) bitmap = CreateBitmap32(width, height); // raises, leaving no image
    if (std::fabs(BitmapDpiX(bitmap) - dpiX) > 0.01f || std::fabs(BitmapDpiY(bitmap) - dpiY) > 0.01f)
        SetBitmapResolution(bitmap, dpiX, dpiY);
    area = wanted;
}

void CImageBuffer::AllocateForGraphics(const CQVRect& wanted, const QPainter* painter)
{
    float dpiX = float(ScreenResolution), dpiY = float(ScreenResolution);
    if (painter && painter->device()) {
        dpiX = float(painter->device()->logicalDpiX());
        dpiY = float(painter->device()->logicalDpiY());
    }
    Allocate(wanted, dpiX, dpiY);
}

void CImageBuffer::Clear()
{
    if (HasBitmap() && dirty) bitmap.fill(Qt::transparent);
    dirty = false;
}

bool CImageBuffer::GetBounds(CQVRect& bounds) const
{
    bounds = CQVRect();
    if (!HasBitmap()) return false;
    bounds.tag = CQVRect::kFloats;
    bounds.fwidth = float(bitmap.width());
    bounds.fheight = float(bitmap.height());
    bounds.Synchronize();
    return bounds.HasArea();
}

bool CImageBuffer::NeedsRealloc(const CQVRect& wanted) const
{
    if (!HasBitmap() || !wanted.HasArea()) return true;
    const float bw = float(bitmap.width()), bh = float(bitmap.height());
    if (wanted.fwidth > bw || wanted.fheight > bh) return true;
    return wanted.fwidth / bw < 0.6f || wanted.fheight / bh < 0.6f;
}

std::unique_ptr<QPainter> CImageBuffer::GetGraphics()
{
    if (!HasBitmap()) return nullptr;
    transform.reset();
    transform.translate(-area.fx, -area.fy);
    auto painter = std::make_unique<QPainter>(&bitmap);
    painter->setWorldTransform(transform);
    painter->setRenderHint(QPainter::Antialiasing, SmoothingForOutput());
    return painter;
}

} // namespace QVGraphics
