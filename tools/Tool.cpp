/*
 * Carries the behaviour the screen tools share, acting on a saved-state record that each tool owns
 * and this class holds by reference. Setters compare first, write the record, then ask the owner
 * pane to redraw, so a repeated value costs no repaint and a tool without an owner changes
 * silently. A context menu is built, its item states are decided, and the chosen id goes to the
 * owner's route before the tool's own handler. The factory functions at the end turn plain records
 * into live tools, which draw nothing through an owner until one is set.
 */
#include "tools/Tool.h"

#include <QColorDialog>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "platform/MenuCommand.h"
#include "records/PlotSettings.h"
#include "toolkit/CmdUI.h"
#include "toolkit/MenuResources.h"
#include "tools/Crosshairs.h"
#include "tools/Grid.h"
#include "tools/GridMenu.h"
#include "tools/MeasuringToolMenus.h"
#include "tools/Protractor.h"
#include "tools/Ruler.h"
#include "tools/ToolHost.h"
#include "resources/menus/CommandIds.h"

using QVGraphics::CQVPoint;
using QVGraphics::CQVRect;

namespace {

// Constructed on the first call, so a chooser can be set before other globals exist. One chooser
// serves all tools.
CTool::ColorChooser& Chooser()
{
    static CTool::ColorChooser chooser;
    return chooser;
}

// The alpha byte for an opacity already within [0, 1].
std::uint32_t AlphaOf(float opacity) { return std::uint32_t(255.0f * opacity) & 0xFFu; }

QImage DrawPadlock(bool locked)
{
    // 16 x 16: a body and a shackle, open (lifted to one side) when unlocked.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen shackle(QColor(70, 70, 70), 2.0);
    p.setPen(shackle);
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    if (locked) {
        arc.moveTo(4.5, 8.0);
        arc.lineTo(4.5, 5.5);
        arc.arcTo(QRectF(4.5, 1.5, 7.0, 7.0), 180.0, -180.0);
        arc.lineTo(11.5, 8.0);
    } else {
        arc.moveTo(11.5, 8.0);
        arc.lineTo(11.5, 4.5);
        arc.arcTo(QRectF(11.5, 0.5, 3.5, 7.0), 180.0, -180.0);
    }
    // The body is painted after the shackle and starts at y = 7.5, so it covers the feet of the
    // shackle, which end at y = 8.
    p.drawPath(arc);
    p.setPen(QPen(QColor(60, 60, 60), 1.0));
    p.setBrush(locked ? QColor(230, 180, 40) : QColor(200, 200, 200));
    p.drawRoundedRect(QRectF(2.5, 7.5, 11.0, 7.5), 1.5, 1.5);
    p.setBrush(QColor(60, 60, 60));
    p.drawEllipse(QPointF(8.0, 11.0), 1.2, 1.2);
    return image;
}

} // namespace

CTool::CTool(FlatRec& state, IToolHost* owner) : state_(state), owner_(owner) {}

CTool::~CTool() = default;

void CTool::SetFlat(const FlatRec& rec)
{
    state_.position = rec.position;
    state_.color = rec.color;
    state_.bearing = FoldDegrees(rec.bearing);
    state_.visible = rec.visible;
    state_.locked = rec.locked;
}

void CTool::Assign(const CTool& other)
{
    if (&other == this) return;
    // A tool of another kind brings only the base fields: this tool's own
    // fields stay as they are.
    const std::unique_ptr<FlatRec> rec = MakeToolFlat(GetKind());
    // Filling the record with this tool's own state first gives every field a value; the other
    // tool then overwrites the ones it knows.
    GetFlat(*rec);
    other.GetFlat(*rec);
    SetFlat(*rec);
}

void CTool::Deselect()
{
    if (!selected_) return;
    selected_ = false;
    RedrawOwner();
}

