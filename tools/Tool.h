// The screen tools drawn over the diffraction pattern: crosshairs, grid,
// protractor and ruler. A live tool IS the saved-state record of its kind
// (CGrid derives from CGridFlatRec, ...) and adds what only a shown tool has:
// selection, its owner pane, its first-draw set-up and its menu. So the plot
// settings keep live tools in their list of records, a copy of the settings
// copies them as tools, and the file layer and the preferences read and write
// their saved fields without knowing the tools.
//
// Positions are offsets in pixels from the centre of the pane's plot
// rectangle (screen axes: x right, y down); bearings are degrees clockwise on
// screen, folded into [0, 360); a colour's alpha is the tool's opacity.
#pragma once
#include <QtCore/qnamespace.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "graphics-types/QVRect.h"
#include "records/RecordDefaults.h"
#include "records/ToolFlat.h"

class CCrystal;
class CPlotSettings;
class CQVCmdUI;
class IToolHost;
class QImage;
class QMenu;
class QPainter;
class QWidget;
struct CZoneAxisList;

class CTool {
public:
    using FlatRec = CToolFlatRec;

    static constexpr float kOpacityStep = 0.05f;
    static constexpr int kDefaultDepth = 2;
    // Handle colour of an unselected tool (its alpha is the tool's).
    static constexpr std::uint32_t kHandleGrey = 0x7F7F7Fu;

    CTool(const CTool&) = delete;
    CTool& operator=(const CTool&) = delete;
    virtual ~CTool();

    // ---- the sixteen operations, in their slot order (the destructor first)

    // Base fields from the record (the bearing folded), and a tool's own
    // fields when the record is of its kind. No redraw; selection untouched.
    virtual void SetFlat(const FlatRec& rec);
    // This tool's saved state from another tool's; nothing for the tool itself.
    virtual void Assign(const CTool& other);
    // Whether a point (pane client coordinates, float fields used) lies on the tool.
    virtual bool HitTest(const QVGraphics::CQVPoint& point) const = 0;
    virtual void Deselect();
    // Draws into the pane's tool layer; `plot` is the plot rectangle in the
    // painter's coordinates. Nothing while hidden.
    virtual void Draw(QPainter* g, const QVGraphics::CQVRect& plot) = 0;
    virtual void GetFlat(FlatRec& rec) const;
    // Mouse-down with the arrow tool: true when a drag starts.
    virtual bool BeginDrag(const QVGraphics::CQVPoint& point) = 0;
    // A command of the tool's menu: true when handled.
    virtual bool OnCommand(unsigned id);
    // Follows the mouse while the button is down: `delta` is the movement
    // since the last call; `modifiers` those of the mouse event (Ctrl turns,
    // Shift keeps the dominant axis).
    virtual void Drag(const QVGraphics::CQVPoint& current, QVGraphics::CQVPoint delta,
                      Qt::KeyboardModifiers modifiers) = 0;
    // The tool's context menu at a global screen point, for `owner`.
    virtual void ShowContextMenu(QWidget* owner, int x, int y);
    virtual void Reset() = 0;
    // States of the tool's menu items; false for ids it does not own, so
    // that routing goes on.
    virtual bool OnUpdateCmdUI(CQVCmdUI& ui);
    virtual void EnsurePlaced();
    // SetAngle(bearing + delta).
    virtual void Rotate(float delta);
    // bearing = fold(degrees) and a redraw, when it differs.
    virtual void SetAngle(float degrees);

    // ---- shared operations: each changes state only when the value really
    // changes, then redraws the owner (not at once).
    void Select();
    void Show();
    void Hide(); // deselects first
    void ToggleVisible();
    void Lock();
    void Unlock();
    void SetColor(std::uint32_t argb);
    // Opacity in [0, 1] (values outside are clamped): alpha = 255 x opacity, truncated.
    void SetOpacity(float opacity);
    // opacity + step, clamped into [0, 1].
    void ChangeOpacity(float step);
    // The colour dialog seeded with the tool's colour; the chosen red, green
    // and blue keep the tool's alpha. Cancel changes nothing.
    void ChooseColor();

    // The tool colour when selected, else grey with the tool's alpha.
    std::uint32_t GetHandleColor() const;
    // Marks the owner's tool layer stale and redraws it; nothing without an owner.
    void RedrawOwner(bool updateNow = false) const;
    // Keeps each coordinate of the position within half the plot's size of
    // its centre, so the tool's reference point stays over the plot.
    void ClampPosition();
    // The context menu at a point of the plot (its origin added), turned
    // into the owner window's screen coordinates.
    void ShowContextMenuAt(const QVGraphics::CQVPoint& plotPoint);

