/*
 * An angle-measuring overlay whose state is a flat record: two arm lengths, an opening, and a
 * position and bearing such as the ruler has too. Shapes are built in a frame centred on the
 * vertex and mapped to the screen by Frame, whose inverse brings mouse points back for hit tests.
 * A press goes to BeginDrag, which notes the part taken; Drag then turns, moves or, through
 * SetFromPoints, reshapes the tool. Draw calls EnsurePlaced first, and until that has run the
 * minimum arm length is 0 and limits nothing.
 */
#include "tools/Protractor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "framework-core/Utils.h"
#include "graphics/DrawingValues.h"
#include "graphics/GraphicsState.h"
#include "toolkit/CmdUI.h"
#include "tools/ToolGeometry.h"
#include "tools/ToolFlatParts.h"
#include "tools/ToolHost.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CQVPoint;
using QVGraphics::CQVRect;
using ToolGeometry::kDegreesToRadians;
using ToolGeometry::kRadiansToDegrees;
using ToolGeometry::Length;

namespace {

// Subtracted under the square root in SetFromPoints, to get a handle's distance along its arm by
// Pythagoras.
constexpr float kHandleOffSquared = CProtractor::kHandleOff * CProtractor::kHandleOff; // 156.25

} // namespace

// The record is the first base class, so it is filled before CTool is handed *this. Swapping the
// bases in the header would break that.
CProtractor::CProtractor(IToolHost* owner)
    : CProtractorFlatRec(PreferredToolState<CProtractorFlatRec>(ToolKind::Protractor)), CTool(*this, owner)
{}

CProtractor::CProtractor(const FlatRec& rec) : CProtractorFlatRec(rec), CTool(*this, nullptr) {}

CProtractor::~CProtractor() = default;

std::unique_ptr<CToolFlatRec> CProtractor::Clone() const { return CloneTool(*this); }

// When ReadSharedFlat returns null, the lengths and the angle here keep their values.
void CProtractor::SetFlat(const CToolFlatRec& rec)
{
    const CProtractorFlatRec* own = ReadSharedFlat(*this, rec);
    if (!own) return;
    const CProtractorFlatRec& p = *own;
    lengthLeft = p.lengthLeft;
    lengthRight = p.lengthRight;
    angle = p.angle;
}

// The mirror of SetFlat: a field added to the record has to be copied in both.
void CProtractor::GetFlat(CToolFlatRec& rec) const
{
    CProtractorFlatRec* own = WriteSharedFlat(*this, rec);
    if (!own) return;
    CProtractorFlatRec& p = *own;
    p.lengthLeft = lengthLeft;
    p.lengthRight = lengthRight;
    p.angle = angle;
}

// ---------------------------------------------------------------- geometry

QPointF CProtractor::Vertex(const CQVRect& plot) const
{
    // The position is an offset from the plot's centre, not a screen point. A plot starting at x =
    // 100 and 400 wide, with an offset of 10, puts the vertex at 100 + 200 + 10 = 310.
    return QPointF(double(plot.fx) + plot.fwidth / 2.0 + position.fx, double(plot.fy) + plot.fheight / 2.0 + position.fy);
}

QTransform CProtractor::Frame(const CQVRect& plot) const { return ToolGeometry::ToolFrame(Vertex(plot), bearing); }

namespace {
// The second arm's direction and outer normal in the tool frame (y down: the
// arm opens upwards).
QPointF SecondRay(float opening)
{
    // At 90 degrees the direction is (0, -1), straight up in the tool frame; at 0 it falls on the
    // first arm.
    const double a = opening * kDegreesToRadians;
    return QPointF(std::cos(a), -std::sin(a));
}
QPointF SecondNormal(float opening)
{
    // The normal points away from the opening: at 90 degrees it is (-1, 0), to the left, while the
    // first arm's band lies below its ray.
    const double a = opening * kDegreesToRadians;
    return QPointF(-std::sin(a), -std::cos(a));
}
} // namespace

// The parts are joined with united, not just added to one path. Under the path's default odd-even
// rule, overlapping parts would leave holes where they cross, and their inner edges would be
// stroked.
QPainterPath CProtractor::LocalOutline() const
{
    const double r = kHubDiameter / 2.0;
    QPainterPath hub;
    hub.addEllipse(QPointF(0, 0), r, r);
    QPainterPath first;
    first.addRect(QRectF(0, 0, lengthLeft, kBandWidth));
    const QPointF u = SecondRay(angle), n = SecondNormal(angle);
    QPainterPath second;
    second.moveTo(0, 0);
    second.lineTo(u * lengthRight);
    second.lineTo(u * lengthRight + n * kBandWidth);
    second.lineTo(n * kBandWidth);
    second.closeSubpath();
    return hub.united(first).united(second);
}

