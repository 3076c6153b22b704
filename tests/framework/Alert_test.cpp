#include "framework/Alert.h"
#include "framework/DocWnd.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework-core/Status.h"
#include "framework/StatusThread.h"
#include "platform/MessageEvent.h"
#include "platform/ThreadQueue.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

// Fontconfig keeps a cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

// A bare application object: no platform event filter, which would read the
// events that other threads post from instrumented code and so make every
// cross-thread alert look like a race to ThreadSanitizer.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "Alert_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};
::testing::Environment* const gQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// While it lives, runs `action` once on the modal box as soon as one is up.
// When none comes up within a few seconds of event processing it fails the
// test and closes any alert box, so an unanswered box never holds a run.
class WhenModal {
public:
    explicit WhenModal(std::function<void(QWidget*)> action) : action_(std::move(action))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(kPollMs);
    }
    WhenModal(const WhenModal&) = delete;
    WhenModal& operator=(const WhenModal&) = delete;

private:
    static constexpr int kPollMs = 10;
    static constexpr int kMaxPolls = 500;

    void Poll()
    {
        if (QWidget* box = QApplication::activeModalWidget()) {
            timer_.stop();
            action_(box);
            return;
        }
        if (++polls_ < kMaxPolls) return;
        timer_.stop();
        ADD_FAILURE() << "no modal box came up within " << kPollMs * kMaxPolls << " ms";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<CQVAlert*>(w)) alert->reject();
    }

    std::function<void(QWidget*)> action_;
    QTimer timer_;
    int polls_ = 0;
};

// Presses a key in the box.
std::function<void(QWidget*)> Press(int key)
{
    return [key](QWidget* box) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    };
}

std::array<QString, 6> Fields(const char* title, const char* message, const char* advice, const char* first = "",
                              const char* second = "", const char* def = "")
{
    return {title, message, advice, first, second, def};
}

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override { SetQuietMode(false); }
    void TearDown() override
    {
        SetQuietMode(true);
        SetAlertHandler(nullptr);
        SetAlertBeep(nullptr);
    }
};

TEST_F(AlertTest, EnterAnswersTheDefaultButton)
{
    const struct {
        const char* name;
        int kind;
        std::array<QString, 6> fields;
        int key;
        int answer;
    } cases[] = {
        {"information: the only visible button", 0, Fields("T", "M", "A"), Qt::Key_Return, 1},
        {"error: the only visible button", 2, Fields("T", "M", "A"), Qt::Key_Return, 1},
        {"warning without a default label", 1, Fields("T", "M", "A", "Continue", "Cancel"), Qt::Key_Return, 2},
        {"warning whose default is the first", 1, Fields("T", "M", "A", "Continue", "Cancel", "Continue"),
         Qt::Key_Return, 1},
        {"warning whose default is the second", 1, Fields("T", "M", "A", "Continue", "Cancel", "Cancel"),
         Qt::Key_Return, 2},
        {"escape", 0, Fields("T", "M", "A"), Qt::Key_Escape, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQVAlert box;
        box.SetAlert(c.kind, c.fields, "5001:0005");
        const WhenModal press(Press(c.key));
        EXPECT_EQ(box.DoModal(), c.answer);
    }
}

TEST_F(AlertTest, ControlsFollowKindAndTexts)
{
    CQVAlert warning;
    warning.SetAlert(1,
                     Fields("Many Reflexions", "Do you really want to calculate 2 million reflexions?", "Advice",
                            "Continue", "Cancel"),
                     "58d7:0000");
    warning.Prepare();
    warning.show();
    EXPECT_EQ(warning.windowTitle(), "Many Reflexions");
    EXPECT_TRUE(warning.SecondButton()->isVisible());
    EXPECT_EQ(warning.FirstButton()->text(), "Continue");
    EXPECT_EQ(warning.SecondButton()->text(), "Cancel");
    EXPECT_TRUE(warning.SecondButton()->isDefault());
    EXPECT_FALSE(warning.SuppressBox()->isVisible());
    EXPECT_EQ(warning.CodeLabel()->text(), "58d7:0000");
    // The fonts come from the alert's face names; a "Bold" face is its family in bold.
    const struct {
        QLabel* label;
        const char* family;
        double points;
        bool bold;
    } fonts[] = {
        {warning.MessageLabel(), "Arial", 10.0, true},
        {warning.AdviceLabel(), "Arial", 9.0, false},
        {warning.CodeLabel(), "Verdana", 7.5, false},
    };
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.family);
        EXPECT_EQ(f.label->font().family(), f.family);
        EXPECT_EQ(f.label->font().pointSizeF(), f.points);
        EXPECT_EQ(f.label->font().bold(), f.bold);
    }

    CQVAlert info;
    info.SetAlert(0, Fields("Title", "Message", "Advice"), "5001:0000");
    info.Prepare();
    info.show();
    EXPECT_FALSE(info.SecondButton()->isVisible());
    EXPECT_TRUE(info.FirstButton()->isDefault());
    EXPECT_EQ(info.FirstButton()->text(), "OK");
    const int withAdvice = info.height();

    CQVAlert bare;
    bare.SetAlert(0, Fields("Title", "Message", ""), "5001:0000");
    bare.Prepare();
    bare.show();
    EXPECT_FALSE(bare.AdviceLabel()->isVisible());
    EXPECT_LT(bare.height(), withAdvice);

    CQVAlert longer;
    longer.SetAlert(0, Fields("Title", QString("A long message. ").repeated(30).toUtf8().constData(), "Advice"),
                    "5001:0000");
    longer.Prepare();
    longer.show();
    EXPECT_GT(longer.height(), withAdvice);
}

