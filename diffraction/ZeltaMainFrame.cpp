/*
 * Places, shows and saves the program's main window, and turns Qt's window events into the
 * program's own messages. PlaceAtCreation works out the normal rectangle from the preferences,
 * InitialOpen shows the window with it, and the first paint or expose ends the creation phase;
 * until then ActivateFrame and SaveWindowPlacement do nothing. Resize and move events feed one
 * timer whose expiry stands for the end of the drag. Sizes the program sets itself are recorded
 * before they are applied, so that TakeOwnSize can tell them from the user's.
 */
#include "diffraction/ZeltaMainFrame.h"

#include "framework-core/Report.h"
#include "framework/Message.h"
#include "diffraction/MainMenu.h"
#include "toolkit/CmdUI.h"
#include "toolkit/OwnerDrawMenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <vector>

bool g_bRebuildOnSize = false;

namespace {
bool gOtherInstance = false;
// Shared by all frames of the process, so the closing hook belongs to the first close of any of
// them.
bool gFirstCloseDone = false;

void ForwardToChildren(QWidget* parent, unsigned message, QVLParam lParam)
{
    CQVMsgChild(parent, message, lParam).Deliver(CQVMessage::kSent);
}
} // namespace

CZeltaMainFrame::CZeltaMainFrame(QWidget* parent) : CQVDocWnd(parent)
{
    setObjectName(QStringLiteral("Zephyrolancia-MainWindow"));
    // Single shot, so that start() on a running timer only begins the wait again and the end of
    // the drag is reported once.
    sizeMoveTimer_.setSingleShot(true);
    sizeMoveTimer_.setInterval(kSizeMoveEndMs);
    connect(&sizeMoveTimer_, &QTimer::timeout, this, [this] { OnExitSizeMove(); });
    // The signal connected below reports changes only, so the state at construction has to be read
    // here.
    appActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // The application's activity, not the main window's: a click into a
    // palette deactivates the main window but leaves the application active.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { OnApplicationActivate(state == Qt::ApplicationActive); });
}

void CZeltaMainFrame::OnApplicationActivate(bool active)
{
    // Kept up to date even while the window is minimised, because SaveWindowPlacement depends on
    // it; only the message is held back then.
    appActive_ = active;
    if (!isMinimized())
        CQVMsgGeneral(QVMsgMainFrameActivate.id, appActive_ ? 1 : 0, 0, false).Deliver(CQVMessage::kSent);
}

CZeltaMainFrame::~CZeltaMainFrame() = default;

void CZeltaMainFrame::SetOtherInstanceRunning(bool running) { gOtherInstance = running; }
bool CZeltaMainFrame::OtherInstanceRunning() { return gOtherInstance; }

int CZeltaMainFrame::CaptionHeight()
{
    // Worked out at the first call and kept for the life of the process, even if the style
    // changes. Without a style, or with one that reports no positive height, the value is 22.
    static const int height = [] {
        const int h = QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight) : 0;
        return h > 0 ? h : 22;
    }();
    return height;
}

std::function<void()>& CZeltaMainFrame::ClosingHook()
{
    // A function-local static exists from its first use on, whatever the order in which other
    // static objects are set up. The reference lets the caller install the hook as well as run it.
    static std::function<void()> hook;
    return hook;
}

// A saved rectangle counts only when both its sides are positive. With a caption height of 22 and
// another instance running, a saved position of (100, 100) becomes (122, 122), so the new window
// does not cover the other one. When the preferences say maximised, the rectangle is only
// remembered in normalRect_, and InitialOpen applies it.
void CZeltaMainFrame::PlaceAtCreation()
{
    auto prefs = CPreferences::Get();
    QRect rect = prefs ? prefs->MainFrameRect.Get() : QRect();
    const bool maximized = prefs && prefs->MainFrameMaximized.Get();
    if (rect.width() > 0 && rect.height() > 0) {
        if (gOtherInstance) rect.translate(CaptionHeight(), CaptionHeight());
        if (!maximized) SetOwnGeometry(rect);
    } else {
        rect = geometry();
        if (maximized) {
            QVGraphics::CQVRect r;
            r.SetF(float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height()));
            r.Deflate(float(CaptionHeight()));
            rect = QRect(r.x, r.y, r.width, r.height);
        }
    }
    normalRect_ = rect;
    windowRect_ = geometry();
}

