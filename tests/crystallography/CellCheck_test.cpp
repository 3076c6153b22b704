// The cell rule: which cells are refused and why, and that every cell it
// accepts is one the engine's single-precision metrics can invert.
#include "crystallography/CellCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "crystallography/Recompute.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct CellCase {
    double cell[6];
    CellFault fault;
};

// Edges of what is accepted, from both sides.
const CellCase kCases[] = {
    {{5, 6, 7, 90, 100, 90}, CellFault::None},
    {{1e-4, 1e-4, 1e-4, 90, 90, 90}, CellFault::None},
    {{1e6, 1e6, 1e6, 90, 90, 90}, CellFault::None},
    {{1e-4, 1e6, 1e6, 60, 70, 80}, CellFault::None},
    {{1e6, 1e-4, 1e-4, 90, 90, 90}, CellFault::None},
    {{5, 5, 5, 119.99, 119.99, 119.99}, CellFault::None}, // rhombohedral, close to flat
    {{5, 5, 5, 90, 90, 0.2}, CellFault::None},            // sin² 1.2e-5
    {{5, 5, 5, 90, 90, 179.8}, CellFault::None},
    {{1e-4, 1e-4, 1e-4, 119.99, 119.99, 119.99}, CellFault::None},
    {{1e6, 1e6, 1e6, 90, 90, 0.2}, CellFault::None},
    {{0, 5, 5, 90, 90, 90}, CellFault::Length},
    {{-5, 5, 5, 90, 90, 90}, CellFault::Length},
    {{5, 9.9e-5, 5, 90, 90, 90}, CellFault::Length},
    {{5, 5, 1.01e6, 90, 90, 90}, CellFault::Length},
    {{5e6, 5, 5, 90, 90, 90}, CellFault::Length},
    {{1e-10, 5, 5, 90, 90, 90}, CellFault::Length},
    {{3e38, 5, 5, 90, 90, 90}, CellFault::Length},
    {{kInf, 5, 5, 90, 90, 90}, CellFault::Length},
    {{5, kNaN, 5, 90, 90, 90}, CellFault::Length},
    {{5, 5, 5, 0, 90, 90}, CellFault::Angle},
    {{5, 5, 5, 90, 180, 90}, CellFault::Angle},
    {{5, 5, 5, 90, 90, -90}, CellFault::Angle},
    {{5, 5, 5, 90, 90, kNaN}, CellFault::Angle},
    {{5, 5, 5, 120, 120, 120}, CellFault::Volume}, // three coplanar axes
    {{5, 5, 5, 60, 60, 150}, CellFault::Volume},   // no cell at all
    {{5, 5, 5, 90, 90, 0.15}, CellFault::Volume},  // sin² 6.9e-6
    {{5, 5, 5, 119.9999, 119.9999, 119.9999}, CellFault::Volume},
};

} // namespace

TEST(CellCheck, FaultOfEachCell)
{
    for (const CellCase& c : kCases) {
        const double* v = c.cell;
        SCOPED_TRACE(testing::Message() << v[0] << " " << v[1] << " " << v[2] << " " << v[3] << " " << v[4] << " "
                                        << v[5]);
        EXPECT_EQ(CheckCell(v[0], v[1], v[2], v[3], v[4], v[5]), c.fault);
        EXPECT_EQ(IsCellUsable(v[0], v[1], v[2], v[3], v[4], v[5]), c.fault == CellFault::None);
    }
}

TEST(CellCheck, AcceptedCellsHaveFiniteInvertibleMetrics)
{
    // What the engine does with a cell as it is read: the reciprocal cell and
    // volume, then G and G*, each of which must be invertible and the
    // inverse of the other.
    for (const CellCase& c : kCases) {
        if (c.fault != CellFault::None) continue;
        const double* v = c.cell;
        SCOPED_TRACE(testing::Message() << v[0] << " " << v[1] << " " << v[2] << " " << v[3] << " " << v[4] << " "
                                        << v[5]);
        CCrystal x;
        x.a = static_cast<float>(v[0]), x.b = static_cast<float>(v[1]), x.c = static_cast<float>(v[2]);
        x.alpha = static_cast<float>(v[3]), x.beta = static_cast<float>(v[4]), x.gamma = static_cast<float>(v[5]);
        UpdateMetrics(x);
        for (float r : {x.aStar, x.bStar, x.cStar, x.volume}) {
            EXPECT_TRUE(std::isfinite(r) && r > 0.0f) << r;
        }
        for (float r : {x.alphaStar, x.betaStar, x.gammaStar}) {
            EXPECT_TRUE(r > 0.0f && r < 180.0f) << r;
        }
        const Matrix3 G = CalcMetricTensor(x.a, x.b, x.c, x.alpha, x.beta, x.gamma);
        Matrix3 inverse{};
        ASSERT_NO_THROW(InvertMatrix3x3(G, inverse));
        Matrix3 inverseStar{};
        ASSERT_NO_THROW(InvertMatrix3x3(x.GStar, inverseStar));
        // G* and the inverse of G agree on the diagonal (the squared
        // reciprocal lengths) to a few per cent.
        for (int i : {0, 4, 8}) {
            EXPECT_TRUE(std::isfinite(inverse[i]) && std::isfinite(x.GStar[i]));
            EXPECT_NEAR(inverse[i] / x.GStar[i], 1.0, 0.05) << i;
        }
    }
}
