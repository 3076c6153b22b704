// The phase of a structure factor in degrees, and its parts, as the listings
// show them.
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

// A part of F as the listings write it: the engine's sums leave -0 in places
// (the imaginary part of many reflexions of a centrosymmetric crystal), which
// would be written "-0.000e+00"; a zero is written without a sign.
inline float UnsignedZero(float v) { return v == 0.0f ? 0.0f : v; }
