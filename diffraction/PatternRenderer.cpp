#include "diffraction/PatternRenderer.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <utility>
#include <vector>

#include "crystallography/ReflexionOrder.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/SpotCompositor.h"
#include "diffraction/SpotImageCache.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/AngleMath.h"
#include "framework-core/Utils.h"
#include "graphics/Bitmaps.h"
#include "graphics/DrawingValues.h"
#include "graphics/GraphicsState.h"
#include "graphics/PointConversion.h"
#include "graphics/QVPen.h"
#include "graphics/TextEngine.h"

namespace Pattern {
namespace {

constexpr float kLabelOffset = 0.8f;

enum Status { kOrigin = 1, kAllowed = 2, kLatticeAbsence = 3, kGroupAbsence = 4, kOtherAbsence = 5 };

float K() { return QVGraphics::DrawScale(); }

// The smallest radius a spot is drawn with, in pixels at the screen's scale:
// a spot of the user's size may be far smaller than a pixel (the smallest
// spot size is a hundredth of one at a usual scale), and would not show
// while its label still did.
constexpr float kMinSpotRadius = 1.75f;

// The radius of a spot of the user's size, at least the smallest drawn.
float NominalRadius(const CPlotSettings& p) { return std::max(p.spotWidth * p.scale * 0.5f, kMinSpotRadius * K()); }

bool ShownByFlag(const CPlotSettings& p, int status)
{
    switch (status) {
    case kLatticeAbsence: return p.showLatticeAbsences;
    case kGroupAbsence: return p.showSpacegroupAbsences;
    case kOtherAbsence: return p.showOtherAbsences;
    default: return false;
    }
}

bool Inside(const CQVRect& r, float x, float y)
{
    return x >= r.fx && x <= r.fx + r.fwidth && y >= r.fy && y <= r.fy + r.fheight;
}

CColor WithAlpha(CColor c, std::uint8_t a) { return CColor((c.argb & 0x00FFFFFFu) | (std::uint32_t(a) << 24)); }

// Centre of the pattern: the plot centre shifted by the plot offset.
struct Centre {
    float x, y;
};
Centre PatternCentre(const CPlotSettings& p, const CQVRect& r)
{
    return {r.fx + r.fwidth / 2 + K() * p.plotOffset.fx, r.fy + r.fheight / 2 + K() * p.plotOffset.fy};
}

void Project(const CPlotSettings& p, const CQVRect& r, CCrystal::ReflexionRec& ref)
{
    const Centre c = PatternCentre(p, r);
    SetScreenPoint(ref, ref.gx * p.scale + c.x, c.y - ref.gy * p.scale);
}

// Labels for allowed reflexions above the threshold, and for drawn absences.
bool LabelDue(const CPlotSettings& p, const CCrystal::ReflexionRec& r, float imax)
{
    if (!p.showHKL) return false;
    if (r.status == kAllowed) return imax > 0 && r.intensity / imax > p.intyLabelThreshold;
    return r.status >= kLatticeAbsence && p.labelForbidden;
}
void LabelRule(QPainter* g, const CPlotSettings& p, const CCrystal::ReflexionRec& r, float imax, float x, float y,
               float radius)
{
    if (LabelDue(p, r, imax)) DrawReflexionLabel(g, p, r, x, y, radius);
}

void DrawAbsence(QPainter* g, const CCrystal::ReflexionRec& r, float x, float y, float r0, CColor colour)
{
    if (r.status == kLatticeAbsence) {
        DrawCrossMark(g, x, y, r0, colour);
    } else if (r.status == kGroupAbsence) {
        DrawSquareMark(g, x, y, r0, colour);
    } else if (r.status == kOtherAbsence) {
        QVGraphics::CQVPen pen(colour);
        g->setPen(pen);
        g->setBrush(Qt::NoBrush);
        g->drawEllipse(QPointF(x, y), r0, r0);
    }
}

// The spot primitives, laying their images through the pass's compositor
// where it is given (its painter otherwise).
void LaySpot(QPainter* g, SpotCompositor* out, float x, float y, float radius, CColor colour, bool filled, bool clamped);
void LayProfileSpot(QPainter* g, SpotCompositor* out, float x, float y, float radius, float intensity, CColor colour,
                    CColor background, QVTypes::PeakProfileType type);

struct LayerTest {
    int u = 0, v = 0, w = 1, layer = 0;
    bool operator()(const CCrystal::ReflexionRec& r) const { return OnLayer(r, u, v, w, layer); }
};
LayerTest MakeLayerTest(const CCrystal& c)
{
    LayerTest t;
    GetIntegralZoneAxis(c.viewDirection, t.u, t.v, t.w);
    t.layer = c.layer;
    return t;
}

// Calls `draw` with each visible record, weakest first. In intensity order
// the records are met at random: they are copied a block at a time, so that
// the block's loads are in flight together (fetched a few spots ahead instead,
// an eighth of a Laue pass still waited on them). Indices outside the list
// are passed over.
template <class Draw>
void ForEachVisible(const CCrystal& c, Draw&& draw)
{
    constexpr std::size_t kBlock = 64;
    const std::vector<std::int32_t> visible = GetVisibleReflexions();
    CCrystal::ReflexionRec block[kBlock];
    for (std::size_t v = 0; v < visible.size(); v += kBlock) {
        const std::size_t end = std::min(visible.size(), v + kBlock);
        std::size_t n = 0;
        for (std::size_t u = v; u < end; ++u) {
            const std::int32_t i = visible[u];
            if (i >= 0 && i < c.ReflexionCount()) block[n++] = c.reflexions[std::size_t(i)];
        }
        for (std::size_t k = 0; k < n; ++k) draw(std::as_const(block[k]));
    }
}

// The drawing pass the profile painters share, weakest first.
void DrawProfilePass(QPainter* g, const CQVRect& plotRect, const Scene& s, float r0, float maxShown)
{
    const CPlotSettings& p = *s.plot;
    CCrystal& c = *s.crystal;
    SpotCompositor out(g);
    ForEachVisible(c, [&](const CCrystal::ReflexionRec& r) {
        const CQVPoint pt = GetScreenPoint(r);
        if (!Inside(plotRect, pt.fx, pt.fy)) return;
        const CColor colour = GetReflexionColor(r, p, c.maxIntensity);
        if (r.status == kOrigin) {
            LayProfileSpot(g, &out, pt.fx, pt.fy, 2 * r0, std::max(4 * maxShown, 1.0f), colour, s.background,
                           p.peakProfile);
        } else if (r.status == kAllowed) {
            LayProfileSpot(g, &out, pt.fx, pt.fy, r0, r.displayedIntensity, colour, s.background, p.peakProfile);
        } else {
            DrawAbsence(out.Painter(), r, pt.fx, pt.fy, r0, colour);
        }
        if (r.status != kOrigin && LabelDue(p, r, c.maxIntensity))
            DrawReflexionLabel(out.Painter(), p, r, pt.fx, pt.fy, r0);
    });
}

float ScaledIntensity(const CPlotSettings& p, float i, float imax)
{
    const float f = imax > 0 ? i / imax : 0.0f;
    return p.saturation * PowF(std::max(f, 0.0f), 1.0f / p.gamma);
}

float GaussianValue(float a, float c, float w, float x)
{
    const float t = (x - c) / w;
    const float e = -0.6931472f * t * t;
    if (e < -30) return 0.0f;
    if (e > 40) return FLT_MAX;
    return a * std::sqrt(0.6931472f / std::numbers::pi_v<float>) * std::exp(e) / w;
}
float LorentzianValue(float a, float c, float w, float x)
{
    const float t = (x - c) / w;
    return a / (std::numbers::pi_v<float> * w * (1 + t * t));
}

// Small filled discs are stamped from images drawn once per colour, radius
// (to 1/16 pixel) and centre (to 1/4 pixel, 1/2 above a radius of 4): a pattern repeats a few sizes
// thousands of times, and copying pixels is far cheaper than filling a path.
// Only on anti-aliased output under a pure translation.
bool DrawDiscStamp(QPainter* g, SpotCompositor* out, float x, float y, float radius, CColor colour)
{
    const QTransform& t = g->worldTransform();
    if (t.type() > QTransform::TxTranslate || !g->testRenderHint(QPainter::Antialiasing) ||
        g->compositionMode() != QPainter::CompositionMode_SourceOver || !(radius > 0.0f) || radius > 24.0f ||
        !std::isfinite(x) || !std::isfinite(y))
        return false;
    const float tx = x + float(t.dx()), ty = y + float(t.dy());
    // The centre to the nearest quarter pixel, the radius to a sixteenth.
    const float qr = std::max(std::round(radius * 16.0f) / 16.0f, 1.0f / 16.0f);
    // Larger discs to the nearest half pixel, which keeps the variants few.
    const float steps = qr > 4.0f ? 2.0f : 4.0f;
    const float qx = std::round(tx * steps) / steps, qy = std::round(ty * steps) / steps;
    const float fx = std::floor(qx), fy = std::floor(qy);
    const int sx = int((qx - fx) * 4.0f), sy = int((qy - fy) * 4.0f);
    const int pad = int(std::ceil(qr)) + 2;
    const SpotImageCache::Stamp& stamp = SpotImageCache::ThisThread().DiscStamp(colour, qr, sx, sy, pad, out);
    const QPoint at(int(fx) - pad, int(fy) - pad); // with no world transform
    if (out && out->Direct()) {
        out->AddImage(at - out->WorldOffset(), stamp.laid);
        return true;
    }
    if (out) g = out->Painter();
    // Under no transform at all the stamp goes straight to its pixel.
    if (t.type() == QTransform::TxNone) {
        g->drawImage(at, stamp.image);
        return true;
    }
    const QTransform saved = t;
    g->setWorldTransform(QTransform());
    g->drawImage(at, stamp.image);
    g->setWorldTransform(saved);
    return true;
}

} // namespace

CQVPoint GetScreenPoint(const CCrystal::ReflexionRec& r)
{
    static_assert(sizeof(CQVPoint) == sizeof(r.screenPoint));
    CQVPoint p;
    std::memcpy(static_cast<void*>(&p), r.screenPoint, sizeof p);
    return p;
}

void SetScreenPoint(CCrystal::ReflexionRec& r, float x, float y)
{
    const CQVPoint p(x, y);
    std::memcpy(r.screenPoint, static_cast<const void*>(&p), sizeof p);
}

void GetIntegralZoneAxis(const Vector3& view, int& u, int& v, int& w)
{
    float d[3] = {view[0], view[1], view[2]};
    for (int i = 0; i < 3; ++i) {
        const float x = d[i];
        if (x != 0.0f && std::fabs(x - std::trunc(x)) > 1.1920929e-07f) {
            d[0] /= x;
            d[1] /= x;
            d[2] /= x;
        }
    }
    int n[3];
    for (int i = 0; i < 3; ++i) {
        const float r = std::isfinite(d[i]) ? std::round(d[i]) : 0.0f;
        n[i] = int(std::clamp(r, -1e6f, 1e6f));
    }
    const int gcd = std::gcd(std::gcd(std::abs(n[0]), std::abs(n[1])), std::abs(n[2]));
    if (gcd > 1)
        for (int& x : n) x /= gcd;
    if (gcd == 0) n[2] = 1; // a zero direction stands for the view axis
    u = n[0];
    v = n[1];
    w = n[2];
}

// A reflexion lies on layer L of the zone [u v w] exactly when hu + kv + lw = L
// (a height along row 3 of UG* holds only for axes along a reciprocal axis).
bool OnLayer(const CCrystal::ReflexionRec& r, int u, int v, int w, int layer)
{
    return std::int64_t(r.h) * u + std::int64_t(r.k) * v + std::int64_t(r.l) * w == layer;
}

float AngleFromViewAxis(float gx, float gy, float gz)
{
    const float len = std::sqrt(gx * gx + gy * gy + gz * gz);
    float phi;
    if (len == 0.0f) {
        phi = -FLT_MAX;
    } else {
        const float c = std::clamp(gz / len, -1.0f, 1.0f);
        phi = std::acos(c) * 180.0f / std::numbers::pi_v<float>;
    }
    return 90.0f - phi;
}

CColor GetReflexionColor(const CCrystal::ReflexionRec& r, const CPlotSettings& p, float imax)
{
    CColor colour = p.spotColor;
    float hue = 0.0f;
    const float f = std::clamp(imax > 0 ? r.intensity / imax : 0.0f, 0.0f, 1.0f);
    switch (p.reflexionColor) {
    case QVTypes::ReflexionColorType::Default: return colour;
    case QVTypes::ReflexionColorType::PhaseAngle:
        if (r.status == kAllowed)
            hue = NormalizeAngle(0, std::atan2(r.fImag, r.fReal) * 180.0f / std::numbers::pi_v<float>);
        break;
    case QVTypes::ReflexionColorType::Intensity:
        if (r.status == kAllowed) hue = 240.0f - 240.0f * PowF(f, 0.45454544f);
        else if (r.status != kOrigin) hue = 240.0f;
        break;
    case QVTypes::ReflexionColorType::Wavelength:
        if (p.IsLaueMode() && r.status != kOrigin && r.dStar > 0) {
            const float theta = AngleFromViewAxis(r.gx, r.gy, r.gz) * std::numbers::pi_v<float> / 180.0f;
            const float lo = p.lambdaLaueMin, hi = p.lambdaLaueMax;
            const float lambda = std::clamp(2 * std::sin(theta) / r.dStar, std::min(lo, hi), std::max(lo, hi));
            const float t = hi > lo ? (lambda - lo) / (hi - lo) : 0.0f;
            hue = NormalizeAngle(0, 240.0f - 240.0f * PowF(t, 0.70710677f));
        }
        break;
    default: return colour;
    }
    colour.SetHSL(hue, 0.5f, 1.0f);
    return colour;
}

namespace {

void LaySpot(QPainter* g, SpotCompositor* out, float x, float y, float radius, CColor colour, bool filled, bool clamped)
{
    const float k = K();
    if (clamped) radius = std::clamp(radius, kMinSpotRadius * k, 5.0f * k);
    const QRectF box(x - radius, y - radius, 2 * radius, 2 * radius);
    if (filled && DrawDiscStamp(g, out, x, y, radius, colour)) return;
    if (out) g = out->Painter();
    if (filled) {
        g->setPen(Qt::NoPen);
        g->setBrush(QVGraphics::ToQColor(colour));
        g->drawEllipse(box);
    } else {
        QVGraphics::CQVPen pen(colour);
        g->setPen(pen);
        g->setBrush(Qt::NoBrush);
        g->drawEllipse(QVGraphics::InsetForPen(box, pen));
    }
}

} // namespace

void DrawSpot(QPainter* g, float x, float y, float radius, CColor colour, bool filled, bool clamped)
{
    LaySpot(g, nullptr, x, y, radius, colour, filled, clamped);
}

void DrawCrossMark(QPainter* g, float x, float y, float radius, CColor colour)
{
    const float k = K();
    const float r = std::clamp(radius, kMinSpotRadius * k, 5.0f * k);
    g->setPen(QVGraphics::CQVPen(colour));
    g->drawLine(QPointF(x - r, y - r), QPointF(x + r, y + r));
    g->drawLine(QPointF(x + r, y - r), QPointF(x - r, y + r));
}

void DrawSquareMark(QPainter* g, float x, float y, float radius, CColor colour)
{
    const float k = K();
    const float r = std::clamp(radius, kMinSpotRadius * k, 5.0f * k);
    QVGraphics::CQVPen pen(colour);
    g->setPen(pen);
    g->setBrush(Qt::NoBrush);
    g->drawRect(QVGraphics::InsetForPen(QRectF(x - r, y - r, 2 * r, 2 * r), pen));
}

namespace {} // namespace

float PseudoVoigtValue(float a, float c, float w, float x)
{
    return 0.75f * GaussianValue(a, c, w, x) + 0.25f * LorentzianValue(a, c, w, x);
}

float PeakProfileValue(QVTypes::PeakProfileType type, float a, float c, float w, float x)
{
    float v = 0.0f;
    switch (type) {
    case QVTypes::PeakProfileType::Gaussian: v = GaussianValue(a, c, w, x); break;
    case QVTypes::PeakProfileType::Lorentzian: v = LorentzianValue(a, c, w, x); break;
    case QVTypes::PeakProfileType::PseudoVoigt: v = PseudoVoigtValue(a, c, w, x); break;
    default: return 0.0f;
    }
    return v * K();
}

namespace {

using RingMap = SpotImageCache::RingMap;
constexpr int kMaxTabledRings = SpotImageCache::kMaxTabledRings;
constexpr int kMaxRowRings = SpotImageCache::kMaxRowRings;

// A profile spot through the compositor: the square from `skip` in, each
// pixel its ring's pixel; rows outside ring `outer` are transparent.
void LayProfileRows(SpotCompositor& out, RingMap& map, QPoint at, int skip, int outer,
                    const std::vector<std::uint8_t>& ringAlpha, const std::vector<std::uint32_t>& ringPixel)
{
    const int side = 2 * map.n0 + 3, rings = map.n0 + 2, drawn = side - 2 * skip;
    // The rings up to `opaque` all have opacity 255.
    int opaque = -1;
    if (map.rowsFallThenRise)
        while (opaque + 1 < rings && ringAlpha[std::size_t(opaque + 1)] == 255) ++opaque;
    RingMap::RowSet* set = nullptr;
    if (rings <= kMaxTabledRings) {
        if (map.rowSets.empty()) map.rowSets.resize(std::size_t(rings) * std::size_t(rings + 1));
        set = &map.rowSets[std::size_t(outer) * std::size_t(rings + 1) + std::size_t(opaque + 1)];
    } else {
        set = &map.moreRowSets[(std::uint32_t(outer) << 16) | std::uint32_t(opaque + 1)];
    }
    if (set->opaque < 0) {
        // `skip` follows from `outer` on this road (a translation only).
        const auto cut = [&](int c) { return std::uint16_t(std::clamp(c - skip, 0, drawn)); };
        set->rows.assign(std::size_t(drawn), SpotCompositor::Row());
        set->opaque = 0;
        for (int j = 0; j < drawn; ++j) {
            const std::size_t row = std::size_t(j + skip) * std::size_t(rings);
            SpotCompositor::Row& r = set->rows[std::size_t(j)];
            r.lo = cut(map.lo[row + std::size_t(outer)]);
            r.hi = cut(map.hi[row + std::size_t(outer)]);
            if (opaque >= 0) {
                r.opaqueLo = cut(map.lo[row + std::size_t(opaque)]);
                r.opaqueHi = cut(map.hi[row + std::size_t(opaque)]);
                set->opaque += std::max(r.opaqueHi - r.opaqueLo, 0);
            }
        }
    }
    const std::size_t first = std::size_t(skip) * std::size_t(side) + std::size_t(skip);
    out.AddIndexed(at, drawn, map.ring.data() + first, side, ringPixel.data(), rings, set->rows.data(), set->opaque);
}

} // namespace

void DrawProfileSpot(QPainter* g, float x, float y, float radius, float intensity, CColor colour, CColor background,
                     QVTypes::PeakProfileType type)
{
    LayProfileSpot(g, nullptr, x, y, radius, intensity, colour, background, type);
}

namespace {

void LayProfileSpot(QPainter* g, SpotCompositor* out, float x, float y, float radius, float intensity, CColor colour,
                    CColor background, QVTypes::PeakProfileType type)
{
    if (!(intensity >= 0.01f) || !(radius > 0.0f) || !std::isfinite(radius) || !std::isfinite(x) || !std::isfinite(y))
        return;
    const int n0 = int(std::min(4.0f * radius, 2048.0f));
    if (n0 == 0) return;
    // Discs of radius N down to 1, each with the opacity that brings the
    // opacity laid under it to the profile's value there, add up to the
    // profile itself: a pixel inside disc n and outside disc n - 1 ends with
    // opacity min(v(n), 1). The spot is laid down as that image in one draw,
    // which is exact where ring-by-ring blending rounds at every ring.
    // A pass draws thousands of spots of one radius: the profile's shape at
    // each ring, which does not depend on the intensity, is kept for it.
    SpotImageCache& cache = SpotImageCache::ThisThread();
    const SpotImageCache::ProfileShape& shape = cache.ProfileShapeFor(type, radius, n0, K());
    std::vector<std::uint8_t>& ringAlpha = cache.RingAlpha();
    ringAlpha.assign(std::size_t(n0) + 2, 0);
    bool any = false;
    // Whether a ring of each opacity changes the background's pixels, worked
    // out at its first use for the colours: most spots of a pass share them.
    std::int8_t* draws = cache.RingDraws(colour, background);
    const auto changesBackground = [&](int alpha) {
        std::int8_t& known = draws[alpha];
        if (known < 0) {
            const float ba = background.GetA() / 255.0f;
            const int bc[3] = {background.GetR(), background.GetG(), background.GetB()};
            const int cc[3] = {colour.GetR(), colour.GetG(), colour.GetB()};
            const float aq = alpha / 255.0f;
            known = 0;
            for (int i = 0; i < 3; ++i)
                if (std::clamp(int(bc[i] * (1 - aq) * ba + cc[i] * aq), 0, 255) != bc[i]) known = 1;
        }
        return known > 0;
    };
    int outer = 0; // the outermost ring with any opacity
    for (int n = n0; n >= 1; --n) {
        const float v = shape.Value(intensity, n);
        // lround of a value in [0, 255]: x + 0.5 is exact in double, and
        // truncation is the floor there.
        const int alpha = int(double(255.0f * std::clamp(v, 0.0f, 1.0f)) + 0.5);
        ringAlpha[std::size_t(n)] = std::uint8_t(alpha);
        if (alpha != 0 && outer == 0) outer = n;
        // A ring that leaves the background's pixels as they are draws nothing.
        if (!any) any = changesBackground(alpha);
        if (v >= 1.0f) {
            for (int m = n - 1; m >= 1; --m) ringAlpha[std::size_t(m)] = 255;
            break;
        }
    }
    if (!any) return;
    ringAlpha[0] = ringAlpha[1];
    // The centre to the nearest quarter pixel, as the stamped discs.
    x = std::round(x * 4.0f) / 4.0f;
    y = std::round(y * 4.0f) / 4.0f;
    const int left = int(std::floor(x)) - n0 - 1, top = int(std::floor(y)) - n0 - 1;
    const int side = 2 * n0 + 3;
    RingMap* map = &cache.RingMapFor(n0, x, y, left, top, out);
    ringAlpha[std::size_t(n0) + 1] = 0;
    // Rings beyond the outermost opaque one are transparent: only the square
    // around that one is laid down (a pixel of ring n lies within n of the
    // centre's pixel). Not where the image is scaled, whose filter reads the
    // transparent pixels beyond.
    const int skip = g->worldTransform().type() <= QTransform::TxTranslate ? n0 + 1 - outer : 0;
    const int drawn = side - 2 * skip;
    // The premultiplied pixel of every ring.
    std::vector<std::uint32_t>& ringPixel = cache.RingPixel();
    ringPixel.resize(std::size_t(n0) + 2);
    const std::uint32_t rgb = colour.argb & 0x00FFFFFFu;
    for (std::size_t n = 0; n < ringPixel.size(); ++n) {
        const std::uint32_t a = ringAlpha[n];
        const std::uint32_t r = ((rgb >> 16) & 0xFF) * a / 255, gg = ((rgb >> 8) & 0xFF) * a / 255,
                            b = (rgb & 0xFF) * a / 255;
        ringPixel[n] = (a << 24) | (r << 16) | (gg << 8) | b;
    }
    if (out && out->Direct() && n0 <= kMaxRowRings && skip == n0 + 1 - outer) {
        LayProfileRows(*out, *map, QPoint(left + skip, top + skip), skip, outer, ringAlpha, ringPixel);
        return;
    }
    if (out) g = out->Painter();
    QImage& spot = cache.SpotImage(drawn);
    auto* bits = reinterpret_cast<std::uint32_t*>(spot.bits());
    const std::size_t stride = std::size_t(spot.bytesPerLine()) / sizeof(std::uint32_t);
    for (int j = 0; j < drawn; ++j) {
        std::uint32_t* line = bits + std::size_t(j) * stride;
        const std::uint16_t* rings = map->ring.data() + std::size_t(j + skip) * std::size_t(side) + std::size_t(skip);
        for (int i = 0; i < drawn; ++i) line[i] = ringPixel[rings[i]];
    }
    QVGraphics::DrawImagePart(g, QRectF(left + skip, top + skip, drawn, drawn), spot, QRectF(0, 0, drawn, drawn));
}

} // namespace

QString MillerLabel(int h, int k, int l)
{
    QString text = QStringLiteral("%1 %2 %3").arg(h).arg(k).arg(l);
    text.replace(QChar('-'), QChar(0x00AF));
    std::u16string u = text.toStdU16String();
    CUtils::FormatMillerIndex(u);
    return QString::fromStdU16String(u);
}

void DrawReflexionLabel(QPainter* g, const CPlotSettings& p, const CCrystal::ReflexionRec& r, float x, float y,
                        float radius)
{
    using namespace QVGraphics;
    TextStyle style = p.labelFontStyle | Style::kOverbar;
    style &= ~Style::kTrimMask;
    style |= Style::kSingleLine;
    if (style & Style::kSuppressed) return;
    const CColor savedHalo = LabelHaloColor;
    if (p.outlineLabels) {
        style |= Style::kHalo;
        LabelHaloColor = p.labelOutlineColor;
    }
    const float size = p.labelFontSize;
    const float h = PointsToPixels(g, CQVPoint(0, size * TextScale)).fy;
    const QString face = QString::fromStdU16String(p.labelFontName);
    DrawFormattedText(g, MillerLabel(r.h, r.k, r.l), -1, face, size, style, p.labelColor, x + kLabelOffset * radius,
                      y - (h + kLabelOffset * radius), true, false, nullptr);
    LabelHaloColor = savedHalo;
}

void DrawReciprocalLattice(QPainter* g, const CQVRect& plotRect, const Scene& s)
{
    const CPlotSettings& p = *s.plot;
    CCrystal& c = *s.crystal;
    const float k = K();
    const float r = std::max(p.spotWidth * p.scale * 0.5f, kMinSpotRadius);
    const LayerTest onLayer = MakeLayerTest(c);
    std::int32_t count = 0;
    for (CCrystal::ReflexionRec& ref : c.reflexions) {
        ref.visible = false;
        if (!onLayer(ref)) continue;
        ++count;
        ref.visible = true;
        const CColor colour = GetReflexionColor(ref, p, c.maxIntensity);
        Project(p, plotRect, ref);
        const CQVPoint pt = GetScreenPoint(ref);
        if (!Inside(plotRect, pt.fx, pt.fy)) continue;
        switch (ref.status) {
        case kOrigin:
            DrawSpot(g, pt.fx, pt.fy, r, WithAlpha(colour, 255), false, false);
            if (p.showHKL) DrawReflexionLabel(g, p, ref, pt.fx, pt.fy, r);
            break;
        case kAllowed:
            DrawSpot(g, pt.fx, pt.fy, std::clamp(r, kMinSpotRadius * k, 5.0f * k), WithAlpha(colour, 255), true, false);
            LabelRule(g, p, ref, c.maxIntensity, pt.fx, pt.fy, r);
            break;
        case kLatticeAbsence:
        case kGroupAbsence:
        case kOtherAbsence:
            if (!ShownByFlag(p, ref.status)) break;
            if (ref.status == kOtherAbsence) DrawSpot(g, pt.fx, pt.fy, r, WithAlpha(colour, 191), false, true);
            else DrawAbsence(g, ref, pt.fx, pt.fy, r, WithAlpha(colour, 191));
            LabelRule(g, p, ref, c.maxIntensity, pt.fx, pt.fy, r);
            break;
        default: break;
        }
    }
    SortVisibleReflexions(c.reflexions.data(), c.ReflexionCount(), count);
}

void DrawWeightedReciprocalLattice(QPainter* g, const CQVRect& plotRect, const Scene& s)
{
    const CPlotSettings& p = *s.plot;
    CCrystal& c = *s.crystal;
    const float r0 = NominalRadius(p);
    const float rmax = std::sqrt(std::max(p.saturation, 0.0f)) * r0;
    const LayerTest onLayer = MakeLayerTest(c);
    std::int32_t count = 0;
    for (CCrystal::ReflexionRec& ref : c.reflexions) {
        ref.visible = false;
        if (!onLayer(ref)) continue;
        if (ref.status == kOrigin || ref.status == kAllowed || ShownByFlag(p, ref.status)) {
            ref.visible = true;
            Project(p, plotRect, ref);
            ++count;
        }
    }
    SortVisibleReflexions(c.reflexions.data(), c.ReflexionCount(), count);
    SpotCompositor out(g);
    ForEachVisible(c, [&](const CCrystal::ReflexionRec& ref) {
        const CQVPoint pt = GetScreenPoint(ref);
        if (!Inside(plotRect, pt.fx, pt.fy)) return;
        const CColor colour = GetReflexionColor(ref, p, c.maxIntensity);
        if (ref.status == kOrigin) {
            QPainter* painter = out.Painter();
            QVGraphics::CQVPen pen(colour);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(QVGraphics::InsetForPen(QRectF(pt.fx - 2, pt.fy - 2, 4, 4), pen));
            if (p.showHKL) DrawReflexionLabel(painter, p, ref, pt.fx, pt.fy, r0);
        } else if (ref.status == kAllowed) {
            const float f = c.maxIntensity > 0 ? ref.intensity / c.maxIntensity : 0.0f;
            const float radius = std::clamp(std::sqrt(std::max(f, 0.0f)) * rmax, std::min(0.5f, rmax), rmax);
            LaySpot(g, &out, pt.fx, pt.fy, radius, colour, true, false);
            if (LabelDue(p, ref, c.maxIntensity)) DrawReflexionLabel(out.Painter(), p, ref, pt.fx, pt.fy, radius);
        } else {
            DrawAbsence(out.Painter(), ref, pt.fx, pt.fy, r0, colour);
            if (LabelDue(p, ref, c.maxIntensity)) DrawReflexionLabel(out.Painter(), p, ref, pt.fx, pt.fy, r0);
        }
    });
}

void DrawPrecessionPattern(QPainter* g, const CQVRect& plotRect, const Scene& s)
{
    const CPlotSettings& p = *s.plot;
    CCrystal& c = *s.crystal;
    const float lambda = p.GetWavelength();
    if (!(lambda > 0.0f)) {
        for (CCrystal::ReflexionRec& ref : c.reflexions) ref.visible = false;
        SortVisibleReflexions(c.reflexions.data(), c.ReflexionCount(), 0);
        return;
    }
    // Strictly inside the limiting sphere: at d* = 2/λ the factor divides by sin 2θ = 0.
    const float reach = 2.0f / lambda;
    const float r0 = NominalRadius(p);
    const LayerTest onLayer = MakeLayerTest(c);
    float maxShown = 0.0f;
    std::int32_t count = 0;
    for (CCrystal::ReflexionRec& ref : c.reflexions) {
        ref.visible = false;
        if (!(ref.dStar < reach) || !onLayer(ref)) continue;
        bool show = false;
        if (ref.status == kOrigin) {
            show = c.layer == 0;
        } else if (ref.status == kAllowed) {
            const float si = ScaledIntensity(p, ref.intensity, c.maxIntensity);
            const float sinTheta = std::clamp(lambda * ref.dStar / 2, -1.0f, 1.0f);
            const float twoTheta = 2 * std::asin(sinTheta);
            const float s2 = std::sin(twoTheta), c2 = std::cos(twoTheta);
            const float factor = s2 > 0 ? (1 + c2 * c2) / (2 * s2) : 0.0f;
            ref.intensityFactor = factor;
            ref.displayedIntensity = si * factor;
            maxShown = std::max(maxShown, ref.displayedIntensity);
            show = true;
        } else {
            show = ShownByFlag(p, ref.status);
        }
        if (show) {
            ref.visible = true;
            Project(p, plotRect, ref);
            ++count;
        }
    }
    SortVisibleReflexions(c.reflexions.data(), c.ReflexionCount(), count);
    DrawProfilePass(g, plotRect, s, r0, maxShown);
}

namespace {

// The excitation error with tan α of the cone given: the same for every
// reflexion of a pattern, so a pass works it out once.
double ExcitationError(double gx, double gy, double gz, double lambda, double tanConvergence)
{
    const double g2 = gx * gx + gy * gy;
    // Height of the sphere of radius 1/λ through the origin above the zero
    // layer at in-plane length g: (1 - cos 2θ) / λ with sin 2θ = λg, written
    // without the cancellation of 1/λ - sqrt(1/λ² - g²).
    double height = 0.0;
    if (lambda > 0) {
        const double x = lambda * lambda * g2;
        if (!(x < 1.0)) return std::numeric_limits<double>::infinity();
        height = lambda * g2 / (1.0 + std::sqrt(1.0 - x));
    }
    // The incident directions of a cone of half-angle α tilt the sphere by up
    // to tan α · g either way: a band of heights, inside which a reflexion is
    // in the Bragg condition for some direction of the cone.
    const double band = tanConvergence * std::sqrt(g2);
    if (gz < height - band) return height - band - gz;
    if (gz > height + band) return gz - (height + band);
    return 0.0;
}

// Whether a reflexion is surely farther than `cutoff` from the band of
// ExcitationError, by a test without its square roots and division: the
// sphere's height lies between 0 and λ g² and the band's half-width is
// tan α · g, so a reflexion above λ g² + tan α · g + cutoff or below
// -(tan α · g + cutoff) is beyond it. The margins stand well above the
// rounding of either test, so this never rejects what ExcitationError keeps;
// what it does not settle goes there.
bool SurelyBeyondCutoff(double gx, double gy, double gz, double lambda, double tan2Convergence, double cutoff)
{
    const double g2 = gx * gx + gy * gy;
    const double top = lambda > 0 ? lambda * g2 : 0.0;
    const double margin = 1e-9 + 1e-12 * (std::fabs(gz) + top + cutoff);
    const double beyond = std::max(gz - top, -gz) - cutoff - margin;
    return beyond > 0 && beyond * beyond > tan2Convergence * g2 * (1.0 + 1e-9);
}

// Held to the range the user may set: at 90° or more the tangent would take
// every reflexion off the pattern, and one that is not a number all onto it.
double TanConvergence(double convergenceDegrees)
{
    if (!(convergenceDegrees > CPlotSettings::kMinConvergence)) return 0.0;
    return std::tan(std::min(convergenceDegrees, double(CPlotSettings::kMaxConvergence)) * std::numbers::pi / 180.0);
}

} // namespace

double TEMExcitationError(double gx, double gy, double gz, double lambda, double convergenceDegrees)
{
    return ExcitationError(gx, gy, gz, lambda, TanConvergence(convergenceDegrees));
}

void DrawTEMPattern(QPainter* g, const CQVRect& plotRect, const Scene& s)
{
    const CPlotSettings& p = *s.plot;
    CCrystal& c = *s.crystal;
    const double t = p.crystalThickness;
    const double cutoff = t > 0 ? 1.0 / t : std::numeric_limits<double>::infinity();
    const float r0 = NominalRadius(p);
    const double tanConvergence = TanConvergence(p.electronConvergence);
    const double tan2Convergence = tanConvergence * tanConvergence;
    float maxShown = 0.0f;
    std::int32_t count = 0;
    for (CCrystal::ReflexionRec& ref : c.reflexions) {
        ref.visible = false;
        const bool candidate = ref.status == kOrigin || ref.status == kAllowed || ShownByFlag(p, ref.status);
        if (!candidate) continue;
        if (ref.status != kOrigin) {
            // Nearly all of a large list is far off the sphere.
            if (SurelyBeyondCutoff(ref.gx, ref.gy, ref.gz, p.lambdaElectron, tan2Convergence, cutoff)) continue;
            const double excitation = ExcitationError(ref.gx, ref.gy, ref.gz, p.lambdaElectron, tanConvergence);
            if (!std::isfinite(excitation) || excitation > cutoff) continue;
            if (ref.status == kAllowed) {
                double shape = 1.0;
                if (excitation > 0 && t > 0) {
                    const double x = std::numbers::pi * excitation * t;
                    shape = std::sin(x) / x;
                    shape *= shape;
                }
                const float imax = c.maxIntensity;
                const float f = imax > 0 ? float(ref.intensity * shape / imax) : 0.0f;
                ref.displayedIntensity = p.saturation * PowF(std::max(f, 0.0f), 1.0f / p.gamma);
                ref.intensityFactor = 1.0f;
                maxShown = std::max(maxShown, ref.displayedIntensity);
            }
        }
        ref.visible = true;
        Project(p, plotRect, ref);
        ++count;
    }
    SortVisibleReflexions(c.reflexions.data(), c.ReflexionCount(), count);
    DrawProfilePass(g, plotRect, s, r0, maxShown);
}

bool ProjectLaueReflexion(double gx, double gy, double gz, bool cylinder, double& x, double& y)
{
    x = y = 0.0;
    const double g2 = gx * gx + gy * gy + gz * gz;
    if (!(gz > 0) || !std::isfinite(g2)) return false;
    // Incident beam along -z; Bragg's wavelength λ = 2 sin θ / |g| = 2 gz / |g|², and
    // the diffracted beam's unit direction s = λ (g - z / λ).
    const double lambda = 2 * gz / g2;
    const double sx = lambda * gx, sy = lambda * gy, sz = lambda * gz - 1; // sz = -cos 2θ
    if (cylinder) {
        // The film's axis is y: a beam along it meets no film.
        const double across = std::hypot(sx, sz);
        if (!(across > 0)) return false;
        x = 0.5 * std::atan2(sx, -sz); // arc length, backwards beyond a quarter turn
        y = 0.5 * sy / across;
    } else {
        // A flat plate at distance 0.5 on the beam's side; a beam parallel to it (θ = 45°) misses.
        if (sz == 0) return false;
        x = 0.5 * sx / std::fabs(sz);
        y = 0.5 * sy / std::fabs(sz);
    }
    return std::isfinite(x) && std::isfinite(y);
}

bool LaueSpotOnFilm(const CCrystal::ReflexionRec& r, const CPlotSettings& p, const CQVRect& plotRect, bool back,
                    bool cylinder, double& screenX, double& screenY)
{
    const double gx = r.gx, gy = r.gy, gz = r.gz;
    const double g2 = gx * gx + gy * gy + gz * gz;
    if (!(gz > 0) || !(g2 > 0)) return false;
    // Which film the beam goes to: forward (θ < 45°) to the front plate,
    // backward (θ > 45°) to the back plate, any way round the cylinder.
    const double cos2Theta = 1 - 2 * gz * gz / g2;
    if (!cylinder && (back ? !(cos2Theta < 0) : !(cos2Theta > 0))) return false;
    // The band is held in single precision: so is the wavelength compared with it.
    const float lambda = float(2 * gz / g2);
    if (!(lambda >= p.lambdaLaueMin && lambda <= p.lambdaLaueMax)) return false;
    double x, y;
    if (!ProjectLaueReflexion(gx, gy, gz, cylinder, x, y)) return false;
    const Centre c = PatternCentre(p, plotRect);
    screenX = c.x + x * double(p.scale);
    screenY = c.y - y * double(p.scale);
    return screenX >= plotRect.fx && screenX <= double(plotRect.fx) + plotRect.fwidth && screenY >= plotRect.fy &&
           screenY <= double(plotRect.fy) + plotRect.fheight;
}

void DrawLauePattern(QPainter* g, const CQVRect& plotRect, const Scene& s, bool back, bool cylinder)
{
    const CPlotSettings& p = *s.plot;
    CCrystal& c = *s.crystal;
    const float r0 = NominalRadius(p);
    const Centre centre = PatternCentre(p, plotRect);
    float maxShown = 0.0f;
    std::int32_t count = 0;
    for (CCrystal::ReflexionRec& ref : c.reflexions) {
        ref.visible = false;
        const bool candidate = (ref.status == kOrigin && !back) || ref.status == kAllowed || ShownByFlag(p, ref.status);
        if (!candidate) continue;
        if (ref.status == kOrigin) {
            SetScreenPoint(ref, centre.x, centre.y);
            ref.visible = true;
            ++count;
            continue;
        }
        double x, y;
        if (!LaueSpotOnFilm(ref, p, plotRect, back, cylinder, x, y)) continue;
        SetScreenPoint(ref, float(x), float(y));
        if (ref.status == kAllowed) {
            const float si = ScaledIntensity(p, ref.intensity, c.maxIntensity);
            const double gz = ref.gz, g2 = double(ref.gx) * ref.gx + double(ref.gy) * ref.gy + gz * gz;
            const float c2 = float(1 - 2 * gz * gz / g2); // cos 2θ
            const float factor = p.lauePolarized ? 1.0f : (1 + c2 * c2) / 2;
            ref.intensityFactor = factor;
            ref.displayedIntensity = si * factor;
            maxShown = std::max(maxShown, ref.displayedIntensity);
        }
        ref.visible = true;
        ++count;
    }
    SortVisibleReflexions(c.reflexions.data(), c.ReflexionCount(), count);
    DrawProfilePass(g, plotRect, s, r0, maxShown);
}

void DrawDSpacingLimit(QPainter* g, const CPlotSettings& p, const CQVRect& plotRect)
{
    if (!p.showDMin || !(p.dMin > 0) || p.IsLaueMode()) return;
    const float radius = p.scale / p.dMin;
    const float w = float(plotRect.width), h = float(plotRect.height);
    if (!(radius * radius < 0.25f * (w * w + h * h))) return;
    const Centre c = PatternCentre(p, plotRect);
    const int side = int(2 * radius);
    QPainterPath circle;
    circle.addEllipse(QRectF(c.x - side / 2.0, c.y - side / 2.0, side, side));
    QPainterPath outside;
    outside.addRect(QRectF(plotRect.fx, plotRect.fy, plotRect.fwidth, plotRect.fheight));
    outside = outside.subtracted(circle);
    const QColor shade = QVGraphics::ToQColor(CColor(0x7F7F7F7Fu));
    g->fillPath(outside, shade);
    QVGraphics::CQVPen pen(CColor(0x7F7F7F7Fu));
    g->strokePath(circle, pen);
}

void DrawPattern(QPainter* g, const CQVRect& plotRect, const Scene& s, bool ready)
{
    if (!g || !s.plot) return;
    QVGraphics::CGraphicsState state(g);
    g->setClipRect(QRect(plotRect.x, plotRect.y, plotRect.width, plotRect.height), Qt::IntersectClip);
    g->setRenderHint(QPainter::Antialiasing, QVGraphics::SmoothingForOutput());
    if (ready && s.crystal && s.crystal->ReflexionCount() > 0) {
        switch (s.plot->mode) {
        case QVTypes::DiffractionMode::ReciprocalLattice: DrawReciprocalLattice(g, plotRect, s); break;
        case QVTypes::DiffractionMode::WeightedReciprocalLattice: DrawWeightedReciprocalLattice(g, plotRect, s); break;
        case QVTypes::DiffractionMode::TEM: DrawTEMPattern(g, plotRect, s); break;
        case QVTypes::DiffractionMode::Precession: DrawPrecessionPattern(g, plotRect, s); break;
        case QVTypes::DiffractionMode::LaueFrontPlate: DrawLauePattern(g, plotRect, s, false, false); break;
        case QVTypes::DiffractionMode::LaueBackPlate: DrawLauePattern(g, plotRect, s, true, false); break;
        case QVTypes::DiffractionMode::LaueCylinder: DrawLauePattern(g, plotRect, s, false, true); break;
        default: break;
        }
    }
    DrawDSpacingLimit(g, *s.plot, plotRect);
}

void DrawPattern(QPainter* g, const CQVRect& plotRect, CDiffractWnd* window)
{
    if (!window) return;
    CZeltaDoc* doc = window->GetDocument();
    if (!doc || doc->closing || !window->GetGraphicsPane()) return;
    Scene s;
    s.plot = window->GetPlotSettings();
    s.crystal = window->GetGraphicsPane()->GetCrystal();
    s.background = s.plot ? s.plot->picture.backColor : CColor(0xFFDDDDDDu);
    DrawPattern(g, plotRect, s, window->HasCrystalData());
}

} // namespace Pattern
