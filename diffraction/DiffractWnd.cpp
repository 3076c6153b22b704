/*
 * Runs the main diffraction window: it owns the document, divides the client area between pattern
 * and stereogram, and routes commands, messages and link events. CreateFrame has to follow
 * construction, because it makes the panes and bars. Registered messages enter at OnQVMessage;
 * those that change a value alter the plot settings or the crystal and end in ChangeTail, which
 * marks the document modified, invalidates layers and repaints. Commands enter at ExecuteCommand
 * and pass along the chain in OnCmdMsg. Once the closing flags are set, the accessors for settings
 * and crystal return null, so callers test them at each use.
 */
#include "diffraction/DiffractWnd.h"
#include "diffraction/DiffractionErrors.h"
#include "diffraction/DiffractionToolbar.h"
#include "diffraction/InfoBar.h"
#include "diffraction/FrameCommands.h"

#include "crystallography/Matrix3.h"
#include "crystallography/Recompute.h"
#include "diffraction/GraphicsPane.h"
#include "diffraction/GraphicsPaneDrop.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/MainMenu.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"
#include "framework/Message.h"
#include "platform/ResString.h"
#include "platform/FloatPayload.h"
#include "platform/ViewDirPayload.h"
#include "graphics/ImageFiles.h"
#include "toolkit/QVToolbar.h"
#include "toolkit/SplitterWnd.h"
#include "toolkit/ToolkitErrors.h"
#include "tools/StereogramHost.h"
#include "tools/StereogramPane.h"
#include "resources/menus/CommandIds.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <unistd.h>

// Takes over the document; a null one is replaced by a new document, so doc_ is set from the
// start.
CDiffractWnd::CDiffractWnd(std::unique_ptr<CZeltaDoc> doc, QWidget* parent)
    : CZeltaMainFrame(parent), doc_(doc ? std::move(doc) : std::make_unique<CZeltaDoc>())
{
    doc_->AttachFrame(this);
    SetLinkWindow(this, std::uint32_t(::getpid()));
}

// Without a crystal it returns false and leaves u as the caller had it.
bool CDiffractWnd::GetLinkOrientation(std::array<float, 9>& u) const
{
    const CCrystal* crystal = GetCrystal();
    if (!crystal) return false;
    u = crystal->U;
    return true;
}

bool CDiffractWnd::SetLinkOrientation(const std::array<float, 9>& u)
{
    CCrystal* crystal = GetCrystal();
    if (!crystal) return false;
    crystal->SetOrientation(u);
    CQVMsgGeneral(QVMsgPlotMoved.id, QVLParam(&crystal->rotationAngles), 0, false).Deliver(CQVMessage::kSent);
    return true;
}

// Told after the link has done with the loss, from the event loop; losses
// while the alert waits or is open are told by it too. It waits while
// records are still on their way (for up to a second), so that partners
// found gone by one turn are told in one alert.
void CDiffractWnd::OnLinkPartnerLost(std::uint32_t window)
{
    CDiffractLink::OnLinkPartnerLost(window);
    if (linkLostAlert_) return;
    linkLostAlert_ = true;
    TellLinkLost(50);
}

// Tries again every 20 ms while deliveries are pending, counting down from the 50 that
// OnLinkPartnerLost passes, so 50 times 20 ms is the longest wait. At 0 the alert goes ahead even
// if records are still pending.
void CDiffractWnd::TellLinkLost(int waits)
{
    if (waits > 0 && DeliveriesPending()) {
        QTimer::singleShot(20, this, [this, waits] { TellLinkLost(waits - 1); });
        return;
    }
    QTimer::singleShot(0, this, [this] {
        // The window may be destroyed while the alert is open, so the flag is touched only if the
        // guarded pointer is still set. Before that, the timer's context object cancels the call
        // if the window goes first.
        const QPointer<CDiffractWnd> alive(this);
        CQVXLinkLost(2, 0, __LINE__).Report();
        if (alive) linkLostAlert_ = false;
    });
}

// A turn of this crystal keeps its cell: U^T U is its metric tensor. Without
// a crystal nothing is turned, and only a broken record is refused.
bool CDiffractWnd::AcceptsOrientation(const std::array<float, 9>& u)
{
    if (const CCrystal* crystal = GetCrystal()) return IsOrientationOfCell(u, crystal->G);
    return std::all_of(u.begin(), u.end(), [](float v) { return std::isfinite(v); });
}

CDiffractWnd::~CDiffractWnd()
{
    // The flags go up before anything is taken apart. From here on GetCrystal, GetPlotSettings and
    // OnCmdMsg turn away calls that still arrive from child widgets.
    SetClosing(true);
    if (doc_) {
        doc_->closing = true;
        doc_->AttachFrame(nullptr);
    }
    // Another window may have become the main one by now, so the entry is cleared only if it is
    // this window.
    if (GetMainWnd() == this) SetMainWnd(nullptr);
}

CDiffractWnd* CDiffractWnd::GetMainDiffractWnd() { return qobject_cast<CDiffractWnd*>(GetMainWnd()); }

