#include "graphics/QVPen.h"

#include "graphics/DrawingValues.h"

namespace QVGraphics {

QColor ToQColor(CColor c)
{
    return QColor::fromRgba(c.argb); // QRgb has the same AARRGGBB layout
}

CColor FromQColor(const QColor& c) { return CColor(static_cast<std::uint32_t>(c.rgba())); }

CQVPen::CQVPen(CColor colour) : QPen(ToQColor(colour))
{
    setStyle(Qt::SolidLine);
    setWidthF(DrawScale());
    setCosmetic(false);
    setCapStyle(Qt::FlatCap);
    setJoinStyle(Qt::MiterJoin);
}

QRectF InsetForPen(const QRectF& r, const CQVPen& pen)
{
    if (!pen.insetAlignment) return r;
    // Never past the middle, so a thin shape collapses instead of turning over.
    const qreal h = pen.widthF() / 2;
    const qreal dx = qMin(h, r.width() / 2), dy = qMin(h, r.height() / 2);
    return r.adjusted(dx, dy, -dx, -dy);
}

} // namespace QVGraphics
