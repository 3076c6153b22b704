#include "platform/MessageEvent.h"

#include "platform/ThreadQueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

QEvent::Type CQVMessageEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {
std::atomic<std::uint64_t> gHandOffs{0};
} // namespace

void CQVMessageEvent::HandOff() { gHandOffs.fetch_add(1, std::memory_order_release); }

void CQVMessageEvent::TakeOver() { (void)gHandOffs.load(std::memory_order_acquire); }

bool CQVMessageReceiver::DispatchQVMessage(QEvent* e)
{
    CQVMessageEvent::TakeOver();
    if (e->type() != CQVMessageEvent::EventType()) return false;
    auto* m = static_cast<CQVMessageEvent*>(e);
    m->result = OnQVMessage(m->message, m->wParam, m->lParam);
    return true;
}

namespace {

// A message sent to an object of another thread (or any call run there for a
// waiting caller), waiting to be handled there.
struct SentCall;

// Per thread: the sent messages addressed to its objects, so that the thread
// can handle them while it waits for its own sent message to be answered.
struct Inbox {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<SentCall>> calls;
};

struct SentCall {
    QPointer<QObject> target; // the call runs only while it lives
    std::function<void()> work;
    bool delivered = false;
    std::exception_ptr error;
    std::atomic<bool> claimed{false};
    std::shared_ptr<Inbox> owner;  // the target thread's inbox
    std::shared_ptr<Inbox> waiter; // the sender's inbox; `done` is guarded by its lock
    bool done = false;
};

std::mutex& InboxMapLock()
{
    static std::mutex* lock = new std::mutex; // threads may end after static destruction
    return *lock;
}

std::unordered_map<QThread*, std::shared_ptr<Inbox>>& InboxMap()
{
    static auto* map = new std::unordered_map<QThread*, std::shared_ptr<Inbox>>;
    return *map;
}

// Drops the inbox of a thread that Qt adopted (one not started as a QThread)
// when that thread ends. Watching such a thread's object with a connection
// would keep it alive for ever: the connection holds the thread's own data.
struct ForgetAdoptedThread {
    QThread* thread = nullptr;
    ~ForgetAdoptedThread()
    {
        if (!thread) return;
        std::lock_guard<std::mutex> guard(InboxMapLock());
        InboxMap().erase(thread);
    }
};

std::shared_ptr<Inbox> InboxOf(QThread* thread)
{
    std::lock_guard<std::mutex> guard(InboxMapLock());
    auto& slot = InboxMap()[thread];
    if (!slot) {
        slot = std::make_shared<Inbox>();
        if (thread->thread() != thread) {
            QObject::connect(thread, &QObject::destroyed, [thread] {
                std::lock_guard<std::mutex> g(InboxMapLock());
                InboxMap().erase(thread);
            });
        }
    }
    if (thread->thread() == thread && thread == QThread::currentThread()) {
        thread_local ForgetAdoptedThread forget;
        forget.thread = thread;
    }
    return slot;
}

void Complete(const std::shared_ptr<SentCall>& call)
{
    // Woken under the lock: once the sender sees `done` it may return and
    // let go of the call at once.
    const std::shared_ptr<Inbox> waiter = call->waiter;
    std::lock_guard<std::mutex> guard(waiter->lock);
    call->done = true;
    waiter->wake.notify_all();
}

// Takes the call off its thread's inbox; false when someone already took it.
bool Claim(const std::shared_ptr<SentCall>& call)
{
    if (call->claimed.exchange(true)) return false;
    std::lock_guard<std::mutex> guard(call->owner->lock);
    auto& q = call->owner->calls;
    q.erase(std::remove(q.begin(), q.end(), call), q.end());
    return true;
}

// Runs on the target's thread, from its event loop or while it waits in a send.
void RunCall(const std::shared_ptr<SentCall>& call)
{
    if (!Claim(call)) return;
    if (call->target) {
        try {
            call->work();
        } catch (...) {
            call->error = std::current_exception();
        }
        call->delivered = true;
    }
    Complete(call);
}

// Held by the queued call; when the queued call is dropped unrun (its target
// was destroyed first), the sender is released with nothing delivered.
struct CallRunner {
    std::shared_ptr<SentCall> call;
    ~CallRunner()
    {
        CQVMessageEvent::TakeOver();
        if (Claim(call)) Complete(call);
    }
};

// The queued call itself. Qt copies it into its queue and runs it on the
// target's thread; each copy is handed off once it is filled in (see
// CQVMessageEvent::HandOff), and it is taken over before it is read.
struct QueuedCall {
    std::shared_ptr<CallRunner> runner;