// Makes a stored frame fit the work area. Right and bottom are corrected before left and top, so
// for a frame too large to fit the top left corner wins. With a work area from 0 to 999, a frame
// at 100 and 1200 wide is first moved to -200 and then to 0, and hangs out on the right.
QRect CDiffractWnd::InitialRect(const QRect& stored, const QRect& workArea)
{
    QRect r = stored;
    if (r.width() <= 0 || r.height() <= 0) {
        // Nothing stored: centred on the screen, where a window manager's
        // frame around it (the title bar above) is on the screen too.
        r = QRect(r.topLeft(), QSize(kDefaultWidth, kDefaultHeight));
        if (workArea.isValid()) r.moveCenter(workArea.center());
    }
    if (workArea.isValid()) {
        if (r.right() > workArea.right()) r.moveRight(workArea.right());
        if (r.bottom() > workArea.bottom()) r.moveBottom(workArea.bottom());
        if (r.left() < workArea.left()) r.moveLeft(workArea.left());
        if (r.top() < workArea.top()) r.moveTop(workArea.top());
    }
    // Widening keeps the left and top edges, so the minimum size takes precedence over staying
    // inside the work area.
    r.setWidth(std::max(r.width(), kMinWidth));
    r.setHeight(std::max(r.height(), kMinHeight));
    return r;
}

bool CDiffractWnd::CreateFrame()
{
    auto prefs = CPreferences::Get();
    const QRect stored = prefs ? prefs->MainFrameRect.Get() : QRect();
    // If the stored centre lies on no present screen, say after a monitor was unplugged, the
    // primary screen's work area is used and InitialRect moves the frame there.
    QScreen* screen = QGuiApplication::screenAt(stored.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    SetOwnGeometry(InitialRect(stored, screen ? screen->availableGeometry() : QRect()));
    setMinimumSize(kMinWidth, kMinHeight);
    // The panes must exist before the rest: the menu, the focus hook and the first update below
    // all work on them, and graphicsPane_ is used there without a test.
    if (!OnCreateClient()) return false;
    if (!Create()) return false;
    // Menu 1000 and accelerator table 1000.
    OnUpdateFrameMenu(MainMenu::Build(
        this, [this](unsigned id) { ExecuteCommand(id); }, [this](QMenu* menu) { InitMenuPopup(menu, 0, false); }));
    FrameCommands::InstallShortcuts(this);
    // The active view is the pane that last had the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus lost to another application or moved to a bar leaves activeView_ as it was, so
        // OnCmdMsg still asks the pane last worked in first.
        if (!now) return;
        if (graphicsPane_ && (now == graphicsPane_ || graphicsPane_->isAncestorOf(now))) activeView_ = graphicsPane_;
        else if (stereoPane_ && (now == stereoPane_ || stereoPane_->isAncestorOf(now))) activeView_ = stereoPane_;
    });
    PlaceAtCreation();
    graphicsPane_->OnUpdate();
    UpdateTitle();
    return true;
}

bool CDiffractWnd::OnCreateClient()
{
    // The diffraction toolbar docked at the top; the info bar along the bottom.
    auto* toolbar = new CZeltaToolbar();
    if (!CreateToolbar(toolbar)) {
        // On failure the toolbar still belongs to this function and is deleted before the throw. A
        // missing toolbar is thus an exception, while a failed split below is a plain false.
        delete toolbar;
        QVThrow<CQVXNoToolbar>(1, 0, __LINE__);
    }
    toolbar->Initialise();
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    splitter_ = new ST_SplitterWnd(client);
    graphicsPane_ = new CGraphicsPane();
    graphicsPane_->SetDocument(doc_.get());
    // Files dropped anywhere on the window (the stereogram and the bars too)
    // open through the pattern's target; the pane passes its drags up.
    graphicsPane_->DropTarget()->Register(this);
    graphicsPane_->setAcceptDrops(false);
    // The stereogram pane sees the document through the frame's accessors.
    auto stereoHost = std::make_unique<CStereogramHostFunctions>();
    // These functions ask the frame afresh at each call, so the pane gets null or false once the
    // window is closing, not a pointer kept from earlier.
    stereoHost->crystal = [this] { return GetCrystal(); };
    stereoHost->plotSettings = [this] { return GetPlotSettings(); };
    stereoHost->hasReflexions = [this] { return HasCrystalData(); };
    // Poles are saved with the session: an edit marks the document modified.
    stereoHost->polesChanged = [this] { UpdateDisplay(0, 0, 0, 1); };
    stereoHost->documentTitle = [this] { return FrameCommands::DocumentTitle(this); };
    stereoPane_ = new CStereogramPane(std::move(stereoHost));
    stereoPane_->setAutoFillBackground(true);
    if (!splitter_->CreateSplit(client, graphicsPane_, stereoPane_)) return false;
    layout->addWidget(splitter_, 1);

    infoBar_ = new CInfoBar(client);
    layout->addWidget(infoBar_);
    setCentralWidget(client);
    // The panes are laid out for the frame's real size, not the splitter's
    // size before the first layout (which would leave no room for either).
    if (QLayout* frameLayout = this->layout()) frameLayout->activate();
    layout->activate();

    // While the flag is up, OnQVMessage does not save the layout to the preferences. Otherwise the
    // sizes passed through at start-up could replace the width the user left.
    inLayout_ = true;
    LayoutSplitter();
    inLayout_ = false;
    auto prefs = CPreferences::Get();
    if (prefs && !prefs->ShowStereogram.Get()) ToggleStereogram();
    return true;
}

// The result points into the document and becomes null as soon as the document is closing, so it
// should be fetched at each use and not stored.
CPlotSettings* CDiffractWnd::GetPlotSettings() const
{
    if (!doc_ || doc_->closing) return nullptr;
    return &doc_->plot;
}

