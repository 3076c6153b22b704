// The registered-message atom table, the sent and posted forms of a message
// (on the same thread and across threads), thread message queues and the
// walks over windows.
#include "platform/MessageAtoms.h"
#include "platform/MessageEvent.h"
#include "QtTestApp.h"
#include "TimeScale.h"
#include "platform/ThreadQueue.h"
#include "platform/WindowWalk.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct Received {
    unsigned message;
    QVWParam wParam;
    QVLParam lParam;
    QThread* thread;
};

// A receiver that records what reaches it and answers wParam + lParam, or
// runs a hook instead when one is set.
class Recorder : public CQVReceiver<QObject> {
public:
    std::vector<Received> got;
    std::function<QVLResult(unsigned, QVWParam, QVLParam)> hook;
    QVLResult OnQVMessage(unsigned m, QVWParam w, QVLParam l) override
    {
        got.push_back({m, w, l, QThread::currentThread()});
        return hook ? hook(m, w, l) : static_cast<QVLResult>(w) + l;
    }
};

// A thread with an event loop holding a Recorder.
struct Worker {
    CQVThread thread;
    Recorder* recorder = new Recorder;
    Worker()
    {
        thread.StartWithQueue();
        recorder->moveToThread(&thread);
    }
    ~Worker()
    {
        thread.StopAndWait(5000);
        delete recorder; // its thread has ended
    }
};

TEST(MessageAtoms, SameNameSameIdInRange)
{
    const unsigned a = QVRegisterMessageName(u"AtomTest-One");
    const unsigned b = QVRegisterMessageName(u"AtomTest-Two");
    EXPECT_GE(a, kFirstRegisteredMessage);
    EXPECT_LE(b, kLastRegisteredMessage);
    EXPECT_EQ(b, a + 1); // handed out in registration order
    EXPECT_EQ(QVRegisterMessageName(u"AtomTest-One"), a);
    EXPECT_EQ(QVRegisterMessageName(u"ATOMTEST-one"), a); // case does not matter
    EXPECT_EQ(QVRegisteredMessageName(a), u"AtomTest-One");
    EXPECT_EQ(QVRegisterMessageName(u""), 0u);
    EXPECT_TRUE(QVRegisteredMessageName(0x0111).empty());
    EXPECT_TRUE(QVRegisteredMessageName(kLastRegisteredMessage).empty());
}

TEST(MessageEvent, SentIsHandledAtOncePostedLater)
{
    Recorder r;
    bool delivered = false;
    EXPECT_EQ(QVSendMessage(&r, 0xC123, 5, 7, &delivered), 12);
    EXPECT_TRUE(delivered);
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0].message, 0xC123u);

    EXPECT_TRUE(QVPostMessage(&r, 0xC124, 1, 2));
    EXPECT_EQ(r.got.size(), 1u); // not yet
    QCoreApplication::processEvents();
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(r.got[1].message, 0xC124u);
    EXPECT_EQ(r.got[1].wParam, 1u);
    EXPECT_EQ(r.got[1].lParam, 2);

    EXPECT_EQ(QVSendMessage(nullptr, 0xC123, 1, 1, &delivered), 0);
    EXPECT_FALSE(delivered);
}

TEST(MessageEvent, PlainWidgetsIgnoreMessages)
{
    QWidget w;
    bool delivered = false;
    EXPECT_EQ(QVSendMessage(&w, 0xC123, 5, 7, &delivered), 0);
    EXPECT_TRUE(delivered);
}

TEST(ThreadQueue, TargetlessPostGoesToTheCallingThreadsQueue)
{
    CQVThreadQueue* q = CQVThreadQueue::Current();
    ASSERT_NE(q, nullptr); // the user-interface thread's, from QVPlatformInit
    EXPECT_EQ(q, CQVThreadQueue::App());
    std::vector<unsigned> got;
    QObject::connect(q, &CQVThreadQueue::messageArrived, q, [&](unsigned m, quintptr, qintptr) { got.push_back(m); });
    EXPECT_TRUE(QVPostMessage(nullptr, 0xC200, 0, 0));
    EXPECT_TRUE(got.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], 0xC200u);

    // A thread without a queue cannot take posts.
    bool ok = true;
    std::thread([&ok] { ok = QVPostMessage(nullptr, 0xC200, 0, 0); }).join();
    EXPECT_FALSE(ok);

    // A second queue on a thread is not registered.
    CQVThreadQueue second;
    EXPECT_FALSE(second.IsRegistered());
    EXPECT_EQ(CQVThreadQueue::Current(), q);
}

