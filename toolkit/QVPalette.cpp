#include "toolkit/QVPalette.h"

#include "framework/Message.h"
#include "framework/AppPreferences.h"
#include "platform/NamedMutex.h"
#include "platform/WindowSystem.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QWindowStateChangeEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QWindow>

#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

namespace {

int gSnapDistance = 4; // half of an 8-pixel sizing border
QPointer<CInstanceSocket> gDefaultChannel;
QString gScopeSuffix;

// Every palette of the process; a record that arrives on an instance socket
// goes to those that sync over it.
std::vector<QPointer<CQVPalette>>& Palettes()
{
    static std::vector<QPointer<CQVPalette>> palettes;
    return palettes;
}

// The sockets that hand "PaletteSync" to the palettes.
std::set<CInstanceSocket*>& Receivers()
{
    static std::set<CInstanceSocket*> receivers;
    return receivers;
}

void InstallReceiver(CInstanceSocket* channel)
{
    if (!channel || !Receivers().insert(channel).second) return;
    QObject::connect(channel, &QObject::destroyed, [channel] { Receivers().erase(channel); });
    channel->SetHandler(
        QString::fromLatin1(CQVPalette::kSyncMessageName), [channel](const QByteArray& record, bool& handled) {
            handled = true;
            const std::vector<QPointer<CQVPalette>> palettes = Palettes(); // applying may change the list
            for (const QPointer<CQVPalette>& p : palettes) {
                if (p && p->SyncChannel() == channel) p->PaletteSyncIn(record);
            }
            return QByteArray();
        });
}

// The first candidate within the snap distance, else the second, else none.
int PickOffset(int first, int second, int snap)
{
    if (std::abs(first) <= snap) return first;
    if (std::abs(second) <= snap) return second;
    return 0;
}

} // namespace

CQVPalette::CQVPalette(QWidget* parent) : CQVDialog(parent ? parent : GetMainWnd())
{
    setWindowFlag(Qt::Tool);
    setModal(false);
    created = 1;
    // Held until the palette has initialised itself.
    ++updating_.count;
    paletteId_ = QUuid::createUuid();
    sizeMoveEnd_.setSingleShot(true);
    sizeMoveEnd_.setInterval(kSizeMoveEndMs);
    connect(&sizeMoveEnd_, &QTimer::timeout, this, &CQVPalette::OnSizeMoveEnded);
    deactivation_.setSingleShot(true);
    deactivation_.setInterval(kDeactivationCheckMs);
    connect(&deactivation_, &QTimer::timeout, this, [this] {
        if (!WindowManagerBusy()) --deactivationGrace_;
        SetApplicationActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    });
    settleEnd_.setSingleShot(true);
    settleEnd_.setInterval(kSettleCheckMs);
    connect(&settleEnd_, &QTimer::timeout, this, &CQVPalette::EndSettle);
    Palettes().emplace_back(this);
    WatchWindowSystem();
}

void CQVPalette::WatchWindowSystem()
{
    // One watch serves every palette of the application.
    static QPointer<QCoreApplication> watching;
    if (!QCoreApplication::instance() || watching == QCoreApplication::instance()) return;
    watching = QCoreApplication::instance();
    CWindowSystem::WatchKeyboardGrabs();
    CWindowSystem::WatchStates([](WId window) {
        const std::vector<QPointer<CQVPalette>> palettes = Palettes();
        for (const QPointer<CQVPalette>& p : palettes) {
            if (p && p->testAttribute(Qt::WA_WState_Created) && p->internalWinId() == window)
                p->ReadWindowManagerStates();
        }
    });
}

CQVPalette::~CQVPalette()
{
    std::erase_if(Palettes(), [this](const QPointer<CQVPalette>& p) { return !p || p == this; });
}

bool CQVPalette::WindowManagerBusy()
{
    return CWindowSystem::PointerButtonHeld() || CWindowSystem::KeyboardGrabbedAway();
}