// Null before the graphics pane exists, and again once the window is closing.
CCrystal* CDiffractWnd::GetCrystal() const
{
    if (IsClosing() || !graphicsPane_) return nullptr;
    return graphicsPane_->GetCrystal();
}

CImagingPane* CDiffractWnd::GetImagingPane() const { return graphicsPane_ ? graphicsPane_->GetImagingPane() : nullptr; }

// Joins a radiation word and a mode word, then the document's name. Radiation 2 with mode 1 gives
// strings 2313 and 2304 with a space between, a colon, and the name. Radiation 1 with mode 3
// leaves out its own word, so the mode stands alone. Without settings only the name remains.
QString CDiffractWnd::BuildTitle() const
{
    QString text;
    if (const CPlotSettings* plot = GetPlotSettings()) {
        const int mode = static_cast<int>(plot->mode);
        switch (static_cast<int>(plot->radiation)) {
        case 1:
            if (mode != 3) text = Res(2311);
            break;
        case 2: text = Res(2313); break;
        case 3: text = Res(2312); break;
        default: break;
        }
        static const std::uint32_t modeIds[] = {2304, 2310, 2309, 2308, 2307, 2305, 2306};
        // Modes count from 1 and the table from 0; the range test keeps an unknown mode from
        // reading outside it.
        if (mode >= 1 && mode <= 7) {
            if (!text.isEmpty()) text += QLatin1Char(' ');
            text += Res(modeIds[mode - 1]);
        }
    }
    if (!text.isEmpty()) text += QStringLiteral(": ");
    return text + (doc_ ? doc_->DisplayName() : Res(CWindowState::kUntitledId));
}

void CDiffractWnd::UpdateTitle() { setWindowTitle(BuildTitle()); }

bool CDiffractWnd::HasCrystalData() const
{
    // A status of 0x0100 therefore passes and 0x0101 does not. An intact crystal with an empty
    // reflexion list also counts as having no data.
    const CCrystal* crystal = GetCrystal();
    // The low byte is the status; the high byte only says the crystal was loaded.
    return crystal && (crystal->status & 0x00FF) == 0 && crystal->ReflexionCount() > 0;
}

bool CDiffractWnd::HasBackgroundPicture() const
{
    const CPlotSettings* plot = GetPlotSettings();
    if (!plot || !plot->picture.show) return false;
    // An image held in the settings is enough. Otherwise the path must name an existing file of an
    // image type; its contents are not read here, so a damaged file still counts as a picture.
    if (!plot->picture.image.empty()) return true;
    const QString path = QString::fromStdU16String(plot->picture.path);
    return !path.isEmpty() && QFileInfo(path).isFile() && QVGraphics::IsImageFilePath(path);
}

CInfoBar* CDiffractWnd::GetInfoBar() const { return qobject_cast<CInfoBar*>(infoBar_); }

CZeltaToolbar* CDiffractWnd::GetDiffractionToolbar() const { return qobject_cast<CZeltaToolbar*>(GetToolbar()); }

std::uint32_t CDiffractWnd::GetCurrentTool() const
{
    const CQVToolbar* bar = GetToolbar();
    // Without a toolbar the answer is currentTool, which SetWindowState keeps in step with the
    // restored state.
    return bar ? bar->GetActiveItem(CZeltaToolbar::kToolsGroup) : currentTool;
}

std::uint32_t CDiffractWnd::GetCurrentTarget() const
{
    const CQVToolbar* bar = GetToolbar();
    return bar ? bar->GetActiveItem(CZeltaToolbar::kSelectionGroup) : CQVToolbar::kNull;
}

bool CDiffractWnd::IsPictureTarget() const
{
    const std::uint32_t target = GetCurrentTarget();
    // "both" counts without looking for a picture, while "pict" alone needs one that is shown. The
    // simulation test below asks for crystal data in either case.
    return target == QVFourCC("both") || (target == QVFourCC("pict") && HasBackgroundPicture());
}

bool CDiffractWnd::IsSimulationTarget() const
{
    const std::uint32_t target = GetCurrentTarget();
    return HasCrystalData() && (target == QVFourCC("simu") || target == QVFourCC("both"));
}

bool CDiffractWnd::IsEmptyWindow() const { return !HasCrystalData() && !HasBackgroundPicture(); }

// Each step has its own switch: redraw 0 paints nothing, 2 paints at once and other values ask for
// an ordinary redraw; recompute and markModified act on 1. Even with all of them 0 the title is
// refreshed and the modified message goes out.
void CDiffractWnd::UpdateDisplay(int layerMask, int redraw, int recompute, int markModified)
{
    if (graphicsPane_) {
        if (markModified == 1 && doc_) doc_->SetModifiedFlag(true);
        // Computed before the layers are invalidated, so that the repaint draws the new
        // reflexions.
        if (recompute == 1 && HasCrystalData()) UpdateDiffraction(this);
        if (redraw != 0) {
            if (CImagingPane* pane = GetImagingPane()) {
                // Invalidated even while painting is suspended, so that the layers are known to be
                // stale when it resumes.
                pane->InvalidateLayers(layerMask);
                if (!pane->IsPaintingSuspended())
                    pane->Redraw(redraw == 2 ? CImagingPane::kRedrawNow : CImagingPane::kRedraw);
            }
        }
    }
    UpdateTitle();
    CQVMsgGeneral(QVMsgDocWndModified.id, QVLParam(this), 0, false).Deliver(CQVMessage::kSent);
}

