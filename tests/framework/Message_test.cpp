// Named messages and the recipients of every message class, on real widgets.
#include "framework/DocWnd.h"
#include "framework/LogWindow.h"
#include "platform/MenuCommand.h"
#include "framework/Message.h"
#include "platform/MessageAtoms.h"
#include "QtTestApp.h"
#include "TimeScale.h"
#include "framework-core/TextConvert.h"
#include "platform/ThreadQueue.h"
#include "framework-core/Utils.h"
#include "platform/WindowWalk.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// One received message. The receiver pointer is only compared for identity, so an entry may
// outlast its widget.
struct Hit {
    QObject* who;
    unsigned message;
    QVWParam wParam;
    QVLParam lParam;
};

// Every receiver below writes what it gets into one log.
std::vector<Hit>& Log()
{
    // Shared by every test in the process, which is why the fixture empties it both before and
    // after each one.
    static std::vector<Hit> log;
    return log;
}

class Win : public CQVReceiver<QWidget> {
public:
    using CQVReceiver<QWidget>::CQVReceiver;
    // Runs while the message is still being handled, so a test can read data behind lParam that
    // need not live any longer.
    std::function<void(unsigned, QVWParam, QVLParam)> hook;
    QVLResult OnQVMessage(unsigned m, QVWParam w, QVLParam l) override
    {
        Log().push_back({this, m, w, l});
        if (hook) hook(m, w, l);
        // The answer depends on wParam, so a test can tell that this handler's own result came
        // back: wParam 6 gives 106.
        return 100 + static_cast<QVLResult>(w);
    }
};

// Implementing IQVFrameWindow is what makes a window count as a frame for the senders; a plain Win
// used as main window does not. The flag lets a test choose whether the frame has an active
// document.
class Frame : public CQVReceiver<QMainWindow>, public IQVFrameWindow {
public:
    bool activeDocument = false;
    bool HasActiveDocument() const override { return activeDocument; }
    QVLResult OnQVMessage(unsigned m, QVWParam w, QVLParam l) override
    {
        Log().push_back({this, m, w, l});
        return 200;
    }
};

// The receivers reached, each with how often.
std::multiset<QObject*> Reached()
{
    // A multiset rather than a set, so a receiver reached twice makes the comparison fail.
    std::multiset<QObject*> s;
    for (const Hit& h : Log()) s.insert(h.who);
    return s;
}

// The main window belongs to the application-wide queue and decides where many messages go, so
// every test starts and ends with none set.
class MessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log().clear();
        CQVThreadQueue::App()->SetMainWindow(nullptr);
    }
    void TearDown() override
    {
        CQVThreadQueue::App()->SetMainWindow(nullptr);
        Log().clear();
    }
    void SetMain(QWidget* w) { CQVThreadQueue::App()->SetMainWindow(w); }
};

// ---- names and ids ----

TEST(NamedMessages, AllNamesRegisteredInFixedOrder)
{
    ASSERT_EQ(QVNamedMessageCount(), 65);
    const CQVRegisteredMessage* const* all = QVNamedMessages();
    std::set<unsigned> ids;
    for (int i = 0; i < QVNamedMessageCount(); ++i) {
        const CQVRegisteredMessage& m = *all[i];
        SCOPED_TRACE(Utf16ToUtf8(m.name));
        // Testing the lower id against the first limit and the higher one against the last bounds
        // the whole pair, as async is sync + 1.
        EXPECT_GE(m.sync, kFirstRegisteredMessage);
        EXPECT_LE(m.async, kLastRegisteredMessage);
        EXPECT_EQ(m.id, m.sync);
        // Registered pair by pair in the order of the list: the same ids in
        // every process of a build.
        EXPECT_EQ(m.async, m.sync + 1);
        // Pairs follow each other without gaps, so the pair at index i starts 2 * i above the
        // first: the last, at index 64, starts 128 above it. Inserting a name in the middle would
        // shift every later id.
        if (i > 0) {
            EXPECT_EQ(m.sync, all[i - 1]->async + 1);
        }
        const std::u16string name(m.name);
        EXPECT_EQ(QVRegisteredMessageName(m.sync), u"QVMsg" + name + u"-5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5");
        EXPECT_EQ(QVRegisteredMessageName(m.async), u"QVMsg" + name + u"-Async-5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5");
        ids.insert(m.sync);
        ids.insert(m.async);
    }
    // 65 names with two ids each; a smaller set would mean that two messages share an id.
    EXPECT_EQ(ids.size(), 130u);
    EXPECT_EQ(all[0], &QVMsgChangeConvergence);
    EXPECT_EQ(all[64], &QVMsgZoom);
}

