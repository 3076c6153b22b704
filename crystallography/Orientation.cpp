// The crystal's orientation U, the view direction and the view-frame pass.
#include "crystallography/Crystal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

Vector3 Scaled(const Vector3& v, float f) { return {v[0] * f, v[1] * f, v[2] * f}; }

// The accumulated angle after adding an increment, in [0, 360).
float WrapAngle(float increment, float angle)
{
    // Whole and fractional parts are reduced separately: 350 + 20.5 = 370.5 gives 10 + 0.5 = 10.5,
    // and 10 - 30.25 = -20.25 gives -20.25 + 360 = 339.75.
    const float v = increment + angle;
    const double whole = std::trunc(std::fabs(static_cast<double>(v)));
    const float sign = v >= 0.0f ? 1.0f : -1.0f;
    float r = static_cast<float>(std::fmod(whole, 360.0)) * sign + (v - std::trunc(v));
    if (r < 0.0f) r += 360.0f;
    // A tiny negative r plus 360 can round to 360 itself, which has to read as 0.
    if (r >= 360.0f || r == 0.0f) r = 0.0f; // also turns -0 into 0
    return r;
}

} // namespace

// Builds a right-handed frame s, t, w of unit length and mutually perpendicular under the metric
// G, with w opposite to the view direction, and inverts it, so U takes s, t, w to the x, y, z axes
// and the view direction to -z. With G the identity and view (0, 0, -1), s, t, w are the axes
// themselves and U is the identity. A zero view direction turns into not-a-number and ends in the
// exception from InvertMatrix3x3.
void CalcOrientationMatrix(const Vector3& viewDirection, const Matrix3& G, Matrix3& U)
{
    Vector3 w = Scaled(viewDirection, -1.0f);
    w = Scaled(w, 1.0f / std::sqrt(Dot3(w, Transform3(G, w))));
    const Vector3 gw = Transform3(G, w);
    // Either choice has a zero dot product with gw, which makes t perpendicular to w under G. The
    // second would vanish if gw[0] and gw[1] were both 0, hence the switch when gw[0] is close to
    // 0.
    Vector3 t = std::fabs(static_cast<double>(gw[0])) <= 1e-05 ? Vector3{0.0f, gw[2], -gw[1]}
                                                               : Vector3{-gw[1], gw[0], 0.0f};
    t = Scaled(t, 1.0f / std::sqrt(Dot3(t, Transform3(G, t))));
    const Vector3 s = Scaled(Cross3(gw, Transform3(G, t)), -1.0f / std::sqrt(Determinant3x3(G)));
    const Matrix3 B = {s[0], t[0], w[0], s[1], t[1], w[1], s[2], t[2], w[2]};
    InvertMatrix3x3(B, U);
}

void CCrystal::UpdateReflexionVectors()
{
    const Matrix3 m = UGStar;
    ReflexionRec* r = reflexions.data();
    const std::int64_t n = static_cast<std::int64_t>(reflexions.size());
#pragma omp parallel for schedule(dynamic, 1000)
    // Each pass writes its own record only, so the iterations can run in any order on any thread.
    for (std::int64_t i = 0; i < n; ++i) {
        const float h = static_cast<float>(r[i].h), k = static_cast<float>(r[i].k), l = static_cast<float>(r[i].l);
        r[i].gx = m[0] * h + m[1] * k + m[2] * l;
        r[i].gy = m[3] * h + m[4] * k + m[5] * l;
        r[i].gz = m[6] * h + m[7] * k + m[8] * l;
    }
}

void CCrystal::UpdateOrientation(bool recalcU)
{
    // Without recalcU the vectors come from UGStar as it stands, so pass true after changing
    // viewDirection or G.
    if (recalcU) {
        CalcOrientationMatrix(viewDirection, G, U);
        UGStar = Multiply3x3(U, GStar);
    }
    UpdateReflexionVectors();
}

void CCrystal::UpdateViewDirection()
{
    // UGStar must already match U here. The view direction is then -L times the third column of
    // the inverse of U, undoing CalcOrientationMatrix, which normalises the length away.
    UpdateReflexionVectors();
    Matrix3 V;
    InvertMatrix3x3(U, V);
    // Only the direction matters; L merely scales it.
    const float L = std::sqrt(a * a + b * b + c * c);
    for (int i = 0; i < 3; ++i) viewDirection[i] = V[3 * i] * 0.0f + V[3 * i + 1] * 0.0f + V[3 * i + 2] * -L;
}

