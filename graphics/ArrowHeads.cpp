/*
 * Builds arrow outlines and fills them. ArrowHeadPath lays out the arrow pointing right, then
 * turns it about its centre; FillArrowHead paints the result, and DrawArrowInRect uses it for a
 * head without a shaft.
 */
#include "graphics/ArrowHeads.h"

#include "graphics/QVPen.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace QVGraphics {

QPainterPath ArrowHeadPath(const CQVPoint& centre, float headLength, float headWidth, float shaftLength,
                           float shaftThickness, float angle)
{
    const double total = double(headLength) + shaftLength;
    const double height = std::max(headWidth, shaftThickness);
    const double left = centre.fx - total / 2, top = centre.fy - height / 2;
    // Head 10 and shaft 20 centred on 0 run from left -15 to tip 15, with the head's base at 5.
    const double tip = left + total, base = tip - headLength, yc = centre.fy;
    const double half = shaftThickness / 2.0;
    QPainterPath path;
    bool started = false;
    auto to = [&](double x, double y) {
        if (started) path.lineTo(x, y);
        else path.moveTo(x, y);
        started = true;
    };
    // Head and shaft are each optional. The points run round the outline in one direction, so the
    // two parts join into a single closed shape.
    if (headLength != 0 && headWidth != 0) {
        to(base, yc + half);
        to(base, top + height);
        to(tip, yc);
        to(base, top);
        to(base, yc - half);
    }
    if (shaftLength != 0 && shaftThickness != 0) {
        to(base, yc - half);
        to(left, yc - half);
        to(left, yc + half);
        to(base, yc + half);
    }
    if (!started) return path;
    path.closeSubpath();
    if (angle != 0) {
        QTransform t;
        // The last call acts on the points first: centre to origin, rotate, then back.
        t.translate(centre.fx, centre.fy);
        t.rotate(angle); // clockwise on a y-down screen, as the angles here are
        t.translate(-centre.fx, -centre.fy);
        path = t.map(path);
    }
    return path;
}

void FillArrowHead(QPainter* painter, const CQVPoint& centre, float headLength, float headWidth, float shaftLength,
                   float shaftThickness, float angle, CColor colour)
{
    const QPainterPath path = ArrowHeadPath(centre, headLength, headWidth, shaftLength, shaftThickness, angle);
    if (!path.isEmpty()) painter->fillPath(path, ToQColor(colour));
}

void DrawArrowInRect(QPainter* painter, const CQVRect& rect, CColor colour)
{
    const float w = rect.fwidth * 0.8f;
    const CQVPoint centre(rect.fx + rect.fwidth / 2, rect.fy + rect.fheight / 2);
    // A length of √3/2 times the width makes the triangle equilateral. The rectangle's height does
    // not limit it.
    FillArrowHead(painter, centre, w * std::sqrt(3.0f) / 2, w, 0, 0, 90, colour);
}

} // namespace QVGraphics
