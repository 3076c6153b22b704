/*
 * Keeps the grid's state as two side lengths, an angle between them, a bearing, a position and
 * division counts, and derives everything on screen from those numbers. GetCorners turns them into
 * four points, from which the paths for drawing, the handles and the hit tests are built. The
 * mouse goes the other way: BeginDrag selects the grid and notes the grabbed handle, and Drag
 * relies on that note to move, turn or reshape; a reshape passes through SetFromCorners, which
 * computes the numbers back from moved corners. Changes that affect the numbers in the status
 * banner are followed by FollowBanner, so that a banner still showing stays current.
 */
#include "tools/Grid.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "framework-core/Status.h"
#include "graphics/DrawingValues.h"
#include "graphics/GraphicsState.h"
#include "records/RecordDefaults.h"
#include "records/SettingCheck.h"
#include "toolkit/CmdUI.h"
#include "tools/ToolGeometry.h"
#include "tools/ToolFlatParts.h"
#include "tools/ToolHost.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CQVPoint;
using QVGraphics::CQVRect;
using ToolGeometry::kDegreesToRadians;
using ToolGeometry::kRadiansToDegrees;

namespace {

// Sines and cosines smaller than this are taken as 0, so right angles are exact.
constexpr double kTiny = 6.1035156e-05;

double Snap(double v) { return std::fabs(v) < kTiny ? 0.0 : v; }

// cos by 1 - 2 sin^2(x / 2), which is exact at 0 and gives exact zeros at right angles.
double Cos(double degrees)
{
    const double s = std::sin(degrees * kDegreesToRadians / 2);
    return Snap(1.0 - 2.0 * s * s);
}
double Sin(double degrees) { return Snap(std::sin(degrees * kDegreesToRadians)); }

QPointF Mid(const QPointF& p, const QPointF& q) { return (p + q) / 2.0; }

// Sets the alpha byte and keeps the colour: 0x40FF0000 becomes 0xFFFF0000.
QColor Opaque(std::uint32_t argb) { return QColor::fromRgba(argb | 0xFF000000u); }

} // namespace

// The record is the first base in the class, so it is already filled when CTool receives *this.
// Swapping the bases would hand CTool a record not yet constructed.
CGrid::CGrid(IToolHost* owner) : CGridFlatRec(PreferredToolState<CGridFlatRec>(ToolKind::Grid)), CTool(*this, owner) {}

CGrid::CGrid(const FlatRec& rec) : CGridFlatRec(rec), CTool(*this, nullptr) {}

CGrid::~CGrid() = default;

std::unique_ptr<CToolFlatRec> CGrid::Clone() const { return CloneTool(*this); }

void CGrid::SetFlat(const CToolFlatRec& rec)
{
    const CGridFlatRec* own = ReadSharedFlat(*this, rec);
    // On null the grid's own five fields stay as they are. Otherwise beta is folded on the way in,
    // while the lengths and division counts are taken unchecked.
    if (!own) return;
    const CGridFlatRec& g = *own;
    beta = FoldDegrees(g.beta);
    lengthX = g.lengthX;
    lengthY = g.lengthY;
    numDivisionsX = g.numDivisionsX;
    numDivisionsY = g.numDivisionsY;
}

void CGrid::GetFlat(CToolFlatRec& rec) const
{
    CGridFlatRec* own = WriteSharedFlat(*this, rec);
    if (!own) return;
    CGridFlatRec& g = *own;
    g.beta = beta;
    g.lengthX = lengthX;
    g.lengthY = lengthY;
    g.numDivisionsX = numDivisionsX;
    g.numDivisionsY = numDivisionsY;
}

// ---------------------------------------------------------------- geometry

QPointF CGrid::GetCentre(const CQVRect& plot) const
{
    return QPointF(double(plot.fx) + plot.fwidth / 2.0 + position.fx, double(plot.fy) + plot.fheight / 2.0 + position.fy);
}