void CZeltaMainFrame::InitialOpen()
{
    if (QuietMode()) return;
    auto prefs = CPreferences::Get();
    const bool maximized = prefs && prefs->MainFrameMaximized.Get();
    // The preference decides only before the first paint; later the window's present state does,
    // so a window the user has restored is not maximised again.
    if ((firstPaint_ && maximized) || isMaximized()) {
        // Set before maximising, so that the window has this rectangle to go back to when it is
        // restored.
        if (normalRect_.isValid()) SetOwnGeometry(normalRect_);
        ShowOwnMaximized();
    } else {
        // The attribute covers this one show and is taken back at once, so later shows activate
        // the window as usual. Here activation waits for OnFirstPaint.
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    update();
}

void CZeltaMainFrame::ActivateFrame(int show)
{
    // Showing is InitialOpen's task until the first paint is over. After that a maximised
    // preference wins over the value of show.
    if (creating_ || firstPaint_) return;
    auto prefs = CPreferences::Get();
    if ((prefs && prefs->MainFrameMaximized.Get()) || show == 3) showMaximized();
    else this->show();
}

void CZeltaMainFrame::SaveWindowPlacement()
{
    // Geometry seen during creation, while closing or while the application is inactive is not
    // taken as the user's choice and must not overwrite the stored placement.
    if (!appActive_ || creating_ || firstPaint_ || IsClosing() || !isVisible()) return;
    auto prefs = CPreferences::Get();
    if (!prefs) return;
    const bool maximized = isMaximized();
    prefs->MainFrameMaximized.Set(maximized);
    // While maximised only the flag is stored, so the preference keeps the last normal rectangle
    // for a later restore.
    if (!maximized) prefs->MainFrameRect.Set(geometry());
}

void CZeltaMainFrame::KeepOnScreen()
{
    const QRect r = OnScreen(geometry());
    if (r != geometry() && !isMaximized()) SetOwnGeometry(r);
}

// Shrinks first and moves afterwards: once the rectangle is no larger than the area, pulling in
// one edge cannot push the opposite one out. On an area 1920 wide starting at 0, a rectangle at x
// 1500 and 800 wide has right() 2299; it moves to 1919, which puts its left edge at 1120. Without
// any screen the rectangle comes back unchanged.
QRect CZeltaMainFrame::OnScreen(QRect r)
{
    QScreen* screen = QGuiApplication::screenAt(r.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return r;
    const QRect area = screen->availableGeometry();
    if (r.width() > area.width()) r.setWidth(area.width());
    if (r.height() > area.height()) r.setHeight(area.height());
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
}

void CZeltaMainFrame::AwaitOwnSize(const QSize& size)
{
    // No resize comes for the size the window has.
    if (size == this->size()) return;
    // A size awaited long ago is no longer coming.
    constexpr std::size_t kAwaited = 4;
    // Drops the oldest entry at four, so that resizes which never arrive cannot pile up.
    if (ownSizes_.size() >= kAwaited) ownSizes_.erase(ownSizes_.begin());
    ownSizes_.push_back(size);
}

void CZeltaMainFrame::SetOwnGeometry(const QRect& rect)
{
    // Recorded before the call, because the resize event may be delivered while setGeometry is
    // still running.
    AwaitOwnSize(rect.size());
    setGeometry(rect);
}

void CZeltaMainFrame::ResizeOwn(const QSize& size)
{
    AwaitOwnSize(size);
    resize(size);
}

void CZeltaMainFrame::ShowOwnMaximized()
{
    // A window that is already maximised gets no new size from this, and a flag set here would
    // later claim a resize that is not the program's.
    if (!isMaximized()) ownMaximize_ = true;
    showMaximized();
}

bool CZeltaMainFrame::TakeOwnSize()
{
    // With 800x600, 1024x768 and 1280x800 awaited, a resize to 1024x768 drops the first two,
    // answers true and leaves 1280x800 waiting. ownMaximize_ stays set on a match, since the
    // maximised size may still follow the normal one.
    const auto it = std::find(ownSizes_.begin(), ownSizes_.end(), size());
    if (it != ownSizes_.end()) {
        // Sizes given before this one came and went unreported. (The state
        // may say maximised already while the normal size is reported.)
        ownSizes_.erase(ownSizes_.begin(), it + 1);
        return true;
    }
    // Read before the reset below. An unmatched size is the program's only if it asked for the
    // maximised state the window is now in.
    const bool own = isMaximized() && ownMaximize_;
    ownSizes_.clear();
    ownMaximize_ = false;
    return own;
}

void CZeltaMainFrame::OnUpdateFrameMenu(QMenuBar* bar)
{
    if (!bar) return;
    setMenuBar(bar);
    CMenuXP::MarkWindow(this);
    CMenuXP::UpdateWindowMenu(this);
}

void CZeltaMainFrame::UpdateMenuItem(QAction* action, unsigned)
{
    CQVActionCmdUI ui(action);
    if (!ui.DoUpdate(this)) {
        action->setEnabled(false);
        return;
    }
    // The flag is cleared before Apply so that Apply sees no change of text; the new text goes
    // through MainMenu::SetItemText instead.
    const bool textChanged = ui.textChanged;
    ui.textChanged = false;
    ui.Apply();
    if (textChanged) MainMenu::SetItemText(action, ui.text);
}

void CZeltaMainFrame::SaveOnIdle()
{
    auto prefs = CPreferences::Get();
    if (!prefs) return;
    prefs->SaveMainFramePrefs();
}

// The offsets are signed and ordered left, top, right, bottom. For a palette with its left edge at
// 95 and right edge at 295, beside a window spanning 100 to 900 that it reaches vertically, the
// left offset is 5 (against 805) and the right one is -195 (against 605).
void CZeltaMainFrame::FillAnchorEdges(CQVPalette::AnchorRequest& request) const
{
    std::fill(std::begin(request.offsets), std::end(request.offsets), kNoAnchor);
    const CQVPalette* palette = request.palette;
    // Frames meet frames: the palette's proposed client rectangle grows by
    // its own frame (offsets are the same for the frame and the client area).
    QRect moving = request.rect;
    if (palette) moving = moving.marginsAdded(palette->FrameMargins());
    std::vector<QRect> anchors;
    if (isVisible() && !isMinimized()) anchors.push_back(frameGeometry());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const auto* other = qobject_cast<const CQVPalette*>(w);
        if (other && other != palette && other->isVisible() && !other->isMinimized())
            anchors.push_back(other->CurrentFrame());
    }
    // Edges as the lines between pixels: a right edge is past its last pixel.
    const int snap = CQVPalette::SnapDistance();
    const int left = moving.x(), right = moving.x() + moving.width();
    const int top = moving.y(), bottom = moving.y() + moving.height();
    // The strict comparison keeps the first of two equally distant edges, and this window's edges
    // are tried before those of the palettes.
    auto nearer = [](int& best, int offset) {
        if (best == kNoAnchor || std::abs(offset) < std::abs(best)) best = offset;
    };
    for (const QRect& a : anchors) {
        const int aLeft = a.x(), aRight = a.x() + a.width();
        const int aTop = a.y(), aBottom = a.y() + a.height();
        if (top <= aBottom + snap && bottom >= aTop - snap) {
            for (int edge : {aLeft, aRight}) {
                nearer(request.offsets[0], edge - left);
                nearer(request.offsets[2], edge - right);
            }
        }
        if (left <= aRight + snap && right >= aLeft - snap) {
            for (int edge : {aTop, aBottom}) {
                nearer(request.offsets[1], edge - top);
                nearer(request.offsets[3], edge - bottom);
            }
        }
    }
}

// Reached once per frame, from paintEvent or event, whichever comes first. creationCount_ starts
// at 1, so this call ends the creating state.
void CZeltaMainFrame::OnFirstPaint()
{
    KeepOnScreen();
    raise();
    activateWindow();
    if (creationCount_ > 0) --creationCount_;
    if (creationCount_ == 0) creating_ = false;
}

void CZeltaMainFrame::paintEvent(QPaintEvent* event)
{
    if (firstPaint_) {
        // Cleared before the call, so that a paint caused by the moving or raising inside
        // OnFirstPaint does not start it again.
        firstPaint_ = false;
        OnFirstPaint();
    }
    CQVDocWnd::paintEvent(event);
}

bool CZeltaMainFrame::event(QEvent* event)
{
    // The top-level window is exposed before any child paints: the frame's
    // own first paint may never come when the children cover it.
    if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose) {
        if (firstPaint_ && isVisible()) {
            // Handling the event may itself bring on paintEvent, which then does the first-paint
            // work; hence the second test of firstPaint_ below.
            const bool handled = CQVDocWnd::event(event);
            if (firstPaint_) {
                firstPaint_ = false;
                OnFirstPaint();
            }
            return handled;
        }
    }
    return CQVDocWnd::event(event);
}

