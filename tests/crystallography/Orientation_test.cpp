// Test label: threads (the engine's OpenMP loops)
#include "crystallography/Crystal.h"

#include "CellMetric.h"
#include "framework-core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void ExpectMatrixNear(const Matrix3& actual, const Matrix3& expected, float tol)
{
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "element " << i;
}

// Elements are stored row by row, so element (r, c) is at 3 * r + c and the transpose reads 0, 3,
// 6 as its first row.
Matrix3 Transposed(const Matrix3& m) { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

// Each product is widened to double before it is formed, so the length adds no float rounding to
// the small tolerances used below.
double Length(const Vector3& v) { return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]); }

void AddReflexion(CCrystal& x, int h, int k, int l)
{
    CCrystal::ReflexionRec r;
    r.h = h;
    r.k = k;
    r.l = l;
    x.reflexions.push_back(r);
}

TEST(CalcOrientationMatrix, CubicExample)
{
    const float a = 4.0f;
    const Matrix3 G = {a * a, 0, 0, 0, a * a, 0, 0, 0, a * a};
    Matrix3 U{};
    // U maps [001] to its third column, (0, 0, -4), which is along -z. The two negative signs
    // cancel in the determinant, leaving +64, the cell volume.
    CalcOrientationMatrix({0, 0, 1}, G, U);
    ExpectMatrixNear(U, {a, 0, 0, 0, -a, 0, 0, 0, -a}, 1e-5f);
}

// U takes the lattice to an orthonormal right-handed frame: U^T U = G,
// det U = V, every reflexion's vector has length d*, and the view direction
// points along -z.
TEST(CalcOrientationMatrix, FrameIsMetricAndLooksAlongMinusZ)
{
    const Vector3 views[] = {{0, 0, 1}, {1, 0, 0}, {1, 1, 1}, {1, -2, 3}, {0, 1, 0}};
    const int hkls[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, -1, 3}, {-3, 4, 1}};
    for (const TestCell& cell : kTestCells) {
        const Matrix3 G = DirectMetric(cell);
        Matrix3 GStar;
        InvertMatrix3x3(G, GStar);
        for (const Vector3& view : views) {
            SCOPED_TRACE(testing::Message() << cell.name << " [" << view[0] << " " << view[1] << " " << view[2] << "]");
            Matrix3 U;
            CalcOrientationMatrix(view, G, U);
            const Matrix3 UtU = Multiply3x3(Transposed(U), U);
            // The tolerance is scaled by the diagonal element of the row: G[0] for elements 0 to
            // 2, G[4] for 3 to 5, G[8] for 6 to 8. Scaling by the element itself would demand an
            // exact zero wherever two axes are at right angles.
            for (int i = 0; i < 9; ++i) EXPECT_NEAR(UtU[i], G[i], 2e-4 * std::fabs(G[i < 3 ? 0 : i < 6 ? 4 : 8]));
            // U^T U = G fixes the determinant only up to its sign. Comparing with the positive
            // volume is what rules out a left-handed frame.
            EXPECT_NEAR(Determinant3x3(U), CellVolume(cell), 1e-4 * CellVolume(cell));

            // U G* takes the indices hkl straight to a vector in the view frame. Its length must
            // be d*, because (U G*)^T (U G*) = G* G G* = G*.
            const Matrix3 UGStar = Multiply3x3(U, GStar);
            for (const auto& h : hkls) {
                const Vector3 hv = {float(h[0]), float(h[1]), float(h[2])};
                const Vector3 ghv = Transform3(GStar, hv);
                // This is d* from the metric alone, the root of h^T G* h, and so independent of U.
                // For a cubic cell of edge 4, (1 0 0) gives sqrt(1 / 16) = 0.25.
                const double dStar = std::sqrt(hv[0] * ghv[0] + hv[1] * ghv[1] + hv[2] * ghv[2]);
                EXPECT_NEAR(Length(Transform3(UGStar, hv)), dStar, 1e-5 * dStar);
            }

            const Vector3 sight = Transform3(U, view);
            EXPECT_NEAR(sight[0], 0.0f, 1e-4 * Length(sight));
            EXPECT_NEAR(sight[1], 0.0f, 1e-4 * Length(sight));
            EXPECT_LT(sight[2], 0.0f);
        }
    }
}

