// Named registered messages and the message objects that deliver them.
//
// Every name is registered twice, "QVMsg<name>-<GUID>" for the sent form and
// "QVMsg<name>-Async-<GUID>" for the posted form, so a receiver can tell how a
// message reached it and a sender can switch forms without knowing numbers. A
// handler matches both ids of a name (CQVRegisteredMessage::Matches).
//
// A message object wraps one message (id, lParam, wParam) and knows its
// recipients; Deliver(mode) hands it over: mode 0 keeps the form its id names,
// 1 sends, 2 posts.
#pragma once
#include "platform/MessageEvent.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWidget>

// The sent and the posted id of one name.
struct QVMessagePair {
    unsigned sync = 0;
    unsigned async = 0;
};

// Registers both names and records them in the process-wide map under
// either id; registering a name again gives the same ids. A failed
// registration gives id 0.
QVMessagePair RegisterQVMessage(const char16_t* name);

// The map's record of a registered id: its own id and the pair.
struct QVMessageRecord {
    unsigned own = 0;
    unsigned sync = 0;
    unsigned async = 0;
};
bool QVFindMessageRecord(unsigned id, QVMessageRecord& record);
// True for a registered posted-form id.
bool QVIsAsyncMessage(unsigned id);

// The ids of one name, filled when the program's statics are initialised:
// `id` is the one messages are built with (the sent id).
class CQVRegisteredMessage {
public:
    explicit CQVRegisteredMessage(const char16_t* messageName);
    bool Matches(unsigned m) const { return m != 0 && (m == sync || m == async); }

    const char16_t* const name;
    const unsigned sync;
    const unsigned async;
    const unsigned id;

private:
    CQVRegisteredMessage(const char16_t* n, QVMessagePair p);
};

// Every named message of the program, in registration order.
// clang-format off
#define QV_NAMED_MESSAGES(X)                                                                                   \
    X(ChangeConvergence) X(ChangeScale) X(ChangeSaturation) X(ChangeSpotSize) X(ChangeTiltAngle)               \
    X(ChangeViewDir) X(PlotMoved) X(AlphaButtonChanged) X(AlphaButtonMenuItem) X(AltKeyEvt) X(AreYouMe)        \
    X(HasEmptyWindow) X(ProcessShellCmd) X(Cancel) X(QVEditUpdate) X(OrbalinkInit) X(OrbalinkAction)          \
    X(OrbalinkPending) X(DatasetRead) X(DialogInitialized) X(DocWndActive) X(DocWndInactive) X(DocWndClosed)   \
    X(DocWndModified) X(EditStart) X(EditEnd) X(EditShift) X(EditCancel) X(ExitSizeMove)                       \
    X(SubEditExitSizeMove) X(GetAnchorEdges) X(Idle) X(InitialOpen) X(LogString) X(LogStringColor)             \
    X(MainFrameActivate) X(NewTool) X(OpenDocumentFile) X(OpenDocumentFiles) X(OptionsApplied)                 \
    X(PaletteOpened) X(PaletteSync) X(ReadDocumentBegin) X(ReadDocumentEnd) X(ResetPalette)                    \
    X(ShowHidePalettes) X(SplitterDoubleClick) X(SplitterRecalcLayout) X(StatusSetProgress)                    \
    X(StatusSetSubtitle) X(ToolbarChange) X(WatchdogPoke) X(ReflexionSelected) X(ShowInfoText)                 \
    X(FrameRendered) X(HeaderChanged) X(LogFlush) X(LogShow) X(LogStringBuffer) X(LogSubtitleNewOutput)        \
    X(PaneModified) X(ResetPane) X(ScreenMode) X(StatusIncProgress) X(Zoom)
// clang-format on

#define QV_DECLARE_NAMED_MESSAGE(n) extern const CQVRegisteredMessage QVMsg##n;
QV_NAMED_MESSAGES(QV_DECLARE_NAMED_MESSAGE)
#undef QV_DECLARE_NAMED_MESSAGE

// The named messages in registration order, and their number (65).
const CQVRegisteredMessage* const* QVNamedMessages();
int QVNamedMessageCount();

class CQVMessage {
public:
    enum Mode { kKeep = 0, kSent = 1, kPosted = 2 };