int CQVPalette::SnapDistance() { return gSnapDistance; }
void CQVPalette::SetSnapDistance(int pixels) { gSnapDistance = std::max(0, pixels); }
void CQVPalette::SetDefaultSyncChannel(CInstanceSocket* channel)
{
    gDefaultChannel = channel;
    InstallReceiver(channel);
}
void CQVPalette::SetInstanceScopeSuffix(const QString& suffix) { gScopeSuffix = suffix; }

void CQVPalette::SetSyncChannel(CInstanceSocket* channel)
{
    channel_ = channel;
    channelSet_ = true;
    InstallReceiver(channel);
}

CInstanceSocket* CQVPalette::SyncChannel() const
{
    if (channelSet_) return channel_;
    return gDefaultChannel;
}

bool CQVPalette::OnInitDialog()
{
    const bool result = CQVDialog::OnInitDialog();
    updating_.Leave();
    return result;
}

void CQVPalette::OnOK() { Apply(); }

bool CQVPalette::IsAutoApply() const
{
    return applyOnCtrl_ && (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
}

void CQVPalette::SetModified(bool modified, bool force)
{
    CQVDialog::SetModified(modified, force);
    if (IsModified() && IsAutoApply()) {
        Apply();
        if (QAbstractButton* ok = GetOKButton()) ok->setEnabled(IsModified());
    }
}

bool CQVPalette::IsApplicationClosing()
{
    const CQVDocWnd* frame = qobject_cast<CQVDocWnd*>(GetMainWnd());
    return frame && frame->IsClosing();
}

void CQVPalette::ShowPalette(bool show)
{
    bool keepVisible = false;
    if (const auto prefs = CPreferences::Get()) keepVisible = prefs->DontHidePalettes.Get();
    if (show || keepVisible) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // A window still marked minimised would be mapped iconic, and a
        // window manager that iconifies a transient's group with it
        // (openbox) would take the main window down again at each restore.
        if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
        this->show();
    } else {
        hide();
    }
}

void CQVPalette::SetApplicationActive(bool active)
{
    // The window manager's grab for a move or a resize (by the pointer or by
    // the keys) or for its window menu takes the application's activity
    // away until a moment after it ends; hiding the palette then would end
    // what the user is doing with it.
    if (!active && applicationActive_) {
        if (WindowManagerBusy()) {
            deactivationGrace_ = kDeactivationGrace; // checks after the release
        } else if (!lateWordAsked_ && CWindowSystem::FocusIsOurs()) {
            // Told while the focus is ours again: the window manager took the
            // keyboard for one of its keys and gave it back while the program
            // was busy, and Qt's word that the application is active follows.
            // Hidden now, the palette would be taken from under the window
            // manager's doing (a full screen, a maximise).
            lateWordAsked_ = true;
            deactivationGrace_ = kDeactivationGrace;
        }
        if (deactivationGrace_ > 0) {
            deactivation_.start();
            return;
        }
    }
    deactivation_.stop();
    deactivationGrace_ = 0;
    lateWordAsked_ = false;
    applicationActive_ = active;
    if (active) {
        if (visible_) ShowPalette(true);
        return;
    }
    ConcludeSizeMove();
    if (!IsUpdating() && !IsApplicationClosing()) {
        SavePlacement();
        PaletteSyncOut();
    }
    ShowPalette(false);
}

void CQVPalette::closeEvent(QCloseEvent* e)
{
    // Closing hides: the palette is made once and then shown and hidden.
    e->ignore();
    hide();
    visible_ = false;
    if (!IsUpdating() && !IsApplicationClosing()) {
        SavePlacement();
        PaletteSyncOut();
    }
}

