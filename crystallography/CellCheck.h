// The one rule a unit cell must pass before the engine sees it, whichever
// file or editor it came from: the engine works in single precision, so the
// lengths must stay where the metric tensors and their inverses neither
// overflow nor vanish, and the angles must span a cell of real volume.
#pragma once

// Lengths outside this range (Å) are refused.
inline constexpr double kMinCellLength = 1e-4;
inline constexpr double kMaxCellLength = 1e6;
// Smallest accepted value of 1 - cos²α - cos²β - cos²γ + 2 cosα cosβ cosγ,
// the squared volume of the cell with unit edges. Below it the cell is so
// flat that single-precision metrics lose its volume to rounding.
inline constexpr double kMinUnitVolumeSquared = 1e-5;

enum class CellFault {
    None,
    Length, // a length not a number, or outside the range above
    Angle,  // an angle not a number, or not strictly between 0° and 180°
    Volume, // the angles make no cell, or the volume is not a finite positive number
};

// Checks a cell: lengths in Å, angles in degrees.
CellFault CheckCell(double a, double b, double c, double alpha, double beta, double gamma);
inline bool IsCellUsable(double a, double b, double c, double alpha, double beta, double gamma)
{
    return CheckCell(a, b, c, alpha, beta, gamma) == CellFault::None;
}
