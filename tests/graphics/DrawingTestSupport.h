// Shared pieces of the drawing tests: a white 96-dpi canvas with the drawing
// values at screen scale, and pixel scans of what was drawn.
#pragma once
#include "graphics/DrawingValues.h"
#include "graphics/FontSubstitution.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>

#include <functional>

namespace drawtest {

// The fonts the drawing tests are pinned to (scripts/setup installs them).
inline const QString kMono = QStringLiteral("Liberation Mono");
inline const QString kSans = QStringLiteral("Liberation Sans");

inline bool PinnedFontsInstalled()
{
    const QStringList families = QFontDatabase::families();
    return families.contains(kMono) && families.contains(kSans);
}

inline QImage Canvas(int w, int h)
{
    QVGraphics::ScreenResolution = QVGraphics::OutputResolution = 96;
    QVGraphics::TextScale = 1.0f;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    img.fill(Qt::white);
    return img;
}

inline bool Dark(QRgb c) { return qGray(c) < 128; }

// The bounding box and centroid of the pixels that pass `test`.
struct Ink {
    QRect box;
    QPointF centroid;
    int count = 0;
};

inline Ink Scan(const QImage& img, const std::function<bool(QRgb)>& test, QRect within = QRect())
{
    if (within.isNull()) within = img.rect();
    Ink ink;
    double sx = 0, sy = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) {
            if (!test(img.pixel(x, y))) continue;
            ink.box = ink.box.isNull() ? QRect(x, y, 1, 1) : ink.box.united(QRect(x, y, 1, 1));
            sx += x + 0.5;
            sy += y + 0.5;
            ++ink.count;
        }
    if (ink.count) ink.centroid = QPointF(sx / ink.count, sy / ink.count);
    return ink;
}

} // namespace drawtest