TEST_F(AlertTest, DontShowThisAgain)
{
    bool suppress = false;
    {
        CQVAlert box(&suppress);
        box.SetAlert(1, Fields("T", "M", "A"), "0000:0000");
        const WhenModal answer([&](QWidget*) {
            EXPECT_TRUE(box.SuppressBox()->isVisible());
            box.SuppressBox()->setChecked(true);
            box.SecondButton()->click(); // the second button stores nothing
        });
        EXPECT_EQ(box.DoModal(), 2);
        EXPECT_FALSE(suppress);
    }
    {
        CQVAlert box(&suppress);
        box.SetAlert(1, Fields("T", "M", "A"), "0000:0000");
        const WhenModal answer([&](QWidget*) {
            box.SuppressBox()->setChecked(true);
            box.FirstButton()->click();
        });
        EXPECT_EQ(box.DoModal(), 1);
        EXPECT_TRUE(suppress);
    }
    CQVAlert again(&suppress);
    again.SetAlert(1, Fields("T", "M", "A"), "0000:0000");
    EXPECT_EQ(again.DoModal(), 1); // answers at once, nothing shown
    EXPECT_FALSE(again.isVisible());
}

TEST_F(AlertTest, QuietModeWritesTheLine)
{
    SetQuietMode(true);
    CQVAlert box;
    box.SetAlert(2, Fields("T", "An unknown error (   5) has occurred.", ""), "5001:0005");
    testing::internal::CaptureStderr();
    EXPECT_EQ(box.DoModal(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Zephyrolancia : [5001:0005] : An unknown error (   5) has occurred. ()\n");
}

TEST_F(AlertTest, ReportShowsTheBoxFromAnyThread)
{
    InstallAlertBox();
    CQVXLotsOfRefs question(3, 0, 0, 2.0);
    {
        const WhenModal press(Press(Qt::Key_Escape));
        EXPECT_FALSE(question.Report());
    }

    // From a worker thread: the user-interface thread shows it while the
    // worker waits; a timer answers with the first button.
    QTimer answer;
    int clicks = 0;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* alert = qobject_cast<CQVAlert*>(QApplication::activeModalWidget())) {
            ++clicks;
            alert->FirstButton()->click();
        }
    });
    answer.start(10);
    std::atomic<bool> done{false};
    bool goOn = false;
    std::thread worker([&] {
        CQVXLotsOfRefs q(3, 0, 0, 2.0);
        goOn = q.Report();
        done = true;
    });
    while (!done.load()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(goOn);
    EXPECT_EQ(clicks, 1);
}

// Ends the test program with a failure when a scenario has not finished in
// time: threads waiting on each other would otherwise hang the run.
class HangGuard {
public:
    HangGuard(const char* what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock<std::mutex> lock(lock_);
              if (wake_.wait_for(lock, limit, [this] { return finished_; })) return;
              std::fprintf(stderr, "FAILED: %s still waiting after %lld s: the threads wait on each other\n", what,
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              std::_Exit(1);
          })
    {}
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            finished_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread thread_;
};

// An object on a thread of its own that answers messages through a hook.
class HookReceiver : public CQVReceiver<QObject> {
public:
    std::function<QVLResult()> hook;
    QVLResult OnQVMessage(unsigned, QVWParam, QVLParam) override { return hook ? hook() : 0; }
};

struct AlertWorker {
    CQVThread thread;
    HookReceiver* receiver = new HookReceiver;
    AlertWorker()
    {
        thread.StartWithQueue();
        receiver->moveToThread(&thread);
    }
    ~AlertWorker()
    {
        thread.StopAndWait(5000);
        delete receiver; // its thread has ended
    }
};

void ClickFirst(QWidget* box)
{
    if (auto* alert = qobject_cast<CQVAlert*>(box)) alert->FirstButton()->click();
}

const auto kHangLimit = std::chrono::seconds(20 * TestTimeScale());