    explicit QueuedCall(std::shared_ptr<CallRunner> r) : runner(std::move(r)) { CQVMessageEvent::HandOff(); }
    QueuedCall(const QueuedCall& other) : runner(other.runner) { CQVMessageEvent::HandOff(); }
    QueuedCall(QueuedCall&& other) noexcept : runner(std::move(other.runner)) { CQVMessageEvent::HandOff(); }
    QueuedCall& operator=(const QueuedCall&) = delete;
    ~QueuedCall() { CQVMessageEvent::TakeOver(); }

    void operator()() const
    {
        CQVMessageEvent::TakeOver();
        RunCall(runner->call);
        // The last reference to this copy, and to the runner, may be dropped
        // on the sender's thread, ordered by Qt's own count: hand off what
        // was read here before it is freed there.
        CQVMessageEvent::HandOff();
    }
};

// Runs `work` on the thread of `target` and waits for it; see QVCallOnThread.
bool CallAcrossThreads(QObject* target, QThread* targetThread, std::function<void()> work)
{
    auto call = std::make_shared<SentCall>();
    call->target = target;
    call->work = std::move(work);
    call->owner = InboxOf(targetThread);
    call->waiter = InboxOf(QThread::currentThread());
    {
        std::lock_guard<std::mutex> guard(call->owner->lock);
        call->owner->calls.push_back(call);
    }
    call->owner->wake.notify_all();

    auto runner = std::make_shared<CallRunner>();
    runner->call = call;
    QMetaObject::invokeMethod(target, QueuedCall(runner), Qt::QueuedConnection);
    runner.reset(); // the queued call holds the only reference now

    Inbox& mine = *call->waiter;
    std::unique_lock<std::mutex> lock(mine.lock);
    while (!call->done) {
        if (!mine.calls.empty()) {
            std::shared_ptr<SentCall> incoming = mine.calls.front();
            lock.unlock();
            RunCall(incoming);
            lock.lock();
            continue;
        }
        mine.wake.wait(lock);
    }
    lock.unlock();
    if (call->error) std::rethrow_exception(call->error);
    return call->delivered;
}

} // namespace

bool QVCallOnThread(QObject* context, std::function<void()> work)
{
    if (!context || !work) return false;
    QThread* thread = context->thread();
    if (thread == QThread::currentThread()) {
        work();
        return true;
    }
    if (!thread || !thread->isRunning()) return false;
    return CallAcrossThreads(context, thread, std::move(work));
}

QVLResult QVSendMessage(QObject* target, unsigned message, QVWParam wParam, QVLParam lParam, bool* delivered)
{
    if (delivered) *delivered = false;
    if (!target) return 0;
    QThread* thread = target->thread();
    if (thread == QThread::currentThread()) {
        CQVMessageEvent ev(message, wParam, lParam, true);
        QCoreApplication::sendEvent(target, &ev);
        if (delivered) *delivered = true;
        return ev.result;
    }
    if (!thread || !thread->isRunning()) return 0;
    QVLResult result = 0;
    // Run only while the target lives (the call checks it on the target's thread).
    const bool done = CallAcrossThreads(target, thread, [&result, target, message, wParam, lParam] {
        CQVMessageEvent ev(message, wParam, lParam, true);
        QCoreApplication::sendEvent(target, &ev);
        result = ev.result;
    });
    if (delivered) *delivered = done;
    return result;
}

bool QVPostMessage(QObject* target, unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (!target) return QVPostThreadMessage(QThread::currentThread(), message, wParam, lParam);
    QCoreApplication::postEvent(target, new CQVMessageEvent(message, wParam, lParam, false));
    return true;
}