TEST(CalcOrientationMatrix, DegenerateInputRaisesAndLeavesIdentity)
{
    const Matrix3 cubic = {16, 0, 0, 0, 16, 0, 0, 0, 16};
    const Matrix3 zero{};
    struct Case {
        const char* name;
        Vector3 view;
        Matrix3 G;
    };
    const Case cases[] = {{"zero view direction", {0, 0, 0}, cubic}, {"zero metric", {0, 0, 1}, zero}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with twos so that the identity found after the exception must have been written
        // by the call.
        Matrix3 U = {2, 2, 2, 2, 2, 2, 2, 2, 2};
        EXPECT_THROW(CalcOrientationMatrix(c.view, c.G, U), CQVXInvalidMatrix);
        EXPECT_EQ(U, kIdentity3);
    }
}

TEST(Rotate, AnglesWrapIntoZeroTo360)
{
    struct Case {
        float start, increment, expected;
    };
    // Whole turns are removed in both directions: 725.25 loses two turns and leaves 5.25, while
    // -720.5 gains three and becomes 359.5. A sum of exactly 360 becomes 0.
    const Case cases[] = {
        {0, -30.5f, 329.5f}, {0, 725.25f, 5.25f},      {0, 360, 0},          {0, -360, 0}, {350, 20, 10}, {10, -10, 0},
        {0, 90, 90},         {359.5f, 0.25f, 359.75f}, {0, -720.5f, 359.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.increment);
        // A new crystal for each axis keeps the three angles apart; the two other increments are
        // zero.
        for (int axis = 0; axis < 3; ++axis) {
            CCrystal x;
            x.a = x.b = x.c = 1.0f;
            x.rotationAngles[axis] = c.start;
            Vector3 inc = {0, 0, 0};
            inc[axis] = c.increment;
            x.Rotate(inc[0], inc[1], inc[2]);
            EXPECT_NEAR(x.rotationAngles[axis], c.expected, 1e-4f);
            // Negative zero would pass the comparison with 0.0f below, so the sign bit is tested
            // as well.
            EXPECT_FALSE(std::signbit(x.rotationAngles[axis]));
            EXPECT_GE(x.rotationAngles[axis], 0.0f);
            EXPECT_LT(x.rotationAngles[axis], 360.0f);
        }
    }
}

TEST(Rotate, TurnsUAndUGStarAndTheReflexions)
{
    CCrystal x;
    // With a cubic cell of edge 1 the metric G* is the identity, so U and U G* must show the same
    // plain rotation.
    SetCell(x, {"cubic 1", 1, 1, 1, 90, 90, 90});
    AddReflexion(x, 1, 0, 0);
    AddReflexion(x, 0, 1, 2);
    // A quarter turn about z takes (x, y, z) to (-y, x, z): reflexion (1 0 0) moves to (0, 1, 0)
    // and (0 1 2) to (-1, 0, 2).
    x.Rotate(0, 0, 90);
    ExpectMatrixNear(x.U, {0, -1, 0, 1, 0, 0, 0, 0, 1}, 1e-6f);
    ExpectMatrixNear(x.UGStar, {0, -1, 0, 1, 0, 0, 0, 0, 1}, 1e-6f);
    EXPECT_EQ(x.rotationAngles, (Vector3{0, 0, 90}));
    EXPECT_NEAR(x.reflexions[0].gx, 0.0f, 1e-6f);
    EXPECT_NEAR(x.reflexions[0].gy, 1.0f, 1e-6f);
    EXPECT_NEAR(x.reflexions[1].gx, -1.0f, 1e-6f);
    EXPECT_NEAR(x.reflexions[1].gy, 0.0f, 1e-6f);
    EXPECT_NEAR(x.reflexions[1].gz, 2.0f, 1e-6f);
}

