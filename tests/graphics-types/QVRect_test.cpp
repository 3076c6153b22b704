// The rectangle's and the point's rounding and synchronisation rules.
#include "graphics-types/QVRect.h"
#include "framework-core/Utils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

using QVGraphics::CQVPoint;
using QVGraphics::CQVRect;
using QVGraphics::Edges;
using QVGraphics::RectF;

namespace {

// Edges first, then origin and size. They are given separately because rounding can make r - l
// differ from w.
struct Ints {
    int l, t, r, b, x, y, w, h;
};
struct Floats {
    float x, y, w, h;
};

void ExpectRect(const CQVRect& r, Ints i, Floats f, int tag, const char* what)
{
    // A failure is reported at a line of this helper, so the trace is what names the case it came
    // from.
    SCOPED_TRACE(what);
    EXPECT_EQ(r.left, i.l);
    EXPECT_EQ(r.top, i.t);
    EXPECT_EQ(r.right, i.r);
    EXPECT_EQ(r.bottom, i.b);
    EXPECT_EQ(r.x, i.x);
    EXPECT_EQ(r.y, i.y);
    EXPECT_EQ(r.width, i.w);
    EXPECT_EQ(r.height, i.h);
    EXPECT_FLOAT_EQ(r.fx, f.x);
    EXPECT_FLOAT_EQ(r.fy, f.y);
    EXPECT_FLOAT_EQ(r.fwidth, f.w);
    EXPECT_FLOAT_EQ(r.fheight, f.h);
    EXPECT_EQ(r.tag, tag);
}

TEST(RoundToInt, HalvesAwayFromZero)
{
    const struct {
        float in;
        int want;
    } cases[] = {
        {0.5f, 1},
        {-0.5f, -1},
        {0.49f, 0},
        {-0.49f, 0},
        {2.5f, 3},
        {-2.5f, -3},
        {1.0f, 1},
        {-7.6f, -8},
        {3e9f, 2147483647},
        {-3e9f, -2147483647 - 1},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        // Just below a half, where a sum with 0.5 would round up; and large
        // values on either side of where the fast conversion stops.
        {0.49999997f, 0},
        {-0.49999997f, 0},
        {8388607.5f, 8388608},
        {-8388607.5f, -8388608},
        {1073741760.0f, 1073741760},
        {1073741824.0f, 1073741824},
        {-2147483648.0f, -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(QVGraphics::RoundToInt(c.in), c.want) << c.in;
}

namespace {

// The rounding in double it replaced, halves away from zero, saturating,
// NaN to 0.
std::int32_t FormerRoundToInt(float v)
{
    // A double holds every float exactly, so the fraction d - t carries no rounding error. For
    // -2.5, t is -2, the distance is 0.5, and one step away from zero gives -3.
    const double d = v;
    // NaN has to leave first: it fails every comparison below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(d)) return 0;
    double t = std::trunc(d);
    if (std::fabs(d - t) >= 0.5) t += d > 0 ? 1.0 : -1.0;
    // The limits are tested before the cast because converting a double outside the integer's
    // range is undefined.
    if (t >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (t <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

} // namespace

// The same integer as the former rounding for float bit patterns on a
// prime stride through all 2^32, every one with ZP_FULL_SWEEP=1
// (scripts/exactness-sweep).
TEST(RoundToInt, SameIntegersAsTheFormerRoundingForEveryFloat)
{
    const char* full = std::getenv("ZP_FULL_SWEEP");
    // A prime stride shares no factor with 2^32, so the samples, about 17 million, do not keep
    // hitting the same low bits.
    const std::uint64_t stride = full && std::strcmp(full, "1") == 0 ? 1 : 251;
    // The counter needs 64 bits: a 32-bit one would wrap before reaching 2^32 and the loop would
    // never end.
    for (std::uint64_t b = 0; b < (std::uint64_t(1) << 32); b += stride) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(b));
        if (QVGraphics::RoundToInt(v) != FormerRoundToInt(v)) {
            ADD_FAILURE() << v << " (bits " << b << "): " << QVGraphics::RoundToInt(v) << " instead of "
                          << FormerRoundToInt(v);
            // One difference is enough; going on could log millions of failures.
            return;
        }
    }
}

TEST(CQVRect, Constructors)
{
    ExpectRect(CQVRect(), {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, 0, "default");
    ExpectRect(CQVRect(Edges{10, 20, 110, 70}), {10, 20, 110, 70, 10, 20, 100, 50}, {10, 20, 100, 50}, 0, "edges");
    // The float rectangle: origin up, size down, far edges from the floored float edge.
    ExpectRect(CQVRect(RectF{10.5f, -0.5f, 20.7f, 3.7f}), {11, 0, 31, 3, 11, 0, 20, 3}, {10.5f, -0.5f, 20.7f, 3.7f}, 0,
               "RectF");
    // The origin 0.9 rounds up to 1 and the far edge 0.9 + 1.05 = 1.95 floors to 1, so left equals
    // right although the width, floored from 1.05, is 1.
    ExpectRect(CQVRect(RectF{0.9f, 0.9f, 1.05f, 1.05f}), {1, 1, 1, 1, 1, 1, 1, 1}, {0.9f, 0.9f, 1.05f, 1.05f}, 0,
               "RectF far edge floored");
    ExpectRect(CQVRect(640, 480), {0, 0, 640, 480, 0, 0, 640, 480}, {0, 0, 640, 480}, 0, "int size");
    ExpectRect(CQVRect(64.8f, 48.2f), {0, 0, 64, 48, 0, 0, 64, 48}, {0, 0, 64.8f, 48.2f}, 0, "float size");
}

TEST(CQVRect, SynchronizeFromEachView)
{
    // The tag names the view that was written last. Synchronize takes that view as the truth,
    // derives the others from it and clears the tag to 0.
    CQVRect r;
    r.fx = -0.5f;
    r.fy = 10.5f;
    r.fwidth = 3.7f;
    r.fheight = 20.7f;
    r.tag = CQVRect::kFloats;
    r.Synchronize();
    ExpectRect(r, {0, 11, 3, 31, 0, 11, 3, 20}, {-0.5f, 10.5f, 3.7f, 20.7f}, 0, "floats");

    // Unlike the float constructor, the far edges are origin + size.
    r = CQVRect();
    r.fx = 0.9f;
    r.fy = 0.0f;
    r.fwidth = 1.05f;
    r.fheight = 1.0f;
    r.tag = CQVRect::kFloats;
    r.Synchronize();
    // 0.9 rounds up to 1 and 1.05 down to 1, so right is 1 + 1 = 2, where the constructor gives 1
    // for the same numbers.
    EXPECT_EQ(r.right, 2);

    // Starting afresh keeps values of the previous view from passing for synchronised ones.
    r = CQVRect();
    r.x = 5;
    r.y = 6;
    r.width = 7;
    r.height = 8;
    r.tag = CQVRect::kIntRect;
    r.Synchronize();
    ExpectRect(r, {5, 6, 12, 14, 5, 6, 7, 8}, {5, 6, 7, 8}, 0, "integer rectangle");

    r = CQVRect();
    r.left = -5;
    r.top = 2;
    r.right = 5;
    r.bottom = 3;
    r.tag = CQVRect::kEdges;
    r.Synchronize();
    ExpectRect(r, {-5, 2, 5, 3, -5, 2, 10, 1}, {-5, 2, 10, 1}, 0, "edges");

    // Tag 0 changes nothing, even when the views disagree.
    r.fwidth = 99.0f;
    r.Synchronize();
    EXPECT_EQ(r.width, 10);

    CQVRect d;
    d.SetDefault();
    ExpectRect(d, {0, 0, 800, 600, 0, 0, 800, 600}, {0, 0, 800, 600}, 0, "default");
    // SetDefault fills every view and leaves the tag at 0, so this call has nothing to do.
    d.Synchronize();
    ExpectRect(d, {0, 0, 800, 600, 0, 0, 800, 600}, {0, 0, 800, 600}, 0, "default synchronised");
}

TEST(CQVRect, SettersKeepTheTag)
{
    CQVRect r;
    // The setters write every view but leave a pending tag as it is, so the 1 set here must still
    // be there after each of them.
    r.tag = CQVRect::kIntRect;
    r.SetF(10.5f, 1.2f, 20.7f, 5.9f);
    ExpectRect(r, {11, 2, 31, 7, 11, 2, 20, 5}, {10.5f, 1.2f, 20.7f, 5.9f}, 1, "SetF");

    CQVRect other;
    other.SetF(1.5f, 2.5f, 3.5f, 4.5f);
    r.SetRectF(other);
    ExpectRect(r, {2, 3, 5, 7, 2, 3, 3, 4}, {1.5f, 2.5f, 3.5f, 4.5f}, 1, "SetRectF");

    r.SetRECT(Edges{1, 2, 3, 4});
    ExpectRect(r, {1, 2, 3, 4, 1, 2, 2, 2}, {1, 2, 2, 2}, 1, "SetRECT");

    r.SetEdgesF(0.5f, 1.5f, 10.5f, 4.2f);
    // Left rounds up to 1 and right down to 10, and the integer width is their difference, 9,
    // although the float width is 10.
    ExpectRect(r, {1, 2, 10, 4, 1, 2, 9, 2}, {0.5f, 1.5f, 10.0f, 2.7f}, 1, "SetEdgesF");

    r.SetPointWidth(CQVPoint(3.2f, 4.7f), 50.6f);
    // The height is half the floored width: 50.6 becomes 50, which gives 25, not 25.3. The far
    // edges are origin plus size, 4 + 50 and 5 + 25.
    ExpectRect(r, {4, 5, 54, 30, 4, 5, 50, 25}, {3.2f, 4.7f, 50.6f, 25.0f}, 1, "SetPointWidth");
}

TEST(CQVRect, MovingOperationsRoundBothEdgesDown)
{
    CQVRect r(RectF{0, 0, 10.5f, 4.0f}); // width 10
    r.SetX(0.7f);                        // right = floor(11.2) = 11: right - left = 11 != width
    // The origin is floored here, unlike in the constructor: 0.7 gives left 0, not 1.
    ExpectRect(r, {0, 0, 11, 4, 0, 0, 10, 4}, {0.7f, 0, 10.5f, 4}, 0, "SetX");
    // Floors go towards minus infinity: -0.5 gives top -1, and -0.5 + 4 = 3.5 gives bottom 3.
    r.SetY(-0.5f);
    EXPECT_EQ(r.top, -1);
    EXPECT_EQ(r.y, -1);
    EXPECT_EQ(r.bottom, 3);
    r.SetRectFOrigin(2.5f, 2.5f);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.right, 13);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.bottom, 6);

    CQVRect c(RectF{0, 0, 5, 3});
    c.CenterOn(10, 10);
    // Half the size is taken off the centre, 10 - 2.5 = 7.5 and 10 - 1.5 = 8.5, and then both
    // edges are floored: 12.5 gives right 12.
    ExpectRect(c, {7, 8, 12, 11, 7, 8, 5, 3}, {7.5f, 8.5f, 5, 3}, 0, "CenterOn");
    c.CenterIn(CQVRect(RectF{100, 200, 20, 10}));
    ExpectRect(c, {107, 203, 112, 206, 107, 203, 5, 3}, {107.5f, 203.5f, 5, 3}, 0, "CenterIn");
}

TEST(CQVRect, SetLeftKeepsTheRightEdge)
{
    CQVRect r(RectF{10, 0, 20, 5});
    r.SetLeft(12.5f);
    EXPECT_FLOAT_EQ(r.fx, 12.5f);
    // The width gives up what the left edge moves: 30 - 12.5 = 17.5. Left then rounds up to 13 and
    // the width down to 17.
    EXPECT_FLOAT_EQ(r.fwidth, 17.5f);
    EXPECT_EQ(r.left, 13);
    EXPECT_EQ(r.x, 13);
    EXPECT_EQ(r.width, 17);
    EXPECT_EQ(r.right, 30); // unchanged
}

TEST(CQVRect, ScaleToFit)
{
    const CQVRect box(RectF{0, 0, 100, 50});
    struct Case {
        RectF in;
        Floats want;
    };
    // The smaller of the two ratios scales both sides, and the origin stays. For 40 x 10 the
    // ratios are 2.5 and 5, giving 100 x 25; for 10 x 40 they are 10 and 1.25, giving 12.5 x 50.
    const Case cases[] = {
        {{5, 6, 40, 10}, {5, 6, 100, 25}},   // wide: width limits
        {{5, 6, 10, 40}, {5, 6, 12.5f, 50}}, // tall: height limits
        {{5, 6, 0, 0}, {5, 6, 100, 50}},     // no area: the size is copied
    };
    for (const auto& c : cases) {
        CQVRect r(c.in);
        r.ScaleToFit(box);
        EXPECT_FLOAT_EQ(r.fx, c.want.x);
        EXPECT_FLOAT_EQ(r.fy, c.want.y);
        EXPECT_FLOAT_EQ(r.fwidth, c.want.w);
        EXPECT_FLOAT_EQ(r.fheight, c.want.h);
        EXPECT_EQ(r.width, static_cast<int>(std::floor(c.want.w)));
        EXPECT_EQ(r.tag, 0);
    }
}

TEST(CQVRect, ScaleAboutCenter)
{
    CQVRect r(RectF{10, 10, 20, 10}); // centre (20, 15)
    // The sign of a factor does not count: -2 doubles the width like 2. Around the centre (20,
    // 15), 40 x 20 starts at (0, 5).
    r.ScaleAboutCenter(-2, 2);
    ExpectRect(r, {0, 5, 40, 25, 0, 5, 40, 20}, {0, 5, 40, 20}, 0, "doubled about the centre");
    r.ScaleAboutCenter(0, 2);
    // One zero factor is enough to clear everything, the position and the other side included.
    ExpectRect(r, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, 0, "a zero factor empties it");
}

TEST(CQVRect, NormalizeSize)
{
    CQVRect r(RectF{5, 5, -10.5f, -3});
    r.NormalizeSize();
    // The sizes lose their sign, and the origin becomes 0 rather than staying at 5 or moving to
    // the opposite corner.
    ExpectRect(r, {0, 0, 10, 3, 0, 0, 10, 3}, {0, 0, 10.5f, 3}, 0, "normalised");
}

TEST(CQVRect, UnionAndIntersection)
{
    const CQVRect a(RectF{0, 0, 10, 10});
    const CQVRect b(RectF{5.5f, 5.5f, 10, 10});
    const CQVRect empty(RectF{50, 50, 0, 5});
    ExpectRect(a.Union(b), {0, 0, 15, 15, 0, 0, 15, 15}, {0, 0, 15.5f, 15.5f}, 0, "union");
    // A rectangle without area adds nothing, so the other one comes back unchanged instead of
    // being stretched to reach 50.
    ExpectRect(empty.Union(b), {6, 6, 15, 15, 6, 6, 10, 10}, {5.5f, 5.5f, 10, 10}, 0, "empty with area");
    ExpectRect(b.Union(empty), {6, 6, 15, 15, 6, 6, 10, 10}, {5.5f, 5.5f, 10, 10}, 0, "area with empty");
    ExpectRect(empty.Union(empty), {50, 50, 50, 55, 50, 50, 0, 5}, {50, 50, 0, 5}, 0, "both empty");

    CQVRect i = a;
    i.IntersectWith(b);
    ExpectRect(i, {6, 6, 10, 10, 6, 6, 4, 4}, {5.5f, 5.5f, 4.5f, 4.5f}, 0, "overlap");
    EXPECT_TRUE(a.Intersects(b));

    const CQVRect far(RectF{20, 30, 5, 5});
    CQVRect d = a;
    d.IntersectWith(far); // disjoint: origin at the larger left/top, negative size
    EXPECT_FLOAT_EQ(d.fx, 20);
    EXPECT_FLOAT_EQ(d.fy, 30);
    // The nearer far edge minus the larger origin: 10 - 20 = -10 across and 10 - 30 = -20 down.
    EXPECT_FLOAT_EQ(d.fwidth, -10);
    EXPECT_FLOAT_EQ(d.fheight, -20);
    EXPECT_FALSE(a.Intersects(far));

    CQVRect z = a;
    // An operand without area is handled differently from a disjoint one: the result is all zeros,
    // not a negative size.
    z.IntersectWith(empty);
    ExpectRect(z, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, 0, "with an empty rectangle");

    EXPECT_FALSE(a.Intersects(CQVRect(RectF{10, 0, 5, 5}))); // touching
}

TEST(CQVRect, PtInRectIncludesEveryEdge)
{
    // Width 10 accepts the eleven columns 0 to 10, since the far edges count as inside. Intersects
    // is stricter: a shared edge is no overlap there.
    const CQVRect r(RectF{0, 0, 10, 5});
    const struct {
        int x, y;
        bool in;
    } cases[] = {
        {0, 0, true},   {10, 0, true},  {0, 5, true},  {10, 5, true},  {5, 2, true},
        {-1, 2, false}, {11, 2, false}, {5, 6, false}, {5, -1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(r.PtInRect(c.x, c.y), c.in) << c.x << "," << c.y;
}

TEST(CQVRect, InequalityComparesTheFloats)
{
    CQVRect a(RectF{1, 2, 3, 4});
    CQVRect b = a;
    b.left = 99; // only the floats count
    EXPECT_FALSE(a != b);
    b.fheight = 4.5f;
    EXPECT_TRUE(a != b);
    CQVRect n = a;
    // NaN is unequal even to itself, so a rectangle that holds one differs from its own copy.
    n.fx = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(n != n);
}

TEST(CQVRect, DeflateAndInset)
{
    CQVRect r(RectF{0, 0, 100, 20});
    r.Deflate(2.5f);
    // Each edge moves by 2.5, so the size loses 5. The far edges are the rounded origin plus size,
    // 3 + 95 = 98, not the floor of 97.5.
    ExpectRect(r, {3, 3, 98, 18, 3, 3, 95, 15}, {2.5f, 2.5f, 95, 15}, 0, "deflated");
    r = CQVRect(RectF{0, 0, 100, 20});
    r.Deflate(30); // limited to half the height: every edge moves by 10
    ExpectRect(r, {10, 10, 90, 10, 10, 10, 80, 0}, {10, 10, 80, 0}, 0, "deflate limited");

    CQVRect s(RectF{0, 0, 15, 40});
    CUtils::InsetRect(s, 10, 5);
    // A width of 15 cannot give up 10 on each side, so it collapses onto its middle, 7.5, and both
    // edges round up to 8. The height has room: 40 - 10 = 30.
    ExpectRect(s, {8, 5, 8, 35, 8, 5, 0, 30}, {7.5f, 5, 0, 30}, 0, "inset collapses to zero width");
}

TEST(CQVRect, HugeValuesSaturateInsteadOfOverflowing)
{
    CQVRect r;
    r.SetF(3e9f, -3e9f, 3e9f, 1.0f);
    EXPECT_EQ(r.left, 2147483647);
    EXPECT_EQ(r.top, -2147483647 - 1);
    // Left and width are both at the integer limit here, so a plain sum would overflow.
    EXPECT_EQ(r.right, 2147483647);
    CQVRect e(Edges{-2000000000, 0, 2000000000, 1});
    // The true width is 4000000000, which does not fit, so it stops at the maximum.
    EXPECT_EQ(e.width, 2147483647);
}

TEST(CQVPoint, ConstructAndSynchronize)
{
    // A point rounds halves away from zero, so -2.5 gives -3, whereas a rectangle's constructor
    // rounds its origin up.
    CQVPoint p(2.5f, -2.5f);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -3);
    EXPECT_EQ(p.x2, 3);
    EXPECT_EQ(p.y2, -3);
    EXPECT_EQ(p.tag, 0);

    p.tag = CQVPoint::kFloats;
    p.fx = 0.49f;
    p.fy = 7.5f;
    p.Synchronize();
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.x2, 0);
    EXPECT_EQ(p.y, 8);
    EXPECT_EQ(p.y2, 8);
    EXPECT_EQ(p.tag, 0);

    p.x2 = 4;
    p.y2 = 5;
    // As with the rectangle, the tag names the source: the second integer pair now overwrites the
    // first pair and the floats.
    p.tag = CQVPoint::kSecondPair;
    p.Synchronize();
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 5);
    EXPECT_EQ(p.fx, 4.0f);
    EXPECT_EQ(p.fy, 5.0f);

    p.x = -1;
    p.y = -2;
    p.tag = CQVPoint::kFirstPair;
    p.Synchronize();
    EXPECT_EQ(p.x2, -1);
    EXPECT_EQ(p.y2, -2);
    EXPECT_EQ(p.fx, -1.0f);
    EXPECT_EQ(p.fy, -2.0f);

    p.tag = CQVPoint::kSecondPair;
    p.SetF(1.4f, 1.6f); // SetF keeps the tag
    EXPECT_EQ(p.tag, CQVPoint::kSecondPair);
}

} // namespace