void CZeltaMainFrame::changeEvent(QEvent* event)
{
    CQVDocWnd::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // Minimise, maximise and restore tell the palettes.
        CQVMsgGeneral(QVMsgMainFrameActivate.id, isMinimized() ? 0 : 1, 0, false).Deliver(CQVMessage::kSent);
    }
}

// Each event starts the wait again: events at 0, 100 and 200 ms lead to one OnExitSizeMove at
// about 450 ms. Changes to a hidden window, such as its placing at creation, are no drag and are
// left out.
void CZeltaMainFrame::SizeMoveStarted()
{
    if (!isVisible()) return;
    if (!sizeMoveTimer_.isActive()) {
        g_bRebuildOnSize = true;
    }
    sizeMoveTimer_.start();
}

void CZeltaMainFrame::resizeEvent(QResizeEvent* event)
{
    CQVDocWnd::resizeEvent(event);
    SizeMoveStarted();
}

void CZeltaMainFrame::moveEvent(QMoveEvent* event)
{
    CQVDocWnd::moveEvent(event);
    SizeMoveStarted();
}

void CZeltaMainFrame::OnExitSizeMove()
{
    windowRect_ = geometry();
    // The children are told while g_bRebuildOnSize is still set, so a size change they make in
    // answer still counts as part of the drag.
    ForwardToChildren(this, QVMsgExitSizeMove.id, 0);
    g_bRebuildOnSize = false;
}