QVLResult CQVPalette::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (QVMsgIdle.Matches(message)) {
        if (applicationActive_) SavePlacement();
        return 1;
    }
    if (QVMsgMainFrameActivate.Matches(message)) {
        SetApplicationActive(lParam != 0);
        return 1;
    }
    if (QVMsgPaletteSync.Matches(message)) return 1; // the record travels over the instance socket
    if (QVMsgReadDocumentBegin.Matches(message)) {
        if (lParam >= 2 && !handling_.IsHeld()) handling_.Enter();
        return 0;
    }
    if (QVMsgReadDocumentEnd.Matches(message)) {
        handling_.Leave();
        if (!handling_.IsHeld()) {
            CQVDocWnd* window = GetCurrentDocWnd();
            if (!window) window = CQVDocWnd::GetDocWnd(nullptr);
            QVPostMessage(this, QVMsgDocWndModified.async, 0, reinterpret_cast<QVLParam>(window));
        }
        return 0;
    }
    if (QVMsgResetPalette.Matches(message)) {
        Reload(true);
        return 1;
    }
    return CQVDialog::OnQVMessage(message, wParam, lParam);
}

QVLResult CQVPalette::PaletteSyncIn(const QByteArray& record)
{
    if (applying_) return 1;
    applying_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{applying_};
    ApplySyncState(record);
    if (const int size = GetSyncStateSize(); size > 0) {
        lastRecord_ = QByteArray(size, '\0');
        WriteSyncState(lastRecord_);
    }
    return 1;
}

void CQVPalette::PaletteSyncOut()
{
    if (!IsSyncEnabled() || applying_) return;
    const int size = GetSyncStateSize();
    CInstanceSocket* channel = SyncChannel();
    if (size <= 0 || !channel) return;
    const QString name = QString::fromUtf16(kSyncMutexName) + gScopeSuffix;
    CNamedMutex mutex(name.toStdString());
    if (!mutex.IsValid() || !mutex.Lock(kSyncTimeoutMs)) return;
    QByteArray record(size, '\0');
    WriteSyncState(record);
    if (record.size() == size && record != lastRecord_) {
        channel->SendToAll(QString::fromLatin1(kSyncMessageName), record, kSyncTimeoutMs);
        lastRecord_ = record;
    }
    mutex.Unlock();
}

void CQVPalette::AskAnchors(AnchorRequest& request)
{
    request.palette = this;
    if (QWidget* main = GetMainWnd())
        QVSendMessage(main, QVMsgGetAnchorEdges.id, 0, reinterpret_cast<QVLParam>(&request));
}

QRect CQVPalette::SnapMove(const QRect& proposed, QPoint cursor, bool shiftHeld)
{
    if (shiftHeld) return proposed;
    AnchorRequest request;
    request.rect = proposed;
    AskAnchors(request);
    const int snap = SnapDistance();
    QRect snapped = proposed.translated(PickOffset(request.offsets[0], request.offsets[2], snap),
                                        PickOffset(request.offsets[1], request.offsets[3], snap));
    const QRect current = geometry();
    if (snapped == current) {
        // A firm drag tears a snapped palette off its edge.
        const QPoint moved = cursor - cursorStart_;
        if (std::abs(moved.x()) >= BreakAwayDistance()) snapped.translate(moved.x(), 0);
        if (std::abs(moved.y()) >= BreakAwayDistance()) snapped.translate(0, moved.y());
    }
    if (snapped.left() != current.left()) cursorStart_.setX(cursor.x());
    if (snapped.top() != current.top()) cursorStart_.setY(cursor.y());
    return snapped;
}

