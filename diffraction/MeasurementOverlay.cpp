/*
 * Draws measured distances, angles and selected spots on top of a pattern that has already been
 * projected. The window overload of DrawMeasurementLayer fills a Scene, and the other one checks
 * it, clips the painter and runs the distance, angle and selection passes in that order, so the
 * discs cover the lines. Positions come from the stored screen points, while lengths and angles
 * come from gx and gy, so zoom and offset don't change the values shown.
 */
#include "diffraction/MeasurementOverlay.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "diffraction/DiffractWnd.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"
#include "graphics/DrawingValues.h"
#include "graphics/GraphicsState.h"
#include "graphics/Labels.h"
#include "graphics/PointConversion.h"
#include "graphics/QVPen.h"

namespace Pattern {
namespace {

constexpr float kZeroGuard = 6.1035156e-05f;

bool Valid(const CCrystal& c, std::int32_t i) { return i >= 0 && i < c.ReflexionCount(); }
bool Shown(const CCrystal& c, std::int32_t i) { return Valid(c, i) && c.reflexions[std::size_t(i)].visible; }

bool Finite(const CQVPoint& p) { return std::isfinite(p.fx) && std::isfinite(p.fy); }

} // namespace

OverlayColours ContrastColours(CColor background, CColor selection)
{
    const float lum = 0.2126f * background.GetR() / 255.0f + 0.7152f * background.GetG() / 255.0f +
                      0.0722f * background.GetB() / 255.0f;
    // The luminance is cut to a whole byte before the test, so 127 counts as dark and 128 as
    // light. Pure red gives 54 (dark), pure green 182 (light).
    const float level = float(std::uint8_t(std::clamp(lum * 255.0f, 0.0f, 255.0f))) / 255.0f;
    if (level < 0.5f) return {selection, CColor(0xFF000000u)};
    return {CColor(0xFF000000u), selection};
}

float VertexAngle(const CCrystal::ReflexionRec& a, const CCrystal::ReflexionRec& b, const CCrystal::ReflexionRec& c)
{
    // p and q are the legs that meet at b, r is the side opposite. The law of cosines gives the
    // angle: legs 3 and 4 with r = 5 make num 0, hence 90 degrees.
    const float p = std::hypot(a.gx - b.gx, a.gy - b.gy);
    const float q = std::hypot(b.gx - c.gx, b.gy - c.gy);
    const float r = std::hypot(c.gx - a.gx, c.gy - a.gy);
    // A coincident pick leaves one leg without a direction.
    if (!(p > 0) || !(q > 0)) return 0.0f;
    // With b between a and c on one line, p + q equals r up to rounding; this returns a clean 180.
    if (std::fabs((q + p - r) / (q + p + r)) < 1e-05f) return 180.0f;
    const float num = q * q + p * p - r * r;
    // Rounding can push the cosine above 1 when a and c lie in the same direction from b.
    if (num > 2 * p * q) return 0.0f;
    const float cosine = std::clamp(num / (2 * p * q), -1.0f, 1.0f);
    const float deg = std::acos(cosine) * 180.0f / std::numbers::pi_v<float>;
    // Infinite or overflowing lengths end as NaN here and are returned as 0.
    return std::isfinite(deg) ? deg : 0.0f;
}

QString DistanceText(const CCrystal::ReflexionRec& a, const CCrystal::ReflexionRec& b)
{
    const float d = std::hypot(a.gx - b.gx, a.gy - b.gy);
    // The string resource must hold one floating-point conversion, matching the double passed.
    return QString::fromStdU16String(CUtils::Format(LoadResString(2301), double(d)));
}

void DrawDistanceMeasurements(QPainter* g, const Scene& s)
{
    using namespace QVGraphics;
    const CPlotSettings& plot = *s.plot;
    const CCrystal& c = *s.crystal;
    const float k = DrawScale();
    const OverlayColours colours = ContrastColours(s.background, plot.selectionColor);
    // Same colour at alpha 127 of 255, so the pattern shows through the wide line.
    const CColor halo((colours.halo.argb & 0x00FFFFFFu) | 0x7F000000u);
    CQVPen pen(CColor(0xFF000000u));
    pen.setWidthF(k);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    const QString face = QString::fromStdU16String(plot.labelFontName);
    const TextStyle style = (plot.labelFontStyle & 0x1F) | 0x20000200u;
    const float h = PointsToPixels(g, CQVPoint(0, plot.labelFontSize)).fy;
    for (const CCrystal::VectorMarkRec& m : c.vectorMarks) {
        // Also drops marks whose index no longer fits the reflexion list, before it is used below.
        if (!Shown(c, m.first) || !Shown(c, m.second)) continue;
        const CCrystal::ReflexionRec& a = c.reflexions[std::size_t(m.first)];
        const CCrystal::ReflexionRec& b = c.reflexions[std::size_t(m.second)];
        const CQVPoint pa = GetScreenPoint(a), pb = GetScreenPoint(b);
        if (!Finite(pa) || !Finite(pb)) continue;
        pen.setColor(ToQColor(halo));
        // Three widths under one leave a rim of one line width on either side.
        pen.setWidthF(3 * k);
        g->setPen(pen);
        g->drawLine(QPoint(pa.x2, pa.y2), QPoint(pb.x2, pb.y2));
        pen.setColor(ToQColor(colours.line));
        pen.setWidthF(k);
        g->setPen(pen);
        g->drawLine(QPoint(pa.x2, pa.y2), QPoint(pb.x2, pb.y2));

        const float dx = pb.fx - pa.fx, dy = pb.fy - pa.fy;
        float phi;
        // Testing dx first avoids a division by zero, also for coincident points. The angle stays
        // above -90 and up to 90 degrees, so text is never upside down: dx = dy = -10 gives 45.
        if (dx == 0) phi = std::numbers::pi_v<float> / 2;
        else if (dy == 0) phi = 0;
        else phi = std::atan(dy / dx);
        float sn = std::sin(phi);
        const float half = std::sin(phi / 2);
        // The cosine from the half angle: cos φ = 1 - 2 sin²(φ/2).
        float cs = 1 - 2 * half * half;
        // Rounding residue is set to zero so that labels of horizontal and vertical lines are
        // shifted along one axis only.
        if (std::fabs(sn) < kZeroGuard) sn = 0;
        if (std::fabs(cs) < kZeroGuard) cs = 0;
        const float length = std::hypot(dx, dy);
        // Moves the label off the line at right angles by 0.6 of its height. With h = 10, a
        // horizontal line has it 6 pixels above the middle, a vertical one 6 pixels to the right.
        const float mx = (pa.fx + pb.fx) / 2 + 0.6f * h * sn;
        const float my = (pa.fy + pb.fy) / 2 - 0.6f * h * cs;
        CQVRect box;
        box.SetF(0, 0, std::max(length, 1.0f), std::max(h, 1.0f));
        box.CenterOn(mx, my);
        const CColor savedHalo = LabelHaloColor;
        // This colour is shared by all label drawing, so it is put back after the call.
        LabelHaloColor = colours.halo;
        DrawRotatedLabel(g, DistanceText(a, b), face, style, colours.line, phi * 180.0f / std::numbers::pi_v<float>,
                         0.0f, box, plot.labelFontSize);
        LabelHaloColor = savedHalo;
    }
}

void DrawAngleMeasurements(QPainter* g, const Scene& s)
{
    const CPlotSettings& plot = *s.plot;
    const CCrystal& c = *s.crystal;
    const OverlayColours colours = ContrastColours(s.background, plot.selectionColor);
    const QString face = QString::fromStdU16String(plot.labelFontName);
    for (const CCrystal::AngleMarkRec& m : c.angleMarks) {
        if (m.first < 0 || m.second < 0 || !Shown(c, m.first) || !Shown(c, m.second)) continue;
        const CCrystal::ReflexionRec& a = c.reflexions[std::size_t(m.first)];
        const CCrystal::ReflexionRec& b = c.reflexions[std::size_t(m.second)];
        const CQVPoint pa = GetScreenPoint(a), pb = GetScreenPoint(b);
        // Without a shown third reflexion the mark is still drawn, with the third point on the
        // second and angle 0.
        CQVPoint pc = pb;
        float angle = 0.0f;
        if (m.third >= 0 && Shown(c, m.third)) {
            const CCrystal::ReflexionRec& r3 = c.reflexions[std::size_t(m.third)];
            pc = GetScreenPoint(r3);
            angle = VertexAngle(a, b, r3);
        }
        if (!Finite(pa) || !Finite(pb) || !Finite(pc) || !std::isfinite(angle)) continue;
        QVGraphics::DrawMeasurement(g, colours.line, colours.halo, colours.line, face, plot.labelFontSize,
                                    plot.labelFontStyle, 1.0f, QPointF(pa.fx, pa.fy), QPointF(pb.fx, pb.fy),
                                    QPointF(pc.fx, pc.fy), angle);
    }
}

void DrawSelectionMark(QPainter* g, float x, float y, float radius, CColor colour)
{
    radius = std::max(radius, 2.0f);
    const QRectF box(x - radius, y - radius, 2 * radius, 2 * radius);
    g->setPen(Qt::NoPen);
    g->setBrush(QVGraphics::ToQColor(colour));
    g->drawEllipse(box);
    QVGraphics::CQVPen pen(CColor(0x7F000000u));
    g->setPen(pen);
    g->setBrush(Qt::NoBrush);
    // The outline is inset by its pen to stay within the filled disc.
    g->drawEllipse(QVGraphics::InsetForPen(box, pen));
}

void DrawSelectionMarks(QPainter* g, const Scene& s)
{
    const CPlotSettings& plot = *s.plot;
    // Two pixels beyond the nominal spot: width 4 at scale 2 gives 4 + 2 = 6.
    const float radius = plot.scale * plot.spotWidth * 0.5f + 2.0f;
    for (const CCrystal::ReflexionRec& r : s.crystal->reflexions) {
        if (!r.selected || !r.visible) continue;
        const CQVPoint p = GetScreenPoint(r);
        if (Finite(p)) DrawSelectionMark(g, p.fx, p.fy, radius, plot.selectionColor);
    }
}

void DrawMeasurementLayer(QPainter* g, const CQVRect& plotRect, const Scene& s, bool ready)
{
    // The three passes use plot and crystal unchecked, so a direct caller of one must make sure of
    // both.
    if (!g || !s.plot || !s.crystal || !ready || s.crystal->ReflexionCount() == 0) return;
    QVGraphics::CGraphicsState state(g);
    // Intersecting keeps any clip the caller has already set.
    g->setClipRect(QRect(plotRect.x, plotRect.y, plotRect.width, plotRect.height), Qt::IntersectClip);
    g->setRenderHint(QPainter::Antialiasing, QVGraphics::SmoothingForOutput());
    DrawDistanceMeasurements(g, s);
    DrawAngleMeasurements(g, s);
    DrawSelectionMarks(g, s);
}

void DrawMeasurementLayer(QPainter* g, const CQVRect& plotRect, CDiffractWnd* window)
{
    if (!window || !window->GetDocument() || window->GetDocument()->closing || !window->GetGraphicsPane()) return;
    Scene s;
    s.plot = window->GetPlotSettings();
    s.crystal = window->GetGraphicsPane()->GetCrystal();
    // With no plot settings the background keeps its default, which is harmless as the call below
    // then returns at once.
    if (s.plot) s.background = s.plot->picture.backColor;
    DrawMeasurementLayer(g, plotRect, s, window->HasCrystalData());
}

} // namespace Pattern
