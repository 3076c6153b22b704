// A floating tool window that belongs to the application rather than to one
// document: owned by the main window, it follows the active document window,
// hides and shows with the application, snaps to the edges of the main window
// and the other palettes, keeps its placement in the preferences and mirrors
// its state into the palettes of the same kind in the other running
// instances ("PaletteSync" over the instance sockets).
//
// The window manager does not tell a program where a window is being dragged
// to, so a palette snaps once a move or a resize has ended.
//
// Where it stands is one state and one place (Placement): placed by program,
// it settles until the window system confirms the place or a window manager
// is seen to keep it elsewhere; docs/ARCHITECTURE.md draws the states.
#pragma once
#include "framework/DocWnd.h"
#include "platform/InstanceSocket.h"
#include "toolkit/QVDialog.h"

#include <QByteArray>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <optional>
#include <QUuid>

class CQVPalette : public CQVDialog, public IQVPaletteWindow {
    Q_OBJECT
public:
    // What the main window fills in for "GetAnchorEdges": distances in pixels
    // from a palette edge to an anchor edge (horizontal, vertical, then the
    // second candidates); the palette's proposed client rectangle in screen
    // coordinates comes with it.
    struct AnchorRequest {
        CQVPalette* palette = nullptr;
        QRect rect;
        int offsets[4] = {0, 0, 0, 0}; // first x, first y, second x, second y
    };

    static constexpr int kSyncTimeoutMs = 5000;
    static constexpr const char16_t* kSyncMutexName = u"CQVPaletteSync-5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5";
    static constexpr const char* kSyncMessageName = "PaletteSync";

    // With no parent the application's main window owns the palette.
    explicit CQVPalette(QWidget* parent = nullptr);
    ~CQVPalette() override;

    // Stores the rectangle and, while the application is active, the visibility.
    virtual void SavePlacement() = 0;
    // True: a stored rectangle restores only the position.
    virtual bool KeepsOwnSize() const { return false; }
    virtual void SetApplicationActive(bool active);
    // A record of the palette's kind from another instance (its size not yet checked).
    virtual void ApplySyncState(const QByteArray& record) { (void)record; }
    // Apply on Ctrl is set and Ctrl is held.
    virtual bool IsAutoApply() const;
    // Fills a record of GetSyncStateSize() zero bytes.
    virtual void WriteSyncState(QByteArray& record) { (void)record; }
    virtual int GetSyncStateSize() const { return 0; }
    virtual void PaletteSyncOut();
    virtual bool IsSyncEnabled() const { return true; }

    void SaveWindowState() override { SavePlacement(); }
    void SetModified(bool modified, bool force) override;
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

    // Applies a received record unless one is already being applied; 1.
    QVLResult PaletteSyncIn(const QByteArray& record);

    // The moves of the snapping rules: the proposed client rectangle (screen
    // coordinates) after snapping and break-away, for a move or for a resize.
    QRect SnapMove(const QRect& proposed, QPoint cursor, bool shiftHeld);
    QRect SnapSize(const QRect& proposed, QPoint cursor, bool shiftHeld);
    // Starts a move or a resize: remembers the cursor for break-away.
    void BeginSizeMove(QPoint cursor) { cursorStart_ = cursor; }

    // The snap distance (half a sizing border) and the break-away distance.
    static int SnapDistance();
    static void SetSnapDistance(int pixels);
    static int BreakAwayDistance() { return 3 * SnapDistance(); }

    // The instance socket the palette syncs over, sending and receiving; the
    // process's default one unless set (none: no sync). Setting either makes
    // the socket hand the records it receives to the palettes that use it.
    void SetSyncChannel(CInstanceSocket* channel);
    CInstanceSocket* SyncChannel() const;
    static void SetDefaultSyncChannel(CInstanceSocket* channel);
    // Appended to the sync lock's name: which instances exclude one another.
    static void SetInstanceScopeSuffix(const QString& suffix);

