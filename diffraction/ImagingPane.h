// The child window of the graphics pane that shows the pattern. It keeps
// cached layers (the pattern, the measurement overlay drawn on it, a tools
// flag and the composite of them all); a paint rebuilds only the stale ones,
// so hovering or moving a tool recomposites without running the painters.
//
// It is also where the user works on the pattern: the mouse tools of the
// frame's toolbar (arrow, move, rotate, distance, angle), the wheel and the
// keys, the View and Picture commands and the toolbar's push buttons.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crystallography/Crystal.h"
#include "crystallography/ZoneAxes.h"
#include "diffraction/BackgroundPicture.h"
#include "diffraction/DiffractionErrors.h"
#include "graphics-types/QVRect.h"
#include "graphics/ImageBuffer.h"
#include "platform/MessageEvent.h"
#include "records/ToolFlat.h"
#include "toolkit/CmdUI.h"
#include "toolkit/InitMenuPopupHelper.h"
#include "toolkit/QVToolbar.h"

class CDiffractWnd;
class CPlotSettings;
class CTool;
class CZeltaDoc;
class IToolHost;
class QCursor;
class QDialog;

// A picture can be turned only in its own plane.
QV_DECLARE_EXCEPTION(CQVXPictureZRotation, CQVXDiffWnd, 22763);
// No image format can be read, so no picture can be chosen.
QV_DECLARE_EXCEPTION(CQVXFileNoImagesSupported, CQVXFile, 21099);

class CImagingPane : public CQVReceiver<QWidget>, public IQVCmdUIHandler, public CInitMenuPopupHelper {
    Q_OBJECT
public:
    // Layer bits of InvalidateLayers and UpdateDisplay's mask.
    enum : int { kPatternLayer = 1, kOverlayLayer = 2, kThirdLayer = 4, kAllLayers = 65535 };
    // Redraw flags: invalidate, internal paint, erase, all children (135),
    // the same with update now (391), the main window after a command (261).
    enum : int { kRedraw = 135, kRedrawNow = 391, kRedrawFrame = 261 };
    // Kinds of RenderImage.
    enum : int { kPixelImage = 1, kVectorImage = 2 };
    static constexpr int kControlId = 6000;

    // The toolbar's groups: the mouse tool, and what moving, turning and
    // zooming act on.
    static constexpr std::uint32_t kToolGroup = 2818, kTargetGroup = 2816;
    static constexpr std::uint32_t kArrow = QVFourCC("arrw"), kMove = QVFourCC("move"), kRotate = QVFourCC("rota"),
                                   kDistance = QVFourCC("dist"), kAngle = QVFourCC("angl");
    static constexpr std::uint32_t kSimulation = QVFourCC("simu"), kPicture = QVFourCC("pict"),
                                   kBoth = QVFourCC("both"), kNone = QVFourCC("null");
    // A hit counts within this many pixels of a spot's centre, each way.
    static constexpr float kHitDistance = 5.0f;
    static constexpr int kWheelNotch = 120;
    static constexpr float kWheelStep = 0.5f; // degrees per notch

    // Cursor ids: the move, arrow, distance and angle tools, rotating (held
    // and ready), and the desktop's arrow and hand.
    enum : std::uint32_t {
        kCursorMove = 2000,
        kCursorArrow = 2001,
        kCursorDistance = 2002,
        kCursorAngle = 2003,
        kCursorRotating = 2100,
        kCursorRotate = 2101,
        kCursorSystemArrow = 2105,
        kCursorHand = 2106
    };

    explicit CImagingPane(QWidget* parent = nullptr);
    ~CImagingPane() override;

    void SetDocument(CZeltaDoc* doc) { doc_ = doc; }
    CZeltaDoc* GetDocument() const { return doc_; }
    // The frame above the graphics pane; null when there is none.
    CDiffractWnd* GetDiffractWnd() const;
    // The document's plot settings; null without a document or while it closes.
    CPlotSettings* GetPlotSettings() const;
    // The document's crystal; null likewise.
    CCrystal* GetCrystal() const;

