/*
 * Creates 32-bit images within size limits, draws parts of them, converts their resolution and
 * captures the screen. CreateBitmapFromGraphics builds on CreateBitmap32 and then takes over the
 * painter's resolution. Creation reports failure by throwing, while CaptureScreenRect returns a
 * null image.
 */
#include "graphics/Bitmaps.h"

#include "framework-core/Exception.h"
#include "graphics/DrawingValues.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QtMath>

namespace QVGraphics {

bool BitmapSizeAllowed(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
    // Four bytes per pixel, multiplied in 64 bits so that the product cannot overflow.
    return qint64(width) * qint64(height) * 4 <= kMaxBitmapBytes;
}

QImage CreateBitmap32(int width, int height)
{
    if (!BitmapSizeAllowed(width, height)) QVThrow<CQVXAllocationFailed>(2, 0, __LINE__);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) QVThrow<CQVXAllocationFailed>(2, 0, __LINE__);
    // A new QImage holds uninitialised pixels, so it must be cleared before anyone draws on it.
    image.fill(Qt::transparent);
    SetBitmapResolution(image, float(ScreenResolution), float(ScreenResolution));
    return image;
}

QImage CreateBitmapFromGraphics(int width, int height, const QPainter* painter)
{
    QImage image = CreateBitmap32(width, height);
    if (painter && painter->device())
        SetBitmapResolution(image, float(painter->device()->logicalDpiX()), float(painter->device()->logicalDpiY()));
    return image;
}

void DrawImagePart(QPainter* painter, const QRectF& target, const QImage& image, const QRectF& source)
{
    if (!painter) return;
    const QPaintEngine* engine = painter->paintEngine();
    const bool raster = engine && engine->type() == QPaintEngine::Raster;
    if (raster || source == QRectF(image.rect())) {
        if (target.size() == source.size()) painter->drawImage(target.topLeft(), image, source);
        else painter->drawImage(target, image, source);
        return;
    }
    // Other paint engines get only the needed part, as a copy. Its bounds grow to whole pixels, so
    // a source from 0.5 to 2.5 copies pixels 0 to 2.
    const QImage part = image.copy(source.toAlignedRect());
    painter->drawImage(target, part, QRectF(part.rect()));
}

void SetBitmapResolution(QImage& image, float dpiX, float dpiY)
{
    // Qt stores whole dots per metre, so values come back slightly changed: 96 becomes 3780, which
    // reads as about 96.01. Zero or negative values leave that axis alone.
    if (dpiX > 0) image.setDotsPerMeterX(qRound(dpiX / 0.0254));
    if (dpiY > 0) image.setDotsPerMeterY(qRound(dpiY / 0.0254));
}

float BitmapDpiX(const QImage& image) { return float(image.dotsPerMeterX() * 0.0254); }

float BitmapDpiY(const QImage& image) { return float(image.dotsPerMeterY() * 0.0254); }

} // namespace QVGraphics

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace QVGraphics {

QImage CaptureScreenRect(const QRect& rect)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || rect.isEmpty()) return QImage();
    if (!BitmapSizeAllowed(rect.width(), rect.height())) return QImage();
    QScreen* screen = QGuiApplication::screenAt(rect.topLeft());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return QImage();
    // The grab takes coordinates relative to the screen: x 2000 on a screen starting at 1920
    // becomes 80.
    const QPoint origin = rect.topLeft() - screen->geometry().topLeft();
    const QPixmap shot = screen->grabWindow(0, origin.x(), origin.y(), rect.width(), rect.height());
    return shot.isNull() ? QImage() : shot.toImage();
}

} // namespace QVGraphics
