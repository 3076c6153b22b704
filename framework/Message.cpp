/*
 * Gives each message name two registered ids, one for sending and one for posting, and delivers
 * messages through objects that know their recipients. The static definitions fill a locked map at
 * start-up, and SetMode reads it later to swap an id for the form wanted. Deliveries to windows
 * settle the form first and then go through DeliverTo, which posts or sends according to async.
 * Thread and menu command messages ignore the mode and always post.
 */
#include "framework/Message.h"

#include "platform/MessageAtoms.h"
#include "platform/ThreadQueue.h"
#include "framework-core/Utils.h"
#include "platform/WindowWalk.h"

#include <QMainWindow>
#include <QMenuBar>

#include <map>
#include <mutex>

namespace {

constexpr const char16_t* kProductGuid = u"5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5";

struct MessageMap {
    std::mutex lock;
    std::map<unsigned, QVMessageRecord> records;
};

// Created on the first registration and kept for the life of the process.
MessageMap& Map()
{
    // Never deleted, so an id can still be looked up while other statics are being destroyed.
    // Being local to the function, it also exists in time for messages registered by static
    // initialisers.
    static MessageMap* map = new MessageMap;
    return *map;
}

} // namespace

QVMessagePair RegisterQVMessage(const char16_t* name)
{
    QVMessagePair pair;
    if (!name || !*name) return pair;
    const std::u16string n(name);
    pair.sync = QVRegisterMessageName(u"QVMsg" + n + u"-" + kProductGuid);
    pair.async = QVRegisterMessageName(u"QVMsg" + n + u"-Async-" + kProductGuid);
    // Both ids or none: a half-registered pair would let SetMode switch a message to id 0.
    if (pair.sync == 0 || pair.async == 0) return QVMessagePair{};
    MessageMap& m = Map();
    std::lock_guard<std::mutex> guard(m.lock);
    // Filed under both ids, so either form leads to the whole pair; own tells which of the two was
    // looked up.
    m.records[pair.sync] = QVMessageRecord{pair.sync, pair.sync, pair.async};
    m.records[pair.async] = QVMessageRecord{pair.async, pair.sync, pair.async};
    return pair;
}

bool QVFindMessageRecord(unsigned id, QVMessageRecord& record)
{
    if (id < kFirstRegisteredMessage || id > kLastRegisteredMessage) return false;
    MessageMap& m = Map();
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.records.find(id);
    if (it == m.records.end()) return false;
    record = it->second;
    return true;
}

bool QVIsAsyncMessage(unsigned id)
{
    QVMessageRecord r;
    // Only the record filed under the posted id has own equal to async. An unregistered id counts
    // as sent.
    return QVFindMessageRecord(id, r) && r.own == r.async;
}

CQVRegisteredMessage::CQVRegisteredMessage(const char16_t* messageName)
    : CQVRegisteredMessage(messageName, RegisterQVMessage(messageName))
{}

CQVRegisteredMessage::CQVRegisteredMessage(const char16_t* n, QVMessagePair p)
    : name(n), sync(p.sync), async(p.async), id(p.sync)
{}

// The definitions run in this order when the program's statics are
// initialised, which fixes the ids.
#define QV_DEFINE_NAMED_MESSAGE(n) const CQVRegisteredMessage QVMsg##n(u"" #n);
QV_NAMED_MESSAGES(QV_DEFINE_NAMED_MESSAGE)
#undef QV_DEFINE_NAMED_MESSAGE

const CQVRegisteredMessage* const* QVNamedMessages()
{
#define QV_LIST_NAMED_MESSAGE(n) &QVMsg##n,
    static const CQVRegisteredMessage* const list[] = {QV_NAMED_MESSAGES(QV_LIST_NAMED_MESSAGE)};
#undef QV_LIST_NAMED_MESSAGE
    return list;
}

int QVNamedMessageCount()
{
#define QV_COUNT_NAMED_MESSAGE(n) +1
    // Expands to 0 +1 +1 and so on, one step per name, so the number follows the list by itself.
    return 0 QV_NAMED_MESSAGES(QV_COUNT_NAMED_MESSAGE);
#undef QV_COUNT_NAMED_MESSAGE
}

// ---- CQVMessage ----

CQVMessage::CQVMessage(unsigned messageId, QVLParam l, QVWParam w)
    : message(messageId), lParam(l), wParam(w), async(QVIsAsyncMessage(messageId))
{}

CQVMessage::CQVMessage(const CQVMessageEvent& msg) : CQVMessage(msg.message, msg.lParam, msg.wParam) {}

bool CQVMessage::Post() { return Deliver(kPosted); }