    // Marks layers stale; the pattern layer takes the overlay with it. Every
    // call also rebuilds the composite and the picture's rendering.
    void InvalidateLayers(int mask);
    int StaleLayers() const { return stale_; }
    // Only the composite is put together again (hover, a rotation of nothing).
    void InvalidateComposite() { compositeValid_ = false; }
    // Redraws with the given flags: 391 paints before returning.
    void Redraw(int flags);
    bool IsPaintingSuspended() const { return suspended_; }
    void SetPaintingSuspended(bool suspended) { suspended_ = suspended; }
    // Takes the document's state (after a read or a new document).
    void UpdateFromDocument();
    // How many times the pane has been painted, and the last flags asked.
    int PaintCount() const { return paints_; }
    int LastRedrawFlags() const { return lastFlags_; }
    // How many times the pattern and the overlay painters ran for the cache.
    int PatternPasses() const { return patternPasses_; }
    int OverlayPasses() const { return overlayPasses_; }

    // The rectangle the pattern is drawn in: the client area, or while
    // printing the largest rectangle of the client's aspect centred on the page.
    void GetPlotRect(QVGraphics::CQVRect& out) const;
    // Puts the picture together on the window's painter (screen path).
    void PaintLayers(QPainter* target);
    // Draws the pattern onto a page rectangle of a printer or file painter:
    // the resolution follows the page and the scale is multiplied for it,
    // both restored afterwards, also when drawing fails. The cached layers
    // are neither used nor changed.
    void PrintLayers(QPainter* target, const QRect& pageRect);
    // The pattern as a pixel image (the last composite, plot rectangle only)
    // or as SVG bytes (background, pattern and overlay, no tools).
    QImage RenderPixelImage();
    QByteArray RenderVectorImage();

    // The status subtitle shown as a banner over the pattern.
    void SetSubtitle(const QString& text);
    const QString& GetSubtitle() const { return subtitle_; }

    CBackgroundPicture& Picture() { return picture_; }

    // Called once, on the first paint of the process that shows a document
    // with data (start-up measurement).
    static void SetFirstPatternHook(std::function<void()> hook);

    // ---- What the mouse acts with and on ----
    // The active item of a toolbar group; 'null' when there is none.
    std::uint32_t GetToolbarItem(std::uint32_t group) const;
    std::uint32_t GetMouseTool() const { return GetToolbarItem(kToolGroup); }
    std::uint32_t GetTarget() const { return GetToolbarItem(kTargetGroup); }
    // The background picture is shown and targeted ('pict'), or 'both'.
    bool TargetsPicture() const;
    // A crystal is shown and the target is 'simu' or 'both'.
    bool TargetsSimulation() const;
    bool HasCrystalData() const;
    bool IsEmptyWindow() const;
    // Something to work on: a crystal, a picture or a visible screen tool.
    bool CanInteract() const;

    // ---- Reflexions under the mouse ----
    // The strongest drawn reflexion within 5 pixels (each way) of the point,
    // the origin before any listed ahead of it; false when none is there.
    bool ReflexionHitTest(const QVGraphics::CQVPoint& point, int& index) const;
    // The status text of one reflexion (before the status formats it, so a
    // per cent sign is doubled).
    static std::u16string FormatReflexionInfo(const CCrystal::ReflexionRec& r, const CCrystal& crystal,
                                              const CPlotSettings& plot);
    // "h k l" with bars over the negative indices.
    static std::u16string IndexText(const CCrystal::ReflexionRec& r);
    void UpdateHover(const QVGraphics::CQVPoint& point);
    void ClearHover();
    bool IsHovering() const { return hovering_; }
    int HoveredReflexion() const { return hovered_; }
    const QString& HoverLabel() const { return hoverLabel_; }
    // Where the hover label was last placed; empty until it is drawn.
    const QVGraphics::CQVRect& HoverLabelRect() const { return hoverRect_; }
    // Places a label box of the given size above the point and pushes it
    // back inside the plot.
    static void PlaceHoverLabel(QVGraphics::CQVRect& box, const QVGraphics::CQVPoint& at,
                                const QVGraphics::CQVRect& plot);
    int PickCount() const { return pickCount_; }
    // Select All: every drawn reflexion is selected, every other one not;
    // answers how many are selected.
    int SelectAllVisibleReflexions();

