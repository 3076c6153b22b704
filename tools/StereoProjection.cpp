#include "tools/StereoProjection.h"

#include <algorithm>
#include <cmath>

namespace {

double Clamp1(double v) { return std::clamp(v, -1.0, 1.0); }

// Elevation and azimuth of a unit vector, sines and cosines clamped first.
void UnitAngles(double x, double y, double z, double& phi, double& psi)
{
    psi = std::asin(Clamp1(z));
    phi = std::atan2(y, x);
}

} // namespace

Vector3 StereoPoleVector(const CCrystal& crystal, const CPlotSettings::StereoPole& pole)
{
    Vector3 v = {static_cast<float>(pole.h), static_cast<float>(pole.k), static_cast<float>(pole.l)};
    if (pole.isDirection) v = Transform3(crystal.G, v);
    return Transform3(crystal.UGStar, v);
}

void StereoAngles(double x, double y, double z, double& phi, double& psi)
{
    if (x == 0.0) {
        phi = y > 0.0 ? kHalfPi : 3.0 * kHalfPi;
    } else if (y == 0.0) {
        phi = x > 0.0 ? 0.0 : kPi;
    } else {
        const double a = std::atan(std::fabs(y / x));
        if (x > 0.0) phi = y > 0.0 ? a : kTwoPi - a;
        else phi = y > 0.0 ? kPi - a : kPi + a;
    }
    const double rr = x * x + y * y;
    if (z == 0.0) psi = 0.0;
    else if (rr > 0.0) psi = std::atan(std::fabs(z) / std::sqrt(rr));
    else psi = kHalfPi;
}

StereoPoint StereoPlot(const StereoPrimitive& p, double phi, double psi)
{
    const double r = psi < kHalfPi ? p.radius * std::tan((kHalfPi - psi) / 2.0) : 0.0;
    return {p.cx + r * std::cos(phi), p.cy - r * std::sin(phi)};
}

StereoProjected StereoProject(const StereoPrimitive& p, const Vector3& v)
{
    StereoProjected out;
    StereoAngles(v[0], v[1], v[2], out.phi, out.psi);
    out.z = v[2];
    out.southern = v[2] < 0.0f && p.radius - p.radius * std::cos(out.psi) > 0.0001;
    out.point = StereoPlot(p, out.phi, out.psi);
    return out;
}

std::vector<StereoPoint> StereoGreatCircleSamples(const StereoPrimitive& p, double phi, double psi)
{
    // The circle through the rim points a = (phi + 90) and -a and the top
    // point b, the direction in the circle's plane nearest the viewer.
    const double ax = -std::sin(phi), ay = std::cos(phi);
    const double bx = -std::sin(psi) * std::cos(phi), by = -std::sin(psi) * std::sin(phi), bz = std::cos(psi);
    const int n = std::max(1, static_cast<int>(std::floor(p.radius)));
    std::vector<StereoPoint> out;
    out.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = kPi * i / n;
        const double c = std::cos(t), s = std::sin(t);
        double az, el;
        UnitAngles(c * ax + s * bx, c * ay + s * by, s * bz, az, el);
        out.push_back(StereoPlot(p, az, el));
    }
    return out;
}

std::vector<StereoPoint> StereoSmallCircleSamples(const StereoPrimitive& p, double phi, double eps, double alpha)
{
    // d(t) = cos(alpha) A + sin(alpha) (cos t e1 + sin t e2), with e1 the
    // direction at 90 degrees to the axis nearest the viewer and e2 level,
    // so that t in [3 pi/2, 5 pi/2] is the upper half of a level axis' circle.
    const double A[3] = {std::cos(eps) * std::cos(phi), std::cos(eps) * std::sin(phi), std::sin(eps)};
    const double e1[3] = {-std::sin(eps) * std::cos(phi), -std::sin(eps) * std::sin(phi), std::cos(eps)};
    const double e2[3] = {-std::sin(phi), std::cos(phi), 0.0};
    int n = static_cast<int>(std::floor(alpha / kHalfPi * p.radius * kPi));
    double step, start = 0.0;
    if (eps < 0.0001) {
        n /= 2;
        n = std::max(1, n);
        step = kPi / n;
        start = 3.0 * kHalfPi;
    } else {
        n = std::max(1, n);
        step = kTwoPi / n;
    }
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    std::vector<StereoPoint> out;
    out.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = std::fmod(start + step * i, kTwoPi);
        const double c = std::cos(t), s = std::sin(t);
        double d[3];
        for (int k = 0; k < 3; ++k) d[k] = ca * A[k] + sa * (c * e1[k] + s * e2[k]);
        double az, el;
        UnitAngles(d[0], d[1], d[2], az, el);
        out.push_back(StereoPlot(p, az, el));
    }
    return out;
}
