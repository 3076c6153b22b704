// The stereographic projection of the stereogram: where a pole of the
// crystal lands for its current orientation, and the sample points of great
// and small circles. Angles are radians; the projection plane has x to the
// right, y up and z towards the viewer, while plot points are in device
// pixels with y down.
#pragma once
#include <vector>

#include "crystallography/Crystal.h"
#include "records/PlotSettings.h"

struct StereoPoint {
    double x = 0.0, y = 0.0;
};

// A pole projected onto the upper hemisphere.
struct StereoProjected {
    double phi = 0.0; // azimuth in [0, 2 pi), anticlockwise from +x
    double psi = 0.0; // elevation, >= 0 (the mirror image for a southern pole)
    double z = 0.0;   // the view-frame z before mirroring
    bool southern = false;
    StereoPoint point;
};

// The primitive circle of one drawing.
struct StereoPrimitive {
    double cx = 0.0, cy = 0.0, radius = 0.0;
};

// The view-frame vector of a pole: a plane normal (h k l) through U G*, a
// direction [u v w] through its reciprocal-lattice components G [u v w].
Vector3 StereoPoleVector(const CCrystal& crystal, const CPlotSettings::StereoPole& pole);

// Azimuth and elevation of a view-frame vector (the elevation of |z|).
void StereoAngles(double x, double y, double z, double& phi, double& psi);
// The plot point of a direction at azimuth phi and elevation psi; an
// elevation of 90 degrees or more is the centre.
StereoPoint StereoPlot(const StereoPrimitive& p, double phi, double psi);
// The whole projection of a view-frame vector.
StereoProjected StereoProject(const StereoPrimitive& p, const Vector3& v);

// The upper half of the great circle at 90 degrees to the pole (phi, psi),
// 0.5 < psi < 89.5 degrees: floor(R) + 1 points from the rim point at
// azimuth phi + 90 degrees to the one at phi - 90 degrees.
std::vector<StereoPoint> StereoGreatCircleSamples(const StereoPrimitive& p, double phi, double psi);
// The small circle of half-angle alpha about the axis (phi, eps): a full turn
// in floor(alpha / (pi/2) R pi) segments, or only its upper half (half the
// segments) when the axis lies in the projection plane.
std::vector<StereoPoint> StereoSmallCircleSamples(const StereoPrimitive& p, double phi, double eps, double alpha);