    // ---- Screen tools (the plot settings' list, front first) ----
    std::vector<CTool*> Tools() const;
    int VisibleToolCount() const;
    CTool* FrontTool() const;
    // The first visible tool, front to back, under the point.
    CTool* ToolHitTest(const QVGraphics::CQVPoint& point) const;
    // Brings the tool to the front and selects it; none (or the crosshairs,
    // which are never selected) deselects all. True when the order changed.
    bool SelectTool(CTool* tool);
    // The live tool of a kind, made when missing; null when this program has
    // no live tool of that kind.
    CTool* FindOrCreateTool(ToolKind kind);
    bool IsToolVisible(ToolKind kind) const;
    // Shows or hides the tool of a kind; false when there is no such tool.
    bool ToggleTool(ToolKind kind);
    IToolHost* ToolHost();

    // ---- Mouse state ----
    // Ends any drag, pick sequence and capture.
    void ResetMouseState();
    bool IsDragArmed() const { return dragArmed_; }
    bool IsButtonDown() const { return buttonDown_; }
    // The graphics pane's update: the first one ends the suspension.
    void AttachTools();
    // The cursor the pane wants at the current point.
    std::uint32_t GetCursorId() const;
    const QVGraphics::CQVPoint& CurrentPoint() const { return current_; }

    // ---- Turning, zooming and values ----
    // Turns by units of `step` degrees (0: the tilt step) about x, y and z.
    void RotateByUnits(int dx, int dy, int dz, float step);
    // Turns the targeted picture (about z only) and crystal.
    void ApplyRotation(float x, float y, float z);
    void Zoom(float step);
    void StepSaturation(float step);
    void StepSpotSize(float step);
    void StepConvergence(float step);
    // One key of the pane's key table; `modifiers` as held.
    void HandleKey(int key, Qt::KeyboardModifiers modifiers);
    // Runs the command whose key the selected tool's menu names; false when
    // no tool is selected or its menu names no such key.
    bool RunToolKey(int key, Qt::KeyboardModifiers modifiers);
    // Whole notches of the wheel; `delta` in eighths of a degree.
    void OnMouseWheel(int delta, Qt::KeyboardModifiers modifiers);

    // ---- Commands ----
    // A View or Picture command; false when neither the pane nor a tool
    // took it.
    bool OnViewCommand(unsigned id);
    // The enable, check and text state of a View or Picture command.
    bool OnUpdateCommandUI(CQVCmdUI& ui) override;
    // A toolbar button's action ('rxdn', 'spt+', 'cent', ...).
    void OnNewTool(std::uint32_t code);
    void OnDatasetRead(const CZeltaDoc* doc);
    void OnStatusSetSubtitle(bool redraw, const QString& text);
    // Cmd::kResetPlotCentre the plot centre, Cmd::kResetPictureCentre the picture's, 0 what the toolbar targets.
    void ResetCentre(unsigned id);
    void ChoosePicture();
    void ToggleLabels();
    void SetPictureOpacity(float opacity);

    // Replaceable by tests: the sound of a new hovered reflexion and the
    // picture file asked for by Choose Picture (empty: cancelled).
    static std::function<void(unsigned)>& SoundPlayer();
    static std::function<QString(QWidget*, const QString& filter)>& PicturePrompt();
    // Runs the view direction, view options and tilt dialogs modally; the
    // answer is the dialog's result code.
    static std::function<int(QDialog&)>& DialogRunner();

