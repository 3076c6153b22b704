// The phase of a structure factor in degrees, as the listings show it.
#pragma once
#include <cmath>

// The phase of F = re + i im in [0, 360) degrees, worked in double. A real F
// lies at 0 or 180 and an imaginary one at 90 or 270; F = 0 reads as 270, as
// the listings have always shown it.
inline double PhaseDegrees(float re, float im)
{
    constexpr double kDegreesPerRadian = 57.29577951308232;
    if (re == 0.0f) return im > 0.0f ? 90.0 : 270.0;
    if (im == 0.0f) return re > 0.0f ? 0.0 : 180.0;
    const double t = std::atan(std::fabs(double(im) / double(re))) * kDegreesPerRadian;
    if (re > 0.0f) return im > 0.0f ? t : 360.0 - t;
    return im > 0.0f ? 180.0 - t : 180.0 + t;
}