void CTool::GetFlat(FlatRec& rec) const
{
    rec.position = state_.position;
    rec.color = state_.color;
    rec.bearing = state_.bearing;
    rec.visible = state_.visible;
    rec.locked = state_.locked;
}

bool CTool::OnCommand(unsigned) { return false; }

void CTool::ShowContextMenu(QWidget* owner, int x, int y)
{
    QMenu* menu = CreateContextMenu(owner);
    if (!menu) return;
    QAction* chosen = menu->exec(QPoint(x, y));
    // The id is read while the action still exists, because deleting the menu can destroy it. The
    // command runs only after the menu is gone.
    const unsigned id = QVCommandId(chosen);
    delete menu;
    if (id != 0) RunMenuCommand(id);
}

bool CTool::RunMenuCommand(unsigned id)
{
    if (owner_ && owner_->RouteToolCommand(id)) return true;
    return OnCommand(id);
}

bool CTool::OnUpdateCmdUI(CQVCmdUI&) { return false; }

// True means the id was recognised, not that something changed: a cancelled colour dialog, an
// opacity already at its limit or a help request without an owner also count as handled.
bool CTool::HandleSharedCommand(unsigned id, unsigned helpId)
{
    if (id == Cmd::kToolChangeColour) {
        ChooseColor();
    } else if (id == Cmd::kToolDecreaseOpacity || id == Cmd::kToolIncreaseOpacity) {
        ChangeOpacity(id == Cmd::kToolIncreaseOpacity ? kOpacityStep : -kOpacityStep);
    } else if (id == helpId) {
        if (owner_) owner_->ShowToolHelp(helpId);
    } else {
        return false;
    }
    return true;
}

void CTool::EnsurePlaced() { placed_ = true; }

void CTool::Rotate(float delta) { SetAngle(state_.bearing + delta); }

void CTool::SetAngle(float degrees)
{
    if (degrees == state_.bearing) return;
    const float folded = FoldDegrees(degrees);
    // The second test catches equal angles written differently: with a bearing of 10, a request
    // for 370 folds to 10 and causes no redraw.
    if (folded == state_.bearing) return;
    state_.bearing = folded;
    RedrawOwner();
}

void CTool::Select()
{
    if (selected_) return;
    selected_ = true;
    RedrawOwner();
}

void CTool::Show()
{
    if (state_.visible) return;
    state_.visible = true;
    RedrawOwner();
}

void CTool::Hide()
{
    // Runs before the visibility test, so a tool that is selected while hidden loses its selection
    // too. OnHidden further down runs only on a real change from visible to hidden.
    Deselect();
    if (!state_.visible) return;
    state_.visible = false;
    RedrawOwner();
    OnHidden();
}

void CTool::ToggleVisible()
{
    if (state_.visible) Hide();
    else Show();
}

void CTool::Lock()
{
    if (state_.locked) return;
    state_.locked = true;
    RedrawOwner();
}

void CTool::Unlock()
{
    if (!state_.locked) return;
    state_.locked = false;
    RedrawOwner();
}

// Replaces all four bytes, so the opacity changes along with the colour.
void CTool::SetColor(std::uint32_t argb)
{
    if (state_.color == argb) return;
    state_.color = argb;
    RedrawOwner();
}

// NaN is turned away first because std::clamp would pass it through, and converting it to an
// integer is undefined.
void CTool::SetOpacity(float opacity)
{
    // An opacity outside [0, 1] would wrap round in the alpha byte.
    if (std::isnan(opacity)) return;
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == GetOpacity()) return;
    const std::uint32_t color = (state_.color & 0x00FFFFFFu) | (AlphaOf(opacity) << 24);
    // Needed besides the float test because alpha is truncated: 0.5 is stored as 127 and reads
    // back as about 0.498, so setting 0.5 again differs as a float but yields the same colour.
    if (color == state_.color) return;
    state_.color = color;
    RedrawOwner();
}