    bool IsPaletteVisible() const { return visible_; }
    bool IsApplicationActive() const { return applicationActive_; }
    bool IsApplyingReceivedState() const { return applying_; }
    const QUuid& PaletteId() const { return paletteId_; }
    void SetApplyOnCtrl(bool on) { applyOnCtrl_ = on; }

    // Moves the window's client rectangle (screen coordinates) by program;
    // not taken for a user's move.
    void MoveClientByProgram(const QRect& client);
    // Puts the window's frame (its title bar and borders included) at a
    // rectangle, by program. The window system may report other places while
    // it catches up (the place the window had before it was hidden, a frame
    // it learns of only once the window is shown): the palette goes back to
    // this one rather than taking them for a user's move.
    void PlaceFrame(const QRect& frame);
    // The frame's margins: as the window system reports them while the
    // window is shown, else as they were when it was last shown. A window
    // manager lets go of a hidden window, and the window system may then
    // report it without a frame; one never shown has none yet.
    QMargins FrameMargins() const;
    // The client rectangle whose frame is `frame`, with those margins.
    QRect ClientForFrame(const QRect& frame) const { return frame.marginsRemoved(FrameMargins()); }
    // The frame around the client rectangle, with those margins.
    QRect CurrentFrame() const { return geometry().marginsAdded(FrameMargins()); }
    bool IsSettling() const { return placement_ == Placement::Settling; }
    // Whether a window manager shows the window maximised (both ways, or
    // one way only: read from the window manager, Qt has no such state) or
    // full screen: a state of the window, never a place of the user's.
    bool IsLaidOut() const { return (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) || maximisedWays_; }
    // The frame the user or the program chose, never a window manager's
    // (what is stored and sent to the other copies): as on the screen
    // (ChosenFrameOnScreen), except that a hidden palette has the place it
    // stood at, or was put at, while hidden.
    QRect ChosenFrame() const { return !isVisible() && place_.isValid() ? place_ : ChosenFrameOnScreen(); }

    // A placement by program is checked this long after it is made and
    // after each correction; the corrections, the waits for a window
    // manager's frame and the looks at a refused place are counted, so a
    // settle ends after at most kLongestSettleMs (5.5 s).
    static constexpr int kSettleCheckMs = 500;
    // The window manager's own moves put back (it may insist).
    static constexpr int kSettleTries = 3;
    // Waits for a window manager to frame or show a window.
    static constexpr int kFrameWaits = 6;
    // Looks at where the X server has a window the window manager may have
    // kept from its place (the first answer may come before its move).
    static constexpr int kRefusalChecks = 2;
    static constexpr int kLongestSettleMs = kSettleCheckMs * (1 + kFrameWaits + kSettleTries + kRefusalChecks - 1);
    // A move or resize has ended once no other came for this long.
    static constexpr int kSizeMoveEndMs = 250;
    // While the user may still be at a window manager's move (a button
    // down, or the keyboard taken), a deactivation is asked again this
    // often; after the release it waits this many more times for the
    // application to come back.
    static constexpr int kDeactivationCheckMs = 100;
    static constexpr int kDeactivationGrace = 3;

    // Escape never closes a palette.
    void reject() override {}

protected:
    bool OnInitDialog() override;
    // Enter applies; the palette stays open.
    void OnOK() override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // A palette shown is meant to be visible until it is closed.
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Follows what the window system reports of the window.
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Maximised or full screen by a window manager, and back.
    void changeEvent(QEvent* e) override;

    // Whether the application is closing (its main frame is).
    static bool IsApplicationClosing();
    // Shows or hides without activating, as the keep-visible preference
    // allows; shown, a palette is never minimised.
    void ShowPalette(bool show);

    bool visible_ = false;
    bool applicationActive_ = true;
    bool applying_ = false;

private:
    // Follows the window system for every palette: called by each, it
    // starts the watches once for the application.
    static void WatchWindowSystem();
    void OnSizeMoveEnded();
    void EndSizeMove();
    void ConcludeSizeMove();
    void AskAnchors(AnchorRequest& request);
    bool ForwardKey(QKeyEvent* e);