TEST(NamedMessages, RecordsAndReregistration)
{
    QVMessageRecord r;
    // Either id of a pair finds the record. The own field repeats the id asked for, while sync and
    // async are the same for both lookups.
    ASSERT_TRUE(QVFindMessageRecord(QVMsgIdle.sync, r));
    EXPECT_EQ(r.own, QVMsgIdle.sync);
    EXPECT_EQ(r.sync, QVMsgIdle.sync);
    EXPECT_EQ(r.async, QVMsgIdle.async);
    ASSERT_TRUE(QVFindMessageRecord(QVMsgIdle.async, r));
    EXPECT_EQ(r.own, QVMsgIdle.async);
    EXPECT_TRUE(QVIsAsyncMessage(QVMsgIdle.async));
    EXPECT_FALSE(QVIsAsyncMessage(QVMsgIdle.sync));
    EXPECT_FALSE(QVFindMessageRecord(kMsgCommand, r));

    // Registering a known name again hands back the existing pair instead of using up new ids.
    const QVMessagePair again = RegisterQVMessage(u"Idle");
    EXPECT_EQ(again.sync, QVMsgIdle.sync);
    EXPECT_EQ(again.async, QVMsgIdle.async);
    // An empty or null name is refused with an id of 0, which the last check below shows to match
    // no message.
    EXPECT_EQ(RegisterQVMessage(u"").sync, 0u);
    EXPECT_EQ(RegisterQVMessage(nullptr).async, 0u);

    EXPECT_TRUE(QVMsgIdle.Matches(QVMsgIdle.sync));
    EXPECT_TRUE(QVMsgIdle.Matches(QVMsgIdle.async));
    EXPECT_FALSE(QVMsgIdle.Matches(QVMsgZoom.sync));
    EXPECT_FALSE(QVMsgIdle.Matches(0));
}

TEST(CQVMessage, ConstructionAndSetMode)
{
    const unsigned unregistered = 0xFFF0;
    // Guards the table below: its unregistered case only means something while no name owns this
    // id.
    ASSERT_TRUE(QVRegisteredMessageName(unregistered).empty());
    struct Case {
        unsigned id;
        int mode;
        unsigned wantId;
        bool wantAsync;
    };
    // Mode 0 leaves the message as it was, 1 selects the sent form and 2 the posted form. Only a
    // registered id is swapped for its partner; a system id, an unregistered one or 0 keeps its
    // number and just the async flag changes.
    const Case cases[] = {
        {QVMsgNewTool.sync, 0, QVMsgNewTool.sync, false},
        {QVMsgNewTool.sync, 1, QVMsgNewTool.sync, false},
        {QVMsgNewTool.sync, 2, QVMsgNewTool.async, true},
        {QVMsgNewTool.async, 0, QVMsgNewTool.async, true},
        {QVMsgNewTool.async, 1, QVMsgNewTool.sync, false},
        {kMsgCommand, 0, kMsgCommand, false},
        {kMsgCommand, 1, kMsgCommand, false},
        {kMsgCommand, 2, kMsgCommand, true},
        {unregistered, 2, unregistered, true},
        {0, 2, 0, true}, // a failed registration is never switched
    };
    for (const Case& c : cases) {
        CQVMsgThread m(c.id, 1, 2, nullptr);
        // Before any mode is set, the flag follows from the id alone: true for the async half of a
        // pair, false for the rest.
        EXPECT_EQ(m.async, QVIsAsyncMessage(c.id));
        // The constructor takes lParam before wParam, so the 1 lands in lParam and the 2 in
        // wParam. Swapping them compiles without complaint.
        EXPECT_EQ(m.lParam, 1);
        EXPECT_EQ(m.wParam, 2u);
        EXPECT_TRUE(m.stopAfterFirst);
        EXPECT_FALSE(m.delivered);
        EXPECT_EQ(m.result, nullptr);
        m.SetMode(c.mode);
        EXPECT_EQ(m.message, c.wantId) << std::hex << c.id << " mode " << c.mode;
        EXPECT_EQ(m.async, c.wantAsync) << std::hex << c.id << " mode " << c.mode;
    }
    // The MSG form takes id, lParam and wParam from the event.
    CQVMessageEvent ev(QVMsgIdle.async, 7, 8, false);
    CQVMsgChild fromEvent(nullptr, ev);
    EXPECT_EQ(fromEvent.message, QVMsgIdle.async);
    EXPECT_TRUE(fromEvent.async);
    // The event's constructor has the opposite order, wParam first, hence 7 here and 8 in lParam.
    EXPECT_EQ(fromEvent.wParam, 7u);
    EXPECT_EQ(fromEvent.lParam, 8);
}

