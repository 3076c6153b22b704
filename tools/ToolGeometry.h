// Small pieces of geometry and colour the measuring tools share: the
// dominant-axis constraint of a Shift drag, the turn of a drag about a pivot,
// the frame a tool is drawn in, and the fill of a tool's label button.
#pragma once
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <cmath>
#include <cstdint>

#include "graphics-types/QVRect.h"

class QPainter;

namespace ToolGeometry {

inline constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
inline constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;

// The length of a vector.
inline double Length(const QPointF& p) { return std::hypot(p.x(), p.y()); }

// Keeps only the dominant axis of a drag's delta (a tie keeps the vertical
// part). False when nothing of it is left.
bool KeepDominantAxis(QVGraphics::CQVPoint& delta);

// The signed turn, in degrees, that takes (current - delta) to current about
// the pivot, by the law of cosines: negative when the turn is clockwise on
// screen. 0 when either arm has no length.
double DragTurn(const QPointF& pivot, const QVGraphics::CQVPoint& current, const QVGraphics::CQVPoint& delta);

// Tool frame: the origin at `origin`, x along the bearing (degrees clockwise
// on screen), y down. Maps tool coordinates to the screen.
QTransform ToolFrame(const QPointF& origin, float bearing);

// Direction of a vector in degrees clockwise on screen, in [0, 360).
double ScreenDirection(double dx, double dy);

// The padlock's size, and its place: 4 pixels left of a label button,
// centred on it vertically (in the tool frame).
QSizeF LockSize(bool locked);
QRectF LockBeside(const QRectF& label, bool locked);

// A label button: a rounded box of the fill with the text in white, centred;
// with a menu arrow at its right end when asked.
void DrawLabelButton(QPainter* g, const QRectF& box, std::uint32_t fill, const QString& text, bool menuArrow);

// Fill of a label button: the tool colour darkened by 0.7 while its menu is
// open; when the tool is selected, the colour at `selectedAlpha`, darkened
// when light (Rec. 709 luminance above 0.7); otherwise opaque mid-grey.
std::uint32_t LabelFill(std::uint32_t colour, bool selected, bool menuOpen, std::uint8_t selectedAlpha);

} // namespace ToolGeometry