QRect CQVPalette::SnapSize(const QRect& proposed, QPoint cursor, bool shiftHeld)
{
    if (shiftHeld) return proposed;
    AnchorRequest request;
    request.rect = proposed;
    AskAnchors(request);
    const int snap = SnapDistance();
    QRect snapped = proposed;
    if (std::abs(request.offsets[0]) <= snap) snapped.setLeft(snapped.left() + request.offsets[0]);
    if (std::abs(request.offsets[2]) <= snap) snapped.setRight(snapped.right() + request.offsets[2]);
    if (std::abs(request.offsets[1]) <= snap) snapped.setTop(snapped.top() + request.offsets[1]);
    if (std::abs(request.offsets[3]) <= snap) snapped.setBottom(snapped.bottom() + request.offsets[3]);
    const QRect current = geometry();
    if (snapped == current) {
        // The edge being dragged follows a firm drag.
        const QPoint moved = cursor - cursorStart_;
        if (std::abs(moved.x()) >= BreakAwayDistance()) {
            if (proposed.left() == current.left()) snapped.setRight(snapped.right() + moved.x());
            else snapped.setLeft(snapped.left() + moved.x());
        }
        if (std::abs(moved.y()) >= BreakAwayDistance()) {
            if (proposed.top() == current.top()) snapped.setBottom(snapped.bottom() + moved.y());
            else snapped.setTop(snapped.top() + moved.y());
        }
    }
    if (snapped.left() != current.left() || snapped.right() != current.right()) cursorStart_.setX(cursor.x());
    if (snapped.top() != current.top() || snapped.bottom() != current.bottom()) cursorStart_.setY(cursor.y());
    return snapped;
}

void CQVPalette::MoveClientByProgram(const QRect& client)
{
    placement_ = Placement::Free;
    settleEnd_.stop();
    MoveClient(client);
    place_ = client.marginsAdded(FrameMargins());
}

void CQVPalette::MoveClient(const QRect& client)
{
    programFrame_ = client;
    setGeometry(client);
}

QMargins CQVPalette::ReportedMargins() const
{
    // The window system's own figure: a widget's frame geometry keeps the
    // margins of its last move, which for a window shown again is the moment
    // it was mapped, before the window manager framed it.
    const QWindow* window = windowHandle();
    return window ? window->frameMargins() : QMargins();
}

QMargins CQVPalette::FrameMargins() const
{
    const QMargins reported = ReportedMargins();
    return reported.isNull() ? margins_ : reported;
}

void CQVPalette::LearnFrameMargins()
{
    // A window just mapped has no frame until the window manager has taken
    // it, and one just hidden keeps its own until it is let go: only a
    // frame reported is learnt.
    if (const QMargins reported = ReportedMargins(); !reported.isNull()) margins_ = reported;
}

void CQVPalette::PlaceFrame(const QRect& frame)
{
    if (IsLaidOut()) {
        // Laid out by a window manager: the window goes there when it is
        // normal again.
        settleEnd_.stop();
        placement_ = Placement::Free;
        place_ = frame;
        return;
    }
    if (placement_ != Placement::Settling) staleFrame_ = CurrentFrame();
    placement_ = Placement::Settling;
    place_ = frame;
    settleCount_ = {};
    MoveClient(ClientForFrame(frame));
    if (isVisible()) settleEnd_.start();
}

// A settle's check, kSettleCheckMs after the placement or the last correction.
void CQVPalette::EndSettle()
{
    if (!isVisible() || placement_ != Placement::Settling) return;
    LearnFrameMargins();
    const bool managed = CWindowSystem::WindowManagerRunning();
    // Maximised or full screen meanwhile (the state may still be on its way
    // to Qt, the frame's margins already gone): the window manager's layout.
    if (managed && CWindowSystem::LaidOutByWindowManager(internalWinId())) {
        placement_ = Placement::Free;
        return;
    }
    // A window manager busy elsewhere may frame and map the window later
    // still; its own moves on mapping come before the window is exposed.
    const bool unframed = ReportedMargins().isNull() && margins_.isNull();
    const bool unexposed = windowHandle() && !windowHandle()->isExposed();
    if ((unframed || unexposed) && managed && ++settleCount_.frameWaits <= kFrameWaits) {
        settleEnd_.start();
        return;
    }
    // The frame is known by now: the client goes where the frame is where
    // it was put, unless the user has moved it meanwhile.
    if (CurrentFrame() != place_ && geometry() == programFrame_ && ++settleCount_.tries <= kSettleTries) {
        MoveClient(ClientForFrame(place_));
        settleEnd_.start();
        return;
    }
    // A window manager may refuse a place without a word (one that keeps a
    // window it maps wholly on the screen): the window stands where the X
    // server has it, and the palette keeps the place it was given. Asked
    // again, as the window manager may not have answered yet. The X server
    // counts the screen's pixels and Qt scaled ones: on a scaled screen the
    // two never compare exactly, so a refusal there goes unseen and the
    // palette takes the place it was given as its own.
    if (managed && devicePixelRatioF() == 1.0) {
        const std::optional<QRect> actual = CWindowSystem::ClientOnScreen(internalWinId());
        if (actual && *actual != geometry() && ++settleCount_.refusalChecks < kRefusalChecks) {
            settleEnd_.start();
            return;
        }
        if (actual && *actual != geometry()) {
            placement_ = Placement::HeldElsewhere;
            MoveClient(*actual);
            return;
        }
    }
    placement_ = Placement::Free;
}

