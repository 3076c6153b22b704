// The frame base of the diffraction window: restoring and saving its
// placement, the first showing and first paint, application activation, the
// answers to a second start's probes and the forwarding of sizing and status
// messages to its children.
#pragma once
#include <QRect>
#include <QTimer>

#include <limits>
#include <vector>

#include "framework/AppPreferences.h"
#include "framework/DocWnd.h"
#include "toolkit/InitMenuPopupHelper.h"
#include "toolkit/QVPalette.h"

class QMenuBar;

// Set while the frame is being sized or moved, and during frame commands: a
// size change of the imaging pane then drops all its cached layers.
extern bool g_bRebuildOnSize;

class CZeltaMainFrame : public CQVDocWnd, public IQVDiffractFramePrefs, public CInitMenuPopupHelper {
    Q_OBJECT
public:
    // Qt reports no end of a move or size: this long after the last resize or
    // move event the frame acts as at the end of one.
    static constexpr int kSizeMoveEndMs = 250;

    explicit CZeltaMainFrame(QWidget* parent = nullptr);
    ~CZeltaMainFrame() override;

    // Whether another instance of the program runs (the hand-over sets it);
    // a new window is then offset by one caption height.
    static void SetOtherInstanceRunning(bool running);
    static bool OtherInstanceRunning();
    // The caption height, read once.
    static int CaptionHeight();

    // Placement at creation: "MainFrameRect" (offset when another instance
    // runs) unless maximised; the normal rectangle otherwise.
    void PlaceAtCreation();
    // "InitialOpen": shows the window (nothing in quiet mode).
    void InitialOpen();
    void ActivateFrame(int show);
    void SaveWindowPlacement() override;
    // Moves the frame onto the screen nearest to it.
    void KeepOnScreen();
    // The rectangle moved, and shrunk where it must be, onto the screen at
    // its centre (else the primary one).
    static QRect OnScreen(QRect r);
    // The program's own placing and sizing of the window (its place at
    // opening, the fit to the screen, a session's size): a resize to a size
    // given so is no change of the user's. The window system reports such a
    // resize later, or never when the size stays.
    void SetOwnGeometry(const QRect& rect);
    void ResizeOwn(const QSize& size);
    void ShowOwnMaximized();
    // For a resize just seen: whether the program gave the window this size
    // (or maximised it). A size of anyone else's (the user's, a window
    // manager's) forgets the sizes still awaited.
    bool TakeOwnSize();
    // Takes `bar` as the frame's menu bar: every menu of it, submenus too,
    // runs the update pass before it opens; the bar gets the owner-drawn look
    // where that is active.
    void OnUpdateFrameMenu(QMenuBar* bar);

    bool IsCreating() const { return creating_; }
    bool IsFirstPaintPending() const { return firstPaint_; }
    bool IsAppActive() const { return appActive_; }
    void SetAppActive(bool active) { appActive_ = active; }
    const QRect& WindowRect() const { return windowRect_; }
    QRect NormalRect() const { return normalRect_; }

    // The idle save of the preference set.
    static void SaveOnIdle();

    // "GetAnchorEdges": the offsets from the palette's edges to the nearest
    // edges of this window and of the other shown palettes. A vertical edge
    // counts where the palette reaches it vertically (within the snap
    // distance), and a horizontal one likewise; both sides of each edge do, so
    // a palette lines up inside the window or beside it. An edge of no reach
    // gives kNoAnchor.
    static constexpr int kNoAnchor = std::numeric_limits<int>::max();
    void FillAnchorEdges(CQVPalette::AnchorRequest& request) const;

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The first paint's set-up; then the derived frame's own.
    virtual void OnFirstPaint();
    // The end of a move or size.
    virtual void OnExitSizeMove();
    // The application became active or inactive (a window of another program
    // took the focus, or one of ours got it back): "MainFrameActivate" tells
    // the floating palettes, unless the frame is minimised.
    void OnApplicationActivate(bool active);
    // Runs once per process before the first window closes.
    static std::function<void()>& ClosingHook();
    // An item of the frame's menus that no window on the command route
    // decides is disabled (it has no handler).
    void UpdateMenuItem(QAction* action, unsigned commandId) override;

private:
    void SizeMoveStarted();
    void AwaitOwnSize(const QSize& size);

    int creationCount_ = 1;
    bool creating_ = true;
    bool firstPaint_ = true;
    bool palettesHidden_ = false;
    bool appActive_ = false;
    QRect windowRect_;
    QRect normalRect_;
    QTimer sizeMoveTimer_;
    // The sizes the program gave the window whose resize is still awaited, oldest first.
    std::vector<QSize> ownSizes_;
    bool ownMaximize_ = false;
};