// ---- CQVMsgTarget ----

TEST_F(MessageTest, TargetSentThenPostedThenKeptPosted)
{
    Win w;
    // Starts at -1 so that both the handler's answer and the 0 written when posting show up as a
    // change.
    QVLResult answer = -1;
    CQVMsgTarget m(&w, QVMsgDocWndModified.id, 5, 6);
    m.result = &answer;
    EXPECT_TRUE(m.Deliver());
    ASSERT_EQ(Log().size(), 1u); // sent: handled at once
    EXPECT_EQ(Log()[0].message, QVMsgDocWndModified.sync);
    EXPECT_EQ(Log()[0].lParam, 5);
    EXPECT_EQ(Log()[0].wParam, 6u);
    // The handler's 100 plus the wParam of 6, written through the result pointer because sending
    // waits for the handler.
    EXPECT_EQ(answer, 106);

    EXPECT_TRUE(m.Deliver(CQVMessage::kPosted));
    EXPECT_EQ(m.message, QVMsgDocWndModified.async);
    // Nobody has handled a posted message when Deliver returns, so the result is set to 0 instead
    // of keeping the earlier 106.
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Log().size(), 1u);               // posted: not yet
    EXPECT_TRUE(m.Deliver(CQVMessage::kKeep)); // stays posted
    EXPECT_EQ(Log().size(), 1u);
    // Posted messages reach the widget only when the event loop runs; the two waiting ones bring
    // the log from one entry to three.
    QCoreApplication::processEvents();
    ASSERT_EQ(Log().size(), 3u);
    EXPECT_EQ(Log()[1].message, QVMsgDocWndModified.async);
    EXPECT_EQ(Log()[2].message, QVMsgDocWndModified.async);

    // The mode can be switched back on the same object, which restores the sync id and immediate
    // handling.
    EXPECT_TRUE(m.Deliver(CQVMessage::kSent));
    ASSERT_EQ(Log().size(), 4u);
    EXPECT_EQ(Log()[3].message, QVMsgDocWndModified.sync);

    Log().clear();
    CQVMsgTarget cmd(&w, kMsgCommand, 0, 33068);
    EXPECT_TRUE(cmd.Post()); // a system id keeps its number and is posted
    EXPECT_EQ(cmd.message, kMsgCommand);
    QCoreApplication::processEvents();
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].message, kMsgCommand);
}

TEST_F(MessageTest, TheProgramsMainFrameIsTheQueuesMainWindow)
{
    // The application names its main frame once; messages for "the main
    // frame only" must reach that window.
    QWidget frame;
    // Uses the program's own setter rather than the fixture's SetMain, to prove that both lead to
    // the same main window.
    SetMainWnd(&frame);
    EXPECT_EQ(QVContextMainWindow(), &frame);
    SetMainWnd(nullptr);
    EXPECT_EQ(QVContextMainWindow(), nullptr);
}

TEST_F(MessageTest, TargetlessWithoutMainFramePostsToTheThreadQueue)
{
    std::vector<unsigned> queued;
    CQVThreadQueue* q = CQVThreadQueue::App();
    // The lambda refers to the local vector, so the connection has to be cut before the test
    // returns; the queue outlives it.
    auto c = QObject::connect(q, &CQVThreadQueue::messageArrived, q,
                              [&](unsigned m, quintptr, qintptr) { queued.push_back(m); });
    CQVMsgTarget m(nullptr, QVMsgInitialOpen.id);
    // With no window to send to, the request for kSent is overridden: the message takes its async
    // id and goes to the thread's queue.
    EXPECT_TRUE(m.Deliver(CQVMessage::kSent)); // always posted
    EXPECT_TRUE(m.async);
    QCoreApplication::processEvents();
    QObject::disconnect(c);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], QVMsgInitialOpen.async);

    // A main window that is no frame does not count as the main frame.
    Win plain;
    SetMain(&plain);
    CQVMsgTarget m2(nullptr, QVMsgInitialOpen.id);
    // The target is chosen in the constructor, so it can be checked without delivering anything.
    EXPECT_TRUE(m2.target.isNull());
}