CGrid::Corners CGrid::GetCorners(const CQVRect& plot, bool rotated) const
{
    // The bearing runs clockwise on screen and this frame counter-clockwise, hence the minus. It
    // matches the painter's rotate(bearing) in Draw, so turned corners and unturned corners in a
    // turned painter land on the same pixels.
    const double rho = rotated ? -double(bearing) : 0.0;
    const double xx = lengthX * Cos(rho), xy = lengthX * Sin(rho);
    const double yx = lengthY * Cos(rho + beta), yy = lengthY * Sin(rho + beta);
    const QPointF g = GetCentre(plot);
    // Offsets in the y-up frame, then mirrored onto the screen.
    auto at = [&](double ox, double oy) { return QPointF(g.x() + ox, g.y() - oy); };
    // Starting half a diagonal back from the centre puts the centre where the diagonals cross.
    // With lengths 100 and 60, beta 90 and no turn, A is at (-50, -30) in the y-up frame, which is
    // 50 left of and 30 below the centre on screen, and C is its opposite.
    const double ax = -(xx + yx) / 2, ay = -(xy + yy) / 2;
    Corners c;
    c.a = at(ax, ay);
    c.b = at(ax + xx, ay + xy);
    c.c = at(ax + xx + yx, ay + xy + yy);
    c.d = at(ax + yx, ay + yy);
    return c;
}

// Odd numbers are corners and even ones the middles between their neighbours, going round the
// outline. A number outside 1 to 8, including the 0 that means no handle, gives the point (0, 0),
// so callers must check first.
QPointF CGrid::HandlePoint(const Corners& k, int handle)
{
    switch (handle) {
    case 1: return k.d;
    case 2: return Mid(k.d, k.a);
    case 3: return k.a;
    case 4: return Mid(k.a, k.b);
    case 5: return k.b;
    case 6: return Mid(k.b, k.c);
    case 7: return k.c;
    case 8: return Mid(k.c, k.d);
    default: return QPointF();
    }
}

QPainterPath CGrid::BuildGridPath(const CQVRect& plot, bool rotated, bool outlineOnly) const
{
    const Corners k = GetCorners(plot, rotated);
    QPainterPath path;
    path.moveTo(k.a);
    path.lineTo(k.b);
    path.lineTo(k.c);
    path.lineTo(k.d);
    path.closeSubpath();
    if (outlineOnly) return path;
    // Lines parallel to the Y side, from edge AB to edge DC. The borders are already in the
    // outline, so 4 divisions add 3 lines at a quarter, a half and three quarters, and 1 division
    // adds none.
    for (int i = 1; i < numDivisionsX; ++i) {
        const double t = double(i) / numDivisionsX;
        path.moveTo(k.b + t * (k.a - k.b));
        path.lineTo(k.c + t * (k.d - k.c));
    }
    // The same for lines parallel to the X side, from edge DA to edge CB.
    for (int j = 1; j < numDivisionsY; ++j) {
        const double t = double(j) / numDivisionsY;
        path.moveTo(k.d + t * (k.a - k.d));
        path.lineTo(k.c + t * (k.b - k.c));
    }
    return path;
}

