// Metric tensors of a cell, computed in double precision for the tests of the
// crystal model, independently of the engine's own recompute.
#pragma once
#include "crystallography/Crystal.h"

#include <cmath>

struct TestCell {
    const char* name;
    double a, b, c, alpha, beta, gamma; // Å, degrees
};

inline Matrix3 DirectMetric(const TestCell& cell)
{
    const double r = std::acos(-1.0) / 180.0;
    const double ca = std::cos(cell.alpha * r), cb = std::cos(cell.beta * r), cg = std::cos(cell.gamma * r);
    const double g[9] = {cell.a * cell.a,      cell.a * cell.b * cg, cell.a * cell.c * cb,
                         cell.a * cell.b * cg, cell.b * cell.b,      cell.b * cell.c * ca,
                         cell.a * cell.c * cb, cell.b * cell.c * ca, cell.c * cell.c};
    Matrix3 m;
    for (int i = 0; i < 9; ++i) m[i] = static_cast<float>(g[i]);
    return m;
}

inline double CellVolume(const TestCell& cell)
{
    const double r = std::acos(-1.0) / 180.0;
    const double ca = std::cos(cell.alpha * r), cb = std::cos(cell.beta * r), cg = std::cos(cell.gamma * r);
    return cell.a * cell.b * cell.c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
}

// A crystal with the cell, G and G* filled in, as the engine leaves it.
inline void SetCell(CCrystal& crystal, const TestCell& cell)
{
    crystal.a = static_cast<float>(cell.a);
    crystal.b = static_cast<float>(cell.b);
    crystal.c = static_cast<float>(cell.c);
    crystal.alpha = static_cast<float>(cell.alpha);
    crystal.beta = static_cast<float>(cell.beta);
    crystal.gamma = static_cast<float>(cell.gamma);
    crystal.G = DirectMetric(cell);
    InvertMatrix3x3(crystal.G, crystal.GStar);
}

inline const TestCell kTestCells[] = {
    {"cubic", 4.0, 4.0, 4.0, 90.0, 90.0, 90.0},
    {"hexagonal", 3.2, 3.2, 5.2, 90.0, 90.0, 120.0},
    {"monoclinic", 5.1, 7.3, 9.8, 90.0, 104.5, 90.0},
    {"triclinic", 5.3, 6.1, 7.7, 82.0, 95.5, 103.2},
};