    // The zone axes of the last orientation fit of the grid, with the cursor
    // of the one shown.
    CZoneAxisList& GridFits() { return gridFits_; }

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The modifiers of the event being handled, else the keyboard's now.
    Qt::KeyboardModifiers LiveModifiers() const;
    struct EventModifiers {
        EventModifiers(CImagingPane* pane, Qt::KeyboardModifiers m) : pane_(pane), old_(pane->eventModifiers_)
        {
            pane_->eventModifiers_ = m;
        }
        ~EventModifiers() { pane_->eventModifiers_ = old_; }
        EventModifiers(const EventModifiers&) = delete;
        EventModifiers& operator=(const EventModifiers&) = delete;
        CImagingPane* pane_;
        std::optional<Qt::KeyboardModifiers> old_;
    };
    static QCursor CursorForId(std::uint32_t id);
    static bool IsToolbarCode(std::uint32_t code);
    static bool IsColorMessage(unsigned message);
    void OnColorChosen(std::uint32_t colorref);
    bool OfferCommandToTools(unsigned id);
    bool UpdateToolCommand(CQVCmdUI& ui);
    void DrawTools(QPainter* g, const QVGraphics::CQVRect& plot);
    // A picture image is loaded, or the stored path names an image file.
    bool HasPictureToRemove() const;

    // Brings the live picture in line with the document's record of it.
    void SyncPicture();
    void DrawBackgroundPicture(QPainter* g, const QVGraphics::CQVRect& plot);
    void DrawHoverLabel(QPainter* g, const QVGraphics::CQVRect& plot);
    int GetTopLayerNumber() const;

    // Mouse tools.
    void OnButtonDown(const QPointF& at, Qt::KeyboardModifiers modifiers);
    void ArrowToolDown(bool shift);
    void ArrowToolMove();
    void MoveToolDown();
    void MoveToolDrag(bool shift);
    void RotateToolDown(bool alt);
    void RotateToolDrag(Qt::KeyboardModifiers modifiers);
    void DistanceToolClick(bool shift);
    void AngleToolClick(bool shift);
    int PickReflexion(CCrystal& crystal, bool shift);
    void SelectPicks(CCrystal& crystal) const;
    // Clears every selection mark; true when one was set.
    bool ClearReflexionSelection();
    // Marks the document modified, redraws the overlay, refreshes the title
    // and tells the other windows.
    void DocumentChanged(int layers);
    // Shows a text in the status subtitle (formatted once more there).
    void ShowStatusText(const std::u16string& format);
    void ClearStatusText();
    void RefreshCursor();
    void SetPoint(QVGraphics::CQVPoint& point, const QPointF& at);

    // Commands.
    struct CommandResult {
        bool handled = false;
        bool changed = false;
        int layers = 0;
    };
    CommandResult RunViewCommand(unsigned id);
    bool UpdatePictureCommand(CQVCmdUI& ui);
    void SetPictureAutoScale(bool on);
    void ZoomPicture(float factor);

    CZeltaDoc* doc_ = nullptr;
    int stale_ = kPatternLayer | kOverlayLayer | kThirdLayer;
    bool suspended_ = false;
    bool painting_ = false;
    int paints_ = 0;
    int lastFlags_ = 0;
    int patternPasses_ = 0;
    int overlayPasses_ = 0;
    QVGraphics::CImageBuffer pattern_;
    QVGraphics::CImageBuffer overlay_;
    QVGraphics::CImageBuffer composite_;
    bool compositeValid_ = false;
    QRect printRect_;
    bool printing_ = false;
    QString subtitle_;
    CBackgroundPicture picture_;
    CBackgroundPicture::FlatRec pictureShown_;
    bool pictureSynced_ = false;

    // Interaction.
    QVGraphics::CQVPoint current_, previous_, press_, previousPress_;
    int pickCount_ = 0;
    int picks_[3] = {-1, -1, -1};
    bool buttonDown_ = false;
    bool doubleClick_ = false;
    bool altState_ = false;
    bool altDown_ = false;
    bool altSwallow_ = false;
    QUuid listenerId_;
    bool dragArmed_ = false;
    bool hasCapture_ = false;
    int wheelRemainder_ = 0;
    int hovered_ = -1;
    QString hoverLabel_;
    QVGraphics::CQVPoint hoverPoint_;
    QVGraphics::CQVRect hoverRect_;
    bool hovering_ = false;
    std::uint32_t cursorId_ = 0;
    std::optional<Qt::KeyboardModifiers> eventModifiers_;
    CTool* contextTool_ = nullptr;
    std::shared_ptr<IToolHost> toolHost_;
    CZoneAxisList gridFits_;
};