bool CQVPalette::Settle()
{
    if (placement_ != Placement::Settling) return false;
    // Where it was put (the frame around the client may still be learnt).
    const QRect frame = CurrentFrame();
    if (frame == place_ || geometry() == programFrame_) return true;
    // With a button down or the keyboard taken the user has taken the window.
    if (WindowManagerBusy()) {
        placement_ = Placement::Free;
        settleEnd_.stop();
        return false;
    }
    // The place it had before, reported late, or a window manager's own
    // move as it maps the window (fitting it onto the screen, say): not the
    // user's. It goes back a few times; a window manager that insists has
    // its way on the screen, and the palette keeps the place it was given.
    if (frame == staleFrame_ || CWindowSystem::WindowManagerRunning()) {
        // Maximised or full screen, the state still on its way to Qt: the
        // window manager's layout is not put back.
        if (CWindowSystem::LaidOutByWindowManager(internalWinId())) {
            placement_ = Placement::Free;
            settleEnd_.stop();
            return true;
        }
        if (++settleCount_.tries <= kSettleTries) {
            MoveClient(ClientForFrame(place_));
            settleEnd_.start();
        } else {
            placement_ = Placement::HeldElsewhere;
            settleEnd_.stop();
        }
        return true;
    }
    placement_ = Placement::Free;
    settleEnd_.stop();
    return false;
}

void CQVPalette::showEvent(QShowEvent* e)
{
    CQVDialog::showEvent(e);
    LearnFrameMargins();
    if (QWindow* window = windowHandle(); window && window != watchedWindow_) {
        watchedWindow_ = window;
        window->installEventFilter(this);
    }
    visible_ = true;
    // Shown again, the palette goes where it stood: the window system may
    // have reported another place for the hidden window (a window manager
    // lets go of a window at its frame's corner), and a window manager may
    // move it as it maps it. One mapped maximised or full screen is the
    // window manager's to lay out until it is normal again. A window manager
    // forgets a maximise one way only of a window hidden, and Qt never knew
    // it: the window is mapped at its place marked so, and the window
    // manager restores it to that place.
    if (IsLaidOut()) {
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && maximisedWays_) {
            if (place_.isValid()) MoveClient(ClientForFrame(place_));
            CWindowSystem::MarkMaximised(internalWinId(), maximisedWays_);
        }
        settleEnd_.stop();
        if (placement_ == Placement::Settling) placement_ = Placement::Free;
        return;
    }
    if (placement_ != Placement::Settling) {
        if (!place_.isValid()) {
            placement_ = Placement::Free;
            return;
        }
        staleFrame_ = CurrentFrame();
        placement_ = Placement::Settling;
    }
    settleCount_ = {};
    if (CurrentFrame() != place_) MoveClient(ClientForFrame(place_));
    settleEnd_.start();
}

void CQVPalette::hideEvent(QHideEvent* e)
{
    // The frame the window had, before the window manager lets it go.
    LearnFrameMargins();
    ConcludeSizeMove();
    place_ = ChosenFrameOnScreen();
    CQVDialog::hideEvent(e);
}