QPainterPath CProtractor::Outline(const CQVRect& plot) const { return Frame(plot).map(LocalOutline()); }

// Any arm other than 1 is taken as the second. With both arms 200 long and an opening of 90, the
// local points are (177, 12.5) and (-12.5, -177).
QPointF CProtractor::HandlePoint(const CQVRect& plot, int arm) const
{
    QPointF local;
    if (arm == 1) {
        local = QPointF(lengthLeft - kHandleBack, kHandleOff);
    } else {
        local = SecondRay(angle) * (lengthRight - kHandleBack) + SecondNormal(angle) * kHandleOff;
    }
    return Frame(plot).map(local);
}

QRectF CProtractor::LabelRect() const
{
    // Centred on the first arm both ways: for a length of 200 it spans x 70 to 130 and y 4.5 to
    // 20.5, inside the band.
    return QRectF(lengthLeft / 2.0 - kLabelWidth / 2.0, kHandleOff - kLabelHeight / 2.0, kLabelWidth, kLabelHeight);
}

QRectF CProtractor::LockRect() const { return ToolGeometry::LockBeside(LabelRect(), locked); }

bool CProtractor::HitTest(const CQVPoint& point) const
{
    // The hub is a full disc in this outline, so its hole counts as a hit. BeginDrag needs that,
    // as the hole is the vertex handle.
    return Outline(OwnerPlotRect()).contains(QPointF(point.fx, point.fy));
}

int CProtractor::Grabbed() const
{
    // The numbers for the ends are the ones HandlePoint takes as its arm.
    if (firstEndGrabbed_) return 1;
    if (secondEndGrabbed_) return 2;
    if (vertexGrabbed_) return 3;
    return 0;
}

void CProtractor::SetGrabbed(bool first, bool second, bool vertex)
{
    if (first == firstEndGrabbed_ && second == secondEndGrabbed_ && vertex == vertexGrabbed_) return;
    firstEndGrabbed_ = first;
    secondEndGrabbed_ = second;
    vertexGrabbed_ = vertex;
    RedrawOwner();
}

void CProtractor::Deselect()
{
    // Cleared directly and before the base class acts, so that it finds no part still held.
    firstEndGrabbed_ = secondEndGrabbed_ = vertexGrabbed_ = false;
    CTool::Deselect();
}

void CProtractor::EnsurePlaced()
{
    if (placed_) return;
    // Worked out before the base class places the tool. With a lock w pixels wide it comes to w +
    // 110.
    minimumArmLength_ = float(ToolGeometry::LockSize(false).width()) + 4.0f + kLabelWidth + 46.0f;
    CTool::EnsurePlaced();
}

// ---------------------------------------------------------------- shape

void CProtractor::SetOpeningAngle(float degrees)
{
    // Folding comes before the limit, so 370 gives 10, but -30 becomes 330 and ends at 180.
    float folded = FoldDegrees(degrees);
    if (folded > 180.0f) folded = 180.0f;
    if (folded == angle) return;
    angle = folded;
    RedrawOwner();
}

void CProtractor::SetArmLengths(float first, float second)
{
    lengthLeft = std::max(first, minimumArmLength_);
    lengthRight = std::max(second, minimumArmLength_);
    RedrawOwner();
}

