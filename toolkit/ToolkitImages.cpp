/*
 * Loads toolkit art from the Qt resources as premultiplied ARGB, preferring an SVG to a PNG of the
 * same id. An unreadable SVG gives a null image and does not fall back to the PNG.
 */
#include "toolkit/ToolkitImages.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

QImage LoadToolkitBitmap(int id)
{
    if (id < 0) return {};
    const QString base = QStringLiteral(":/toolbar/%1").arg(id);
    if (QFile::exists(base + QStringLiteral(".svg"))) {
        QSvgRenderer svg(base + QStringLiteral(".svg"));
        const QSize natural = svg.defaultSize();
        if (!svg.isValid() || natural.isEmpty()) return {};
        QImage image(natural * 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
        p.end();
        // A drawing of 16 by 16 is held as 32 by 32 pixels, and ImageLogicalSize reports 16 by 16
        // again.
        image.setDevicePixelRatio(2.0);
        return image;
    }
    QImage png(base + QStringLiteral(".png"));
    if (png.isNull()) return {};
    return png.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QSizeF ImageLogicalSize(const QImage& image)
{
    if (image.isNull()) return {};
    return QSizeF(image.size()) / image.devicePixelRatio();
}
