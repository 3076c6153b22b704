// The pattern renderer: turns a crystal's reflexion list and the document's
// plot settings into the picture of the diffraction pattern, one painter per
// mode. Every pass rewrites each reflexion's visible flag and screen point
// (and, for the profile modes, its displayed intensity and factor); the
// overlay, hit testing and listings read them until the next pass.
#pragma once
#include <QString>

#include "crystallography/Crystal.h"
#include "graphics-types/Color.h"
#include "graphics-types/QVRect.h"
#include "records/PlotSettings.h"

class QPainter;
class CDiffractWnd;

namespace Pattern {

using QVGraphics::CColor;
using QVGraphics::CQVPoint;
using QVGraphics::CQVRect;

// What a painter draws from: the plot settings, the crystal and the plot's
// background colour (of the background picture).
struct Scene {
    const CPlotSettings* plot = nullptr;
    CCrystal* crystal = nullptr;
    CColor background{0xFFDDDDDDu};
};

// The frame's entry point for the pattern layer: nothing but the d-spacing
// shade without a ready crystal, nothing at all while the document closes.
void DrawPattern(QPainter* g, const CQVRect& plotRect, CDiffractWnd* window);
// The same on explicit inputs; `ready` says the crystal may be drawn.
void DrawPattern(QPainter* g, const CQVRect& plotRect, const Scene& scene, bool ready);

// Per-mode painters.
void DrawReciprocalLattice(QPainter* g, const CQVRect& plotRect, const Scene& scene);
void DrawWeightedReciprocalLattice(QPainter* g, const CQVRect& plotRect, const Scene& scene);
void DrawTEMPattern(QPainter* g, const CQVRect& plotRect, const Scene& scene);
void DrawPrecessionPattern(QPainter* g, const CQVRect& plotRect, const Scene& scene);
void DrawLauePattern(QPainter* g, const CQVRect& plotRect, const Scene& scene, bool back, bool cylinder);

// Excitation error (1/Å) of a reflexion with view-frame vector g in the TEM
// geometry: how far gz lies from the Ewald sphere of wavelength λ (Å), widened
// by a beam converging with the given half-angle (degrees) into a band of
// heights; 0 inside the band, infinite where the sphere never reaches.
double TEMExcitationError(double gx, double gy, double gz, double lambda, double convergenceDegrees);

void DrawDSpacingLimit(QPainter* g, const CPlotSettings& plot, const CQVRect& plotRect);

// The film position (plate units, z = 0) of a reflexion's diffracted beam;
// false when the beam misses the film: no Bragg wavelength (gz <= 0), a beam
// parallel to a flat plate (θ = 45°) or along the cylinder's axis.
bool ProjectLaueReflexion(double gx, double gy, double gz, bool cylinder, double& x, double& y);
// The one visibility rule of the Laue films, in double precision: the
// reflexion's Bragg wavelength lies in the band, its beam goes to this film
// (flat front plate θ < 45°, back plate θ > 45°, the cylinder any θ) and
// meets it, and the point lies in the plot rectangle (edges included). Gives
// the screen point.
bool LaueSpotOnFilm(const CCrystal::ReflexionRec& r, const CPlotSettings& plot, const CQVRect& plotRect, bool back,
                    bool cylinder, double& screenX, double& screenY);
// 90 degrees minus the angle between g and the view axis.
float AngleFromViewAxis(float gx, float gy, float gz);

// The zone axis of the view direction as integers, reduced by their
// greatest common divisor.
void GetIntegralZoneAxis(const Vector3& viewDirection, int& u, int& v, int& w);
// Whether (h, k, l) lies on layer `layer` of the zone axis [u v w].
bool OnLayer(const CCrystal::ReflexionRec& r, int u, int v, int w, int layer);

CColor GetReflexionColor(const CCrystal::ReflexionRec& r, const CPlotSettings& plot, float maxIntensity);

// Spot primitives; radii and widths in pixels of the output.
void DrawSpot(QPainter* g, float x, float y, float radius, CColor colour, bool filled, bool clamped);
void DrawCrossMark(QPainter* g, float x, float y, float radius, CColor colour);
void DrawSquareMark(QPainter* g, float x, float y, float radius, CColor colour);
void DrawProfileSpot(QPainter* g, float x, float y, float radius, float intensity, CColor colour, CColor background,
                     QVTypes::PeakProfileType type);
float PeakProfileValue(QVTypes::PeakProfileType type, float amplitude, float centre, float width, float x);
float PseudoVoigtValue(float amplitude, float centre, float width, float x);

// The h k l label with overbars beside a spot of the given radius.
void DrawReflexionLabel(QPainter* g, const CPlotSettings& plot, const CCrystal::ReflexionRec& r, float x, float y,
                        float radius);
QString MillerLabel(int h, int k, int l);

// The screen point a painter stored in a reflexion.
CQVPoint GetScreenPoint(const CCrystal::ReflexionRec& r);
void SetScreenPoint(CCrystal::ReflexionRec& r, float x, float y);

} // namespace Pattern