// Works backwards from HandlePoint: the handles lie beside their rays, so each ray's direction and
// length must be recovered from its handle's distance and direction. The flags for the held end
// decide which arm gives way when the opening goes out of range.
void CProtractor::SetFromPoints(const QPointF& h1, const QPointF& v, const QPointF& h2)
{
    const CQVRect plot = OwnerPlotRect();
    SetPosition(float(v.x() - (double(plot.fx) + plot.fwidth / 2.0)),
                float(v.y() - (double(plot.fy) + plot.fheight / 2.0)));

    // A handle closer to the vertex than its offset from the ray counts as
    // lying at that offset: the square root below must stay real.
    const double r1 = std::max(Length(h1 - v), double(kHandleOff));
    const double r2 = std::max(Length(h2 - v), double(kHandleOff));
    // For a handle 177.44 from the vertex, the distance along the ray is the root of 31485.25 -
    // 156.25, or 177, and adding the 23 of kHandleBack gives an arm of 200.
    const double along1 = std::sqrt(r1 * r1 - kHandleOffSquared), along2 = std::sqrt(r2 * r2 - kHandleOffSquared);
    const float l1 = float(along1 + kHandleBack), l2 = float(along2 + kHandleBack);
    // The vertex has already been moved by this point; an arm that would be too short leaves the
    // bearing, opening and both lengths as they were.
    if (l1 < minimumArmLength_ || l2 < minimumArmLength_) return;

    // The angle between a ray and the line to its handle, about 4 degrees for an arm of 200. The
    // clamp keeps rounding from pushing the ratio past 1, where acos gives NaN.
    const double c1 = std::acos(std::clamp(along1 / r1, -1.0, 1.0)) * kRadiansToDegrees;
    const double c2 = std::acos(std::clamp(along2 / r2, -1.0, 1.0)) * kRadiansToDegrees;
    // The handles lie on opposite sides of their rays, hence minus here and plus for the second.
    // For a level first arm and a square opening, b1 is 0 and b2 is 270, and the difference of
    // -270 folds to 90.
    const double b1 = FoldDegrees(float(ToolGeometry::ScreenDirection(h1.x() - v.x(), h1.y() - v.y()) - c1));
    const double b2 = FoldDegrees(float(ToolGeometry::ScreenDirection(h2.x() - v.x(), h2.y() - v.y()) + c2));
    double opening = FoldDegrees(float(b1 - b2));
    double newBearing = b1;
    if (opening > 270.0) {
        // An opening above 270 is a small negative one: the arms have crossed. It closes to 0, and
        // a held end keeps its direction while the other arm follows it.
        opening = 0.0;
        if (secondEndGrabbed_) newBearing = b2;
        else if (!firstEndGrabbed_) newBearing = (b1 + b2) / 2.0;
    } else if (opening > 180.0) {
        // Past straight, the opening stops at 180. If the second end is held, the bearing is set
        // opposite to b2; with neither held, both arms share the excess: b1 = 200 and b2 = 0 give
        // a bearing of 190, ten degrees off for each.
        opening = 180.0;
        if (secondEndGrabbed_) newBearing = b2 - 180.0;
        else if (!firstEndGrabbed_) newBearing = (b1 + b2) / 2.0 + 90.0 - (b2 > b1 ? 180.0 : 0.0);
    }
    SetAngle(float(newBearing));
    SetOpeningAngle(float(opening));
    SetArmLengths(l1, l2);
}

void CProtractor::MakeHorizontal()
{
    // The opening is kept; only the first arm is brought level.
    SetAngle(0.0f);
    RedrawOwner();
}

void CProtractor::MakePerpendicular()
{
    // With the bearing at 0, the right angle leaves the second arm pointing straight up.
    SetAngle(0.0f);
    SetOpeningAngle(90.0f);
    RedrawOwner();
}

// Four decimals for the clipboard; the label in Draw shows two.
QString CProtractor::AngleText() const { return QString::fromStdU16String(CUtils::Format(u"%.4f", double(angle))); }

void CProtractor::CopyAngle() const
{
    CUtils::CopyTextToClipboard(owner_ ? owner_->ToolWindow() : nullptr, AngleText().toStdU16String());
}

void CProtractor::Reset()
{
    // Starts from a default-built record, not from the preferred state the owner constructor
    // reads.
    SetFlat(CProtractorFlatRec());
    Show();
    RedrawOwner();
}

// ---------------------------------------------------------------- mouse

