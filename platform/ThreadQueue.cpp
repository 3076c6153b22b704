/*
 * Delivers messages addressed to a thread through a QObject living on it. A map shared by the
 * whole process, guarded by one mutex, links a QThread to its registered queue; posting looks the
 * target up there and hands Qt an event, which comes back through event() to OnThreadMessage on
 * the target thread. CQVThread builds such a queue inside run() and has the messages forwarded to
 * its own virtual method. The registry mutex guards the map alone, while each object's lock_
 * guards its own fields.
 */
#include "platform/ThreadQueue.h"

#include <QCoreApplication>

#include <climits>
#include <unordered_map>

namespace {

std::mutex& RegistryLock()
{
    static std::mutex m;
    return m;
}

std::unordered_map<QThread*, CQVThreadQueue*>& Registry()
{
    static std::unordered_map<QThread*, CQVThreadQueue*> map;
    return map;
}

} // namespace

CQVThreadQueue::CQVThreadQueue(QObject* parent) : QObject(parent), thread_(QThread::currentThread())
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    // emplace leaves an existing entry alone, so a second queue on the same thread gets inserted
    // == false and the first one keeps receiving.
    auto [it, inserted] = Registry().emplace(thread_, this);
    registered_ = inserted;
}

CQVThreadQueue::~CQVThreadQueue()
{
    if (!registered_) return;
    std::lock_guard<std::mutex> guard(RegistryLock());
    // Erasing under the registry lock settles a race with posting: a post either finished earlier,
    // and QObject's destructor drops the pending event, or finds no entry and returns false.
    auto it = Registry().find(thread_);
    if (it != Registry().end() && it->second == this) Registry().erase(it);
}

// The mutex is not recursive, so this must not be called with the registry lock held. The lock
// covers the lookup only; a caller on another thread must know that the queue outlives its use of
// the pointer.
CQVThreadQueue* CQVThreadQueue::Of(QThread* thread)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto it = Registry().find(thread);
    return it == Registry().end() ? nullptr : it->second;
}

CQVThreadQueue* CQVThreadQueue::App()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? Of(app->thread()) : nullptr;
}

void CQVThreadQueue::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> guard(lock_);
    handler_ = std::move(handler);
}

void CQVThreadQueue::SetMainWindow(QWidget* window)
{
    std::lock_guard<std::mutex> guard(lock_);
    mainWindow_ = window;
}

QWidget* CQVThreadQueue::MainWindow() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // The QPointer reads as null once the widget has been destroyed.
    return mainWindow_.data();
}

bool CQVThreadQueue::event(QEvent* e)
{
    CQVMessageEvent::TakeOver();
    if (e->type() != CQVMessageEvent::EventType()) return QObject::event(e);
    auto* m = static_cast<CQVMessageEvent*>(e);
    OnThreadMessage(m->message, m->wParam, m->lParam);
    return true;
}

void CQVThreadQueue::OnThreadMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    // The handler is copied and run outside lock_, so it may itself call SetHandler or MainWindow
    // without deadlocking.
    Handler handler;
    {
        std::lock_guard<std::mutex> guard(lock_);
        handler = handler_;
    }
    if (handler) handler(message, wParam, lParam);
    emit messageArrived(message, wParam, lParam);
}

bool QVPostThreadMessage(QThread* thread, unsigned message, QVWParam wParam, QVLParam lParam)
{
    // Posting under the registry lock: the queue cannot be destroyed in between.
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto it = Registry().find(thread);
    if (it == Registry().end()) return false;
    // Qt's event queue takes ownership of the event.
    QCoreApplication::postEvent(it->second, new CQVMessageEvent(message, wParam, lParam, false));
    return true;
}

QThread* QVContextThread()
{
    QThread* current = QThread::currentThread();
    if (CQVThreadQueue::Of(current)) return current;
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->thread() : current;
}

QWidget* QVContextMainWindow()
{
    CQVThreadQueue* q = CQVThreadQueue::Of(QVContextThread());
    return q ? q->MainWindow() : nullptr;
}

// ---- CQVThread ----

namespace {

class ForwardingQueue : public CQVThreadQueue {
public:
    explicit ForwardingQueue(std::function<void(unsigned, QVWParam, QVLParam)> f) : forward_(std::move(f)) {}

protected:
    void OnThreadMessage(unsigned message, QVWParam wParam, QVLParam lParam) override
    {
        // The thread's own method runs first, then the base calls the handler and emits the
        // signal.
        forward_(message, wParam, lParam);
        CQVThreadQueue::OnThreadMessage(message, wParam, lParam);
    }

private:
    std::function<void(unsigned, QVWParam, QVLParam)> forward_;
};

} // namespace

CQVThread::CQVThread(QObject* parent) : QThread(parent) {}

CQVThread::~CQVThread()
{
    StopAndWait(ULONG_MAX);
    // The thread's last step is under lock_: taking the lock once more orders
    // all it did before this object goes away, also for race checkers that
    // cannot see inside Qt's own wait.
    std::lock_guard<std::mutex> guard(lock_);
}

void CQVThread::StartWithQueue()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        started_ = false;
    }
    start();
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate covers a notification sent before this wait began as well as spurious wakeups.
    ready_.wait(guard, [this] { return started_; });
}

bool CQVThread::StopAndWait(unsigned long ms)
{
    if (!isRunning()) return true;
    quit();
    if (ms == ULONG_MAX) return wait(QDeadlineTimer(QDeadlineTimer::Forever));
    return wait(QDeadlineTimer(qint64(ms)));
}

CQVThreadQueue* CQVThread::Queue() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return queue_;
}

void CQVThread::run()
{
    {
        // Built here rather than in the constructor, so that it registers for, and gets its events
        // on, the new thread.
        ForwardingQueue queue([this](unsigned m, QVWParam w, QVLParam l) { OnThreadMessage(m, w, l); });
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_ = &queue;
            started_ = true;
        }
        ready_.notify_all();
        exec();
        // Locals die in reverse order: this guard is released before the queue is destroyed, and
        // by then Queue() already returns null.
        std::lock_guard<std::mutex> guard(lock_);
        queue_ = nullptr;
    }
    // The queue is gone; the thread's last step is under lock_, which the
    // destructor takes once more.
    std::lock_guard<std::mutex> guard(lock_);
}

void CQVThread::OnThreadMessage(unsigned, QVWParam, QVLParam) {}
