// Point sizes to device pixels.
#pragma once
#include "graphics-types/QVRect.h"

class QPaintDevice;

namespace QVGraphics {

// The point (in points) in pixels of the device: each coordinate times the
// device's logical resolution over 72, in the floats, and rounded halves away
// from zero in the integer fields. With no device, the application's main
// window is used, else the primary screen (96 dots per inch without either).
CQVPoint PointsToPixelsDC(const CQVPoint& points, const QPaintDevice* device = nullptr);

} // namespace QVGraphics