bool CProtractor::BeginDrag(const CQVPoint& point)
{
    // False means a miss, or a press that the lock or the label has dealt with in full. True
    // leaves a part, or the whole tool, ready for Drag.
    if (!HitTest(point)) return false;
    Select();
    const CQVRect plot = OwnerPlotRect();
    const QPointF p(point.fx, point.fy);
    // The lock and label are upright rectangles in the tool frame, so mapping the point back lets
    // a plain contains work at any bearing.
    const QPointF local = Frame(plot).inverted().map(p);
    if (LockRect().contains(local)) {
        if (locked) Unlock();
        else Lock();
        return false;
    }
    if (LabelRect().contains(local)) {
        firstEndGrabbed_ = false;
        // The flag is set and a redraw asked for before the menu comes up, so that the label can
        // be filled as pressed. The old value is put back afterwards, not a plain false.
        const bool wasOpen = menuOpen_;
        menuOpen_ = true;
        RedrawOwner(true);
        ShowContextMenuAt(CQVPoint(float(p.x() - plot.fx), float(p.y() - plot.fy)));
        menuOpen_ = wasOpen;
        RedrawOwner();
        return false;
    }
    for (int arm : {1, 2}) {
        if (Length(p - HandlePoint(plot, arm)) <= kHandleDiameter / 2.0) {
            SetGrabbed(arm == 1, arm == 2, false);
            return true;
        }
    }
    // Only the hole, 10 pixels in radius, takes the vertex. The ring around it reaches the
    // fall-through below and moves the whole tool.
    if (Length(local) <= kHubHole / 2.0) {
        SetGrabbed(false, false, true);
        return true;
    }
    SetGrabbed(false, false, false);
    return true;
}

void CProtractor::Drag(const CQVPoint& current, CQVPoint delta, Qt::KeyboardModifiers modifiers)
{
    const CQVRect plot = OwnerPlotRect();
    const QPointF v = Vertex(plot);
    auto turn = [&] {
        // 360 - a is the same turn as -a. A zero result is skipped, as nothing has turned.
        const double a = ToolGeometry::DragTurn(v, current, delta);
        if (a != 0.0) Rotate(float(360.0 - a));
    };
    // Control comes before Shift and the held part: the whole tool turns about its vertex whatever
    // was pressed.
    if (modifiers & Qt::ControlModifier) {
        if (delta.fx == 0.0f && delta.fy == 0.0f) return;
        turn();
        RedrawOwner();
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        if (!ToolGeometry::KeepDominantAxis(delta)) return;
    } else if (delta.fx == 0.0f && delta.fy == 0.0f) {
        return;
    }
    const bool handle = firstEndGrabbed_ || secondEndGrabbed_ || vertexGrabbed_;
    // A locked shape may not change, so pulling an end or the vertex turns the tool instead.
    if (handle && locked) {
        turn();
    } else if (handle) {
        const QPointF d(delta.fx, delta.fy);
        // All three points are read from the present shape and only the held one is moved.
        // Dragging the vertex therefore leaves the two handles where they are on the screen,
        // within the limits of SetFromPoints.
        QPointF h1 = HandlePoint(plot, 1), h2 = HandlePoint(plot, 2), vertex = v;
        if (firstEndGrabbed_) h1 += d;
        if (secondEndGrabbed_) h2 += d;
        if (vertexGrabbed_) vertex += d;
        SetFromPoints(h1, vertex, h2);
    } else if (selected_) {
        SetPosition(position.fx + delta.fx, position.fy + delta.fy);
    }
    RedrawOwner();
}

// ---------------------------------------------------------------- commands

bool CProtractor::OnCommand(unsigned id)
{
    // The id range has to match kPresets, whose eight entries are indexed by the offset from the
    // first id.
    if (id >= Cmd::kProtractorPresetFirst && id <= Cmd::kProtractorPresetLast) {
        SetOpeningAngle(kPresets[id - Cmd::kProtractorPresetFirst]);
        return true;
    }
    switch (id) {
    case Cmd::kToolCopyMeasurement:
    case Cmd::kCopy: CopyAngle(); return true;
    case Cmd::kToolHide: Hide(); return true;
    case Cmd::kToolHorizontal: MakeHorizontal(); return true;
    case Cmd::kToolPerpendicular: MakePerpendicular(); return true;
    case Cmd::kToolReset: Reset(); return true;
    default: return HandleSharedCommand(id, Cmd::kHelpProtractor);
    }
}