TEST(Rotate, ComposesAboutXThenYThenZ)
{
    // One call with (a, b, c) equals three calls about x, y and z in that order.
    CCrystal one, three;
    for (CCrystal* x : {&one, &three}) SetCell(*x, kTestCells[3]);
    one.Rotate(20, 35, -50);
    three.Rotate(20, 0, 0);
    three.Rotate(0, 35, 0);
    three.Rotate(0, 0, -50);
    ExpectMatrixNear(one.U, three.U, 1e-5f);
    // The stored angle is wrapped, -50 + 360 = 310, although the matrix was turned by -50.
    EXPECT_NEAR(one.rotationAngles[2], 310.0f, 1e-4f);
}

TEST(Rotate, NonFiniteIncrementTurnsNothing)
{
    CCrystal x;
    SetCell(x, kTestCells[0]);
    // The z increment is finite but zero, so the exact comparisons show that neither the NaN nor
    // the infinity reached U or the stored angles.
    x.Rotate(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0);
    EXPECT_EQ(x.U, kIdentity3);
    EXPECT_EQ(x.rotationAngles, (Vector3{0, 0, 0}));
}

TEST(CalcDragRotationAngle, SignedAngleAtTheCentre)
{
    struct Case {
        float x1, y1, x2, y2, cx, cy, expected;
    };
    // With y upwards, a drag against the clock is negative: (1, 0) to (0, 1) gives -90. Only
    // directions from the centre count, so (2, 0) to (5, 0) gives 0, and so does a point lying on
    // the centre. A half turn gives +180.
    const Case cases[] = {
        {1, 0, 0, 1, 0, 0, -90}, {0, 1, 1, 0, 0, 0, 90},   {1, 0, 0, 0, 0, 0, 0},         {0, 0, 1, 0, 0, 0, 0},
        {2, 0, 5, 0, 0, 0, 0},   {1, 0, -1, 0, 0, 0, 180}, {11, 10, 10, 11, 10, 10, -90}, {1, 0, 1, 1, 0, 0, -45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.y1 << ") (" << c.x2 << "," << c.y2 << ")");
        EXPECT_NEAR(CalcDragRotationAngle(c.x1, c.y1, c.x2, c.y2, c.cx, c.cy), c.expected, 1e-3f);
    }
}

