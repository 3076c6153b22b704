#include "framework-core/AngleMath.h"

#include <cmath>

float NormalizeAngle(int decimals, float degrees)
{
    if (!std::isfinite(degrees)) return 0.0f;
    double v = degrees;
    if (decimals > 0) {
        // Beyond nine places a float has nothing left to round.
        const double scale = std::pow(10.0, decimals < 9 ? decimals : 9);
        v = std::round(v * scale) / scale;
    }
    const double whole = std::trunc(v);
    double r = std::fmod(whole, 360.0) + (v - whole);
    if (r < 0.0) r += 360.0;
    float out = static_cast<float>(r);
    // The raise can round up to 360 in single precision; -0 becomes 0.
    if (out >= 360.0f || out == 0.0f) out = 0.0f;
    return out;
}

float PowF(float x, float y) { return std::pow(x, y); }
