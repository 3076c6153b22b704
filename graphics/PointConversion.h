// Sizes in points (1/72 inch) to device pixels and back.
#pragma once
#include "graphics-types/QVRect.h"

class QPaintDevice;
class QPainter;

namespace QVGraphics {

// The point (in points) in pixels of the device: each coordinate times the
// device's logical resolution over 72, in the floats, and rounded halves away
// from zero in the integer fields. With no device, the application's main
// window is used, else the primary screen (96 dots per inch without either).
CQVPoint PointsToPixelsDC(const CQVPoint& points, const QPaintDevice* device = nullptr);
// The reverse: pixels times 72 over the resolution.
CQVPoint PixelsToPointsDC(const CQVPoint& pixels, const QPaintDevice* device = nullptr);

// The same at the resolution of the painter's device (the screen's when the
// painter has none).
CQVPoint PointsToPixels(const QPainter* painter, const CQVPoint& points);
CQVPoint PixelsToPoints(const QPainter* painter, const CQVPoint& pixels);

} // namespace QVGraphics