TEST(UpdateViewDirection, LengthIsThatOfTheCellEdges)
{
    struct Case {
        TestCell cell;
        float length;
    };
    // The length expected is the root of a^2 + b^2 + c^2: sqrt(4 + 4 + 4) for the cube and sqrt(1
    // + 4 + 9) for the other cell.
    const Case cases[] = {
        {{"cubic edge 2", 2, 2, 2, 90, 90, 90}, std::sqrt(12.0f)},
        {{"orthorhombic 1 2 3", 1, 2, 3, 90, 90, 90}, std::sqrt(14.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.name);
        CCrystal x;
        SetCell(x, c.cell);
        x.SetOrientation(kIdentity3);
        EXPECT_EQ(x.UGStar, x.GStar);
        EXPECT_NEAR(x.viewDirection[0], 0.0f, 1e-6f);
        EXPECT_NEAR(x.viewDirection[1], 0.0f, 1e-6f);
        EXPECT_NEAR(x.viewDirection[2], -c.length, 1e-5f);
    }
}

TEST(UpdateViewDirection, RecoversTheDirectionUWasBuiltFrom)
{
    const Vector3 views[] = {{0, 0, 1}, {1, 1, 1}, {1, -2, 3}, {-2, 0, 1}};
    for (const TestCell& cell : kTestCells) {
        for (const Vector3& view : views) {
            SCOPED_TRACE(testing::Message() << cell.name << " [" << view[0] << " " << view[1] << " " << view[2] << "]");
            CCrystal x;
            SetCell(x, cell);
            x.viewDirection = view;
            // This builds U from the view direction, and the next call derives the direction from
            // U again. The order matters, since UpdateViewDirection replaces the input.
            x.UpdateOrientation(true);
            x.UpdateViewDirection();
            // The direction comes back with a length of its own, so only the ratio is taken out.
            // The ratio is positive, and a reversed direction would still fail.
            const double scale = Length(x.viewDirection) / Length(view);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(x.viewDirection[i], view[i] * scale, 1e-4 * Length(x.viewDirection));
        }
    }
}

TEST(UpdateOrientation, ViewFramePassGivesEveryReflexionItsVector)
{
    CCrystal x;
    SetCell(x, kTestCells[2]);
    x.viewDirection = {1, 1, 0};
    // More records than one chunk of the parallel loop.
    for (int h = -6; h <= 6; ++h)
        for (int k = -6; k <= 6; ++k)
            for (int l = -6; l <= 6; ++l) AddReflexion(x, h, k, l);
    x.UpdateOrientation(true);
    EXPECT_EQ(x.UGStar, Multiply3x3(x.U, x.GStar));
    for (const auto& r : x.reflexions) {
        // The vectors are compared without tolerance, so the loop in the engine must do the same
        // float arithmetic as Transform3.
        const Vector3 g = Transform3(x.UGStar, {float(r.h), float(r.k), float(r.l)});
        ASSERT_EQ(r.gx, g[0]);
        ASSERT_EQ(r.gy, g[1]);
        ASSERT_EQ(r.gz, g[2]);
    }
    // Without recalcU, U stays as it is and the vectors follow UG*.
    x.U = kIdentity3;
    x.UGStar = kIdentity3;
    x.UpdateOrientation(false);
    EXPECT_EQ(x.U, kIdentity3);
    // The last record added is (6 6 6), which the identity maps onto itself.
    EXPECT_EQ(x.reflexions.back().gx, 6.0f);
}

TEST(SetOrientation, SingularURaisesAfterTheReflexionPass)
{
    CCrystal x;
    SetCell(x, kTestCells[0]);
    AddReflexion(x, 1, 2, 3);
    x.reflexions[0].gx = 7.0f;
    // The first two rows are equal, so the determinant is 0 and U has no inverse.
    const Matrix3 singular = {1, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_THROW(x.SetOrientation(singular), CQVXInvalidMatrix);
    // The exception does not roll anything back: U keeps the singular matrix, and the stale 7 in
    // gx has already been replaced using the new U G*.
    EXPECT_EQ(x.U, singular);
    EXPECT_EQ(x.reflexions[0].gx, Transform3(x.UGStar, {1, 2, 3})[0]);
}

} // namespace

// The view direction as shown: a zone axis in lowest terms whatever its
// length, any other direction with its largest component 1, and nothing made
// of a direction that has none.
TEST(Orientation, ShownViewDirectionReadsAsTheZoneAxis)
{
    const float root3 = std::sqrt(3.0f);
    struct Case {
        Vector3 view, shown;
    };
    // A common factor is sought that makes all components whole numbers: dividing by 1.2247 gives
    // 1 1 2, and dividing by 0.2 turns (0.6, 0.2, 0) into 3 1 0. When (13, 1, 0) finds none within
    // the limit, it is divided by 13 instead.
    const Case cases[] = {
        {{0, 0, root3}, {0, 0, 1}},
        {{0, 0, -2.5f}, {0, 0, -1}},
        {{1.2247f, 1.2247f, 2.4494f}, {1, 1, 2}},
        {{0.6f, 0.2f, 0}, {3, 1, 0}},
        {{12, 1, 0}, {12, 1, 0}},
        {{13, 1, 0}, {1, 1.0f / 13, 0}}, // beyond 12: off every zone axis shown
        {{0.1f, 0.02f, 1.7f}, {0.1f / 1.7f, 0.02f / 1.7f, 1}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Vector3 shown = ShownViewDirection(c.view);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(shown[i], c.shown[i], 2e-4f) << c.view[0] << " " << c.view[1] << " " << c.view[2];
    }
    // A component that is not a number has to come through as such, not be turned into some
    // plausible axis.
    const Vector3 nan = ShownViewDirection({std::nanf(""), 0, 1});
    EXPECT_TRUE(std::isnan(nan[0]));
}
