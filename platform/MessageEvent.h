// Messages between the program's windows and threads: a message id with a
// wParam and an lParam, delivered either at once with a result (the sent form)
// or through the receiver's event queue (the posted form). A window receives
// them by implementing CQVMessageReceiver; the easiest way is to derive from
// CQVReceiver<QWidget> (or any other QObject class).
#pragma once
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>

using QVWParam = std::uintptr_t;
using QVLParam = std::intptr_t;
using QVLResult = std::intptr_t;

// The system's own message ids that the framework's messages use besides the
// registered ones.
constexpr unsigned kMsgCommand = 0x0111;       // a menu command; wParam the command id (low 16 bits)
constexpr unsigned kMsgInitMenuPopup = 0x0117; // a popup menu is about to be used; wParam its QMenu*

// One message in flight. Sent messages store the handler's answer in `result`.
class CQVMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();

    CQVMessageEvent(unsigned messageId, QVWParam w, QVLParam l, bool isSent)
        : QEvent(EventType()), message(messageId), wParam(w), lParam(l), sent(isSent)
    {
        HandOff();
    }

    // A posted event reaches its thread through Qt's queue, ordered by mutexes
    // inside Qt that a race checker cannot see. What is handed to another
    // thread calls HandOff once it is filled in, and the receiving side calls
    // TakeOver before it reads: the same order, on an atomic the checker sees.
    static void HandOff();
    static void TakeOver();

    unsigned message;
    QVWParam wParam;
    QVLParam lParam;
    bool sent;
    QVLResult result = 0;
};

// What every window of the program implements to receive messages.
class CQVMessageReceiver {
public:
    virtual ~CQVMessageReceiver() = default;
    virtual QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) = 0;

protected:
    // For the receiving object's event(): hands a message event to OnQVMessage
    // and stores its answer; true when `e` was a message event.
    bool DispatchQVMessage(QEvent* e);
};

template <class Base>
class CQVReceiver : public Base, public CQVMessageReceiver {
public:
    using Base::Base;

protected:
    bool event(QEvent* e) override { return DispatchQVMessage(e) || Base::event(e); }
};

// The sent form: delivers the message to `target` and returns the answer. On
// the target's own thread it is handed over at once; for an object of another
// thread the caller waits until that thread has handled it, and meanwhile
// handles what other threads send to its own objects, so two threads sending
// to each other do not lock up. An exception thrown by the handler reaches the
// caller. `delivered` is false (and the answer 0) when there is no target, or
// its thread is not running or it was destroyed before handling the message.
QVLResult QVSendMessage(QObject* target, unsigned message, QVWParam wParam, QVLParam lParam, bool* delivered = nullptr);

// Runs `work` on the thread of `context` while the caller waits, as a sent
// message is run: the caller meanwhile handles what other threads send to its
// own thread, and a target thread that is itself waiting in a send runs
// `work` from there. An exception thrown by `work` reaches the caller. False
// (and `work` not run) when `context` is null, its thread is not running, or
// it was destroyed before `work` could run.
bool QVCallOnThread(QObject* context, std::function<void()> work);

// The posted form: queues the message for `target`, or with no target for the
// calling thread's message queue (CQVThreadQueue); false when there is none.
bool QVPostMessage(QObject* target, unsigned message, QVWParam wParam, QVLParam lParam);