TEST_F(AlertTest, AlertFromAHandlerTheInterfaceThreadWaitsForIsShown)
{
    // The user-interface thread waits in a message sent to a worker, whose
    // handler raises an alert: the waiting thread shows it.
    InstallAlertBox();
    AlertWorker worker;
    QThread* handledOn = nullptr;
    worker.receiver->hook = [&handledOn]() -> QVLResult {
        handledOn = QThread::currentThread();
        CQVXLotsOfRefs question(3, 0, 0, 2.0);
        return question.Report() ? 7 : 8;
    };
    const HangGuard guard("a message whose handler raises an alert", kHangLimit);
    const WhenModal click(ClickFirst);
    bool delivered = false;
    EXPECT_EQ(QVSendMessage(worker.receiver, 0xC500, 0, 0, &delivered), 7);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(handledOn, static_cast<QThread*>(&worker.thread));
}

TEST_F(AlertTest, WorkerWaitingForAnAlertHandlesWhatIsSentToIt)
{
    // A worker raises an alert and waits for the answer while the
    // user-interface thread, before it gets to the alert, sends the worker a
    // message: the worker handles it during its wait.
    InstallAlertBox();
    AlertWorker worker;
    // The queued call takes no captures: Qt hands it to the worker under its
    // own locks, which a race checker cannot see, so it reads only atomics.
    static std::atomic<bool> raising, goOn, finished;
    raising = goOn = finished = false;
    std::atomic<bool> handled{false};
    std::atomic<bool> answeredBeforeHandled{false};
    worker.receiver->hook = [&]() -> QVLResult {
        handled = true;
        return 11;
    };
    const HangGuard guard("a message sent to a worker that waits for an alert", kHangLimit);
    // The box is answered only once the message was handled (or a few
    // seconds have passed), so that the worker's own wait must serve it.
    const WhenModal click([&](QWidget* box) {
        for (int i = 0; i < ScaledMs(5000) / 10 && !handled.load(); ++i) QTest::qWait(10);
        if (!handled.load()) answeredBeforeHandled = true;
        ClickFirst(box);
    });
    QMetaObject::invokeMethod(
        worker.receiver,
        [] {
            raising = true;
            CQVXLotsOfRefs question(3, 0, 0, 2.0);
            goOn = question.Report();
            finished = true;
        },
        Qt::QueuedConnection);
    while (!raising.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(QVSendMessage(worker.receiver, 0xC501, 0, 0), 11);
    EXPECT_TRUE(handled.load());
    while (!finished.load()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(goOn.load());
    EXPECT_FALSE(answeredBeforeHandled.load()) << "the worker handled the message only after the alert was answered";
}

class TestHelpViewer : public QWidget, public IQVPaletteWindow {
public:
    TestHelpViewer() { QVRegisterHelpViewer(this); }
    ~TestHelpViewer() override { QVUnregisterHelpViewer(this); }
    void SaveWindowState() override {}
};

TEST(DocWnd, LookupWalksUpToTheFrame)
{
    CQVDocWnd frame;
    auto* pane = new QWidget(&frame);
    auto* control = new QWidget(pane);
    QWidget plain;
    SetMainWnd(nullptr);
    EXPECT_EQ(CQVDocWnd::GetDocWnd(control), &frame);
    EXPECT_EQ(CQVDocWnd::GetDocWnd(&plain), nullptr);
    EXPECT_EQ(CQVDocWnd::GetDocWnd(nullptr), nullptr);

    CQVDocWnd main;
    SetMainWnd(&main);
    EXPECT_EQ(CQVDocWnd::GetDocWnd(nullptr), &main);
    EXPECT_EQ(CQVDocWnd::GetDocWnd(&plain), &main);
    frame.SetClosing(true);
    EXPECT_EQ(CQVDocWnd::GetDocWnd(control), nullptr);            // not the main window
    std::thread([] { EXPECT_EQ(GetMainWnd(), nullptr); }).join(); // only the UI thread has one

    EXPECT_EQ(QVHelpViewerWindow(), nullptr);
    {
        TestHelpViewer viewer;
        EXPECT_EQ(QVHelpViewerWindow(), &viewer);
    }
    EXPECT_EQ(QVHelpViewerWindow(), nullptr);
    SetMainWnd(nullptr);
}

TEST(DocWnd, SubtitleReachesTheMainFrame)
{
    InstallStatusUI();
    CQVDocWnd main;
    SetMainWnd(&main);
    CStatus::RegisterThread();
    CStatus::SetSubtitle(u"Grid unit: %.1f x %.1f pixels", 50.0, 25.0);
    EXPECT_EQ(main.StatusSubtitle(), "Grid unit: 50.0 x 25.0 pixels");
    CStatus::ClearSubtitle(true);
    EXPECT_EQ(main.StatusSubtitle(), "");
    CStatus::UnregisterThread();
    CStatus::SetHooks({});
    SetMainWnd(nullptr);
}

} // namespace
