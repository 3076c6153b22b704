/*
 * Builds the outline in a local path and appends it to the target only once it is complete. The
 * radius is first cut to half the width, then to half the height, and which of the two cuts took
 * place picks one of four shapes: four rounded corners, a standing capsule, a lying capsule or an
 * ellipse.
 */
#include "graphics/RoundRectPath.h"

#include <cmath>

namespace QVGraphics {

namespace {

// Arcs are given as the design gives them, clockwise on the screen from the
// x axis; QPainterPath counts anticlockwise.
void Arc(QPainterPath& path, double x, double y, double d, double start, double sweep)
{
    path.arcTo(QRectF(x, y, d, d), -start, -sweep);
}

} // namespace

bool CreateRoundRectPath(QPainterPath& target, const CQVRect& rect, float radius)
{
    const double x = rect.fx, y = rect.fy, w = rect.fwidth, h = rect.fheight;
    double r = radius;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(r))
        return false;
    const double left = x, top = y, right = x + w, bottom = y + h;
    const bool horizontal = !(2 * r >= w);
    if (!horizontal) r = w / 2;
    // Tested with the radius already cut by the width: 20 by 30 with radius 15 is cut to 10, and
    // 20 < 30 keeps the long sides straight, a capsule; 20 by 16 with radius 10 fails both tests
    // and becomes an ellipse.
    const bool vertical = !(2 * r >= h);
    if (!vertical) r = h / 2;
    const double d = 2 * r;
    QPainterPath path;
    if (horizontal && vertical) {
        path.moveTo(left + r, top);
        path.lineTo(right - r, top);
        Arc(path, right - d, top, d, -90, 90);
        path.lineTo(right, top + r);
        path.lineTo(right, bottom - r);
        Arc(path, right - d, bottom - d, d, 0, 90);
        path.lineTo(right - r, bottom);
        path.lineTo(left + r, bottom);
        Arc(path, left, bottom - d, d, 90, 90);
        path.lineTo(left, bottom - r);
        path.lineTo(left, top + r);
        Arc(path, left, top, d, 180, 90);
    } else if (vertical) {
        // Too narrow: round ends at the top and the bottom (r = w / 2).
        const double boxX = left + (w - d) / 2;
        path.moveTo(left, bottom - r);
        path.lineTo(left, top + r);
        Arc(path, boxX, top, d, 180, 180);
        path.lineTo(right, top + r);
        path.lineTo(right, bottom - r);
        Arc(path, boxX, bottom - d, d, 0, 180);
    } else if (horizontal) {
        // Too low: round ends left and right (r = h / 2).
        const double boxY = top + (h - d) / 2;
        // This is Qt's own angle, so -90 is the bottom of the left circle, where Arc's 90 also
        // starts; without the move a line would join (0, 0) to the arc.
        path.arcMoveTo(QRectF(left, boxY, d, d), -90);
        Arc(path, left, boxY, d, 90, 180);
        path.lineTo(left + r, top);
        path.lineTo(right - r, top);
        Arc(path, right - d, boxY, d, -90, 180);
        path.lineTo(right - r, bottom);
        path.lineTo(left + r, bottom);
    } else {
        path.addEllipse(QRectF(left, top, w, h));
    }
    path.closeSubpath();
    target.addPath(path);
    return true;
}

} // namespace QVGraphics
