/*
 * Checks the 3x3 helpers for the angle between two points, the inverse of a matrix and the normal
 * taken from a metric. Matrices are nine floats stored row by row. Results are compared with
 * values worked by hand, and inverses are also multiplied back to the identity. The cases include
 * output that shares storage with the input, and matrices that cannot be inverted.
 */
#include "crystallography/Matrix3.h"

#include "framework-core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectMatrixNear(const Matrix3& actual, const Matrix3& expected, float tol = 1e-6f)
{
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "element " << i;
}

TEST(Angle2D, DirectionOfEachQuadrantAndAxis)
{
    struct Case {
        float x2, y2;
        double expected;
    };
    // Angles run from 0 up to 2 pi, so (1, -1) gives 7 pi / 4 and not -pi / 4. Two equal points
    // have no direction; the value expected for them is 3 pi / 2, the same as for straight down.
    const double pi = kPi;
    const Case cases[] = {
        {0, 1, pi / 2},       {0, -1, 3 * pi / 2},    {0, 0, 3 * pi / 2},  {1, 0, 0},
        {-1, 0, pi},          {1, 1, pi / 4},         {1, -1, 7 * pi / 4}, {-1, 1, 3 * pi / 4},
        {-1, -1, 5 * pi / 4}, {2, 1, std::atan(0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "to (" << c.x2 << ", " << c.y2 << ")");
        EXPECT_NEAR(Angle2D(0, 0, c.x2, c.y2), c.expected, 1e-6);
    }
    // Only the difference matters.
    EXPECT_NEAR(Angle2D(5, 5, 4, 6), 3 * pi / 4, 1e-6);
}

TEST(InvertMatrix3x3, InvertsRegularMatrices)
{
    struct Case {
        const char* name;
        Matrix3 m, expected;
    };
    const Case cases[] = {
        {"identity", kIdentity3, kIdentity3},
        {"diagonal", {2, 0, 0, 0, 4, 0, 0, 0, 8}, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}},
        {"rotation about z", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
        {"upper triangular", {1, 2, 3, 0, 1, 4, 0, 0, 1}, {1, -2, 5, 0, 1, -4, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix3 out{};
        InvertMatrix3x3(c.m, out);
        ExpectMatrixNear(out, c.expected);
        ExpectMatrixNear(Multiply3x3(c.m, out), kIdentity3, 1e-5f);
    }
}

TEST(InvertMatrix3x3, InPlaceInverse)
{
    // The determinant is -24 + 40 - 15 = 1. Input and output are one object, so an element must
    // not be overwritten while a later cofactor still needs it; the copy keeps the first factor of
    // the product.
    Matrix3 m = {1, 2, 3, 0, 1, 4, 5, 6, 0};
    const Matrix3 original = m;
    InvertMatrix3x3(m, m);
    ExpectMatrixNear(Multiply3x3(original, m), kIdentity3, 1e-5f);
}

TEST(InvertMatrix3x3, SingularMatrixGivesIdentityAndRaises)
{
    const Matrix3 singular[] = {
        {1, 2, 3, 1, 2, 3, 0, 0, 1}, // two equal rows
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {NAN, 0, 0, 0, 1, 0, 0, 0, 1},
    };
    for (const Matrix3& m : singular) {
        // Filled with nines so that an output left untouched cannot pass for the identity, which
        // is compared with tolerance 0.
        Matrix3 out = {9, 9, 9, 9, 9, 9, 9, 9, 9};
        try {
            InvertMatrix3x3(m, out);
            ADD_FAILURE() << "no exception";
        } catch (const CQVXInvalidMatrix& e) {
            EXPECT_EQ(e.code, 21585u);
            EXPECT_EQ(e.severity, 2u);
            EXPECT_EQ(e.win32Error, 0u);
        }
        ExpectMatrixNear(out, kIdentity3, 0.0f);
    }
}

TEST(PlaneNormal, BothFormsSignTowardsTheInput)
{
    struct Case {
        const char* name;
        Matrix3 m;
        Vector3 in, expected;
    };
    // For diag(4,4,9) the determinant is 144 and its root 12, so (0, 0, 1) becomes 12 / 9 = 4 / 3.
    // The result is not scaled to length 1.
    const Case cases[] = {
        {"identity", kIdentity3, {1, 0, 0}, {1, 0, 0}},
        {"identity, negative input", kIdentity3, {0, -2, 0}, {0, -2, 0}},
        {"diag(4,4,9)", {4, 0, 0, 0, 4, 0, 0, 0, 9}, {0, 0, 1}, {0, 0, 4.0f / 3.0f}},
        // sqrt(det G) G^-1 v for a metric with an off-diagonal term.
        {"monoclinic metric",
         {4, 0, -1, 0, 9, 0, -1, 0, 16},
         {1, 0, 0},
         {static_cast<float>(std::sqrt(567.0) * 144 / 567), 0, static_cast<float>(std::sqrt(567.0) * 9 / 567)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 a{}, b{};
        PlaneNormalFromMatrix(a, c.m, c.in[0], c.in[1], c.in[2]);
        CalcPlaneNormal(c.m, c.in, b);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(a[i], c.expected[i], 1e-6f);
            EXPECT_NEAR(b[i], c.expected[i], 1e-6f);
        }
    }
}

TEST(PlaneNormal, OutputMayBeTheInput)
{
    Vector3 v = {0, 0, 1};
    CalcPlaneNormal({4, 0, 0, 0, 4, 0, 0, 0, 9}, v, v);
    EXPECT_NEAR(v[2], 4.0f / 3.0f, 1e-6f);
}

} // namespace