void CDiffractWnd::Refresh() { UpdateDisplay(CImagingPane::kAllLayers, 1, 0, 1); }

// The end shared by the message handlers. Unlike UpdateDisplay it takes the pane's own redraw
// flag, never recomputes, and marks the document modified whenever the pane exists.
void CDiffractWnd::ChangeTail(int layers, int flags)
{
    if (graphicsPane_) {
        if (doc_) doc_->SetModifiedFlag(true);
        if (CImagingPane* pane = GetImagingPane()) {
            pane->InvalidateLayers(layers);
            if (!pane->IsPaintingSuspended()) pane->Redraw(flags);
        }
    }
    UpdateTitle();
    CQVMsgGeneral(QVMsgDocWndModified.id, QVLParam(this), 0, false).Deliver(CQVMessage::kSent);
}

// True means the message was one of these, not that its value was taken. A refused value also
// returns true, which keeps OnQVMessage from passing the message on.
bool CDiffractWnd::OnChangeMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    CPlotSettings* plot = GetPlotSettings();
    constexpr int kPatternOverlay = CImagingPane::kPatternLayer | CImagingPane::kOverlayLayer;
    struct ScalarRule {
        const CQVRegisteredMessage* msg;
        float CPlotSettings::*field;
        bool positiveOnly;
    };
    static const ScalarRule rules[] = {
        {&QVMsgChangeConvergence, &CPlotSettings::electronConvergence, false},
        {&QVMsgChangeSaturation, &CPlotSettings::saturation, true},
        {&QVMsgChangeSpotSize, &CPlotSettings::spotWidth, true},
        {&QVMsgChangeTiltAngle, &CPlotSettings::tiltStep, false},
    };
    for (const ScalarRule& rule : rules) {
        if (!rule.msg->Matches(message)) continue;
        const float v = QVUnpackFloat(lParam);
        if (!plot || !std::isfinite(v)) return true;
        if (rule.positiveOnly && !(v > 0.0f)) return true;
        // An unchanged value stops here, so a control that repeats its setting does not mark the
        // document modified.
        if (plot->*rule.field == v) return true;
        plot->*rule.field = v;
        ChangeTail(kPatternOverlay, CImagingPane::kRedraw);
        return true;
    }
    if (QVMsgChangeScale.Matches(message)) {
        // Scale is handled apart from the table because it goes through SetScale, touches the
        // third layer too and is redrawn at once.
        const float v = QVUnpackFloat(lParam);
        if (!plot || !std::isfinite(v)) return true;
        plot->SetScale(v);
        ChangeTail(kPatternOverlay | CImagingPane::kThirdLayer, CImagingPane::kRedrawNow);
        return true;
    }
    if (QVMsgChangeViewDir.Matches(message)) {
        CCrystal* crystal = GetCrystal();
        // The posted form carries the values; the sent one points at them.
        float carried[3] = {0.0f, 0.0f, 0.0f};
        const float* values = reinterpret_cast<const float*>(lParam);
        // The posted form is brought to the shape of the sent one, with values pointing at the
        // local array and wParam holding 0 or 1, so that one path serves both.
        if (message == QVMsgChangeViewDir.async) {
            bool asDirection = false;
            QVUnpackViewDir(wParam, lParam, carried, asDirection);
            values = carried;
            wParam = asDirection ? 1 : 0;
        }
        if (!crystal || !values) return true;
        Vector3 dir = {values[0], values[1], values[2]};
        // A zero or non-finite direction has no line of sight: refused.
        if (!std::isfinite(dir[0]) || !std::isfinite(dir[1]) || !std::isfinite(dir[2]) ||
            (dir[0] == 0.0f && dir[1] == 0.0f && dir[2] == 0.0f))
            return true;
        // With wParam 0 the three numbers are plane indices and are turned into the plane's normal
        // by means of the metric tensor; otherwise they are used as a direction. For a cubic cell
        // both readings of 1 1 0 point the same way, for a triclinic one in general they do not.
        if (wParam == 0) {
            Vector3 normal{};
            CalcPlaneNormal(crystal->G, dir, normal);
            if (!std::isfinite(normal[0]) || !std::isfinite(normal[1]) || !std::isfinite(normal[2]) ||
                (normal[0] == 0.0f && normal[1] == 0.0f && normal[2] == 0.0f))
                return true;
            dir = normal;
        }
        // Both are kept for the rollback. If the update throws, direction and matrix are put back
        // and the function leaves before ChangeTail, so the document is not marked modified.
        const Vector3 oldDir = crystal->viewDirection;
        const Matrix3 oldU = crystal->U;
        crystal->viewDirection = dir;
        try {
            crystal->UpdateOrientation(true);
        } catch (const CQVException&) {
            crystal->viewDirection = oldDir;
            crystal->SetOrientation(oldU);
            return true;
        }
        ChangeTail(kPatternOverlay, CImagingPane::kRedraw);
        QVSendMessage(this, QVMsgOrbalinkAction.sync, 0, QVLParam(0x726F7420)); // 'rot '
        return true;
    }
    return false;
}

