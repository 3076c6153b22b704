// The measurement layer over the pattern: distance lines between reflexion
// pairs with their reciprocal length, angle arcs over reflexion triples and
// the selection discs, drawn from the screen points and visible flags of the
// last pattern pass.
#pragma once
#include "diffraction/PatternRenderer.h"

namespace Pattern {

// Lines and texts, and the halo under them, for a plot background colour:
// the selection colour over black on a dark background, black over the
// selection colour on a light one.
struct OverlayColours {
    CColor line;
    CColor halo;
};
OverlayColours ContrastColours(CColor background, CColor selection);

void DrawMeasurementLayer(QPainter* g, const CQVRect& plotRect, CDiffractWnd* window);
void DrawMeasurementLayer(QPainter* g, const CQVRect& plotRect, const Scene& scene, bool ready);

void DrawDistanceMeasurements(QPainter* g, const Scene& scene);
void DrawAngleMeasurements(QPainter* g, const Scene& scene);
void DrawSelectionMarks(QPainter* g, const Scene& scene);
void DrawSelectionMark(QPainter* g, float x, float y, float radius, CColor colour);

// The angle at b between a and c, in degrees, from the reflexions' view-frame
// vectors; 0 when two of the points coincide (no angle is defined there).
float VertexAngle(const CCrystal::ReflexionRec& a, const CCrystal::ReflexionRec& b, const CCrystal::ReflexionRec& c);

// The distance text of two reflexions: "%.3f Å⁻¹" of their in-plane distance.
QString DistanceText(const CCrystal::ReflexionRec& a, const CCrystal::ReflexionRec& b);

} // namespace Pattern
