/*
 * Works out segment directions, plane normals, inverses and products on 3-vectors and row-major
 * 3x3 arrays, keeping no state between calls. Both plane normal functions follow one path:
 * CofactorSum gives det M times the transposed inverse applied to the input, a division by the
 * root of det M leaves the wanted scale, and SignTowards settles the sign. Output references are
 * written after the inputs have been read, so results may overwrite them.
 */
#include "crystallography/Matrix3.h"

#include "framework-core/Exception.h"

#include <cmath>

float Angle2D(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Vertical segments are settled before the division by dx; two coincident points also land
    // here and give 3 pi / 2.
    if (dx == 0.0f) return dy > 0.0f ? kHalfPiF : 3.0f * kHalfPiF;
    if (dy == 0.0f) return dx > 0.0f ? 0.0f : kPiF;
    // The angle is folded into the first quadrant, then unfolded by the signs: (0, 0) to (-1, 1)
    // gives a = pi/4 and returns pi - a = 3 pi / 4.
    const float a = static_cast<float>(std::atan(static_cast<double>(std::fabs(dy / dx))));
    if (dx > 0.0f) return dy > 0.0f ? a : kTwoPiF - a;
    return dy > 0.0f ? kPiF - a : kPiF + a;
}

namespace {

Vector3 Column(const Matrix3& m, int j) { return {m[j], m[3 + j], m[6 + j]}; }

// x (m1 x m2) + y (m2 x m0) + z (m0 x m1): det M times M^-T (x, y, z).
Vector3 CofactorSum(const Matrix3& m, float x, float y, float z)
{
    const Vector3 m0 = Column(m, 0), m1 = Column(m, 1), m2 = Column(m, 2);
    const Vector3 c12 = Cross3(m1, m2), c20 = Cross3(m2, m0), c01 = Cross3(m0, m1);
    return {x * c12[0] + y * c20[0] + z * c01[0], x * c12[1] + y * c20[1] + z * c01[1],
            x * c12[2] + y * c20[2] + z * c01[2]};
}

void SignTowards(Vector3& n, float x, float y, float z)
{
    // A plain component dot product, without the metric; at exactly 0 the vector keeps its sign.
    if (n[0] * x + n[1] * y + n[2] * z < 0.0f)
        for (float& e : n) e *= -1.0f;
}

} // namespace

float Determinant3x3(const Matrix3& m)
{
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

void PlaneNormalFromMatrix(Vector3& out, const Matrix3& m, float x, float y, float z)
{
    // The determinant must be positive, or the root and the division below give no finite normal.
    const float s = std::sqrt(Determinant3x3(m));
    Vector3 n = CofactorSum(m, x, y, z);
    for (float& e : n) e /= -s;
    SignTowards(n, x, y, z);
    out = n;
}

void CalcPlaneNormal(const Matrix3& m, const Vector3& in, Vector3& out)
{
    const float x = in[0], y = in[1], z = in[2]; // in may be out
    const float f = -(1.0f / std::sqrt(Determinant3x3(m)));
    Vector3 n = CofactorSum(m, x, y, z);
    for (float& e : n) e *= f;
    SignTowards(n, x, y, z);
    out = n;
}

void ThrowInvalidMatrix() { QVThrow<CQVXInvalidMatrix>(2, 0, __LINE__); }

void InvertMatrix3x3(const Matrix3& in, Matrix3& out)
{
    const Matrix3 m = in; // out may alias in
    // First-row cofactors, used twice: for the determinant and as the first column of the inverse.
    const float c00 = m[4] * m[8] - m[7] * m[5];
    const float c01 = m[5] * m[6] - m[3] * m[8];
    const float c02 = m[7] * m[3] - m[4] * m[6];
    const double d = static_cast<double>(m[0] * c00 + m[1] * c01 + m[2] * c02);
    // Written as a negated comparison so that a not-a-number determinant is caught as well; out is
    // set first because the throw does not return.
    if (!(std::fabs(d) > 0.0)) {
        out = kIdentity3;
        ThrowInvalidMatrix();
    }
    const double q = 1.0 / d;
    auto scaled = [q](float v) { return static_cast<float>(v * q); };
    out = {scaled(c00), scaled(m[2] * m[7] - m[1] * m[8]), scaled(m[1] * m[5] - m[2] * m[4]),
           scaled(c01), scaled(m[0] * m[8] - m[2] * m[6]), scaled(m[2] * m[3] - m[0] * m[5]),
           scaled(c02), scaled(m[1] * m[6] - m[0] * m[7]), scaled(m[0] * m[4] - m[1] * m[3])};
}

Matrix3 Multiply3x3(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k) s += a[3 * i + k] * b[3 * k + j];
            r[3 * i + j] = s;
        }
    return r;
}

Vector3 Cross3(const Vector3& a, const Vector3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float Dot3(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector3 Transform3(const Matrix3& m, const Vector3& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