namespace {
QPainterPath HandleShape(const QPointF& centre, bool corner)
{
    // Half the side in output units: 4 at a drawing scale of 1, 8 at a scale of 2.
    const double half = CGrid::kHandleSize * QVGraphics::DrawScale() / 2.0;
    QPainterPath path;
    const QRectF box(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
    if (corner) path.addEllipse(box);
    else path.addRect(box);
    return path;
}
} // namespace

QPainterPath CGrid::AddHandles(const CQVRect& plot, bool rotated) const
{
    const Corners k = GetCorners(plot, rotated);
    QPainterPath path;
    // On a small grid the handles can overlap. With the default odd-even rule the overlaps would
    // be holes, both when filled and when tested with contains().
    path.setFillRule(Qt::WindingFill);
    for (int h = 1; h <= 8; ++h) path.addPath(HandleShape(HandlePoint(k, h), IsCornerHandle(h)));
    return path;
}

bool CGrid::HitTest(const CQVPoint& point) const
{
    const CQVRect plot = OwnerPlotRect();
    const QPointF p(point.fx, point.fy);
    // The outline is enough here, since a point in any cell counts as a hit. Handles are tested
    // only while the grid is selected, which is when they are drawn; they reach beyond the
    // outline.
    if (BuildGridPath(plot, true, true).contains(p)) return true;
    return selected_ && AddHandles(plot, true).contains(p);
}

void CGrid::Deselect()
{
    // Cleared directly and not through SetGrabbedHandle, which would ask for a redraw of its own.
    grabbedHandle_ = 0;
    CTool::Deselect();
}

void CGrid::EnsurePlaced()
{
    // Until this has run minimumSize_ is 0, so SetFromCorners refuses little more than empty,
    // flipped or non-finite shapes.
    if (placed_) return;
    minimumSize_ = kMinimumSize;
    CTool::EnsurePlaced();
}

// ---------------------------------------------------------------- drawing

void CGrid::Draw(QPainter* g, const CQVRect& plot)
{
    EnsurePlaced();
    if (!g || !visible) return;
    const QVGraphics::CGraphicsState state(g);
    g->setRenderHint(QPainter::Antialiasing, QVGraphics::SmoothingForOutput());
    // Must come before the paths are built, because GetCentre reads the position.
    ClampPosition();

    const float scale = QVGraphics::DrawScale();
    QPen pen(Qt::black, scale);
    const QPainterPath rotatedPath = BuildGridPath(plot, true, false);
    if (!shadow_)
        shadow_ = std::make_unique<QVGraphics::CShadowPath>(rotatedPath, pen, kShadowSize, 1.0f, false, false);
    // The shadow object is kept between draws, so it is given the current path, pen and depth each
    // time. It takes the turned path because it is drawn before the painter itself is turned.
    shadow_->Set(rotatedPath, pen, depth_, 1.0f, false, false);
    const QRectF bounds = rotatedPath.boundingRect();
    shadow_->Draw(g, CQVPoint(float(bounds.left()), float(bounds.top())));
    g->setCompositionMode(QPainter::CompositionMode_SourceOver);

    // The rest is drawn unturned in a turned frame.
    if (bearing != 0.0f) {
        // Moving the centre to the origin, turning and moving back turns about the grid's centre.
        // Without the two translations the grid would swing round the painter's origin.
        const QPointF c = GetCentre(plot);
        g->translate(c);
        g->rotate(bearing);
        g->translate(-c);
    }
    const std::uint32_t colour = GetHandleColor();
    // The fill keeps the colour's own alpha, so the pattern can show through, while handles and
    // lines are made opaque. The lines go over the fill and the handles, and the grabbed handle
    // goes on top of all.
    g->fillPath(BuildGridPath(plot, false, true), QColor::fromRgba(colour));
    if (selected_) g->fillPath(AddHandles(plot, false), Opaque(colour));
    pen.setColor(Opaque(colour));
    g->strokePath(BuildGridPath(plot, false, false), pen);
    if (selected_ && grabbedHandle_ != 0) {
        const QPainterPath handle = HandleShape(HandlePoint(GetCorners(plot, false), grabbedHandle_),
                                                IsCornerHandle(grabbedHandle_));
        g->fillPath(handle, QColor::fromRgba(0xFF7F7F7Fu));
        g->strokePath(handle, QPen(QColor::fromRgba(0xFFFFFF00u), 1.5 * scale));
    }
}

// ---------------------------------------------------------------- mouse

void CGrid::SetGrabbedHandle(int handle)
{
    if (handle == grabbedHandle_) return;
    grabbedHandle_ = handle;
    RedrawOwner();
}

bool CGrid::BeginDrag(const CQVPoint& point)
{
    if (!HitTest(point)) return false;
    Select();
    const CQVRect plot = OwnerPlotRect();
    const QPointF p(point.fx, point.fy);
    int grabbed = 0;
    // AddHandles does not look at the selection, so the press that selects the grid can also grab
    // a handle, if it falls inside the outline. A result of 0 means the body was hit, and Drag
    // then moves the grid.
    if (AddHandles(plot, true).contains(p)) {
        const Corners k = GetCorners(plot, true);
        // The order settles overlaps: corners come before edge middles, so a point in both handle
        // 3 and handle 4 grabs 3.
        for (int h : {1, 7, 3, 5, 8, 6, 4, 2})
            if (HandleShape(HandlePoint(k, h), IsCornerHandle(h)).contains(p)) {
                grabbed = h;
                break;
            }
    }
    SetGrabbedHandle(grabbed);
    return true;
}

void CGrid::Drag(const CQVPoint& current, CQVPoint delta, Qt::KeyboardModifiers modifiers)
{
    // Control turns the grid whatever was grabbed, and wins over Shift. FollowBanner is not needed
    // on this path, as RotateByDrag puts up the bearing banner itself.
    if (modifiers & Qt::ControlModifier) {
        if (delta.fx == 0.0f && delta.fy == 0.0f) return;
        RotateByDrag(current, delta);
        RedrawOwner();
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        // Only the dominant axis moves; a tie keeps the vertical movement.
        if (std::abs(delta.x) <= std::abs(delta.y)) {
            delta.x = delta.x2 = 0;
            delta.fx = 0.0f;
        } else {
            delta.y = delta.y2 = 0;
            delta.fy = 0.0f;
        }
        if (delta.fx == 0.0f && delta.fy == 0.0f) return;
    }
    if (grabbedHandle_ == 0) {
        SetPosition(position.fx + delta.fx, position.fy + delta.fy);
    } else if (IsCornerHandle(grabbedHandle_)) {
        RotateByDrag(current, delta);
    } else {
        // An edge handle moves both ends of its edge and leaves the opposite edge in place. On an
        // upright grid with lengthY 60, pulling handle 8 up by 10 gives lengthY 70 and moves the
        // centre up by 5.
        Corners k = GetCorners(OwnerPlotRect(), true);
        const QPointF d(delta.fx, delta.fy);
        switch (grabbedHandle_) {
        case 2:
            k.d += d;
            k.a += d;
            break;
        case 4:
            k.a += d;
            k.b += d;
            break;
        case 6:
            k.b += d;
            k.c += d;
            break;
        case 8:
            k.c += d;
            k.d += d;
            break;
        default: break;
        }
        SetFromCorners(k.a, k.b, k.d, k.c);
        ShowBanner(Banner::Unit);
    }
    // The banner state holds no position, so a plain move does not rewrite the banner.
    FollowBanner();
    RedrawOwner();
}

void CGrid::RotateByDrag(const CQVPoint& current, const CQVPoint& delta)
{
    const QPointF g = GetCentre(OwnerPlotRect());
    // u is the pointer before this step and v the pointer now, both seen from the grid's centre.
    // The turn is the angle between them, found by the law of cosines from the two distances and
    // the length of the delta.
    const double ux = double(current.fx) - delta.fx - g.x(), uy = double(current.fy) - delta.fy - g.y();
    const double vx = double(current.fx) - g.x(), vy = double(current.fy) - g.y();
    const double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
    const double dd = double(delta.fx) * delta.fx + double(delta.fy) * delta.fy;
    // A pointer exactly on the centre has no direction, and the division below would be by zero.
    if (uu == 0.0 || vv == 0.0) return;
    // Rounding can push the cosine just past 1 or -1, where acos gives NaN; the clamp prevents
    // that.
    double angle = std::acos(std::clamp((uu + vv - dd) / (2.0 * std::sqrt(uu) * std::sqrt(vv)), -1.0, 1.0)) *
                   kRadiansToDegrees;
    // acos gives no sign, so the cross product supplies it. From (10, 0) to (0, 10), clockwise on
    // screen, the product is 100 and the angle becomes -90, so Rotate receives 450; the opposite
    // turn gives 270.
    if (ux * vy - uy * vx > 0) angle = -angle;
    Rotate(float(360.0 - angle));
    ShowBanner(Banner::Bearing);
}

// The inverse of GetCorners. Every refusal comes before the first assignment, so a rejected shape
// leaves the grid wholly unchanged. C serves only to find the centre.
void CGrid::SetFromCorners(const QPointF& a, const QPointF& b, const QPointF& d, const QPointF& c)
{
    // Sides in the y-up frame.
    const double xx = b.x() - a.x(), xy = -(b.y() - a.y());
    const double yx = d.x() - a.x(), yy = -(d.y() - a.y());
    const double lx = std::hypot(xx, xy), ly = std::hypot(yx, yy);
    if (!std::isfinite(lx) || !std::isfinite(ly)) return;
    // The tests for zero are needed on their own, because the minimum size is itself 0 before the
    // first placement.
    if (lx == 0.0 || ly == 0.0 || lx < minimumSize_ || ly < minimumSize_) return;
    const double dirX = std::atan2(xy, xx) * kRadiansToDegrees, dirY = std::atan2(yy, yx) * kRadiansToDegrees;
    const float angle = FoldDegrees(float(dirY - dirX));
    double s = std::sin(double(angle) * kDegreesToRadians);
    if (std::fabs(s) < kTiny) s = 0.0;
    // These are the heights of the parallelogram, which can be too small when the sides are not:
    // sides of 100 and 40 at 30 degrees have a height of 20, below 24. An angle above 180 has a
    // negative sine, so pulling an edge past its opposite is refused too.
    if (lx * s < minimumSize_ || ly * s < minimumSize_) return;

    const CQVRect plot = OwnerPlotRect();
    const QPointF centre = Mid(a, c);
    // Undoes GetCentre, which adds the plot's centre to the position.
    SetPosition(float(centre.x() - (double(plot.fx) + plot.fwidth / 2.0)),
                float(centre.y() - (double(plot.fy) + plot.fheight / 2.0)));
    lengthX = float(lx);
    lengthY = float(ly);
    beta = angle;
    // Back from a counter-clockwise direction to a clockwise bearing: an X side pointing 30
    // degrees up gives 330.
    SetAngle(360.0f - FoldDegrees(float(dirX)));
}

// ---------------------------------------------------------------- commands

void CGrid::AddDivisionX()
{
    if (numDivisionsX >= SettingCheck::kMaxDivisions) {
        QApplication::beep();
        return;
    }
    // The side length stays, so the cells shrink: a side of 100 goes from 4 cells of 25 to 5 of
    // 20.
    ++numDivisionsX;
    RedrawOwner();
}

void CGrid::AddDivisionY()
{
    if (numDivisionsY >= SettingCheck::kMaxDivisions) {
        QApplication::beep();
        return;
    }
    ++numDivisionsY;
    RedrawOwner();
}

void CGrid::RemoveDivisionX()
{
    // At least one division must remain, because cell lengths are computed by dividing by this
    // count.
    if (numDivisionsX <= 1) {
        QApplication::beep();
        return;
    }
    --numDivisionsX;
    RedrawOwner();
}

void CGrid::RemoveDivisionY()
{
    if (numDivisionsY <= 1) {
        QApplication::beep();
        return;
    }
    --numDivisionsY;
    RedrawOwner();
}

void CGrid::MakeHorizontal()
{
    if (bearing != 0.0f) SetAngle(0.0f);
    RedrawOwner();
}

void CGrid::MakePerpendicular()
{
    if (beta != 90.0f) {
        beta = 90.0f;
        RedrawOwner();
    }
    // This also sets the bearing to 0, so the command both squares the cell and levels the grid.
    MakeHorizontal();
}

void CGrid::Reset()
{
    SetFlat(CGridFlatRec());
    Show();
    // Comes after Show, because FollowBanner takes the banner down while the grid is not visible.
    FollowBanner();
    RedrawOwner();
}

bool CGrid::OnCommand(unsigned id)
{
    // Each of the grid's own commands may change the numbers a banner shows.
    const bool handled = [this, id] {
        // Being inside a lambda, each case can return its result and FollowBanner still runs once
        // afterwards. Ids not listed go to the shared handler, whose answer tells the caller
        // whether the command was taken.
        switch (id) {
        case Cmd::kToolAddDivision: AddDivisionX(); return true;
        case Cmd::kToolRemoveDivision: RemoveDivisionX(); return true;
        case Cmd::kToolHide: Hide(); return true;
        case Cmd::kToolHorizontal: MakeHorizontal(); return true;
        case Cmd::kToolPerpendicular: MakePerpendicular(); return true;
        case Cmd::kToolReset: Reset(); return true;
        case Cmd::kCalculateOrientation: CalculateOrientation(); return true;
        case Cmd::kBestFit: BestFit(); return true;
        case Cmd::kNextBestFit: NextBestFit(); return true;
        case Cmd::kPreviousBestFit: PreviousBestFit(); return true;
        case Cmd::kGridAddDivisionY: AddDivisionY(); return true;
        case Cmd::kGridRemoveDivisionY: RemoveDivisionY(); return true;
        case Cmd::kGridOptimize: OptimizeGrid(); return true;
        case Cmd::kGridShowInfo: ShowInfo(false); return true;
        case Cmd::kGridShowExtendedInfo: ShowInfo(true); return true;
        default: return HandleSharedCommand(id, Cmd::kHelpTools);
        }
    }();
    FollowBanner();
    return handled;
}