void CTool::ChangeOpacity(float step)
{
    const float old = GetOpacity();
    // Steps start from the stored byte: from alpha 255 a step of -0.05 gives 242.25, kept as 242,
    // and a step back up gives 254.75, kept as 254.
    const float now = std::clamp(old + step, 0.0f, 1.0f);
    if (now == old) return;
    const std::uint32_t color = (state_.color & 0x00FFFFFFu) | (AlphaOf(now) << 24);
    if (color == state_.color) return;
    state_.color = color;
    RedrawOwner();
}

void CTool::ChooseColor()
{
    QWidget* window = owner_ ? owner_->ToolWindow() : nullptr;
    std::uint32_t rgb = state_.color & 0x00FFFFFFu;
    if (Chooser()) {
        if (!Chooser()(rgb, window)) return;
    } else {
        const QColor chosen = QColorDialog::getColor(QColor::fromRgb(rgb), window);
        if (!chosen.isValid()) return;
        rgb = chosen.rgb() & 0x00FFFFFFu;
    }
    // Both sides are masked, so whatever a chooser leaves in the top byte cannot alter the tool's
    // opacity.
    SetColor((state_.color & 0xFF000000u) | (rgb & 0x00FFFFFFu));
}

void CTool::SetColorChooser(ColorChooser chooser) { Chooser() = std::move(chooser); }

std::uint32_t CTool::GetHandleColor() const
{
    if (selected_) return state_.color;
    return (state_.color & 0xFF000000u) | kHandleGrey;
}

void CTool::RedrawOwner(bool updateNow) const
{
    if (owner_) owner_->RedrawToolLayer(updateNow);
}

CQVRect CTool::OwnerPlotRect() const { return owner_ ? owner_->ToolPlotRect() : CQVRect(); }

void CTool::ClampPosition()
{
    if (!owner_) return;
    const CQVRect plot = owner_->ToolPlotRect();
    constexpr float kEpsilon = 1.1920929e-07f;
    // Written as a negated comparison so that a NaN size is rejected as well. A negative size
    // would give std::clamp a lower bound above its upper one.
    if (!(plot.fwidth > kEpsilon) || !(plot.fheight > kEpsilon)) return;
    // Half the size, not the centre's coordinates: the two differ when the
    // plot does not start at the origin (a printed page).
    const float hx = plot.fwidth / 2, hy = plot.fheight / 2;
    // With a plot 400 wide, hx is 200 and an x of 250 becomes 200. The move is stored without a
    // redraw, which is left to the caller.
    const float x = std::clamp(state_.position.fx, -hx, hx);
    const float y = std::clamp(state_.position.fy, -hy, hy);
    if (x != state_.position.fx || y != state_.position.fy) SetPosition(x, y);
}

// The point is measured from the plot's origin, unlike tool positions, which count from its
// centre.
void CTool::ShowContextMenuAt(const CQVPoint& plotPoint)
{
    if (!owner_ || !owner_->ToolWindow()) return;
    QWidget* window = owner_->ToolWindow();
    const CQVRect plot = owner_->ToolPlotRect();
    const QPoint global = window->mapToGlobal(
        QPoint(QVGraphics::RoundToInt(plotPoint.fx + plot.fx), QVGraphics::RoundToInt(plotPoint.fy + plot.fy)));
    ShowContextMenu(window, global.x(), global.y());
}

CPlotSettings* CTool::GetPlotSettings() const { return owner_ ? owner_->ToolPlotSettings() : nullptr; }

CCrystal* CTool::GetCrystal() const { return owner_ ? owner_->ToolCrystal() : nullptr; }

CZoneAxisList* CTool::GetFitList() const { return owner_ ? owner_->ToolFitList() : nullptr; }

void CTool::SetPosition(float x, float y) { state_.position = CQVPoint(x, y); }

