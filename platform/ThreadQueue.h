// Thread message queues. A thread that wants messages addressed to the thread
// itself (rather than to one of its windows) owns a CQVThreadQueue living in
// it; posting to the thread queues the message event for that object, which
// the thread's event loop hands to OnThreadMessage. The queue also holds the
// thread's main window. The user-interface thread gets its queue from
// QVPlatformInit; CQVThread is a thread with an event loop and a queue.
#pragma once
#include "platform/MessageEvent.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <mutex>

class CQVThreadQueue : public QObject {
    Q_OBJECT
public:
    // Registers as the queue of the thread it is created on; a thread has at
    // most one queue (a second one is not registered, see IsRegistered).
    explicit CQVThreadQueue(QObject* parent = nullptr);
    ~CQVThreadQueue() override;

    bool IsRegistered() const { return registered_; }
    // The queue of a thread, or null.
    static CQVThreadQueue* Of(QThread* thread);
    static CQVThreadQueue* Current() { return Of(QThread::currentThread()); }
    // The queue of the application's (user-interface) thread, or null.
    static CQVThreadQueue* App();

    // Called on the queue's thread for every message posted to the thread;
    // calls the handler when one is set, and emits messageArrived.
    using Handler = std::function<void(unsigned message, QVWParam wParam, QVLParam lParam)>;
    void SetHandler(Handler handler);

    // The thread's main window (the application's main frame on the user-interface thread).
    void SetMainWindow(QWidget* window);
    QWidget* MainWindow() const;

signals:
    void messageArrived(unsigned message, quintptr wParam, qintptr lParam);

protected:
    bool event(QEvent* e) override;
    virtual void OnThreadMessage(unsigned message, QVWParam wParam, QVLParam lParam);

private:
    QThread* thread_;
    bool registered_ = false;
    mutable std::mutex lock_;
    QPointer<QWidget> mainWindow_;
    Handler handler_;
};

// Posts a message to a thread's queue; false when the thread has none.
bool QVPostThreadMessage(QThread* thread, unsigned message, QVWParam wParam, QVLParam lParam);

// The thread whose windows and main window the calling thread works with: the
// calling thread when it has a queue, else the application's thread.
QThread* QVContextThread();
// The main window of QVContextThread(), or null.
QWidget* QVContextMainWindow();

// A thread with its own event loop and message queue. Messages posted to it
// reach OnThreadMessage on the thread.
class CQVThread : public QThread {
    Q_OBJECT
public:
    explicit CQVThread(QObject* parent = nullptr);
    ~CQVThread() override;

    // Starts the thread and returns once its queue exists, so that messages
    // can be posted to it at once.
    void StartWithQueue();
    // Ends the event loop and waits up to `ms` milliseconds; true when it ended.
    bool StopAndWait(unsigned long ms);
    CQVThreadQueue* Queue() const;

protected:
    void run() override;
    virtual void OnThreadMessage(unsigned message, QVWParam wParam, QVLParam lParam);

private:
    mutable std::mutex lock_;
    std::condition_variable ready_;
    CQVThreadQueue* queue_ = nullptr;
    bool started_ = false;
};