TEST_F(MessageTest, TargetlessGoesToTheMainFrame)
{
    Frame main;
    SetMain(&main);
    CQVMsgTarget m(nullptr, QVMsgInitialOpen.id, 1);
    // The main frame is looked up when the message is built, not when it is delivered; changing
    // the main window in between would not redirect it.
    EXPECT_EQ(m.target.data(), &main);
    EXPECT_TRUE(m.Deliver());
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].who, &main);
    EXPECT_EQ(Log()[0].message, QVMsgInitialOpen.sync);
}

TEST_F(MessageTest, DestroyedTargetReceivesNothing)
{
    auto* w = new Win;
    // Must be built while the widget is alive. The message notices the deletion later and keeps a
    // target that died apart from one that was never given.
    CQVMsgTarget m(w, QVMsgCancel.id);
    delete w;
    std::vector<unsigned> queued;
    CQVThreadQueue* q = CQVThreadQueue::App();
    auto c = QObject::connect(q, &CQVThreadQueue::messageArrived, q,
                              [&](unsigned msg, quintptr, qintptr) { queued.push_back(msg); });
    EXPECT_FALSE(m.Deliver());
    EXPECT_FALSE(m.Post());
    QCoreApplication::processEvents();
    QObject::disconnect(c);
    EXPECT_TRUE(queued.empty()); // not posted to the thread instead
    EXPECT_TRUE(Log().empty());
}

class Worker : public CQVThread {
public:
    // Written on the worker thread and read by the test, hence atomic. It sits in the thread
    // object, which outlives the receiver.
    std::atomic<QThread*> handledOn{nullptr};
};

class ThreadReceiver : public CQVReceiver<QObject> {
public:
    std::atomic<QThread*>* handledOn = nullptr;
    std::atomic<bool> done{false};
    QVLResult OnQVMessage(unsigned, QVWParam w, QVLParam) override
    {
        // The delay makes the wait visible: a sender that returned early would find done still
        // false and the answer not yet 42.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        *handledOn = QThread::currentThread();
        done = true;
        return static_cast<QVLResult>(w) + 1;
    }
};

TEST_F(MessageTest, TargetOnAnotherThreadIsHandledThereWhileTheSenderWaits)
{
    Worker t;
    t.StartWithQueue();
    auto* r = new ThreadReceiver;
    r->handledOn = &t.handledOn;
    // Works only for an object without a parent, and has to be called from the thread that
    // currently owns it. From here on its messages are handled on the worker.
    r->moveToThread(&t);
    QVLResult answer = 0;
    CQVMsgTarget m(r, QVMsgStatusSetSubtitle.id, 0, 41);
    m.result = &answer;
    EXPECT_TRUE(m.Deliver());
    EXPECT_TRUE(r->done);
    // The wParam of 41 plus the receiver's 1, carried back across the thread boundary.
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(t.handledOn.load(), static_cast<QThread*>(&t));
    t.StopAndWait(5000);
    delete r; // its thread has ended
}

// ---- CQVMsgGeneral ----

// A main frame with children, a document frame with and one without an
// active document, a plain window and a palette owned by the main frame.
struct Desktop {
    // The frames and the plain window are members, while the children are created with new and
    // deleted by their Qt parents. Only main and withDoc get an active document below.
    Frame main, withDoc, withoutDoc;
    Win plain;
    Win* mainChild = new Win(&main);
    Win* mainGrandchild = new Win(mainChild);
    Win* docChild = new Win(&withDoc);
    Win* emptyChild = new Win(&withoutDoc);
    Win* plainChild = new Win(&plain);
    // Qt::Tool makes this a window of its own although main is its parent, so it counts as a
    // top-level window and not as one of main's children.
    Win* palette = new Win(&main, Qt::Tool);
    Win* paletteChild = new Win(palette);
    Desktop()
    {
        main.activeDocument = true;
        withDoc.activeDocument = true;
        // The central widget stays a descendant of the frame, so mainChild and its grandchild are
        // still found under main.
        main.setCentralWidget(mainChild);
    }
};

