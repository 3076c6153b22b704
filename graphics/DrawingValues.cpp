#include "graphics/DrawingValues.h"

namespace QVGraphics {

int ScreenResolution = 96;
int OutputResolution = 96;

float DrawScale()
{
    if (ScreenResolution <= 0) return 1.0f;
    return static_cast<float>(OutputResolution) / static_cast<float>(ScreenResolution);
}

} // namespace QVGraphics