// Posting a message built with QVMsgZoom.id changes message to QVMsgZoom.async, and sending it
// afterwards changes it back. An unregistered id keeps its number and only async changes. Any mode
// other than 1 or 2 leaves the id alone.
void CQVMessage::SetMode(int mode)
{
    if (mode != kSent && mode != kPosted) {
        async = QVIsAsyncMessage(message);
        return;
    }
    async = mode == kPosted;
    QVMessageRecord r;
    if (QVFindMessageRecord(message, r)) message = async ? r.async : r.sync;
}

bool CQVMessage::DeliverTo(QObject* window)
{
    if (async) {
        delivered = QVPostMessage(window, message, wParam, lParam);
        // A posted message has no answer yet, so the caller gets 0 instead of whatever was there
        // before. When several windows are served, result ends up with the answer of the last one.
        if (result) *result = 0;
    } else if (window) {
        const QVLResult r = QVSendMessage(window, message, wParam, lParam);
        if (result) *result = r;
        delivered = true;
    }
    return delivered;
}

QObject* CQVMessage::GetThreadWnd(QObject* window)
{
    return window && window->thread() == QVContextThread() ? window : nullptr;
}

QWidget* CQVMessage::GetThreadFrameWnd(QObject* window)
{
    QObject* w = GetThreadWnd(window);
    // The widget test is what makes the static_cast below valid; the dynamic_cast only proves that
    // the object has the frame interface.
    if (!w || !w->isWidgetType() || !dynamic_cast<IQVFrameWindow*>(w)) return nullptr;
    return static_cast<QWidget*>(w);
}

// ---- CQVMsgTarget ----

namespace {

// The calling thread's main window when it is a document frame.
QWidget* MainFrame()
{
    QWidget* main = QVContextMainWindow();
    return main && dynamic_cast<IQVFrameWindow*>(main) ? main : nullptr;
}

bool HasActiveDocument(QWidget* w)
{
    auto* f = dynamic_cast<IQVFrameWindow*>(w);
    return f && f->HasActiveDocument();
}

} // namespace

CQVMsgTarget::CQVMsgTarget(QObject* targetWindow, unsigned messageId, QVLParam l, QVWParam w)
    : CQVMessage(messageId, l, w)
{
    ResolveTarget(targetWindow);
}

CQVMsgTarget::CQVMsgTarget(QObject* targetWindow, const CQVMessageEvent& msg) : CQVMessage(msg)
{
    ResolveTarget(targetWindow);
}

// The main frame is chosen now, not at delivery. hasTarget_ keeps the fact that there was a
// window, so that Deliver can tell a target destroyed since then from one that never existed.
void CQVMsgTarget::ResolveTarget(QObject* given)
{
    if (!given) given = MainFrame();
    target = given;
    hasTarget_ = given != nullptr;
}

bool CQVMsgTarget::Deliver(int mode)
{
    // With no window the mode is overridden, because DeliverTo does nothing when it has to send to
    // a null window, while a post still reaches a queue.
    SetMode(hasTarget_ ? mode : kPosted);
    if (hasTarget_ && target.isNull()) return delivered; // the window is gone
    return DeliverTo(target.data());
}

// ---- CQVMsgGeneral ----

CQVMsgGeneral::CQVMsgGeneral(unsigned messageId, QVLParam l, QVWParam w, bool mainFrameOnlyFlag)
    : CQVMessage(messageId, l, w), mainFrameOnly(mainFrameOnlyFlag)
{
    stopAfterFirst = false;
}

// Handlers of a sent message may close windows during the walk, so the list holds guarded pointers
// and each is tested just before use. The result is true even when no window qualified.
bool CQVMsgGeneral::Deliver(int mode)
{
    SetMode(mode);
    QWidget* main = QVContextMainWindow();
    const QList<QPointer<QWidget>> windows = QVTopLevelWindows();

    auto deliverWithChildren = [this](QWidget* w) {
        DeliverTo(w);
        for (const QPointer<QWidget>& c : QVChildWindows(w))
            if (!c.isNull() && GetThreadWnd(c.data())) DeliverTo(c.data());
    };

    for (const QPointer<QWidget>& w : windows) {
        // The main window and frames with an active document are left for the second pass, so they
        // hear of the message after the others. Windows served here get it without their children.
        if (w.isNull() || !GetThreadWnd(w.data()) || w.data() == main || HasActiveDocument(w.data())) continue;
        DeliverTo(w.data());
    }
    if (!mainFrameOnly) {
        for (const QPointer<QWidget>& w : windows) {
            if (w.isNull() || !GetThreadFrameWnd(w.data())) continue;
            if (w.data() == main || HasActiveDocument(w.data())) deliverWithChildren(w.data());
        }
    } else if (main && dynamic_cast<IQVFrameWindow*>(main)) {
        deliverWithChildren(main);
    }
    delivered = true;
    return true;
}

// ---- CQVMsgToPalettes ----

