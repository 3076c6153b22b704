#include "crystallography/CellCheck.h"

#include <cmath>

#include "crystallography/Matrix3.h"

CellFault CheckCell(double a, double b, double c, double alpha, double beta, double gamma)
{
    // Written so that a not-a-number fails every comparison. The bounds are
    // taken as single-precision numbers, as the files store lengths: 0.0001
    // read from a file is just below 0.0001 in double precision.
    constexpr double lo = static_cast<float>(kMinCellLength), hi = static_cast<float>(kMaxCellLength);
    auto length = [](double v) { return v >= lo && v <= hi; };
    auto angle = [](double v) { return v > 0.0 && v < 180.0; };
    if (!length(a) || !length(b) || !length(c)) return CellFault::Length;
    if (!angle(alpha) || !angle(beta) || !angle(gamma)) return CellFault::Angle;
    const double ca = std::cos(alpha * kDegToRad), cb = std::cos(beta * kDegToRad), cg = std::cos(gamma * kDegToRad);
    const double unit2 = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    if (!(unit2 >= kMinUnitVolumeSquared)) return CellFault::Volume;
    const double volume = a * b * c * std::sqrt(unit2);
    if (!std::isfinite(volume) || !(volume > 0.0)) return CellFault::Volume;
    return CellFault::None;
}
