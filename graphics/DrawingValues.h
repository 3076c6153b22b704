// Process-wide values of the drawing code, set on the user-interface thread:
// the screen's resolution and that of the current output (the screen's, or a
// printer's or export target's while printing or exporting), in dots per
// inch; their ratio, the draw scale, multiplies pen widths and distances
// given in screen pixels. TextScale multiplies label font sizes (1.0 unless a
// print or export asks for scaled text); LabelHaloColor is the colour of the
// halo drawn under labels.
#pragma once
#include "graphics-types/Color.h"

namespace QVGraphics {

extern int ScreenResolution;
extern int OutputResolution;
extern float TextScale;
extern CColor LabelHaloColor;

// OutputResolution / ScreenResolution as floats (1.0 when the screen's is unset).
float DrawScale();

// Smoothing on below 300 dots per inch of output, off at 300 and above, so
// high-resolution prints and exports are drawn without it.
bool SmoothingForOutput();

} // namespace QVGraphics