TEST_F(MessageTest, GeneralReachesFramesWithDocumentsAndTheirChildren)
{
    Desktop d;
    SetMain(&d.main);
    // Eight receivers. A frame without a document, a plain window and a palette get the message
    // themselves but their children do not, so emptyChild, plainChild and paletteChild are
    // missing. Frames with a document pass it on to all their descendants.
    const std::multiset<QObject*> want = {&d.withoutDoc, &d.plain,         d.palette,  &d.main,
                                          d.mainChild,   d.mainGrandchild, &d.withDoc, d.docChild};
    CQVMsgGeneral m(QVMsgDocWndModified.id, 0, 0, false);
    EXPECT_FALSE(m.stopAfterFirst);
    EXPECT_TRUE(m.Deliver());
    EXPECT_EQ(Reached(), want);
    for (const Hit& h : Log()) EXPECT_EQ(h.message, QVMsgDocWndModified.sync);

    Log().clear();
    // Posting reaches the same receivers, but each one handles it only once events are processed,
    // and under the async id.
    EXPECT_TRUE(m.Post());
    EXPECT_TRUE(Log().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(Reached(), want);
    for (const Hit& h : Log()) EXPECT_EQ(h.message, QVMsgDocWndModified.async);
}

TEST_F(MessageTest, GeneralMainFrameOnlySkipsOtherDocumentFrames)
{
    Desktop d;
    SetMain(&d.main);
    // The last argument limits the document frames to the main one, which drops withDoc and
    // docChild and leaves six receivers.
    CQVMsgGeneral m(QVMsgChangeScale.id, 0, 0, true);
    EXPECT_TRUE(m.Deliver());
    const std::multiset<QObject*> want = {&d.withoutDoc, &d.plain, d.palette, &d.main, d.mainChild, d.mainGrandchild};
    EXPECT_EQ(Reached(), want);
}

TEST_F(MessageTest, GeneralWithoutMainFrameReachesOnlyTheFirstPass)
{
    Desktop d;
    Win plainMain;
    SetMain(&plainMain);
    // The main window is no frame, so the pass over the main frame and its descendants has nothing
    // to visit; three windows remain from the first pass.
    CQVMsgGeneral m(QVMsgNewTool.id, 0, 0, true);
    EXPECT_TRUE(m.Deliver());
    // The main frame is no longer the main window, so it counts as a frame
    // with an active document; the main window itself is left out.
    const std::multiset<QObject*> want = {&d.withoutDoc, &d.plain, d.palette};
    EXPECT_EQ(Reached(), want);
}

// ---- CQVMsgToPalettes ----

TEST_F(MessageTest, PalettesInFrontOfTheMainFrameOnly)
{
    Frame main;
    Win behind(nullptr, Qt::Tool);         // a tool window behind the main frame
    Win* owned = new Win(&main, Qt::Tool); // the main frame's palette
    Win plainInFront;                      // neither tool nor topmost
    Win topmost(nullptr, Qt::WindowStaysOnTopHint);
    // The order of showing and raising sets up the stacking that the message depends on: behind
    // ends up below the main frame, the others above it.
    behind.show();
    main.show();
    owned->show();
    QVRaiseWindow(&main);
    plainInFront.show();
    topmost.show();
    SetMain(&main);

    CQVMsgToPalettes m(QVMsgResetPalette.id, 0, 0, false);
    EXPECT_TRUE(m.Deliver());
    // Being in front is not enough: plainInFront lies above the main frame but is neither a tool
    // window nor topmost, and behind is a tool window on the wrong side.
    EXPECT_EQ(Reached(), (std::multiset<QObject*>{&topmost, owned}));

    Log().clear();
    // The walk runs from the front backwards, so the topmost window is the first one found and the
    // only one reached.
    m.stopAfterFirst = true;
    EXPECT_TRUE(m.Deliver());
    EXPECT_EQ(Reached(), (std::multiset<QObject*>{&topmost}));

    Log().clear();
    SetMain(&plainInFront); // the main window is no frame: nothing is reached
    EXPECT_TRUE(m.Deliver());
    EXPECT_TRUE(Log().empty());
}

// ---- CQVMsgChild ----

TEST_F(MessageTest, ChildReachesEveryDescendant)
{
    Win parent;
    Win* a = new Win(&parent);
    Win* a1 = new Win(a);
    Win* b = new Win(&parent);
    // A tool window is not a child in this sense although it has the same parent, so it must stay
    // out of the expected set.
    Win* owned = new Win(&parent, Qt::Tool);
    (void)owned;
    CQVMsgChild m(&parent, QVMsgDialogInitialized.id, 9);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_TRUE(m.Deliver());
    EXPECT_EQ(Reached(), (std::multiset<QObject*>{a, a1, b}));
    ASSERT_EQ(Log().size(), 3u);
    // With three entries, a and a1 in the first two places leave b for last: a branch is finished
    // before its next sibling starts.
    EXPECT_EQ(Log()[0].who, a); // parents before their children
    EXPECT_EQ(Log()[1].who, a1);
    EXPECT_EQ(Log()[0].lParam, 9);

    Log().clear();
    m.stopAfterFirst = true;
    EXPECT_TRUE(m.Deliver());
    EXPECT_EQ(Reached(), (std::multiset<QObject*>{a}));

    Log().clear();
    auto* gone = new Win;
    new Win(gone);
    CQVMsgChild late(gone, QVMsgDialogInitialized.id);
    delete gone;
    // Unlike a message to a single dead target, this reports success although it reaches nobody.
    // The empty log also shows that it does not fall back to the top-level windows, of which
    // parent is still one.
    EXPECT_TRUE(late.Deliver());
    EXPECT_TRUE(Log().empty());
}

TEST_F(MessageTest, ChildWithoutParentReachesTopLevelWindows)
{
    Win top;
    Win* child = new Win(&top);
    (void)child;
    // A null parent means the top-level windows themselves, without their children.
    CQVMsgChild m(nullptr, QVMsgIdle.id, 200);
    EXPECT_TRUE(m.Deliver());
    EXPECT_EQ(Reached(), (std::multiset<QObject*>{&top}));
}

// ---- CQVMsgThread ----

class ThreadLog : public CQVThread {
public:
    std::atomic<unsigned> last{0};
    std::atomic<QThread*> on{nullptr};

protected:
    void OnThreadMessage(unsigned m, QVWParam, QVLParam) override
    {
        // Stored before the id on purpose: the test waits for last to change and then reads on,
        // which is certain to be set by then.
        on = QThread::currentThread();
        last = m;
    }
};

TEST_F(MessageTest, ThreadMessagesArePostedWithTheirId)
{
    ThreadLog t;
    t.StartWithQueue();
    CQVMsgThread m(QVMsgStatusSetProgress.id, 0, 0, &t);
    EXPECT_TRUE(m.Deliver(CQVMessage::kPosted));
    EXPECT_EQ(m.message, QVMsgStatusSetProgress.sync); // the handler lists the sent id alone
    // Each round sleeps 2 ms, so half of ScaledMs(5000) rounds wait about that many milliseconds
    // in total; the loop ends early once the message has arrived.
    for (int i = 0; i < ScaledMs(5000) / 2 && t.last == 0u; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(t.last.load(), QVMsgStatusSetProgress.sync);
    EXPECT_EQ(t.on.load(), static_cast<QThread*>(&t));
    t.StopAndWait(5000);

    // A plain QThread that was never started has no message queue, so posting fails and says so,
    // just as it does for a null thread.
    QThread noQueue;
    CQVMsgThread lost(QVMsgWatchdogPoke.id, 1, 0, &noQueue);
    EXPECT_FALSE(lost.Post());
    CQVMsgThread none(QVMsgWatchdogPoke.id, 1, 0, nullptr);
    EXPECT_FALSE(none.Post());
}

// ---- CQVMsgMenuCmd ----

struct MenuFrame {
    // Command 100 sits directly in the File menu and 200 one level deeper in its Recent submenu,
    // so the tests can tell the popup that holds a command from the one above it.
    Frame frame;
    QMenu* file;
    QMenu* recent;
    MenuFrame()
    {
        QMenuBar* bar = frame.menuBar();
        file = bar->addMenu("File");
        QVSetCommandId(file->addAction("Open"), 100);
        recent = file->addMenu("Recent");
        QVSetCommandId(recent->addAction("One"), 200);
    }
};

TEST_F(MessageTest, MenuCommandInitialisesItsPopupFirst)
{
    MenuFrame f;
    const struct {
        // Command 200 must announce the Recent menu and not File, which merely contains it. An id
        // that is in no menu, such as 999, has no popup to announce.
        unsigned id;
        QMenu* popup;
    } cases[] = {{200, f.recent}, {100, f.file}, {999, nullptr}};
    for (const auto& c : cases) {
        Log().clear();
        CQVMsgMenuCmd m(&f.frame, c.id);
        QVLResult answer = -1;
        m.result = &answer;
        EXPECT_TRUE(m.Deliver(CQVMessage::kSent)); // always posted
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(Log().empty());
        QCoreApplication::processEvents();
        std::vector<Hit> want;
        // The popup announcement carries the menu pointer in wParam and has to arrive before the
        // command, so that the menu is up to date when the command is handled.
        if (c.popup) want.push_back({&f.frame, kMsgInitMenuPopup, reinterpret_cast<QVWParam>(c.popup), 0});
        want.push_back({&f.frame, kMsgCommand, c.id, 0});
        // Two entries for 200 and 100, one for 999, which is still delivered as a command.
        ASSERT_EQ(Log().size(), want.size()) << c.id;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(Log()[i].who, want[i].who);
            EXPECT_EQ(Log()[i].message, want[i].message);
            EXPECT_EQ(Log()[i].wParam, want[i].wParam);
        }
    }
}

TEST_F(MessageTest, MenuCommandWithoutFrameUsesTheMainFrameOrTheQueue)
{
    MenuFrame f;
    SetMain(&f.frame);
    CQVMsgMenuCmd m(nullptr, 200);
    EXPECT_TRUE(m.Deliver());
    QCoreApplication::processEvents();
    // With no frame given, the main frame receives the same pair, popup first and then the
    // command.
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1].who, &f.frame);
    EXPECT_EQ(Log()[1].message, kMsgCommand);

    Log().clear();
    SetMain(nullptr);
    std::vector<unsigned> queued;
    CQVThreadQueue* q = CQVThreadQueue::App();
    auto c = QObject::connect(q, &CQVThreadQueue::messageArrived, q,
                              [&](unsigned msg, quintptr, qintptr) { queued.push_back(msg); });
    CQVMsgMenuCmd orphan(nullptr, 200);
    // Without a main window there is no menu to search, so the bare command alone goes to the
    // thread's queue.
    EXPECT_TRUE(orphan.Deliver());
    QCoreApplication::processEvents();
    QObject::disconnect(c);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(queued, (std::vector<unsigned>{kMsgCommand}));
}