    // The owner's records (null without an owner or document).
    CPlotSettings* GetPlotSettings() const;
    CCrystal* GetCrystal() const;
    CZoneAxisList* GetFitList() const;

    // ---- state
    ToolKind GetKind() const { return state_.Kind(); }
    FlatRec& Record() { return state_; }
    const FlatRec& Record() const { return state_; }
    const QVGraphics::CQVPoint& GetPosition() const { return state_.position; }
    // Sets the floats; the integer views take them rounded half away from zero.
    void SetPosition(float x, float y);
    std::uint32_t GetColor() const { return state_.color; }
    float GetOpacity() const { return float(state_.color >> 24) / 255.0f; }
    float GetBearing() const { return state_.bearing; }
    bool IsVisible() const { return state_.visible; }
    bool IsLocked() const { return state_.locked; }
    bool IsSelected() const { return selected_; }
    bool IsPlaced() const { return placed_; }
    int GetDepth() const { return depth_; }
    void SetDepth(int depth) { depth_ = depth; }
    IToolHost* GetOwner() const { return owner_; }
    void SetOwner(IToolHost* owner) { owner_ = owner; }
    // The tool's context menu id (0: none).
    virtual int MenuId() const { return 0; }
    // Called once the tool has been hidden, from its own menu or the View
    // menu alike: what the tool shows outside its drawing goes with it.
    virtual void OnHidden() {}
    // The popup of the tool's menu (its first submenu) with the item states
    // decided; owned by the caller; null when the tool has no menu.
    QMenu* CreateContextMenu(QWidget* parent);
    // Runs the command-state pass over the menu's items.
    void UpdateMenu(QMenu* menu);
    // What choosing the item `id` of the tool's menu does: the owner's route
    // (which asks this tool first), else the tool itself; false when nothing
    // took it.
    bool RunMenuCommand(unsigned id);

    // The small padlock pictures of tools that show their lock (our own art,
    // drawn once): locked or unlocked.
    static const QImage& LockIcon(bool locked);

    // Replaces the colour dialog (tests): gets the seed RGB, answers false on
    // cancel, else true with the chosen RGB in the argument. Empty: the dialog.
    using ColorChooser = std::function<bool(std::uint32_t& rgb, QWidget* owner)>;
    static void SetColorChooser(ColorChooser chooser);

protected:
    // `state` is the tool's own record (its first base); the constructors of
    // the tools pass *this.
    CTool(FlatRec& state, IToolHost* owner);
    // The plot rectangle of the owner; empty without one.
    QVGraphics::CQVRect OwnerPlotRect() const;
    void SetPlaced() { placed_ = true; }
    // The commands every tool menu has: colour, opacity steps and the help
    // page `helpId`. False for any other id.
    bool HandleSharedCommand(unsigned id, unsigned helpId);

    FlatRec& state_;
    bool placed_ = false;
    bool selected_ = false;
    int depth_ = kDefaultDepth;
    IToolHost* owner_ = nullptr;
};

// The saved state of a tool of the record type `Rec` as the preferences give
// it (its bearing folded), for the tools' constructors with an owner.
template <class Rec>
Rec PreferredToolState(ToolKind kind)
{
    Rec state = static_cast<const Rec&>(*MakeToolFlatFromPrefs(kind, GetRecordDefaults().get()));
    state.bearing = FoldDegrees(state.bearing);
    return state;
}

// A live tool of the kind built from the preferences with the given owner;
// null for a kind this program has no live tool for yet.
std::unique_ptr<CTool> CreateTool(ToolKind kind, IToolHost* owner);
// A live tool with the record's state and no owner, as a record of the plot
// settings' list; a copy of the plain record when the kind has no live tool.
std::unique_ptr<CToolFlatRec> MakeLiveTool(const CToolFlatRec& rec);
// The live tool a record of the list is, or null for a plain record.
CTool* AsTool(CToolFlatRec* rec);
const CTool* AsTool(const CToolFlatRec* rec);
// Makes every record of the settings' list a live tool where its kind has
// one (in place, keeping the order) and gives every live tool the owner.
void AdoptTools(CPlotSettings& settings, IToolHost* owner);
// From now on the plot settings make live tools (FindTool, LoadDefaults,
// Reset). Runs at start-up; harmless when repeated.
void InstallLiveTools();