void CQVPalette::changeEvent(QEvent* e)
{
    CQVDialog::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    const Qt::WindowStates laidOut = Qt::WindowMaximized | Qt::WindowFullScreen;
    LaidOutChanged((static_cast<QWindowStateChangeEvent*>(e)->oldState() & laidOut) || maximisedWays_);
}

void CQVPalette::ReadWindowManagerStates()
{
    // A window manager drops the states of a window hidden: the window
    // keeps them for when it shows again.
    if (!isVisible()) return;
    const bool was = IsLaidOut();
    maximisedWays_ = CWindowSystem::MaximisedDirections(internalWinId());
    LaidOutChanged(was);
}

void CQVPalette::LaidOutChanged(bool was)
{
    if (IsLaidOut() && !was) {
        // The window manager lays the window out (its moves may have come
        // before the state that explains them): nothing is put back, and
        // the place stays the chosen one.
        settleEnd_.stop();
        if (placement_ == Placement::Settling) placement_ = Placement::Free;
        if (!place_.isValid()) place_ = normalGeometry().marginsAdded(FrameMargins());
    } else if (was && !IsLaidOut() && isVisible() && place_.isValid()) {
        // Normal again: at the chosen place, which a window manager that
        // mapped the window maximised does not know.
        PlaceFrame(place_);
    }
}

bool CQVPalette::TakeSizeMove(const QEvent* e)
{
    LearnFrameMargins();
    if (!isVisible()) {
        // Moved by program while hidden, it stands there; what the window
        // system reports of a hidden window is no one's choice.
        if (!e->spontaneous() && placement_ != Placement::Settling && !IsLaidOut()) place_ = CurrentFrame();
        return false;
    }
    if (IsLaidOut() && !FreeWay(maximisedWays_)) return false;
    return e->spontaneous() && !Settle() && geometry() != programFrame_;
}

Qt::Orientations CQVPalette::FreeWay(Qt::Orientations ways) const
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return {};
    if (ways == Qt::Vertical) return Qt::Horizontal;
    if (ways == Qt::Horizontal) return Qt::Vertical;
    return {};
}

void CQVPalette::TakeFreeWay(Qt::Orientations free)
{
    // The window manager's own moves (as it maximises or maps the window)
    // leave the free way as it was: only a change along it is the user's.
    const QRect now = geometry();
    const QRect frame = CurrentFrame();
    if (!place_.isValid()) return;
    if (free == Qt::Horizontal && (now.left() != sizeMoveFrom_.left() || now.width() != sizeMoveFrom_.width())) {
        place_.setLeft(frame.left());
        place_.setWidth(frame.width());
    } else if (free == Qt::Vertical && (now.top() != sizeMoveFrom_.top() || now.height() != sizeMoveFrom_.height())) {
        place_.setTop(frame.top());
        place_.setHeight(frame.height());
    } else {
        return;
    }
    PaletteSyncOut();
}

bool CQVPalette::eventFilter(QObject* watched, QEvent* e)
{
    // The window's own move event carries the place last reported before
    // this one, where the widget's carries the last place asked for.
    if (watched == watchedWindow_ && e->type() == QEvent::Move && e->spontaneous())
        reportedFrom_ = static_cast<QMoveEvent*>(e)->oldPos();
    return CQVDialog::eventFilter(watched, e);
}

void CQVPalette::moveEvent(QMoveEvent* e)
{
    CQVDialog::moveEvent(e);
    if (!TakeSizeMove(e)) return;
    if (!sizeMoveEnd_.isActive()) {
        BeginSizeMove(QCursor::pos());
        sizeMoveFrom_ = QRect(reportedFrom_.value_or(e->oldPos()), size());
        sizing_ = false;
    }
    sizeMoveEnd_.start();
}

