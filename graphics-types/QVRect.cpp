/*
 * Keeps the integer and float views of points and rectangles in step and does the layout
 * arithmetic on them. Most geometry is computed on the floats, and the integers are then derived
 * by one of several rounding rules, so the rule a method uses decides which pixels it covers. A
 * caller that edits fields directly sets the tag and calls Synchronize, which rebuilds the other
 * views and clears the tag. Setters such as SetF and SetRECT refresh the views at once and leave
 * the tag as it was.
 */
#include "graphics-types/QVRect.h"

#include "framework-core/Utils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace QVGraphics {

namespace {

// Float to integer without undefined behaviour: out-of-range values saturate
// and NaN gives 0. In range, these are exactly the C++ conversions.
std::int32_t Saturate(double v)
{
    // NaN fails both range tests below and would reach the cast, so it is caught first.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int32_t Ceil(float v) { return Saturate(std::ceil(static_cast<double>(v))); }
std::int32_t Floor(float v) { return Saturate(std::floor(static_cast<double>(v))); }

// Integer sums and differences of edges saturate instead of overflowing.
std::int32_t Add(std::int32_t a, std::int32_t b) { return Saturate(static_cast<double>(a) + b); }
// A double holds the exact sum or difference of two 32-bit integers, so only the final conversion
// can saturate.
std::int32_t Sub(std::int32_t a, std::int32_t b) { return Saturate(static_cast<double>(a) - b); }

} // namespace

std::int32_t RoundToInt(float v)
{
    // Well inside the range (every point of a picture): the processor's
    // truncation, and v - t is exact in float there.
    if (std::fabs(v) < 1073741824.0f) {
        const auto t = static_cast<std::int32_t>(v);
        const float r = v - static_cast<float>(t);
        // Comparing the remainder avoids adding 0.5 first, which in float would lift the value
        // just below 0.5 up to 1.
        return r >= 0.5f ? t + 1 : r <= -0.5f ? t - 1 : t;
    }
    // Large values, infinities and NaN arrive here, since NaN also fails the comparison above.
    const double d = v;
    if (std::isnan(d)) return 0;
    double t = std::trunc(d);
    if (std::fabs(d - t) >= 0.5) t += d > 0 ? 1.0 : -1.0;
    return Saturate(t);
}

// ---- CQVPoint ----

CQVPoint::CQVPoint(float fxIn, float fyIn) { SetF(fxIn, fyIn); }

void CQVPoint::SetF(float fxIn, float fyIn)
{
    fx = fxIn;
    fy = fyIn;
    x = x2 = RoundToInt(fx);
    y = y2 = RoundToInt(fy);
}

void CQVPoint::Synchronize()
{
    switch (tag) {
    case kSecondPair:
        x = x2;
        y = y2;
        fx = static_cast<float>(x2);
        fy = static_cast<float>(y2);
        break;
    case kFloats:
        x = x2 = RoundToInt(fx);
        y = y2 = RoundToInt(fy);
        break;
    case kFirstPair:
        x2 = x;
        y2 = y;
        fx = static_cast<float>(x);
        fy = static_cast<float>(y);
        break;
    default: break;
    }
    tag = kInSync;
}

// ---- CQVRect ----

CQVRect::CQVRect(const Edges& e) { SetRECT(e); }

CQVRect::CQVRect(const RectF& r)
{
    fx = r.x;
    fy = r.y;
    fwidth = r.width;
    fheight = r.height;
    left = x = Ceil(fx);
    top = y = Ceil(fy);
    width = Floor(fwidth);
    height = Floor(fheight);
    // The far edge is floored on its own, so it need not equal x + width. Origin 0.5 and width 10
    // give left 1, width 10 and right 10, where IntsFromFloats would give right 11.
    right = Floor(fx + fwidth);
    bottom = Floor(fy + fheight);
}

CQVRect::CQVRect(std::int32_t cx, std::int32_t cy)
    : right(cx), bottom(cy), width(cx), height(cy), fwidth(static_cast<float>(cx)), fheight(static_cast<float>(cy))
{}

CQVRect::CQVRect(float w, float h) : fwidth(w), fheight(h)
{
    width = right = Floor(w);
    height = bottom = Floor(h);
}

bool CQVRect::HasArea() const { return fwidth > FLT_EPSILON && fheight > FLT_EPSILON; }

void CQVRect::IntsFromFloats()
{
    x = left = Ceil(fx);
    y = top = Ceil(fy);
    width = Floor(fwidth);
    right = Add(x, width);
    height = Floor(fheight);
    bottom = Add(y, height);
}

// Leaves width and height untouched, so right - left can differ from width: origin 0.5 with float
// width 10.5 gives left 0 and right 11, while width stays 10.
void CQVRect::EdgesFromFloatsFloored()
{
    left = x = Floor(fx);
    right = Floor(fx + fwidth);
    top = y = Floor(fy);
    bottom = Floor(fy + fheight);
}

// The view named by the tag is the source and the rest are overwritten, so a wrong tag discards
// the caller's edit. With kInSync nothing is rebuilt.
void CQVRect::Synchronize()
{
    switch (tag) {
    case kIntRect:
        left = x;
        top = y;
        right = Add(x, width);
        bottom = Add(y, height);
        fx = static_cast<float>(x);
        fy = static_cast<float>(y);
        fwidth = static_cast<float>(width);
        fheight = static_cast<float>(height);
        break;
    case kFloats: IntsFromFloats(); break;
    case kEdges: SetRECT(GetEdges()); break;
    default: break;
    }
    tag = kInSync;
}

void CQVRect::SetDefault() { *this = CQVRect(Edges{0, 0, 800, 600}); }

void CQVRect::SetRECT(const Edges& e)
{
    left = e.left;
    top = e.top;
    right = e.right;
    bottom = e.bottom;
    x = left;
    y = top;
    // Edges in reverse order are kept as they are and give a negative size.
    width = Sub(right, left);
    height = Sub(bottom, top);
    fx = static_cast<float>(x);
    fy = static_cast<float>(y);
    fwidth = static_cast<float>(width);
    fheight = static_cast<float>(height);
}

void CQVRect::SetRectF(const CQVRect& other) { SetF(other.fx, other.fy, other.fwidth, other.fheight); }

CQVRect CQVRect::FromFloats(float xIn, float yIn, float w, float h)
{
    CQVRect r;
    r.SetF(xIn, yIn, w, h);
    r.tag = kFloats;
    r.Synchronize();
    return r;
}

void CQVRect::SetF(float xIn, float yIn, float w, float h)
{
    fx = xIn;
    fy = yIn;
    fwidth = w;
    fheight = h;
    IntsFromFloats();
}

void CQVRect::SetEdgesF(float l, float t, float r, float b)
{
    fx = l;
    fy = t;
    fwidth = r - l;
    fheight = b - t;
    // Rounding inward keeps the integer edges within the float ones: 0.2 to 10.8 gives left 1,
    // right 10 and width 9, while fwidth is about 10.6.
    left = x = Ceil(l);
    top = y = Ceil(t);
    right = Floor(r);
    bottom = Floor(b);
    width = Sub(right, left);
    height = Sub(bottom, top);
}

void CQVRect::SetPointWidth(const CQVPoint& p, float w)
{
    fx = p.fx;
    fy = p.fy;
    left = x = Ceil(p.fx);
    top = y = Ceil(p.fy);
    fwidth = w;
    width = Floor(w);
    right = Add(x, width);
    fheight = 25.0f;
    height = 25;
    bottom = Add(y, 25);
}

void CQVRect::SetX(float xIn)
{
    fx = xIn;
    left = x = Floor(xIn);
    right = Floor(xIn + fwidth);
}

void CQVRect::SetY(float yIn)
{
    fy = yIn;
    top = y = Floor(yIn);
    bottom = Floor(yIn + fheight);
}

void CQVRect::SetRectFOrigin(float xIn, float yIn)
{
    SetX(xIn);
    SetY(yIn);
}

void CQVRect::SetLeft(float xIn)
{
    // The width must be changed before fx is overwritten, as it needs the old origin. Origin 10
    // and width 100 moved to 30 leave width 80, and the far edge stays at 110.
    fwidth = fwidth - (xIn - fx);
    width = Floor(fwidth);
    fx = xIn;
    left = x = Ceil(xIn);
}

// The integer size is not refreshed here, so a caller that changed the float size must synchronise
// first, as ScaleAboutCenter does.
void CQVRect::CenterOn(float cx, float cy)
{
    fx = cx - fwidth * 0.5f;
    fy = cy - fheight * 0.5f;
    EdgesFromFloatsFloored();
}

void CQVRect::CenterIn(const CQVRect& outer)
{
    fx = (outer.fwidth - fwidth) * 0.5f + outer.fx;
    fy = (outer.fheight - fheight) * 0.5f + outer.fy;
    EdgesFromFloatsFloored();
}

void CQVRect::ScaleToFit(const CQVRect& other)
{
    tag = kFloats;
    if (HasArea()) {
        // The old size is copied because the fields are overwritten while the ratio is still
        // needed. Fitting 200 by 100 into 100 by 100 tries height 50 and keeps it; 100 by 200
        // would need height 200, so height becomes 100 and width 50.
        const float w = fwidth, h = fheight;
        const float newHeight = h * other.fwidth / w;
        if (!(newHeight > other.fheight)) {
            fheight = newHeight;
            fwidth = other.fwidth;
        } else {
            fheight = other.fheight;
            fwidth = w * other.fheight / h;
        }
    } else {
        // Without an area there is no aspect to keep, so the other size is taken whole.
        fwidth = other.fwidth;
        fheight = other.fheight;
    }
    Synchronize();
}

void CQVRect::ScaleAboutCenter(float sx, float sy)
{
    if (sx != 0.0f && sy != 0.0f) {
        // The centre is taken before the size changes. Signs of the factors are ignored, so -2
        // scales like 2.
        CQVPoint centre;
        centre.SetF(fx + fwidth * 0.5f, fy + fheight * 0.5f);
        tag = kFloats;
        fwidth *= std::fabs(sx);
        fheight *= std::fabs(sy);
        Synchronize();
        CenterOn(centre.fx, centre.fy);
    } else {
        // A zero factor in either direction clears the whole geometry, the origin included.
        left = top = right = bottom = x = y = width = height = 0;
        fx = fy = fwidth = fheight = 0.0f;
    }
}

void CQVRect::NormalizeSize()
{
    tag = kFloats;
    fwidth = std::fabs(fwidth);
    fheight = std::fabs(fheight);
    fx = fy = 0.0f;
    Synchronize();
}

CQVRect CQVRect::Union(const CQVRect& other) const
{
    if (HasArea() && other.HasArea()) {
        const float l = std::min(fx, other.fx);
        const float t = std::min(fy, other.fy);
        const float r = std::max(fx + fwidth, other.fx + other.fwidth);
        const float b = std::max(fy + fheight, other.fy + other.fheight);
        return CQVRect(RectF{l, t, r - l, b - t});
    }
    // A rectangle without area adds nothing to the union. If neither has one, the result carries
    // this rectangle's floats.
    if (!HasArea() && other.HasArea()) return CQVRect(other.GetRectF());
    return CQVRect(GetRectF());
}

void CQVRect::IntersectWith(const CQVRect& other)
{
    RectF r;
    if (HasArea() && other.HasArea()) {
        // Rectangles that lie apart give a negative size, for which HasArea is false: 0 to 10
        // against 20 to 30 gives origin 20 and width -10. If either input has no area, the result
        // is all zeros.
        const float l = std::max(fx, other.fx);
        const float t = std::max(fy, other.fy);
        const float rr = std::min(fx + fwidth, other.fx + other.fwidth);
        const float b = std::min(fy + fheight, other.fy + other.fheight);
        r = RectF{l, t, rr - l, b - t};
    }
    SetRectF(CQVRect(r));
}

bool CQVRect::Intersects(const CQVRect& o) const
{
    return o.fx + o.fwidth > fx && o.fy + o.fheight > fy && fx + fwidth > o.fx && fy + fheight > o.fy;
}

bool CQVRect::PtInRect(std::int32_t px, std::int32_t py) const
{
    const float x0 = static_cast<float>(px), y0 = static_cast<float>(py);
    return fx <= x0 && x0 <= fx + fwidth && fy <= y0 && y0 <= fy + fheight;
}

void CQVRect::Deflate(float d)
{
    // The limit stops the size from going negative: a 10 by 4 rectangle deflated by 3 moves in by
    // 2 and ends 6 by 0. A negative d grows the rectangle.
    d = std::min({d, fwidth * 0.5f, fheight * 0.5f});
    fx += d;
    fy += d;
    fwidth -= 2.0f * d;
    fheight -= 2.0f * d;
    tag = kFloats;
    Synchronize();
}

bool CQVRect::operator!=(const CQVRect& o) const
{
    return fx != o.fx || fy != o.fy || fwidth != o.fwidth || fheight != o.fheight;
}

} // namespace QVGraphics

void CUtils::InsetRect(QVGraphics::CQVRect& rect, float dx, float dy)
{
    // Each axis is limited separately, using the integer size, so that view must be current on
    // entry. Width 10 with dx 8 uses 5.
    if (2.0f * dx > static_cast<float>(rect.width)) dx = static_cast<float>(rect.width) * 0.5f;
    if (2.0f * dy > static_cast<float>(rect.height)) dy = static_cast<float>(rect.height) * 0.5f;
    rect.fx += dx;
    rect.fy += dy;
    rect.fwidth -= 2.0f * dx;
    rect.fheight -= 2.0f * dy;
    rect.tag = QVGraphics::CQVRect::kFloats;
    rect.Synchronize();
}
