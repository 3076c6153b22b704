// Process-wide resolutions of the drawing code, in dots per inch: the
// screen's, and that of the current output (the screen's, or a printer's or
// export target's while printing or exporting). Their ratio, the draw scale,
// multiplies pen widths and distances given in screen pixels. Set on the
// user-interface thread.
#pragma once

namespace QVGraphics {

extern int ScreenResolution;
extern int OutputResolution;

// OutputResolution / ScreenResolution as floats (1.0 when the screen's is unset).
float DrawScale();

} // namespace QVGraphics