void CQVPalette::resizeEvent(QResizeEvent* e)
{
    CQVDialog::resizeEvent(e);
    if (!TakeSizeMove(e)) return;
    if (!sizeMoveEnd_.isActive()) {
        BeginSizeMove(QCursor::pos());
        sizeMoveFrom_ = QRect(geometry().topLeft(), e->oldSize());
    }
    sizing_ = true;
    sizeMoveEnd_.start();
}

void CQVPalette::OnSizeMoveEnded()
{
    // The move is over once the button is up and the window manager has let
    // go of the keyboard: snap to the nearest edge within reach (no
    // break-away, the window manager has already put the palette where it
    // was dragged), and the other copies' palettes follow.
    if (WindowManagerBusy()) {
        sizeMoveEnd_.start();
        return;
    }
    EndSizeMove();
}

void CQVPalette::ConcludeSizeMove()
{
    // Hidden before the user's move has been taken (the user gave a
    // keyboard move up, or let go of a drag, and went straight to another
    // program): the move ends where the window stood while shown. What the
    // window system reports of the window once hidden is no one's place
    // (metacity lets go of a withdrawn window at its frame's corner).
    if (!sizeMoveEnd_.isActive()) return;
    sizeMoveEnd_.stop();
    EndSizeMove();
}

void CQVPalette::EndSizeMove()
{
    // Maximised one way only, the other way is the user's: a move along it
    // is kept in the place (nothing snaps: the window manager holds the
    // window the other way).
    const Qt::Orientations ways = isVisible() ? CWindowSystem::MaximisedDirections(internalWinId()) : maximisedWays_;
    if (const Qt::Orientations free = FreeWay(ways)) {
        TakeFreeWay(free);
        return;
    }
    // A window manager's maximised or full-screen layout is not the user's
    // place. Its moves may come before the state: the X server is asked.
    if (IsLaidOut() || CWindowSystem::LaidOutByWindowManager(internalWinId())) return;
    // A move given up (Escape) leaves the window where a window manager
    // held it: the place stays the one it was given.
    if (placement_ == Placement::HeldElsewhere && geometry() == programFrame_) return;
    // Put by program meanwhile (a record from another copy): that place holds.
    if (placement_ == Placement::Settling) return;
    const QRect current = geometry();
    // Back where it began under a window manager (a keyboard move given up
    // while the palette was still being placed): nothing was moved, and the
    // place stays the one it was given, which the window manager may hold
    // the window from.
    if (current == sizeMoveFrom_ && place_.isValid() && CWindowSystem::WindowManagerRunning()) {
        if (CurrentFrame() != place_) {
            placement_ = Placement::HeldElsewhere;
            programFrame_ = current; // where it is held
        }
        return;
    }
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    BeginSizeMove(QCursor::pos());
    const QRect snapped = sizing_ ? SnapSize(current, QCursor::pos(), shift) : SnapMove(current, QCursor::pos(), shift);
    if (snapped != current) {
        MoveClientByProgram(snapped);
    } else {
        placement_ = Placement::Free;
        place_ = CurrentFrame();
    }
    PaletteSyncOut();
}

bool CQVPalette::ForwardKey(QKeyEvent* e)
{
    // The document window (else the main window) and its frames see keys
    // first, so menu shortcuts work while a palette has the focus.
    QWidget* target = CQVDocWnd::GetDocWnd(nullptr);
    if (!target) target = GetMainWnd();
    if (!target || target == this) return false;
    QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                   e->nativeModifiers(), e->text(), e->isAutoRepeat(), e->count());
    for (QWidget* w = target; w; w = w->parentWidget()) {
        copy.ignore();
        QCoreApplication::sendEvent(w, &copy);
        if (copy.isAccepted()) return true;
        if (w->isWindow()) break;
    }
    return false;
}

bool CQVPalette::event(QEvent* e)
{
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && ForwardKey(static_cast<QKeyEvent*>(e)))
        return true;
    return CQVDialog::event(e);
}
