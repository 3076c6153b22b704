// An off-screen layer that a pane draws into and composites later: one
// 32-bit premultiplied ARGB image covering a world rectangle. The image is
// kept across resizes while the wanted size stays within it and above 0.6 of
// it, and is made 20% larger than asked when it must be replaced, so a pane
// being resized reuses one image.
#pragma once
#include "graphics-types/QVRect.h"

#include <QImage>
#include <QTransform>

#include <memory>

class QPainter;

namespace QVGraphics {

class CImageBuffer {
public:
    CImageBuffer() = default;
    CImageBuffer(const CImageBuffer&) = delete;
    CImageBuffer& operator=(const CImageBuffer&) = delete;
    virtual ~CImageBuffer() = default;

    // Makes the image fit `area` at the given resolution (see the .cpp).
    // Raises CQVXAllocationFailed when an image of that size cannot be made;
    // the buffer is then empty.
    void Allocate(const CQVRect& area, float dpiX, float dpiY);
    // As Allocate, at the resolution of the painter's device.
    void AllocateForGraphics(const CQVRect& area, const QPainter* painter);
    // Clears a dirty image to transparent black; dirty is false afterwards.
    void Clear();
    // The image's bounds (floats, synchronised); zero without an image.
    // Answers whether they have area.
    bool GetBounds(CQVRect& bounds) const;
    bool NeedsRealloc(const CQVRect& area) const;
    // A painter on the image whose world transform maps the buffer's area to
    // the image's origin; null without an image. The caller ends it.
    std::unique_ptr<QPainter> GetGraphics();

    const QImage& Image() const { return bitmap; }
    bool HasBitmap() const { return !bitmap.isNull(); }
    void FreeBitmap();

    QImage bitmap;
    CQVRect area;
    QTransform transform;
    bool dirty = false;  // holds drawing that Clear removes before reuse
    bool locked = false; // while set and an image exists, Allocate changes nothing
};

} // namespace QVGraphics
