// Rectangle and point value types that hold the same geometry in several views
// at once: the integer edges (left, top, right, bottom; right and bottom
// exclusive), the integer origin and size, and the float origin and size. A tag
// names the view changed last, so that a caller can edit one view and bring the
// others in line with Synchronize. The rounding between the float and integer
// views is part of the contract: pixel snapping of buffers, labels, shadows and
// window layout depends on it.
#pragma once
#include <cstddef>
#include <cstdint>

class QWidget;

namespace QVGraphics {

// The integer edge view on its own (right and bottom exclusive).
struct Edges {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The float origin-and-size view on its own.
struct RectF {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// Rounds halves away from zero: 2.5 gives 3, -2.5 gives -3, 0.49 gives 0.
std::int32_t RoundToInt(float v);

class CQVPoint {
public:
    enum Tag : std::int32_t { kInSync = 0, kSecondPair = 1, kFloats = 2, kFirstPair = 3 };

    CQVPoint() = default;
    // Both integer pairs are the rounded floats.
    CQVPoint(float x, float y);

    // As the float constructor, leaving the tag alone.
    void SetF(float x, float y);
    // Rebuilds the other views from the one the tag names, then sets tag 0.
    void Synchronize();

    std::int32_t x = 0, y = 0;   // first integer pair (point or size view)
    std::int32_t x2 = 0, y2 = 0; // second integer pair
    float fx = 0.0f, fy = 0.0f;  // float view
    std::int32_t tag = kInSync;
};

class CQVRect {
public:
    enum Tag : std::int32_t { kInSync = 0, kIntRect = 1, kFloats = 2, kEdges = 3 };

    CQVRect() = default;
    explicit CQVRect(const Edges& e);
    // Origin rounded up, size rounded down; right and bottom are the floored far edges.
    explicit CQVRect(const RectF& r);
    CQVRect(std::int32_t cx, std::int32_t cy);
    CQVRect(float w, float h);
    // From the float view, every other view synchronised to it.
    static CQVRect FromFloats(float x, float y, float w, float h);

    // A rectangle has area when both float sizes exceed FLT_EPSILON.
    bool HasArea() const;
    RectF GetRectF() const { return RectF{fx, fy, fwidth, fheight}; }
    Edges GetEdges() const { return Edges{left, top, right, bottom}; }

    void Synchronize();
    void SetDefault();
    // All views from the edges; the tag is left alone.
    void SetRECT(const Edges& e);
    // The floats of `other`, with the integer views derived from them
    // (origin up, size down, far edges = origin + size); the tag is left alone.
    void SetRectF(const CQVRect& other);
    void SetF(float x, float y, float w, float h);
    // From float edges; the integer edges are the rounded-in edges.
    void SetEdgesF(float l, float t, float r, float b);
    // Origin from the point's floats, the given width and a fixed height of 25.
    void SetPointWidth(const CQVPoint& p, float w);
    // Moving operations: both integer edges rounded down, integer size unchanged.
    void SetX(float x);
    void SetY(float y);
    void SetRectFOrigin(float x, float y);
    // Moves the left edge and keeps the right one.
    void SetLeft(float x);
    void CenterOn(float x, float y);
    void CenterIn(const CQVRect& outer);
    // Scales the size, keeping the aspect, to fit `other`; the origin stays.
    void ScaleToFit(const CQVRect& other);
    void ScaleAboutCenter(float sx, float sy);
    // The absolute size at the origin.
    void NormalizeSize();
    CQVRect Union(const CQVRect& other) const;
    void IntersectWith(const CQVRect& other);
    // Strict: touching rectangles do not intersect.
    bool Intersects(const CQVRect& other) const;
    // Edges inclusive, compared as floats.
    bool PtInRect(std::int32_t x, std::int32_t y) const;
    // Moves every edge inward by d (at most half the width and half the height)
    // on the float view, then synchronises the integer views.
    void Deflate(float d);
    // True when any float differs (a NaN counts as different).
    bool operator!=(const CQVRect& other) const;

    // Window geometry (graphics/WindowRects.cpp); nothing happens for a null window.
    // The client rectangle: (0, 0, width, height).
    void SetFromClientRect(const QWidget* window);
    // The outer rectangle in screen coordinates (the frame of a top-level window).
    void SetFromWindowRect(const QWidget* window);
    // The frame bounds as the window system reports them.
    void SetFromWindowFrame(const QWidget* window);
    // Converts the edges from screen to the window's client coordinates.
    void ScreenToClient(const QWidget* window);

    std::int32_t left = 0, top = 0, right = 0, bottom = 0; // edge view
    std::int32_t x = 0, y = 0, width = 0, height = 0;      // integer origin and size
    float fx = 0.0f, fy = 0.0f, fwidth = 0.0f, fheight = 0.0f;
    std::int32_t tag = kInSync;

private:
    void IntsFromFloats();         // origin up, size down, far edges = origin + size
    void EdgesFromFloatsFloored(); // moving rule: both edges rounded down
};

// The edge view and the integer rectangle lie side by side, and the floats are
// laid out as a float rectangle, so each view can be handed on as one block.
static_assert(offsetof(CQVRect, x) == offsetof(CQVRect, left) + 4 * sizeof(std::int32_t));
static_assert(offsetof(CQVRect, fx) == offsetof(CQVRect, x) + 4 * sizeof(std::int32_t));
static_assert(sizeof(RectF) == 4 * sizeof(float));

} // namespace QVGraphics