void CZeltaMainFrame::closeEvent(QCloseEvent* event)
{
    if (!gFirstCloseDone) {
        // Set before the hook runs, so a close that the hook itself sets off does not enter it
        // again. A close that is then refused does not bring the hook back either.
        gFirstCloseDone = true;
        if (ClosingHook()) ClosingHook()();
    }
    CQVDocWnd::closeEvent(event);
}

QVLResult CZeltaMainFrame::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (QVMsgAreYouMe.Matches(message)) return QVLResult(QVMsgAreYouMe.sync);
    if (QVMsgHasEmptyWindow.Matches(message))
        return !HasDocumentData() && HasDocument() ? QVLResult(QVMsgHasEmptyWindow.sync) : 0;
    if (QVMsgInitialOpen.Matches(message)) {
        InitialOpen();
        return 1;
    }
    if (QVMsgShowHidePalettes.Matches(message)) {
        palettesHidden_ = !palettesHidden_;
        CQVMsgToPalettes(QVMsgMainFrameActivate.id, palettesHidden_ ? 0 : 1, 0, false).Deliver(CQVMessage::kSent);
        setFocus();
        return 1;
    }
    if (QVMsgStatusSetSubtitle.Matches(message)) {
        // The base class handles the subtitle first and the children get it afterwards; returning
        // its result directly would leave the children out.
        CQVDocWnd::OnQVMessage(message, wParam, lParam);
        CQVMsgChild(this, message, lParam).Deliver(CQVMessage::kSent);
        return 1;
    }
    if (QVMsgIdle.Matches(message)) {
        SaveOnIdle();
        return 1;
    }
    if (QVMsgGetAnchorEdges.Matches(message)) {
        // The request belongs to the sender and is filled in place, so the offsets are there once
        // the message returns.
        if (auto* request = reinterpret_cast<CQVPalette::AnchorRequest*>(lParam)) FillAnchorEdges(*request);
        return 1;
    }
    return CQVDocWnd::OnQVMessage(message, wParam, lParam);
}
