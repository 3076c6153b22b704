// The pen for thin lines whose width follows the output resolution: solid, in
// the colour given, the draw scale wide in world units, with flat caps and
// mitred joins, and drawn inset (the drawing code shrinks a shape by half the
// pen width before stroking it, see InsetForPen).
#pragma once
#include "graphics-types/Color.h"

#include <QColor>
#include <QPen>
#include <QRectF>

namespace QVGraphics {

QColor ToQColor(CColor c);
CColor FromQColor(const QColor& c);

class CQVPen : public QPen {
public:
    explicit CQVPen(CColor colour);

    // Strokes lie inside the shape's outline rather than centred on it.
    bool insetAlignment = true;
};

// The rectangle to stroke with `pen` so that the stroke lies inside `r`
// when the pen is inset-aligned; `r` itself otherwise.
QRectF InsetForPen(const QRectF& r, const CQVPen& pen);

} // namespace QVGraphics