    QPoint cursorStart_;
    QRect sizeMoveFrom_; // the client rectangle before the user's move or resize
    // Where the window system last reported the window before its latest
    // move: the widget's own position is the program's request, which a
    // window manager may have refused without a word.
    std::optional<QPoint> reportedFrom_;
    QPointer<QWindow> watchedWindow_;
    bool applyOnCtrl_ = false;
    QUuid paletteId_;
    QPointer<CInstanceSocket> channel_;
    bool channelSet_ = false;
    QTimer sizeMoveEnd_;
    QTimer deactivation_; // a deactivation waiting for the window manager's move to end
    int deactivationGrace_ = 0;
    bool lateWordAsked_ = false; // a deactivation told with the focus still ours waits once

    enum class Placement {
        // The frame is where the window system has it. The place is where
        // the palette stood when it was hidden, or was put while hidden,
        // or where the user's last move or resize ended (none before
        // either): a window manager's maximised or full-screen layout
        // leaves it the user's normal one.
        Free,
        // Put by program at the place, not yet confirmed: the window system
        // may report other places meanwhile (the one it had before it was
        // hidden, a window manager's own as it maps the window), which are
        // not the user's.
        Settling,
        // A window manager keeps the window elsewhere (wholly on the screen,
        // say); the palette keeps the place it was given.
        HeldElsewhere,
    };
    Placement placement_ = Placement::Free;
    QRect place_;
    QRect staleFrame_; // where a settling palette stood before
    // What the settle has spent of its checks.
    struct SettleCount {
        int tries = 0;
        int frameWaits = 0;
        int refusalChecks = 0;
    } settleCount_;
    QTimer settleEnd_;
    // The last record sent or applied: the same state is never sent again,
    // so a copy does not send back what it was given.
    QByteArray lastRecord_;
    bool Settle();
    void EndSettle();
    // The chosen frame read from the window as it stands, whether it still
    // shows or not (as it is hidden): the frame while free, unless a window
    // manager shows it maximised or full screen; else the place (still
    // settling, kept from it by a window manager, or the user's normal one).
    QRect ChosenFrameOnScreen() const
    {
        if (placement_ != Placement::Free || (IsLaidOut() && place_.isValid())) return place_;
        return CurrentFrame();
    }
    // Takes a move or resize the window system reported into the placement
    // (the frame learnt, the place of a hidden palette kept, the settle's
    // corrections); true when it is the user's, whose end is then awaited.
    bool TakeSizeMove(const QEvent* e);
    // Whether a window manager's own interaction with a window is going on:
    // a drag (a button down) or a move, a resize or its window menu by the
    // keys (the keyboard taken while the program has the focus).
    static bool WindowManagerBusy();
    void MoveClient(const QRect& client);
    // The margins the window system reports now (none for a hidden window
    // under a window manager); those of a shown window are kept.
    QMargins ReportedMargins() const;
    void LearnFrameMargins();
    QMargins margins_;
    bool sizing_ = false;
    // The directions a window manager shows the window maximised in, as it
    // last said while the window showed: a window manager forgets the
    // states of a window hidden, and the palette shows it again in them.
    Qt::Orientations maximisedWays_;
    // The window manager's states of the window changed (a maximise one way
    // only is heard of no other way).
    void ReadWindowManagerStates();
    // Laid out by a window manager, or normal again, as `was` says it was
    // not before: the place is kept, or the window goes back to it.
    void LaidOutChanged(bool was);
    // Maximised one way only (not full screen, not both ways): the way the
    // window manager leaves to the user, in which a move or resize is the
    // user's; else none. `ways` are the directions maximised in.
    Qt::Orientations FreeWay(Qt::Orientations ways) const;
    // The end of the user's move or resize along the free way: the place
    // takes the frame's edges that way, and keeps its own the other.
    void TakeFreeWay(Qt::Orientations free);
    QRect programFrame_; // the client rectangle last set by program
};
