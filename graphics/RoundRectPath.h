// The outline of balloons, boxes and highlight frames: a rectangle with
// rounded corners, a capsule when the radius is too large for one pair of
// sides, an ellipse when too large for both. Appended to the target as a
// closed figure of its own.
#pragma once
#include "graphics-types/QVRect.h"

#include <QPainterPath>

namespace QVGraphics {

// Uses the rectangle's floats. False, with the target unchanged, for a
// rectangle or radius that is not finite.
bool CreateRoundRectPath(QPainterPath& target, const CQVRect& rect, float radius);

} // namespace QVGraphics
