// Start and stop of the drawing code for the process: the shared hatch
// brushes and the reference image, the cursor cache, the halo colour, and
// what the session reader needs from this layer (its picture decoder and its
// font-face resolver).
#pragma once
#include <QBrush>
#include <QImage>

namespace QVGraphics {

// Once per process, on the user-interface thread after the application
// object exists; a second call does nothing. Returns true.
bool InitGdiPlus();
// Undoes InitGdiPlus at exit.
void ShutdownGdiPlus();
bool IsGraphicsStarted();

// The grey ramp of fills: 0 solid white, 1 to 4 black on white at 20, 40, 60
// and 80% (8 x 8 patterns), 5 solid black. Valid while started.
constexpr int kHatchBrushCount = 6;
const QBrush& HatchBrush(int index);
// The 8 x 8 pattern of a fill, black pixels opaque black, others white.
QImage HatchPattern(int index);

// A 1 x 1 opaque black image to measure text on when no device is at hand.
QImage& ReferenceBitmap();

// Whether the application key asked for the accessibility switch of the
// original graphics runtime ("EnableGDIPlusDCI", binary, first byte not 0).
// The switch has no counterpart here: the value is read and nothing more.
bool IsGdiPlusDciRequested();

} // namespace QVGraphics