QMenu* CTool::CreateContextMenu(QWidget* parent)
{
    if (MenuId() == 0) return nullptr;
    QMenu* bar = QVLoadMenuResource(MenuId(), parent);
    if (!bar) return nullptr;
    // The popup is the first submenu; it is handed out on its own.
    QMenu* popup = nullptr;
    for (QAction* action : bar->actions())
        if (action->menu()) {
            popup = action->menu();
            break;
        }
    if (!popup) return bar;
    // Must come before the bar is deleted, or a popup that is its child would die with it. The
    // flags are passed on because setParent without them resets the window flags, and the popup
    // would no longer be a window of its own.
    popup->setParent(parent, popup->windowFlags());
    delete bar;
    UpdateMenu(popup);
    return popup;
}

void CTool::UpdateMenu(QMenu* menu)
{
    if (!menu) return;
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            UpdateMenu(action->menu());
            continue;
        }
        if (QVCommandId(action) == 0) continue;
        CQVActionCmdUI ui(action);
        // Items the tool does not answer for keep the state they were loaded with.
        if (OnUpdateCmdUI(ui)) ui.Apply();
    }
}

const QImage& CTool::LockIcon(bool locked)
{
    static const QImage lockedIcon = DrawPadlock(true);
    static const QImage unlockedIcon = DrawPadlock(false);
    return locked ? lockedIcon : unlockedIcon;
}

// ---------------------------------------------------------------- factory

std::unique_ptr<CTool> CreateTool(ToolKind kind, IToolHost* owner)
{
    switch (kind) {
    case ToolKind::Crosshairs: return std::make_unique<CCrosshairs>(owner);
    case ToolKind::Grid: return std::make_unique<CGrid>(owner);
    case ToolKind::Protractor: return std::make_unique<CProtractor>(owner);
    case ToolKind::Ruler: return std::make_unique<CRuler>(owner);
    }
    return nullptr;
}

// The casts are unchecked, so a record's Kind() must match its real type.
std::unique_ptr<CToolFlatRec> MakeLiveTool(const CToolFlatRec& rec)
{
    switch (rec.Kind()) {
    case ToolKind::Crosshairs: return std::make_unique<CCrosshairs>(rec);
    case ToolKind::Grid: return std::make_unique<CGrid>(static_cast<const CGridFlatRec&>(rec));
    case ToolKind::Protractor: return std::make_unique<CProtractor>(static_cast<const CProtractorFlatRec&>(rec));
    case ToolKind::Ruler: return std::make_unique<CRuler>(static_cast<const CRulerFlatRec&>(rec));
    }
    return rec.Clone();
}

// CTool and the record are unrelated bases, so only a runtime cast can cross between them; a null
// record gives null.
CTool* AsTool(CToolFlatRec* rec) { return dynamic_cast<CTool*>(rec); }

const CTool* AsTool(const CToolFlatRec* rec) { return dynamic_cast<const CTool*>(rec); }

void AdoptTools(CPlotSettings& settings, IToolHost* owner)
{
    InstallLiveTools();
    for (auto& rec : settings.tools) {
        if (!rec) continue;
        // The new tool is complete before the assignment destroys the plain record, so it can copy
        // from it. Pointers held to the old record become invalid here.
        if (!AsTool(rec.get())) rec = MakeLiveTool(*rec);
        // Asked again because a kind without a live tool stays a plain record. Tools that were
        // already live get the new owner too.
        if (CTool* tool = AsTool(rec.get())) tool->SetOwner(owner);
    }
}

namespace {
std::unique_ptr<CToolFlatRec> MakeRecordForSettings(const CToolFlatRec& state) { return MakeLiveTool(state); }

// Whoever links the tools makes the plot settings keep live tools.
const bool g_installed = (InstallLiveTools(), true);
} // namespace

// Runs during static initialisation and again from each AdoptTools, so anything added here must
// tolerate repetition and must not depend on globals of other source files being constructed.
void InstallLiveTools()
{
    SetToolRecordMaker(&MakeRecordForSettings);
    RegisterToolMenus();
    RegisterMeasuringToolMenus();
}
