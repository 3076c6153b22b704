/*
 * Draws a horizontal and a vertical line through the centre of the plot, with a shadow beneath. No
 * position is used: Draw and HitTest both work out the centre from the plot rectangle, and
 * dragging is refused. The colour starts from the preferences and can be changed through a popup.
 */
#include "tools/Crosshairs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "graphics/DrawingValues.h"
#include "graphics/GraphicsState.h"
#include "records/RecordDefaults.h"
#include "toolkit/ColorPopup.h"
#include "tools/ToolFlatParts.h"
#include "tools/ToolHost.h"

using QVGraphics::CQVPoint;
using QVGraphics::CQVRect;

namespace {
QColor ArgbColor(std::uint32_t argb) { return QColor::fromRgba(argb); }
} // namespace

CCrosshairs::CCrosshairs(IToolHost* owner) : CToolFlatRec(), CTool(*this, owner)
{
    // The preferences' colour made opaque, and their visibility.
    const std::unique_ptr<CToolFlatRec> prefs = MakeToolFlatFromPrefs(ToolKind::Crosshairs, GetRecordDefaults().get());
    SetColor(prefs->color);
    SetOpacity(1.0f);
    if (prefs->visible) Show();
    else Hide();
}

CCrosshairs::CCrosshairs(const FlatRec& rec) : CToolFlatRec(rec), CTool(*this, nullptr) {}

CCrosshairs::~CCrosshairs() = default;

std::unique_ptr<CToolFlatRec> CCrosshairs::Clone() const { return CloneTool(*this); }

// With a plot of 200 by 100 at the origin the centre is (100, 50), so the point (3, 50) hits the
// horizontal line. Without an owner the lines are taken to cross at (0, 0).
bool CCrosshairs::HitTest(const CQVPoint& point) const
{
    // Only the lines through the plot centre count; their extent does not.
    const CQVRect plot = OwnerPlotRect();
    const float cx = owner_ ? plot.fx + plot.fwidth / 2 : 0.0f;
    const float cy = owner_ ? plot.fy + plot.fheight / 2 : 0.0f;
    return std::fabs(point.fx - cx) <= kHitTolerance || std::fabs(point.fy - cy) <= kHitTolerance;
}

void CCrosshairs::Draw(QPainter* g, const CQVRect& plot)
{
    EnsurePlaced();
    if (!g || !visible) return;
    const QVGraphics::CGraphicsState state(g);
    // Always sharp: the lines mark exact pixels of the centre.
    g->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ArgbColor(color), QVGraphics::DrawScale());
    // Flat caps end the lines exactly at the plot's edges; other caps would stick out by half the
    // pen's width.
    pen.setCapStyle(Qt::FlatCap);

    const float cx = plot.fx + plot.fwidth / 2, cy = plot.fy + plot.fheight / 2;
    QPainterPath path;
    path.moveTo(plot.fx, cy);
    path.lineTo(plot.fx + plot.fwidth, cy);
    path.moveTo(cx, plot.fy);
    path.lineTo(cx, plot.fy + plot.fheight);

    // The shadow object is built once and kept. Set then gives it the current path, pen, depth and
    // opacity on each draw, so the values passed here do not last.
    if (!shadow_) shadow_ = std::make_unique<QVGraphics::CShadowPath>(path, pen, kShadowSize, 1.0f, false, false);
    shadow_->Set(path, pen, depth_, GetOpacity(), false, false);
    shadow_->Draw(g, CQVPoint(plot.fx, plot.fy));
    g->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Stroked after the shadow so that the lines lie on top of it.
    g->strokePath(path, pen);
}

bool CCrosshairs::BeginDrag(const CQVPoint&) { return false; }

void CCrosshairs::Drag(const CQVPoint&, CQVPoint, Qt::KeyboardModifiers) {}

void CCrosshairs::ShowContextMenu(QWidget* owner, int x, int y)
{
    // The popup deletes itself when it ends and tells the owner the colour.
    auto* popup = new CColorPopup(QVGraphics::CColor(color), owner, x, y);
    popup->show();
}

void CCrosshairs::Reset()
{
    // Built through the constructor that reads the preferences, so resetting returns to those and
    // not to fixed values.
    const CCrosshairs fresh(nullptr);
    CToolFlatRec rec;
    fresh.GetFlat(rec);
    // Done before the record is applied, so a tool that the preferences hide does not stay
    // selected.
    if (!rec.visible) Deselect();
    SetFlat(rec);
    RedrawOwner();
}
