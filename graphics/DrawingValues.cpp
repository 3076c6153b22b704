/*
 * Holds the shared drawing values and derives the draw scale from them: 600 over 96 dots per inch
 * gives 6.25.
 */
#include "graphics/DrawingValues.h"

namespace QVGraphics {

int ScreenResolution = 96;
int OutputResolution = 96;
float TextScale = 1.0f;
CColor LabelHaloColor(0xBFFFFFFFu);

float DrawScale()
{
    if (ScreenResolution <= 0) return 1.0f;
    return static_cast<float>(OutputResolution) / static_cast<float>(ScreenResolution);
}

bool SmoothingForOutput() { return OutputResolution < 300; }

} // namespace QVGraphics