CQVMsgToPalettes::CQVMsgToPalettes(unsigned messageId, QVLParam l, QVWParam w, bool mainFrameOnlyFlag)
    : CQVMsgGeneral(messageId, l, w, mainFrameOnlyFlag)
{}

bool CQVMsgToPalettes::Deliver(int mode)
{
    SetMode(mode);
    QWidget* main = QVContextMainWindow();
    const bool mainIsFrame = main && dynamic_cast<IQVFrameWindow*>(main);
    for (const QPointer<QWidget>& w : QVTopLevelWindows()) {
        // The walk runs in list order and ends at the main window, so palettes listed after it get
        // nothing. Without a main frame it ends before the first window.
        if (!mainIsFrame || w.data() == main) break;
        if (w.isNull() || !QVIsToolOrTopmost(w.data())) continue;
        if (!GetThreadWnd(w.data())) continue;
        DeliverTo(w.data());
        // The CQVMsgGeneral constructor cleared this flag, so all matching palettes are served
        // unless the caller sets it again.
        if (stopAfterFirst) break;
    }
    delivered = true;
    return true;
}

// ---- CQVMsgChild ----

CQVMsgChild::CQVMsgChild(QWidget* parent, unsigned messageId, QVLParam l)
    : CQVMessage(messageId, l, 0), target(parent), hasTarget_(parent != nullptr)
{
    stopAfterFirst = false;
}

CQVMsgChild::CQVMsgChild(QWidget* parent, const CQVMessageEvent& msg)
    : CQVMessage(msg), target(parent), hasTarget_(parent != nullptr)
{
    stopAfterFirst = false;
}

bool CQVMsgChild::Deliver(int mode)
{
    SetMode(mode);
    // A parent destroyed since construction means no recipients. A parent that was null from the
    // start is passed on as null, which selects the top-level windows.
    if (!(hasTarget_ && target.isNull())) {
        for (const QPointer<QWidget>& c : QVChildWindows(target.data())) {
            if (!c.isNull() && GetThreadWnd(c.data())) DeliverTo(c.data());
            if (stopAfterFirst) break;
        }
    }
    delivered = true;
    return true;
}

// ---- CQVMsgThread ----

CQVMsgThread::CQVMsgThread(unsigned messageId, QVLParam l, QVWParam w, QThread* thread)
    : CQVMessage(messageId, l, w), target(thread)
{}

bool CQVMsgThread::Deliver(int)
{
    // The thread is held as a plain pointer, so the QThread object must still exist at this point.
    delivered = target && QVPostThreadMessage(target, message, wParam, lParam);
    return delivered;
}

// ---- CQVMsgMenuCmd ----

namespace {

// The frame's menu bar, when it has one.
QWidget* FrameMenu(QWidget* frame)
{
    if (!frame) return nullptr;
    // Asks for menuWidget because QMainWindow::menuBar would create an empty bar when there is
    // none. The cast gives null when some other widget fills that place.
    if (auto* mw = qobject_cast<QMainWindow*>(frame)) return qobject_cast<QMenuBar*>(mw->menuWidget());
    return frame->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

CQVMsgMenuCmd::CQVMsgMenuCmd(QWidget* frame, unsigned commandId)
    : CQVMessage(kMsgCommand, 0, commandId & 0xFFFFu), target(frame), hasTarget_(frame != nullptr)
{}

CQVMsgMenuCmd::CQVMsgMenuCmd(QWidget* frame, const CQVMessageEvent& msg)
    : CQVMessage(msg), target(frame), hasTarget_(frame != nullptr)
{}

bool CQVMsgMenuCmd::Deliver(int)
{
    // A command meant for a frame that has closed goes to no other one.
    if (hasTarget_ && target.isNull()) return delivered = false;
    QWidget* frame = target.data();
    if (!frame) frame = QVContextMainWindow();
    QWidget* menuOwner = frame;
    // This fallback serves only the menu search. frame itself stays null, and both posts then go
    // to the calling thread's queue.
    if (!menuOwner) {
        CQVThreadQueue* app = CQVThreadQueue::App();
        menuOwner = app ? app->MainWindow() : nullptr;
    }
    // Menus are widgets of the user-interface thread.
    QWidget* menu = menuOwner && menuOwner->thread() == QThread::currentThread() ? FrameMenu(menuOwner) : nullptr;
    if (menu) {
        int pos = -1;
        // Posted ahead of the command, so the queue hands over the popup's message first.
        if (QWidget* popup = CUtils::FindMenuItemPopup(menu, static_cast<unsigned>(wParam & 0xFFFFu), pos))
            QVPostMessage(frame, kMsgInitMenuPopup, reinterpret_cast<QVWParam>(popup), 0);
    }
    async = true;
    delivered = QVPostMessage(frame, message, wParam, lParam);
    if (result) *result = 0;
    return delivered;
}