void CCrystal::SetOrientation(const Matrix3& m)
{
    U = m;
    UGStar = Multiply3x3(U, GStar);
    UpdateViewDirection();
}

void CCrystal::Rotate(float dx, float dy, float dz)
{
    // A non-finite increment would leave U not-a-number for good: it turns nothing.
    if (!std::isfinite(dx)) dx = 0.0f;
    if (!std::isfinite(dy)) dy = 0.0f;
    if (!std::isfinite(dz)) dz = 0.0f;
    // These are running totals per axis; since turns about different axes do not commute, they do
    // not in general determine U.
    rotationAngles[0] = WrapAngle(dx, rotationAngles[0]);
    rotationAngles[1] = WrapAngle(dy, rotationAngles[1]);
    rotationAngles[2] = WrapAngle(dz, rotationAngles[2]);

    const float ra = dx * kDegToRadF, rb = dy * kDegToRadF, rc = dz * kDegToRadF;
    auto narrowSin = [](float x) { return static_cast<float>(std::sin(static_cast<double>(x))); };
    auto narrowCos = [](float x) { return static_cast<float>(std::cos(static_cast<double>(x))); };
    const float sa = narrowSin(ra), ca = narrowCos(ra), sb = narrowSin(rb), cb = narrowCos(rb), sc = narrowSin(rc),
                cc = narrowCos(rc);
    // Rz(c) Ry(b) Rx(a): about x first, then y, then z.
    const Matrix3 R = {cc * cb,
                       cc * sb * sa - sc * ca,
                       cc * sb * ca + sc * sa,
                       sc * cb,
                       sc * sb * sa + cc * ca,
                       sc * sb * ca - cc * sa,
                       -sb,
                       cb * sa,
                       cb * ca};
    // Multiplying from the left turns about the fixed view axes, not the crystal's own. Applying
    // the same R to both matrices keeps UGStar equal to U times GStar, up to rounding.
    UGStar = Multiply3x3(R, UGStar);
    U = Multiply3x3(R, U);
    UpdateViewDirection();
}

// Takes the angle at (cx, cy) between the two points from the law of cosines, in degrees, and the
// sign from the cross product. From (1, 0) to (0, 1) about the origin, the cosine is (1 + 1 - 2) /
// 2 = 0 and the cross product 1, so the result is -90. A point on the centre has no direction and
// gives 0.
float CalcDragRotationAngle(float x1, float y1, float x2, float y2, float cx, float cy)
{
    const float wx = x1 - cx, wy = y1 - cy;
    const float ux = x2 - cx, uy = y2 - cy;
    const float dx = x2 - x1, dy = y2 - y1;
    const float ww = wx * wx + wy * wy, uu = ux * ux + uy * uy, dd = dx * dx + dy * dy;
    if (ww == 0.0f || uu == 0.0f) return 0.0f;
    // Rounding can push the quotient just past 1 or -1, where the arc cosine is not a number.
    const float cosine = std::clamp((ww + uu - dd) / (2.0f * std::sqrt(uu) * std::sqrt(ww)), -1.0f, 1.0f);
    float angle = static_cast<float>(std::acos(static_cast<double>(cosine))) * kRadToDegF;
    if (wx * uy - wy * ux > 0.0f) angle = -angle;
    return angle;
}

// Scales the largest component to 1 or -1, then tries multiples up to 12: (2, -4, 6) becomes (1/3,
// -2/3, 1) and, at n = 3, (1, -2, 3). A direction such as (13, 1, 0) fits no multiple and comes
// back as the scaled fractions.
Vector3 ShownViewDirection(const Vector3& view)
{
    const float largest = std::max({std::fabs(view[0]), std::fabs(view[1]), std::fabs(view[2])});
    if (!(largest > 0.0f) || !std::isfinite(largest)) return view;
    const Vector3 unit = Scaled(view, 1.0f / largest);
    // The smallest multiple that is whole gives the indices in lowest terms;
    // the tolerance takes up the rounding of the turns that led there.
    for (int n = 1; n <= 12; ++n) {
        Vector3 t = Scaled(unit, float(n));
        bool whole = true;
        // The tolerance grows with n because multiplying by n enlarges the error in unit by the
        // same factor.
        for (float x : t) whole = whole && std::fabs(x - std::round(x)) <= 1e-4f * float(n);
        if (!whole) continue;
        // Whole numbers; + 0 makes a rounded -0 read 0.
        for (float& x : t) x = std::round(x) + 0.0f;
        return t;
    }
    return unit;
}
