/*
 * Supplies the arithmetic and drawing that measuring tools share. Drag helpers work on screen
 * points with y down, while label and padlock boxes are laid out in a tool's own frame, which
 * ToolFrame maps to the screen. The functions keep no state between calls; drawing acts on the
 * caller's painter.
 */
#include "tools/ToolGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "graphics-types/Color.h"
#include "graphics/ArrowHeads.h"
#include "tools/Tool.h"

namespace ToolGeometry {

bool KeepDominantAxis(QVGraphics::CQVPoint& delta)
{
    if (std::abs(delta.fx) <= std::abs(delta.fy)) delta.SetF(0.0f, delta.fy);
    else delta.SetF(delta.fx, 0.0f);
    return delta.fx != 0.0f || delta.fy != 0.0f;
}

double DragTurn(const QPointF& pivot, const QVGraphics::CQVPoint& current, const QVGraphics::CQVPoint& delta)
{
    // The arms run from the pivot to the drag's previous and current points. With the pivot at
    // (0,0), current (0,10) and delta (-10,10), they are (10,0) and (0,10), giving -90.
    const double ux = double(current.fx) - delta.fx - pivot.x(), uy = double(current.fy) - delta.fy - pivot.y();
    const double vx = double(current.fx) - pivot.x(), vy = double(current.fy) - pivot.y();
    const double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
    if (uu == 0.0 || vv == 0.0) return 0.0;
    const double dd = double(delta.fx) * delta.fx + double(delta.fy) * delta.fy;
    // Rounding can push the cosine just past 1, where acos would return NaN.
    const double c = std::clamp((uu + vv - dd) / (2.0 * std::sqrt(uu) * std::sqrt(vv)), -1.0, 1.0);
    const double angle = std::acos(c) * kRadiansToDegrees;
    return ux * vy - uy * vx > 0 ? -angle : angle;
}

QTransform ToolFrame(const QPointF& origin, float bearing)
{
    QTransform t;
    t.translate(origin.x(), origin.y());
    // Qt applies the later call to points first, so they turn about the tool's origin before being
    // moved.
    t.rotate(bearing);
    return t;
}

double ScreenDirection(double dx, double dy)
{
    double a = std::atan2(dy, dx) * kRadiansToDegrees;
    if (a < 0.0) a += 360.0;
    // Adding 360 to a tiny negative angle can round to exactly 360, which must wrap to 0.
    return a >= 360.0 ? 0.0 : a;
}

QSizeF LockSize(bool locked)
{
    const QImage& icon = CTool::LockIcon(locked);
    // Converts device pixels to logical ones for high-density icons.
    return QSizeF(icon.size()) / icon.devicePixelRatio();
}

QRectF LockBeside(const QRectF& label, bool locked)
{
    const QSizeF s = LockSize(locked);
    return QRectF(label.left() - 4.0 - s.width(), label.center().y() - s.height() / 2.0, s.width(), s.height());
}

void DrawLabelButton(QPainter* g, const QRectF& box, std::uint32_t fill, const QString& text, bool menuArrow)
{
    // The painter's font and pen stay changed on return.
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    g->fillPath(path, QColor::fromRgba(fill));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    g->setFont(font);
    g->setPen(Qt::white);
    g->drawText(menuArrow ? box.adjusted(4, 0, -10, 0) : box, Qt::AlignCenter, text);
    if (!menuArrow) return;
    QVGraphics::CQVRect arrow;
    arrow.SetF(float(box.right() - 11), float(box.top() + 5), 6.0f, 6.0f);
    QVGraphics::DrawArrowInRect(g, arrow, QVGraphics::CColor(0xFFFFFFFFu));
}

std::uint32_t LabelFill(std::uint32_t colour, bool selected, bool menuOpen, std::uint8_t selectedAlpha)
{
    QVGraphics::CColor dark(colour);
    dark.Darken(0.7f);
    // An open menu takes precedence over selection.
    if (menuOpen) return dark.argb | 0xFF000000u;
    if (!selected) return 0xFF7F7F7Fu;
    const double r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    const double luminance = std::round(0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
    // Pure green gives 182/255, about 0.71, so it is darkened; the colour's own alpha is dropped.
    const std::uint32_t rgb = (luminance > 0.7 ? dark.argb : colour) & 0x00FFFFFFu;
    return (std::uint32_t(selectedAlpha) << 24) | rgb;
}

} // namespace ToolGeometry
