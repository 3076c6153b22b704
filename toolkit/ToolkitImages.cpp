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
        image.setDevicePixelRatio(2.0);
        return image;
    }
    QImage png(base + QStringLiteral(".png"));
    if (png.isNull()) return {};
    return png.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage MakeGrayscaleImage(const QImage& image)
{
    if (image.isNull()) return {};
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb c = line[x];
            const int l = (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c) + 500) / 1000;
            line[x] = qRgba(l, l, l, qAlpha(c));
        }
    }
    grey.setDevicePixelRatio(image.devicePixelRatio());
    return grey.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QSizeF ImageLogicalSize(const QImage& image)
{
    if (image.isNull()) return {};
    return QSizeF(image.size()) / image.devicePixelRatio();
}
