// The window-geometry operations of CQVRect and CUtils on Qt widgets.
#include "graphics-types/QVRect.h"
#include "framework-core/Utils.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <climits>

using QVGraphics::CQVRect;
using QVGraphics::Edges;

namespace {

// Screen rectangles as edges (right and bottom exclusive).
Edges EdgesOf(const QRect& r) { return Edges{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// The outer rectangle in screen coordinates: the frame of a top-level
// window, the widget's own rectangle for a child.
QRect OuterRect(const QWidget* w)
{
    // frameGeometry already is in screen coordinates and takes in the title bar and borders, so
    // only the child case needs mapping.
    if (w->isWindow()) return w->frameGeometry();
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// For a child widget this equals OuterRect, so mapping between the two leaves a rectangle
// unchanged.
QRect ClientRectOnScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

int CaptionHeight()
{
    // Only a QApplication has a widget style; with no application, or a plain QGuiApplication, the
    // cast gives null and the fixed height below is used.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QStyle* style = app->style()) return style->pixelMetric(QStyle::PM_TitleBarHeight);
    }
    return 23;
}

long long OverlapArea(const Edges& a, const Edges& b)
{
    const long long w = std::min<long long>(a.right, b.right) - std::max<long long>(a.left, b.left);
    const long long h = std::min<long long>(a.bottom, b.bottom) - std::max<long long>(a.top, b.top);
    // Both sides must be positive: for rectangles apart in both directions, -10 times -5 would
    // otherwise count as an overlap of 50. Rectangles that only touch give 0.
    return w > 0 && h > 0 ? w * h : 0;
}

// The squared gap between two rectangles, which is enough for comparing. Gaps of 30 across and 40
// down give 900 + 1600 = 2500; an axis on which they overlap or touch adds 0.
long long Distance(const Edges& a, const Edges& b)
{
    const long long dx = std::max<long long>(
        {0, static_cast<long long>(b.left) - a.right, static_cast<long long>(a.left) - b.right});
    const long long dy = std::max<long long>(
        {0, static_cast<long long>(b.top) - a.bottom, static_cast<long long>(a.top) - b.bottom});
    return dx * dx + dy * dy;
}

// The work area of the screen that holds most of the probe, else of the
// nearest screen; false when there is no screen.
bool WorkAreaFor(const Edges& probe, Edges& work)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* best = nullptr;
    long long bestArea = 0;
    for (QScreen* s : screens) {
        const long long a = OverlapArea(probe, EdgesOf(s->geometry()));
        // The strict comparison keeps the earlier screen on a tie and passes over screens without
        // overlap, which leaves an empty probe to the distance search below.
        if (a > bestArea) {
            best = s;
            bestArea = a;
        }
    }
    if (!best) {
        long long bestDistance = LLONG_MAX;
        for (QScreen* s : screens) {
            const long long d = Distance(probe, EdgesOf(s->geometry()));
            if (d < bestDistance) {
                best = s;
                bestDistance = d;
            }
        }
    }
    if (!best) return false;
    // The screen is chosen by its full geometry, but the result is the part that panels and docks
    // leave free. The output is written only on success.
    work = EdgesOf(best->availableGeometry());
    return true;
}

void MoveBy(Edges& r, long long dx, long long dy)
{
    // The sums are made in 64 bits and then narrowed, so the moved edges must still fit 32 bits.
    r.left = static_cast<std::int32_t>(r.left + dx);
    r.right = static_cast<std::int32_t>(r.right + dx);
    r.top = static_cast<std::int32_t>(r.top + dy);
    r.bottom = static_cast<std::int32_t>(r.bottom + dy);
}

} // namespace

// ---- CQVRect ----

void CQVRect::SetFromClientRect(const QWidget* window)
{
    // Without a window the rectangle keeps its old value.
    if (!window) return;
    tag = kEdges;
    left = top = 0;
    // The origin is the window's own corner and the far edges are exclusive: a 640 by 480 widget
    // gives 0, 0, 640, 480.
    right = window->width();
    bottom = window->height();
    Synchronize();
}

// The result is in screen coordinates, with the frame included for a top-level window.
void CQVRect::SetFromWindowRect(const QWidget* window)
{
    if (!window) return;
    tag = kEdges;
    const Edges e = EdgesOf(OuterRect(window));
    left = e.left;
    top = e.top;
    right = e.right;
    bottom = e.bottom;
    Synchronize();
}

void CQVRect::SetFromWindowFrame(const QWidget* window)
{
    // Qt reports the frame as the window system draws it; there are no
    // invisible borders to take off.
    SetFromWindowRect(window);
}

void CQVRect::ScreenToClient(const QWidget* window)
{
    if (!window) return;
    tag = kEdges;
    const QPoint o = window->mapToGlobal(QPoint(0, 0));
    Edges e = GetEdges();
    // Subtracting the client origin keeps the size: with the origin at x = 300, a left edge of 350
    // becomes 50.
    MoveBy(e, -static_cast<long long>(o.x()), -static_cast<long long>(o.y()));
    left = e.left;
    top = e.top;
    right = e.right;
    bottom = e.bottom;
    Synchronize();
}

// ---- CUtils ----

void CUtils::KeepRectOnMonitor(CQVRect& rect, bool fitInside, bool noMargin)
{
    const int caption = CaptionHeight();
    Edges r = rect.GetEdges();
    Edges probe = r;
    // Here the title bar strip picks the screen, not the whole window. With screens stacked at y =
    // 1080 and a caption of 23, a window from 1000 to 1800 is probed as 1000 to 1023 and belongs
    // to the upper one.
    if (!fitInside && !noMargin) probe.bottom = probe.top + caption;
    Edges work;
    if (!WorkAreaFor(probe, work)) return;

    if (fitInside) {
        const long long width = static_cast<long long>(r.right) - r.left;
        const long long height = static_cast<long long>(r.bottom) - r.top;
        const long long workWidth = static_cast<long long>(work.right) - work.left;
        const long long workHeight = static_cast<long long>(work.bottom) - work.top;
        // The left and top are settled first, with the size cut to the work area. In a work area
        // of 0 to 1920, -50 to 350 becomes 0 to 400, and -100 to 2100 becomes 0 to 1920.
        if (r.left < work.left) {
            r.left = work.left;
            r.right = static_cast<std::int32_t>(work.left + std::min(width, workWidth));
        }
        if (r.top < work.top) {
            r.top = work.top;
            r.bottom = static_cast<std::int32_t>(work.top + std::min(height, workHeight));
        }
        // An overhang on the right shifts the rectangle left at the same width, and shrinks it
        // only when it would pass the left edge: 1800 to 2200 becomes 1520 to 1920, while 10 to
        // 3010 becomes 0 to 1920.
        if (r.right > work.right) {
            const long long newLeft = work.right - (static_cast<long long>(r.right) - r.left);
            r.left = static_cast<std::int32_t>(std::max<long long>(newLeft, work.left));
            r.right = work.right;
        }
        if (r.bottom > work.bottom) {
            const long long newTop = work.bottom - (static_cast<long long>(r.bottom) - r.top);
            r.top = static_cast<std::int32_t>(std::max<long long>(newTop, work.top));
            r.bottom = work.bottom;
        }
    } else {
        Edges limit = work;
        if (!noMargin) {
            CQVRect inset(limit);
            CUtils::InsetRect(inset, static_cast<float>(caption), static_cast<float>(caption));
            // The top limit is not taken from the inset, so a window may sit flush with the top of
            // the work area.
            limit.left = inset.left;
            limit.right = inset.right;
            limit.bottom = inset.bottom;
        }
        // This mode moves the rectangle without resizing it, and it may hang over an edge. With a
        // right limit of 1897, 2000 to 2400 becomes 1897 to 2297.
        if (r.left > limit.right) MoveBy(r, static_cast<long long>(limit.right) - r.left, 0);
        if (r.right < limit.left) MoveBy(r, static_cast<long long>(limit.left) - r.right, 0);
        if (r.top < limit.top) MoveBy(r, 0, static_cast<long long>(limit.top) - r.top);
        // The top is tested against the bottom limit, not the bottom edge, so that the title bar
        // stays within reach.
        if (r.top > limit.bottom) MoveBy(r, 0, static_cast<long long>(limit.bottom) - r.top);
    }
    rect.left = r.left;
    rect.top = r.top;
    rect.right = r.right;
    rect.bottom = r.bottom;
    rect.tag = CQVRect::kEdges;
    rect.Synchronize();
}

void CUtils::KeepRectOnMonitor(QRect& rect)
{
    CQVRect r(EdgesOf(rect));
    KeepRectOnMonitor(r, false, false);
    // Built from width and height because QRect's own right and bottom are inclusive, unlike the
    // edges here.
    rect = QRect(r.left, r.top, r.width, r.height);
}

namespace {

// Moves each edge of the rectangle by the distance between that edge of the
// window's outer rectangle and of its client rectangle, inwards or outwards.
void MapEdgesBetweenOuterAndClient(const QWidget* window, CQVRect& rect, bool toClient)
{
    if (!window) return;
    const Edges outer = EdgesOf(OuterRect(window));
    const Edges client = EdgesOf(ClientRectOnScreen(window));
    const Edges& from = toClient ? outer : client;
    const Edges& to = toClient ? client : outer;
    const auto shift = [](std::int32_t edge, std::int32_t a, std::int32_t b) {
        // With outer edges 100 and 504 and client edges 104 and 500, mapping to the client turns 0
        // to 404 into 4 to 400; the other direction turns it back.
        return static_cast<std::int32_t>(static_cast<long long>(edge) + b - a);
    };
    rect.left = shift(rect.left, from.left, to.left);
    rect.top = shift(rect.top, from.top, to.top);
    rect.right = shift(rect.right, from.right, to.right);
    rect.bottom = shift(rect.bottom, from.bottom, to.bottom);
    rect.tag = CQVRect::kEdges;
    rect.Synchronize();
}

} // namespace

void CUtils::MapRectWindowToClient(QWidget* window, CQVRect& rect)
{
    MapEdgesBetweenOuterAndClient(window, rect, true);
}

void CUtils::MapRectClientToWindow(QWidget* window, CQVRect& rect)
{
    MapEdgesBetweenOuterAndClient(window, rect, false);
}
