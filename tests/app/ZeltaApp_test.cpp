#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "TestFolder.h"
#include "app/ZeltaApp.h"
#include "diffraction/DiffractWnd.h"
#include "framework-core/Report.h"
#include "framework/DocWnd.h"
#include "framework/FrameworkStatics.h"
#include "framework/Message.h"

namespace {

// The application object under test replaces the tests' usual QApplication.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string folder = MakeTestFolder("zeltaapp");
        UsePrivateSettingsFolders(folder);
        InitFrameworkStatics();
        app = new CZeltaApp(argc, argv);
        ok = app->InitInstance();
        // Alerts of the tests go to standard error.
        SetQuietMode(true);
    }
    void TearDown() override
    {
        if (QWidget* w = GetMainWnd()) {
            SetMainWnd(nullptr);
            delete w;
        }
        app->ExitInstance();
        delete app;
    }
    int argc = 2;
    char name[16] = "zephyrolancia";
    char sample[256] = ZP_SOURCE_DIR "/resources/samples/Quartz.qvdf";
    char* argv[3] = {name, sample, nullptr};
    CZeltaApp* app = nullptr;
    bool ok = false;
};

AppEnvironment* const gEnv = static_cast<AppEnvironment*>(::testing::AddGlobalTestEnvironment(new AppEnvironment));

// Counts "Idle" as a top-level listener.
class IdleListener : public CQVReceiver<QWidget> {
public:
    QVLResult OnQVMessage(unsigned message, QVWParam, QVLParam lParam) override
    {
        if (QVMsgIdle.Matches(message)) {
            ++count;
            last = lParam;
        }
        return 1;
    }
    int count = 0;
    QVLParam last = 0;
};

TEST(ZeltaApp, StartsWithTheCommandLinesCrystalInItsMainWindow)
{
    ASSERT_TRUE(gEnv->ok);
    auto* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->HasCrystalData());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Transmission Electron Diffraction: Quartz"));
    EXPECT_TRUE(frame->isVisible()); // "InitialOpen" showed it
    EXPECT_FALSE(frame->GetDocument()->IsModified());
}

// Runs the event loop, which blocks between events as the program's does.
void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(ZeltaApp, IdleGoesOutOncePerQuietPeriod)
{
    IdleListener listener;
    listener.show();
    CZeltaApp* app = gEnv->app;
    // Let any pending idle period end first.
    Wait(CZeltaApp::kIdleDelayMs * 2);
    const int before = app->IdleCount();
    QTest::keyClick(&listener, Qt::Key_A); // activity
    Wait(CZeltaApp::kIdleDelayMs * 4);
    EXPECT_EQ(app->IdleCount(), before + 1);
    EXPECT_GE(listener.count, 1);
    EXPECT_EQ(listener.last, 200);
    // No activity: no second one.
    Wait(CZeltaApp::kIdleDelayMs * 3);
    EXPECT_EQ(app->IdleCount(), before + 1);

    // Busy: no idle work; leaving busy needs force.
    app->SetBusy(true, false);
    app->SetBusy(false, false);
    EXPECT_TRUE(app->IsBusy());
    QTest::keyClick(&listener, Qt::Key_B);
    Wait(CZeltaApp::kIdleDelayMs * 3);
    EXPECT_EQ(app->IdleCount(), before + 1);
    app->SetBusy(false, true);
    EXPECT_FALSE(app->IsBusy());
    QTest::keyClick(&listener, Qt::Key_C);
    Wait(CZeltaApp::kIdleDelayMs * 4);
    EXPECT_EQ(app->IdleCount(), before + 2);
}

TEST(ZeltaApp, TheNewHandlerUnwindsTheFailedAllocation)
{
    EXPECT_TRUE(CZeltaApp::HasAvailableMemory(131072));
    EXPECT_FALSE(CZeltaApp::HasAvailableMemory(~std::uint64_t(0) / 2));
    EXPECT_EQ(std::get_new_handler(), &CZeltaApp::OutOfMemoryHandler);
    EXPECT_THROW(CZeltaApp::OutOfMemoryHandler(), std::bad_alloc);
    // The handler is in place again after the unwinding.
    EXPECT_EQ(std::get_new_handler(), &CZeltaApp::OutOfMemoryHandler);
    // The deferred alert goes out once the event loop has control (quiet: standard error).
    QCoreApplication::processEvents();
}

} // namespace