class CountingThread : public CQVThread {
public:
    std::atomic<int> count{0};
    std::atomic<QThread*> seenOn{nullptr};

protected:
    void OnThreadMessage(unsigned message, QVWParam, QVLParam lParam) override
    {
        if (message == 0xC300) count += static_cast<int>(lParam);
        seenOn = QThread::currentThread();
    }
};

TEST(ThreadQueue, PostsReachTheThread)
{
    CountingThread t;
    t.StartWithQueue();
    ASSERT_NE(t.Queue(), nullptr);
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(QVPostThreadMessage(&t, 0xC300, 0, i));
    for (int i = 0; i < ScaledMs(5000) / 2 && t.count < 10; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(t.count, 10);
    EXPECT_EQ(t.seenOn.load(), static_cast<QThread*>(&t));
    EXPECT_TRUE(t.StopAndWait(5000));
    EXPECT_FALSE(QVPostThreadMessage(&t, 0xC300, 0, 1)); // its queue is gone
}

TEST(CrossThreadSend, HandledOnTheReceiversThreadWhileTheSenderWaits)
{
    Worker w;
    std::atomic<bool> finished{false};
    w.recorder->hook = [&finished](unsigned, QVWParam wp, QVLParam) -> QVLResult {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
        return static_cast<QVLResult>(wp) * 2;
    };
    bool delivered = false;
    const QVLResult r = QVSendMessage(w.recorder, 0xC400, 21, 0, &delivered);
    EXPECT_TRUE(finished); // the sender waited for the handler
    EXPECT_TRUE(delivered);
    EXPECT_EQ(r, 42);
    ASSERT_EQ(w.recorder->got.size(), 1u);
    EXPECT_EQ(w.recorder->got[0].thread, static_cast<QThread*>(&w.thread));
}

TEST(CrossThreadSend, ThreadsSendingToEachOtherDoNotLockUp)
{
    Worker w;
    Recorder local; // lives on this thread
    w.recorder->hook = [&local](unsigned, QVWParam, QVLParam) -> QVLResult {
        // Sent back while the first thread still waits for this answer.
        return QVSendMessage(&local, 0xC401, 3, 4) * 10;
    };
    EXPECT_EQ(QVSendMessage(w.recorder, 0xC400, 0, 0), 70);
    ASSERT_EQ(local.got.size(), 1u);
    EXPECT_EQ(local.got[0].thread, QThread::currentThread());
}

TEST(CrossThreadSend, HandlerExceptionReachesTheSender)
{
    Worker w;
    w.recorder->hook = [](unsigned, QVWParam, QVLParam) -> QVLResult { throw std::runtime_error("boom"); };
    EXPECT_THROW(QVSendMessage(w.recorder, 0xC400, 0, 0), std::runtime_error);
    // The worker goes on serving.
    w.recorder->hook = nullptr;
    EXPECT_EQ(QVSendMessage(w.recorder, 0xC400, 2, 3), 5);
}

TEST(CrossThreadSend, StoppedThreadDeliversNothing)
{
    CQVThread t;
    t.StartWithQueue();
    Recorder* r = new Recorder;
    r->moveToThread(&t);
    t.StopAndWait(5000);
    bool delivered = true;
    EXPECT_EQ(QVSendMessage(r, 0xC400, 1, 1, &delivered), 0);
    EXPECT_FALSE(delivered);
    delete r; // an object of a finished thread may be deleted from here
}

TEST(CrossThreadCall, RunsOnTheContextsThreadOrNotAtAll)
{
    Worker w;
    QThread* ranOn = nullptr;
    EXPECT_TRUE(QVCallOnThread(w.recorder, [&ranOn] { ranOn = QThread::currentThread(); }));
    EXPECT_EQ(ranOn, static_cast<QThread*>(&w.thread));
    EXPECT_THROW(QVCallOnThread(w.recorder, [] { throw std::runtime_error("boom"); }), std::runtime_error);

    // Run while the worker itself waits in a send to this thread.
    Recorder local;
    bool nested = false;
    w.recorder->hook = [&](unsigned, QVWParam, QVLParam) -> QVLResult { return QVSendMessage(&local, 0xC403, 1, 1); };
    local.hook = [&](unsigned, QVWParam, QVLParam) -> QVLResult {
        QVCallOnThread(w.recorder, [&nested] { nested = true; });
        return 5;
    };
    EXPECT_EQ(QVSendMessage(w.recorder, 0xC400, 0, 0), 5);
    EXPECT_TRUE(nested);

    bool ran = false;
    EXPECT_TRUE(QVCallOnThread(&local, [&ran] { ran = true; })); // the calling thread's own object
    EXPECT_TRUE(ran);
    ran = false;
    EXPECT_FALSE(QVCallOnThread(nullptr, [&ran] { ran = true; }));
    w.thread.StopAndWait(5000);
    EXPECT_FALSE(QVCallOnThread(w.recorder, [&ran] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(CrossThreadSend, PostedFromAnotherThreadArrivesOnTheReceiversThread)
{
    Recorder local;
    std::thread([&local] { QVPostMessage(&local, 0xC402, 9, 9); }).join();
    QCoreApplication::processEvents();
    ASSERT_EQ(local.got.size(), 1u);
    EXPECT_EQ(local.got[0].thread, QThread::currentThread());
}

// ---- window walks ----

std::vector<QWidget*> Live(const QList<QPointer<QWidget>>& list, const std::vector<QWidget*>& among)
{
    std::vector<QWidget*> out;
    for (const auto& p : list)
        if (p && std::find(among.begin(), among.end(), p.data()) != among.end()) out.push_back(p.data());
    return out;
}

TEST(WindowWalk, StackingOrderFollowsShowAndRaise)
{
    QWidget a, b, never;
    a.show();
    b.show();
    std::vector<QWidget*> mine = {&a, &b, &never};
    EXPECT_EQ(Live(QVTopLevelWindows(), mine), (std::vector<QWidget*>{&b, &a, &never}));
    QVRaiseWindow(&a);
    EXPECT_EQ(Live(QVTopLevelWindows(), mine), (std::vector<QWidget*>{&a, &b, &never}));

    // An owned tool window lies in front of its owner, even after the owner is raised.
    auto* tool = new QWidget(&b, Qt::Tool);
    tool->show();
    QVRaiseWindow(&b);
    mine.push_back(tool);
    EXPECT_EQ(Live(QVTopLevelWindows(), mine), (std::vector<QWidget*>{tool, &b, &a, &never}));

    // Windows that stay on top come first.
    QWidget top(nullptr, Qt::WindowStaysOnTopHint);
    top.show();
    QVRaiseWindow(&a);
    mine.push_back(&top);
    EXPECT_EQ(Live(QVTopLevelWindows(), mine), (std::vector<QWidget*>{&top, &a, tool, &b, &never}));
    EXPECT_TRUE(QVIsToolOrTopmost(&top));
    EXPECT_TRUE(QVIsToolOrTopmost(tool));
    EXPECT_FALSE(QVIsToolOrTopmost(&a));
}

TEST(WindowWalk, ChildWindowsDepthFirstWithoutOwnedWindows)
{
    QWidget parent;
    auto* c1 = new QWidget(&parent);
    auto* c11 = new QWidget(c1);
    auto* c2 = new QWidget(&parent);
    auto* owned = new QWidget(&parent, Qt::Tool);
    new QWidget(owned); // a child of the owned window is not a descendant either
    QList<QWidget*> got;
    for (const auto& p : QVChildWindows(&parent)) got.append(p.data());
    EXPECT_EQ(got, (QList<QWidget*>{c1, c11, c2}));
    EXPECT_TRUE(QVChildWindows(c11).isEmpty());

    // With no parent: the top-level windows.
    bool found = false;
    for (const auto& p : QVChildWindows(nullptr)) found = found || p.data() == &parent;
    EXPECT_TRUE(found);
}

TEST(WindowWalk, OtherThreadsHaveNoWindows)
{
    QWidget a;
    a.show();
    qsizetype n = -1;
    std::thread([&n] { n = QVTopLevelWindows().size(); }).join();
    EXPECT_EQ(n, 0);
}

} // namespace
