// Single-precision 3-vectors and 3x3 matrices shared by the engine, the
// orientation code, the painters, the screen tools and the stereogram.
// Matrices are row-major: element (r, c) is entry 3r + c.
#pragma once
#include <array>
#include <numbers>

using Vector3 = std::array<float, 3>;
using Matrix3 = std::array<float, 9>;

// The program's angle constants. pi is the double nearest to pi, the value the
// arc cosine of -1 gives; constexpr so that static initialisers may use them.
inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHalfPi = kPi / 2.0;
inline constexpr double kTwoPi = kPi * 2.0;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;
inline constexpr float kPiF = static_cast<float>(kPi);
inline constexpr float kHalfPiF = static_cast<float>(kHalfPi);
inline constexpr float kTwoPiF = static_cast<float>(kTwoPi);
inline constexpr float kDegToRadF = static_cast<float>(kDegToRad);
inline constexpr float kRadToDegF = static_cast<float>(kRadToDeg);

inline constexpr Matrix3 kIdentity3 = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// Direction of the segment from (x1, y1) to (x2, y2), in radians in [0, 2 pi).
float Angle2D(float x1, float y1, float x2, float y2);

// The plane normal of (x, y, z) through a metric or cell matrix M: the square
// root of det M times the transposed inverse of M applied to the input,
// signed towards the input. M is normally the symmetric G or G*.
void PlaneNormalFromMatrix(Vector3& out, const Matrix3& m, float x, float y, float z);
void CalcPlaneNormal(const Matrix3& m, const Vector3& in, Vector3& out);

// out = inverse of m (out may be m itself). A singular m (determinant exactly
// 0, or not a number) leaves out as the identity and raises CQVXInvalidMatrix.
void InvertMatrix3x3(const Matrix3& m, Matrix3& out);
[[noreturn]] void ThrowInvalidMatrix();

// Determinant expanded along the first row.
float Determinant3x3(const Matrix3& m);
// Row-major product a x b, each element summed in single precision.
Matrix3 Multiply3x3(const Matrix3& a, const Matrix3& b);
// m x v.
Vector3 Transform3(const Matrix3& m, const Vector3& v);
// a x b and a . b, in single precision.
Vector3 Cross3(const Vector3& a, const Vector3& b);
float Dot3(const Vector3& a, const Vector3& b);
