// Creation of the drawing code's images: 32-bit premultiplied ARGB, with a
// bound on their size so that a size read from a file or asked by a caller
// can never ask for more memory than a picture or a print needs.
#pragma once
#include <QImage>

class QPainter;
class QRectF;

namespace QVGraphics {

// Neither side of an image may exceed this, nor its pixels kMaxBitmapBytes.
constexpr int kMaxBitmapSide = 1 << 15;
constexpr qint64 kMaxBitmapBytes = qint64(512) * 1024 * 1024;

bool BitmapSizeAllowed(int width, int height);

// A new image, transparent black, at the screen resolution. Raises
// CQVXAllocationFailed (severity 2) when the size is not positive, exceeds the
// bounds, or the memory cannot be had.
QImage CreateBitmap32(int width, int height);
// As CreateBitmap32, at the resolution of the painter's device.
QImage CreateBitmapFromGraphics(int width, int height, const QPainter* painter);

// Draws the `source` part of an image into `target`. Vector devices (SVG,
// recorded pictures played into SVG) take the whole image whatever part is
// asked for, so they are given a copy of the part.
void DrawImagePart(QPainter* painter, const QRectF& target, const QImage& image, const QRectF& source);

// Resolution in dots per inch and back to the image's dots per metre.
void SetBitmapResolution(QImage& image, float dpiX, float dpiY);
float BitmapDpiX(const QImage& image);
float BitmapDpiY(const QImage& image);

} // namespace QVGraphics

class QRect;

namespace QVGraphics {

// A copy of a rectangle of the screen (global coordinates) that holds its
// top-left corner; a null image when there is no screen or nothing could be
// read.
QImage CaptureScreenRect(const QRect& rect);

} // namespace QVGraphics