TEST_F(MessageTest, MenuCommandForAFrameThatClosedGoesNowhere)
{
    MenuFrame main;
    SetMain(&main.frame);
    // Held by pointer so that the frame can be destroyed between building the message and
    // delivering it.
    auto gone = std::make_unique<MenuFrame>();
    CQVMsgMenuCmd m(&gone->frame, 200);
    gone.reset();
    // The main frame has a command 200 as well, so a fallback to it would show up in the log; the
    // message must fail instead.
    EXPECT_FALSE(m.Deliver());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Log().empty());
    SetMain(nullptr);
}

// ---- the log window ----

TEST_F(MessageTest, LogResourceStringReachesTheLogWindow)
{
    Win logWindow;
    std::vector<std::string> texts;
    // Turns the text into a string during handling, because lParam is only a pointer to characters
    // and the log keeps nothing but its value.
    logWindow.hook = [&texts](unsigned, QVWParam, QVLParam l) {
        texts.push_back(Utf16ToUtf8(reinterpret_cast<const char16_t*>(l)));
    };
    LogResourceString(21083, "none.dat"); // no log window yet
    SetLogWindow(&logWindow);
    LogResourceString(21083, "ASF.dat");
    LogResourceStringColor(21083, 0xFFFF0000u, "x.dat");
    SetLogWindow(nullptr);
    LogResourceString(21083, "after.dat");
    // Of the four calls only the two made while a log window was set get through; the first and
    // the last are dropped without an error.
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].message, QVMsgLogString.sync);
    EXPECT_EQ(Log()[1].message, QVMsgLogStringColor.sync);
    EXPECT_EQ(Log()[1].wParam, 0xFFFF0000u);
    ASSERT_EQ(texts.size(), 2u);
    // Looks only for the inserted file name in its quotes, so the rest of the resource string can
    // be reworded.
    EXPECT_NE(texts[0].find("'ASF.dat'"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("'x.dat'"), std::string::npos) << texts[1];
}

} // namespace