void CDiffractWnd::GetWindowState(CWindowState& out) const
{
    out = CWindowState(false);
    if (doc_) out.title = doc_->GetTitle().toStdU16String();
    // Before the native window exists its geometry says nothing about a place on screen, so the
    // default frame is left in the state.
    if (isVisible() || testAttribute(Qt::WA_WState_Created)) {
        const QRect g = geometry();
        // Right and bottom are exclusive here, unlike those of QRect: left 100 and width 800 give
        // 900, where g.right() would be 899.
        out.frame.SetRECT({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
    out.tool = GetCurrentTool();
    out.toolbarShown = IsToolbarVisible();
    out.stereoShown = IsStereogramShown();
    if (stereoPane_) {
        out.showStereonet = stereoPane_->showStereonet;
        out.showSouthProjections = stereoPane_->showSouthProjections;
        out.labelSouthProjections = stereoPane_->labelSouthProjections;
        out.plotVectors = stereoPane_->plotVectors;
        out.plotTraces = stereoPane_->plotTraces;
        out.xAxisColor = QVGraphics::CColor(stereoPane_->xStarColor);
        out.yAxisColor = QVGraphics::CColor(stereoPane_->yStarColor);
        out.zAxisColor = QVGraphics::CColor(stereoPane_->zStarColor);
    }
    // A hidden stereogram has no size of its own to record, so the width last stored in the
    // preferences is taken.
    if (IsStereogramShown() && splitter_ && splitter_->GetPaneInfo(1).curSize > 0) {
        out.stereoWidth = splitter_->GetPaneInfo(1).curSize;
    } else if (auto prefs = CPreferences::Get()) {
        out.stereoWidth = prefs->StereoWinWidth.Get();
    }
}

// Applies a saved state to a window that already has its panes. Toolbar and stereogram can only be
// toggled, so each is compared with the wanted state first. The layout comes after the resize
// because it divides the new size.
void CDiffractWnd::SetWindowState(const CWindowState& state)
{
    currentTool = state.tool;
    if (CZeltaToolbar* bar = GetDiffractionToolbar()) bar->SetActiveItem(state.tool, true);
    if (CQVToolbar* bar = GetToolbar()) {
        if (IsToolbarVisible() != state.toolbarShown) bar->ToggleVisible();
    }
    if (IsStereogramShown() != state.stereoShown) ToggleStereogram();
    if (stereoPane_) {
        stereoPane_->showStereonet = state.showStereonet;
        stereoPane_->showSouthProjections = state.showSouthProjections;
        stereoPane_->labelSouthProjections = state.labelSouthProjections;
        stereoPane_->plotVectors = state.plotVectors;
        stereoPane_->plotTraces = state.plotTraces;
        stereoPane_->xStarColor = state.xAxisColor.argb;
        stereoPane_->yStarColor = state.yAxisColor.argb;
        stereoPane_->zStarColor = state.zAxisColor.argb;
        stereoPane_->update();
    }
    // Only the size is taken from the state, never the position, and a maximized window keeps its
    // own.
    if (state.frame.width > 0 && state.frame.height > 0 && !isMaximized())
        ResizeOwn({std::max<int>(state.frame.width, kMinWidth), std::max<int>(state.frame.height, kMinHeight)});
    LayoutSplitter();
    // Refresh sets the document's modified flag, so a caller that restores a session has to reset
    // it afterwards if the document is to count as unchanged.
    Refresh();
}

// Replaces the plot settings by fresh ones, recomputes where needed, then has the panes take up
// the new records, and last resets the window state, whose refresh does the painting.
void CDiffractWnd::ResetViewFromPreferences()
{
    if (CPlotSettings* plot = GetPlotSettings()) {
        CPlotSettings fresh(false);
        // The background picture is the user's file, not a setting: it stays.
        fresh.picture = plot->picture;
        const DiffractionSettings before = MakeDiffractionSettings(*plot);
        *plot = fresh;
        // The reflexions were computed for the old radiation, wavelengths and
        // limits: drawing them under the new ones would show a wrong pattern.
        const DiffractionSettings after = MakeDiffractionSettings(*plot);
        // Only values that decide which reflexions exist or how they are computed are compared. A
        // changed spot size needs just a redraw, and so does a change between two modes that are
        // both Laue or both not.
        const bool simulationChanged = before.radiation != after.radiation ||
                                       before.lambdaElectron != after.lambdaElectron ||
                                       before.lambdaXRay != after.lambdaXRay ||
                                       before.lambdaLaueMin != after.lambdaLaueMin || before.dMin != after.dMin ||
                                       before.restrictNumRefs != after.restrictNumRefs ||
                                       before.maxNumRefs != after.maxNumRefs ||
                                       IsLaueMode(before.mode) != IsLaueMode(after.mode);
        if (simulationChanged && HasCrystalData()) UpdateDiffraction(this);
        // The new tool records become the pane's live tools; the stereogram
        // shows the new poles.
        if (CImagingPane* pane = GetImagingPane()) pane->UpdateFromDocument();
        if (stereoPane_) stereoPane_->UpdateControls();
    }
    SetWindowState(CWindowState(false));
}

// Sets the sizes of both panes from the window's extent and the stored stereogram width; it runs
// at creation, after a resize, on restoring a state and when the stereogram is shown again.
void CDiffractWnd::LayoutSplitter()
{
    if (!splitter_) return;
    // Only the stereogram's pane is ever hidden; a frame made too small for
    // both gets the graphics pane back.
    if (splitter_->GetHiddenPane() == 0) {
        if (stereoSideBySide_) splitter_->ShowColumn();
        else splitter_->ShowRow();
    }
    auto prefs = CPreferences::Get();
    const int stereoWidth = prefs ? prefs->StereoWinWidth.Get() : 245;
    // The pane's own minimum: its editing block's width beside the pattern,
    // its controls' height under it.
    int stereoMin = kStereoMinSize;
    if (stereoPane_) {
        const QSize m = stereoPane_->minimumSizeHint();
        stereoMin = std::max(stereoMin, stereoSideBySide_ ? m.width() : m.height());
    }
    // With an extent of 1000 and a stored width of 245 the pattern gets 755. With an extent of 300
    // and a stored width of 5000 the clamp leaves it 0, which is then raised to kMinGraphicsPane.
    const int extent = stereoSideBySide_ ? splitter_->width() : splitter_->height();
    // Taken from the extent only as far as it reaches, so no width overflows.
    const int first = std::max(extent - std::clamp(stereoWidth, 0, std::max(extent, 0)), kMinGraphicsPane);
    const int second = std::max(stereoWidth, stereoMin);
    if (stereoSideBySide_) {
        splitter_->SetColumnInfo(0, first, kMinGraphicsPane);
        splitter_->SetColumnInfo(1, second, stereoMin);
    } else {
        splitter_->SetRowInfo(0, first, kMinGraphicsPane);
        splitter_->SetRowInfo(1, second, stereoMin);
    }
    splitter_->RecalcLayout();
}

// The splitter's own record decides once it exists; stereoMode_ answers only before that.
bool CDiffractWnd::IsStereogramShown() const { return splitter_ ? splitter_->GetHiddenPane() != 1 : stereoMode_ != 1; }

void CDiffractWnd::ToggleStereogram()
{
    if (!splitter_) return;
    // In stereoMode_, -1 stands for shown and 1 for hidden.
    if (stereoMode_ == -1) {
        if (stereoSideBySide_) splitter_->HideColumn(1);
        else splitter_->HideRow(1);
        stereoMode_ = 1;
    } else {
        if (stereoSideBySide_) splitter_->ShowColumn();
        else splitter_->ShowRow();
        stereoMode_ = -1;
    }
    if (stereoMode_ == 1) {
        // Focus must not stay in a hidden pane. Moving it also switches activeView_ through the
        // hook set in CreateFrame, so commands go to the visible pane first.
        if (graphicsPane_) graphicsPane_->setFocus();
    } else {
        LayoutSplitter();
        if (stereoPane_) stereoPane_->setFocus();
    }
}

void CDiffractWnd::SetActiveDocumentModified()
{
    if (doc_) doc_->SetModifiedFlag(true);
}

void CDiffractWnd::OnStatusSetSubtitle(bool redraw, const QString& text)
{
    CZeltaMainFrame::OnStatusSetSubtitle(redraw, text);
    if (CImagingPane* pane = GetImagingPane()) pane->OnStatusSetSubtitle(redraw, text);
}

void CDiffractWnd::SaveWindowPlacement()
{
    // A minimized window keeps the placement saved before.
    if (!isMinimized()) CZeltaMainFrame::SaveWindowPlacement();
}

QSize CDiffractWnd::MinTrackSize() const
{
    int width = kMinWidth, height = kMinHeight;
    if (splitter_ && splitter_->isVisible()) {
        // Whatever the frame adds beside the splitter is put on top of the panes' total: a window
        // of 1010 around a splitter of 1000 adds 10.
        const int frameExtra = this->width() - splitter_->width();
        width = std::max(splitter_->GetTotalPaneSize() + frameExtra, kMinWidth);
        // With the stereogram below the pattern, everything else keeps its present height and only
        // the stereogram shrinks. A window of 900 with a stereogram of 400 whose minimum is 250
        // may go down to 750. The result depends on the current size and is worked out again after
        // each resize.
        if (IsStereogramShown() && stereoPane_ && !stereoSideBySide_)
            height = std::max(this->height() - stereoPane_->height() +
                                  std::max(kStereoMinSize, stereoPane_->minimumSizeHint().height()),
                              kMinHeight);
    }
    if (CQVToolbar* bar = GetToolbar(); bar && IsToolbarVisible())
        height = std::max(height, 6 * bar->BarWindow()->height());
    return {width, height};
}

void CDiffractWnd::OnSizeChanged()
{
    if (!IsCreated() || IsClosing()) return;
    auto prefs = CPreferences::Get();
    // Left before the rectangle is stored or the panes are laid out, so minimizing cannot replace
    // the normal frame or squeeze the splitter.
    if (isMinimized()) {
        if (prefs) prefs->MainFrameMaximized.Set(false);
        return;
    }
    if (prefs) {
        prefs->MainFrameMaximized.Set(isMaximized());
        // Stored in the normal state only, so the rectangle to return to from a maximized or full
        // screen window is not lost.
        if (!isMaximized() && !isFullScreen()) prefs->MainFrameRect.Set(geometry());
    }
    LayoutSplitter();
    // The program's own sizing (while the window opens, its fit to the
    // screen, a session's size) is no change of the user's.
    const bool own = TakeOwnSize() || IsFirstPaintPending();
    // A size set by the program passes 0 for the modified switch, yet the pattern and overlay are
    // still redrawn for the new extent.
    UpdateDisplay(CImagingPane::kPatternLayer | CImagingPane::kOverlayLayer, 1, 0, own ? 0 : 1);
    const QSize min = MinTrackSize();
    // Set only when it differs, because a new minimum can resize the window and lead back into
    // this method.
    if (minimumSize() != min) setMinimumSize(min);
}

void CDiffractWnd::resizeEvent(QResizeEvent* event)
{
    CZeltaMainFrame::resizeEvent(event);
    OnSizeChanged();
}

void CDiffractWnd::changeEvent(QEvent* event)
{
    CZeltaMainFrame::changeEvent(event);
    // Minimizing need not bring a resize event, so OnSizeChanged alone could miss it.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && IsCreated() && !IsClosing())
        if (auto prefs = CPreferences::Get()) prefs->MainFrameMaximized.Set(false);
}

void CDiffractWnd::paintEvent(QPaintEvent* event)
{
    // A paint that arrives while the base class is still painting returns at once instead of
    // nesting.
    if (inPaint_ || IsClosing()) return;
    inPaint_ = true;
    CZeltaMainFrame::paintEvent(event);
    inPaint_ = false;
}

void CDiffractWnd::OnFirstPaint()
{
    CZeltaMainFrame::OnFirstPaint();
    // The flag makes the idle save run once, after the window has first been painted.
    if (firstPaintPending_) {
        firstPaintPending_ = false;
        SaveOnIdle();
    }
}

void CDiffractWnd::closeEvent(QCloseEvent* event)
{
    // False from SaveModified vetoes the close, and the window stays with its document.
    if (doc_ && !doc_->SaveModified()) {
        event->ignore();
        return;
    }
    CZeltaMainFrame::closeEvent(event);
    // The base class may still refuse the close, so the document is closed only after the event
    // has come back accepted.
    if (event->isAccepted() && doc_) doc_->OnCloseDocument();
}

void CDiffractWnd::keyPressEvent(QKeyEvent* event)
{
    // The pane's tools see the key first; what they do not use takes the ordinary route.
    if (CImagingPane* pane = GetImagingPane(); pane && pane->RunToolKey(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    CZeltaMainFrame::keyPressEvent(event);
}

bool CDiffractWnd::OnMenuCommand(unsigned id)
{
    // The shared frame commands come before the switch, so an id handled there never reaches the
    // cases below. A final false lets OnCmdMsg go on to the application.
    if (FrameCommands::Handle(this, id)) return true;
    switch (id) {
    case Cmd::kClose: close(); return true;
    case Cmd::kKeepOnScreen:
        CQVMsgToPalettes(QVMsgResetPalette.id, 0, 0, false).Deliver(CQVMessage::kSent);
        KeepOnScreen();
        return true;
    case Cmd::kHelpIndex:
        // The help request of the frame (F1).
        QVSendMessage(this, kMsgCommandHelp, 0, 0);
        return true;
    default: return false;
    }
}

bool CDiffractWnd::OnUpdateMenuCommand(CQVCmdUI& ui)
{
    switch (ui.m_nID) {
    case Cmd::kClose:
    case Cmd::kKeepOnScreen:
    case Cmd::kHelpIndex: ui.Enable(true); return true;
    default: break;
    }
    FrameCommands::CommandState state;
    // False means the id is not known here, so the next handler in the chain may decide its state.
    if (!FrameCommands::Update(this, ui.m_nID, state)) return false;
    ui.Enable(state.enabled);
    if (state.checkable) ui.SetCheck(state.checked ? 1 : 0);
    if (!state.text.isEmpty()) ui.SetText(state.text);
    return true;
}

// One chain serves both uses: with update set it asks for a command's state, with null it runs the
// command. The order is the active pane, the other pane, the toolbar, this frame and then the
// application, and the first to return true ends it. Since both uses take the same order, the
// handler asked is normally the one that runs.
bool CDiffractWnd::OnCmdMsg(unsigned id, CQVCmdUI* update)
{
    if (IsClosing()) return false;
    QWidget* first = graphicsPane_;
    QWidget* second = IsStereogramShown() ? stereoPane_ : nullptr;
    // The stereogram goes first only while it is shown and was the last to have the focus. Hidden,
    // it is null and skipped, whatever activeView_ still says.
    if (second && activeView_ == second) std::swap(first, second);
    for (QWidget* pane : {first, second}) {
        if (!pane) continue;
        if (update) {
            // A pane need not implement the handler interface; the cast then gives null and the
            // next one is asked.
            if (auto* h = dynamic_cast<IQVCmdUIHandler*>(pane); h && h->OnUpdateCommandUI(*update)) return true;
        } else if (auto* h = dynamic_cast<IQVCommandHandler*>(pane); h && h->OnCommand(id)) {
            return true;
        }
    }
    if (CQVToolbar* bar = GetToolbar()) {
        if (update ? bar->OnUpdateToolbarCommand(*update) : bar->OnToolbarCommand(id)) return true;
    }
    if (update ? OnUpdateMenuCommand(*update) : OnMenuCommand(id)) return true;
    // Last, the application's own commands (new window, open, help, about...).
    QObject* app = QCoreApplication::instance();
    if (update) {
        auto* h = dynamic_cast<IQVCmdUIHandler*>(app);
        return h && h->OnUpdateCommandUI(*update);
    }
    auto* h = dynamic_cast<IQVCommandHandler*>(app);
    return h && h->OnCommand(id);
}

bool CDiffractWnd::ExecuteCommand(unsigned id)
{
    // A disabled command is not run, whichever way it comes (menu, key, post);
    // one that no update decides runs.
    CQVCmdUI probe(id);
    OnCmdMsg(id, &probe);
    if (probe.enableChanged && !probe.enabled) return false;
    return OnCmdMsg(id, nullptr);
}

QVLResult CDiffractWnd::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (OnChangeMessage(message, wParam, lParam)) return 1;
    if (message == kMsgCommand) {
        // The command id is the low 16 bits of wParam: 0x103E8 runs command 0x3E8, which is 1000.
        ExecuteCommand(static_cast<unsigned>(wParam & 0xFFFF));
        return 1;
    }
    if (message == kMsgInitMenuPopup) {
        OnInitMenuPopupMessage(wParam, lParam);
        return 1;
    }
    if (QVMsgPlotMoved.Matches(message)) {
        // The crystal has already been turned by the sender, so what remains is the repaint, the
        // modified flag and word to the link.
        ChangeTail(CImagingPane::kPatternLayer | CImagingPane::kOverlayLayer, CImagingPane::kRedrawNow);
        QVSendMessage(this, QVMsgOrbalinkAction.sync, 0, QVLParam(0x726F7420)); // 'rot '
        return 1;
    }
    if (QVMsgNewTool.Matches(message)) {
        // The code as written: 'mags' is 0x6D616773.
        if (static_cast<std::uint32_t>(lParam) == 0x6D616773u) CQVMsgMenuCmd(this, Cmd::kShowStereogram).Post();
        // Posted, so the command runs after this message has been dealt with; other tool codes are
        // accepted and need nothing more.
        return 1;
    }
    if (QVMsgSplitterDoubleClick.Matches(message)) {
        CQVMsgMenuCmd(this, Cmd::kShowStereogram).Post();
        return 1;
    }
    if (QVMsgSplitterRecalcLayout.Matches(message)) {
        // Sizes are saved only when they do not come from the first layout in OnCreateClient.
        if (!inLayout_) {
            if (auto prefs = CPreferences::Get()) {
                prefs->ShowStereogram.Set(IsStereogramShown());
                // The width is stored only while the stereogram is shown and has one, so hiding it
                // keeps the last width for LayoutSplitter to restore.
                if (IsStereogramShown() && splitter_) {
                    const int size = splitter_->GetPaneInfo(1).curSize;
                    if (size > 0) prefs->StereoWinWidth.Set(size);
                }
                prefs->SaveMainFramePrefs();
                prefs->SaveGroup(CQVPreferences::kGeneralGroup | CQVPreferences::kPlacementGroup, false);
            }
        }
        CQVMsgChild(this, message, QVLParam(this)).Deliver(CQVMessage::kSent);
        return 1;
    }
    if (QVMsgOrbalinkAction.Matches(message)) {
        OnOrbalinkAction(static_cast<std::uint32_t>(lParam));
        return 1;
    }
    // The handler's own result is the answer here, unlike the fixed 1 of the other branches.
    if (QVMsgOrbalinkPending.Matches(message)) return OnOrbalinkPending();
    if (QVMsgOrbalinkInit.Matches(message)) {
        // lParam is the address of the sender's session id, copied within this call; null becomes
        // a null id.
        const auto* session = reinterpret_cast<const QUuid*>(lParam);
        OnOrbalinkInit(static_cast<std::uint32_t>(wParam), session ? *session : QUuid());
        return 1;
    }
    return CZeltaMainFrame::OnQVMessage(message, wParam, lParam);
}

// Keeps the exact text it put into the subtitle. When a later list is accepted, the subtitle is
// emptied only if it still shows that text, so one set by something else in the meantime survives.
void CDiffractWnd::ShowListDeclined(bool declined)
{
    CImagingPane* pane = GetImagingPane();
    if (!pane) return;
    if (declined) {
        const CCrystal* crystal = GetCrystal();
        const std::int32_t count = crystal ? crystal->ReflexionCount() : 0;
        declinedLine_ = count > 0 ? QString::fromStdU16String(CUtils::Format(LoadResString(2767), count)) : Res(2768);
        pane->SetSubtitle(declinedLine_);
    } else if (!declinedLine_.isEmpty()) {
        if (pane->GetSubtitle() == declinedLine_) pane->SetSubtitle(QString());
        declinedLine_.clear();
    }
}

namespace {

// One of the engine's forms on the window's crystal with its document's plot
// settings; the window shows whether the list was declined.
bool RunOnWindow(CDiffractWnd* window, bool (*form)(CCrystal*, const DiffractionSettings*, bool*))
{
    if (!window) return false;
    CCrystal* crystal = window->GetCrystal();
    const CPlotSettings* plot = window->GetPlotSettings();
    if (!crystal || !plot) return false;
    const DiffractionSettings s = MakeDiffractionSettings(*plot);
    bool declined = false;
    const bool ok = form(crystal, &s, &declined);
    // Called whether or not the computation succeeded, so a notice from an earlier run is removed
    // as soon as it no longer holds.
    window->ShowListDeclined(declined);
    return ok;
}

} // namespace

// The type of the form parameter picks the engine's three-argument overload, so the function does
// not pass itself and recurse. It leaves painting to the caller.
bool UpdateDiffraction(CDiffractWnd* window) { return RunOnWindow(window, &UpdateDiffraction); }

bool RecomputeDiffraction(CDiffractWnd* window)
{
    const bool ok = RunOnWindow(window, &RecomputeDiffraction);
    // Repaints and marks the document modified, with recompute left at 0, because 1 would run the
    // engine a second time on the list just computed.
    if (ok) window->UpdateDisplay(1, 1, 0, 1);
    return ok;
}
