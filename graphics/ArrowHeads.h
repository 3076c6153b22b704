// Filled arrows: a head and a shaft centred on a point at any angle (the text
// engine's direction arrows), and a downward triangle inside a rectangle (the
// protractor's and ruler's markers). Angles in degrees, clockwise on the
// screen, 0 pointing right and 90 down.
#pragma once
#include "graphics-types/Color.h"
#include "graphics-types/QVRect.h"

#include <QPainterPath>

class QPainter;

namespace QVGraphics {

// The outline FillArrowHead fills.
QPainterPath ArrowHeadPath(const CQVPoint& centre, float headLength, float headWidth, float shaftLength,
                           float shaftThickness, float angle);
void FillArrowHead(QPainter* painter, const CQVPoint& centre, float headLength, float headWidth, float shaftLength,
                   float shaftThickness, float angle, CColor colour);
// A triangle 80% of the rectangle's width wide pointing down, centred.
void DrawArrowInRect(QPainter* painter, const CQVRect& rect, CColor colour);

} // namespace QVGraphics