    // Note the order: lParam before wParam.
    CQVMessage(unsigned messageId, QVLParam l = 0, QVWParam w = 0);
    explicit CQVMessage(const CQVMessageEvent& msg);
    virtual ~CQVMessage() = default;

    // Deliver(2).
    virtual bool Post();
    // Hands the message to the subclass's recipients; returns `delivered`.
    virtual bool Deliver(int mode = kKeep) = 0;

    // 0 derives `async` from the id; 1 and 2 pick the sent or posted form,
    // switching a registered id to that form's id.
    void SetMode(int mode);
    // Delivers to one window: posted when `async` (a null window: to the
    // calling thread's queue), else sent (a null window receives nothing).
    bool DeliverTo(QObject* window);

    // The window when it belongs to the thread the calling thread works with
    // (its own when it has a queue, else the application's); otherwise null.
    static QObject* GetThreadWnd(QObject* window);
    // The same for a document frame window.
    static QWidget* GetThreadFrameWnd(QObject* window);

    unsigned message;
    QVLParam lParam;
    QVWParam wParam;
    QVLResult* result = nullptr; // not owned; a posted delivery stores 0 there
    bool async;
    bool stopAfterFirst = true; // a window walk ends after the first window visited
    bool delivered = false;
};

// To one window. A null target means the main frame; with no main frame the
// message is always posted, to the calling thread's queue. A target destroyed
// before delivery receives nothing.
class CQVMsgTarget : public CQVMessage {
public:
    CQVMsgTarget(QObject* target, unsigned messageId, QVLParam l = 0, QVWParam w = 0);
    CQVMsgTarget(QObject* target, const CQVMessageEvent& msg);
    ~CQVMsgTarget() override = default;
    bool Deliver(int mode = kKeep) override;

    QPointer<QObject> target;

private:
    void ResolveTarget(QObject* given);
    bool hasTarget_ = false;
};

// To the top-level windows of the user-interface thread: first every window
// except the main window and frames with an active document; then the main
// window (or, without `mainFrameOnly`, every frame that is the main window or
// has an active document) and all its descendants.
class CQVMsgGeneral : public CQVMessage {
public:
    CQVMsgGeneral(unsigned messageId, QVLParam l, QVWParam w, bool mainFrameOnly);
    ~CQVMsgGeneral() override = default;
    bool Deliver(int mode = kKeep) override;

    bool mainFrameOnly;
};

// To the floating palettes: the tool and stay-on-top windows in front of the
// main frame; nothing when the main window is not a frame.
class CQVMsgToPalettes : public CQVMsgGeneral {
public:
    CQVMsgToPalettes(unsigned messageId, QVLParam l, QVWParam w, bool mainFrameOnlyFlag);
    ~CQVMsgToPalettes() override = default;
    bool Deliver(int mode = kKeep) override;
};

// To every descendant window of `parent` (the top-level windows when null).
class CQVMsgChild : public CQVMessage {
public:
    CQVMsgChild(QWidget* parent, unsigned messageId, QVLParam l = 0);
    // Relays a received message: its id, lParam and wParam.
    CQVMsgChild(QWidget* parent, const CQVMessageEvent& msg);
    ~CQVMsgChild() override = default;
    bool Deliver(int mode = kKeep) override;

    QPointer<QWidget> target;

private:
    bool hasTarget_ = false;
};

// To a thread's message queue, always posted, with the id as built;
// `delivered` tells whether the thread has a queue.
class CQVMsgThread : public CQVMessage {
public:
    CQVMsgThread(unsigned messageId, QVLParam l, QVWParam w, QThread* thread);
    ~CQVMsgThread() override = default;
    bool Deliver(int mode = kKeep) override;

    QThread* target;
};

// A menu command as a message to a frame (null: the main frame), always
// posted: first kMsgInitMenuPopup for the popup holding the command, when the
// frame's menu has one, then kMsgCommand with the command id.
class CQVMsgMenuCmd : public CQVMessage {
public:
    CQVMsgMenuCmd(QWidget* frame, unsigned commandId);
    CQVMsgMenuCmd(QWidget* frame, const CQVMessageEvent& msg);
    ~CQVMsgMenuCmd() override = default;
    bool Deliver(int mode = kKeep) override;

    QPointer<QWidget> target;

private:
    bool hasTarget_ = false;
};