bool CProtractor::OnUpdateCmdUI(CQVCmdUI& ui)
{
    const unsigned id = ui.m_nID;
    if (id == Cmd::kCopy) {
        ui.Enable(selected_);
        return true;
    }
    // The range test relies on the numeric order of the ids in CommandIds.h.
    if (id == Cmd::kToolChangeColour || id == Cmd::kToolCopyMeasurement ||
        (id >= Cmd::kToolHide && id <= Cmd::kToolReset)) {
        ui.Enable(true);
        return true;
    }
    if (id >= Cmd::kProtractorPresetFirst && id <= Cmd::kProtractorPresetLast) {
        ui.Enable(true);
        // An exact comparison: choosing 45 checks its row, but an angle dragged to 45.01 checks
        // none.
        ui.SetCheck(angle == kPresets[id - Cmd::kProtractorPresetFirst] ? 1 : 0);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- drawing

void CProtractor::Draw(QPainter* g, const CQVRect& plot)
{
    EnsurePlaced();
    if (!g || !visible) return;
    const QVGraphics::CGraphicsState state(g);
    g->setRenderHint(QPainter::Antialiasing, QVGraphics::SmoothingForOutput());
    // Done before Frame is asked for, since Frame reads the position.
    ClampPosition();

    const float scale = QVGraphics::DrawScale();
    const QPainterPath local = LocalOutline();
    const QTransform frame = Frame(plot);
    const QPainterPath screen = frame.map(local);
    const QPen black(Qt::black, 0.5 * scale);
    // Built on the first draw and kept; Set below brings it up to date with the present outline
    // and opacity on later ones.
    if (!shadow_) shadow_ = std::make_unique<QVGraphics::CShadowPath>(screen, black, kShadowSize, 1.0f, true, false);
    shadow_->Set(screen, black, depth_, GetOpacity(), true, false);
    const QRectF bounds = screen.boundingRect();
    shadow_->Draw(g, CQVPoint(float(bounds.left()), float(bounds.top())));
    g->setCompositionMode(QPainter::CompositionMode_SourceOver);

    // From here on coordinates are in the tool frame. The shadow had to be drawn earlier, as its
    // path is in screen coordinates.
    g->setTransform(frame, true);
    const double r = kHubDiameter / 2.0, hole = kHubHole / 2.0;
    QPainterPath hubDisc;
    hubDisc.addEllipse(QPointF(0, 0), r, r);
    QPainterPath inner;
    inner.addEllipse(QPointF(0, 0), hole, hole);
    // The hub is cut out so that the bands' translucent wash and checker do not show under the
    // ring.
    const QPainterPath bands = local.subtracted(hubDisc);

    // The arms: a fine checker in the tool colour over a faint wash of it.
    const QColor tool = QColor::fromRgba(color);
    QColor wash = tool;
    wash.setAlpha(tool.alpha() / 10);
    g->fillPath(bands, wash);
    g->fillPath(bands, QBrush(tool, Qt::Dense4Pattern));
    g->fillPath(hubDisc.subtracted(inner), QColor::fromRgba(GetHandleColor()));

    QPainterPath outline = local;
    outline.addEllipse(QPointF(0, 0), hole, hole);
    // A wider white line under the black one keeps the edge visible on dark patterns. Its alpha is
    // 204 at full opacity and never drops below 63.
    QPen white(QColor(255, 255, 255, int(255 * std::max(0.8f * GetOpacity(), 0.25f))), 2.0 * scale);
    white.setJoinStyle(Qt::RoundJoin);
    white.setCapStyle(Qt::RoundCap);
    g->strokePath(outline, white);
    g->strokePath(outline, black);

    // Arm-end handles, and the vertex cross while the vertex is held.
    const QTransform back = frame.inverted();
    const QColor handleFill = QColor::fromRgba(GetHandleColor() | 0xFF000000u);
    for (int arm : {1, 2}) {
        // HandlePoint answers in screen coordinates, while the painter is now in the tool frame,
        // so the point is mapped back.
        const QPointF h = back.map(HandlePoint(plot, arm));
        QPainterPath circle;
        circle.addEllipse(h, kHandleDiameter / 2.0, kHandleDiameter / 2.0);
        g->fillPath(circle, handleFill);
        g->strokePath(circle, black);
    }
    if (vertexGrabbed_) {
        g->setPen(QPen(Qt::black, scale));
        g->drawLine(QPointF(-20, 0), QPointF(20, 0));
        g->drawLine(QPointF(0, -20), QPointF(0, 20));
    }

    // The label button with the angle, and the lock.
    ToolGeometry::DrawLabelButton(g, LabelRect(), ToolGeometry::LabelFill(color, selected_, menuOpen_, 127),
                                  QString::fromStdU16String(CUtils::Format(u"%.2f\u00B0", double(angle))), true);
    // The rectangle is the one BeginDrag tests, so the icon and its hit area stay together as the
    // tool turns.
    g->drawImage(LockRect(), LockIcon(locked));
}
