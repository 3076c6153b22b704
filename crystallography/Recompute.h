// The engine's entry layer: reciprocal cell, density, metric tensors, the
// resolution limit, and the full recompute of a crystal's reflexions and
// intensities for a set of simulation settings.
#pragma once
#include "crystallography/Crystal.h"
#include "crystallography/DiffractionSettings.h"

// The metric tensor of a cell (lengths, angles in degrees), single precision.
Matrix3 CalcMetricTensor(float a, float b, float c, float alpha, float beta, float gamma);

// Reciprocal lengths and angles, volume and density of the crystal, with
// G, G* and UG* kept in step (see CCrystal::SetCell); always recomputed.
void CalcReciprocalCell(CCrystal& crystal);
// 1660.56 x (sum of position count x species masses) / volume, kg/m³; 0 for
// a zero volume. Unknown types weigh as much as oxygen.
float CalcDensity(const CCrystal& crystal);
// Reciprocal cell, then G* from it, then UG* = U G* (CalcReciprocalCell).
void UpdateMetrics(CCrystal& crystal);

// The wavelength whose Bragg limit bounds the resolution: the shortest one
// in the Laue modes, else the radiation's (0 for an unknown radiation).
float LimitingWavelength(const DiffractionSettings& settings);
// The resolution limit: "DMin", but never below the Bragg limit lambda / 2 of
// the wavelength the mode and radiation use.
float CalcResolutionLimit(const DiffractionSettings& settings);

// Reciprocal cell, reflexion generation, atom types and intensities. False
// when there is no crystal or settings, or when generation ended without a
// list (the user declined a very large list and there was none before).
// When the user declined, `declined` (when given) says so, and the list kept
// is worked out for the current cell (FitReflexionsToCell) before its
// intensities.
bool RecomputeDiffraction(CCrystal* crystal, const DiffractionSettings* settings, bool* declined = nullptr);
// RecomputeDiffraction; when it succeeded, every reflexion's view-frame
// vector, and the changed mark is cleared, or set when the user declined the
// list (the recompute is still to be done). Returns whether the crystal has
// a list (the window's form refreshes the display then).
bool UpdateDiffraction(CCrystal* crystal, const DiffractionSettings* settings, bool* declined = nullptr);
// After the crystal editor: the metrics in step with the cell, U from the view
// direction when a new orientation is asked for, then UpdateDiffraction.
// A singular orientation frame raises CQVXInvalidMatrix.
bool ApplyCrystalEdit(CCrystal* crystal, const DiffractionSettings* settings, bool newOrientation,
                      bool* declined = nullptr);
