/*
 * Checks what becomes of a list of paths handed to the program from outside, either directly
 * through Drop or as a D-Bus call. The fixture stands in for the user and for the receiver: its
 * handlers record the alerts raised and the lists posted to the application's thread queue, and
 * give the answer the running case has chosen. Posted lists and bus replies arrive through the
 * event loop, so a test has to run that loop before it looks at them. One test needs neither and
 * checks only how file addresses become local paths.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "QtTestApp.h"
#include "TestFolder.h"
#include "TimeScale.h"
#include "app/CancelWatch.h"
#include "app/DropTargetServer.h"
#include "app/ZeltaApp.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework/FrameworkStatics.h"
#include "framework/Message.h"
#include "platform/DesktopApplicationService.h"
#include "platform/ThreadQueue.h"

namespace {

class DropTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitFrameworkStatics();
        folder_ = QString::fromStdString(MakeTestFolder("droptarget"));
        SetQuietMode(false);
        // The handler answers as a user at a screen would.
        canAsk_ = CZeltaApp::CanAskTheUser();
        // Reads screen_ at each call, so a case can take the screen away after SetUp has run.
        CZeltaApp::CanAskTheUser() = [this] { return screen_; };
        // Codes are kept in the order raised, which lets a test check that left-out paths are told
        // before the question is asked.
        SetAlertHandler([this](int, const CQVException& e) {
            asked_.push_back(e.code);
            return answer_;
        });
        connection_ = QObject::connect(CQVThreadQueue::App(), &CQVThreadQueue::messageArrived,
                                       [this](unsigned m, quintptr, qintptr l) {
                                           if (!QVMsgOpenDocumentFiles.Matches(m)) return;
                                           // The message carries a bare pointer to a heap list;
                                           // the receiver owns it, and this frees it once copied.
                                           std::unique_ptr<QStringList> list(reinterpret_cast<QStringList*>(l));
                                           posted_.push_back(*list);
                                       });
    }
    void TearDown() override
    {
        // The lambda holds this fixture's address, so it must be cut off before the fixture goes:
        // the queue outlives it.
        QObject::disconnect(connection_);
        SetAlertHandler(nullptr);
        CZeltaApp::CanAskTheUser() = canAsk_;
        SetQuietMode(true);
        std::filesystem::remove_all(folder_.toStdString());
    }
    // Creates f0.qvdf up to f(n-1).qvdf and returns their paths in that order. Each temporary
    // stream closes at the end of its statement, so the files are on disk on return.
    QStringList Files(int n)
    {
        QStringList out;
        for (int i = 0; i < n; ++i) {
            out << folder_ + QStringLiteral("/f%1.qvdf").arg(i);
            std::ofstream(out.back().toStdString()) << "x";
        }
        return out;
    }
    // Tests the condition before the clock, so one already met returns true at once. The wait runs
    // the event loop; a plain sleep would keep the awaited messages from arriving.
    static bool WaitFor(const std::function<bool()>& done, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ScaledMs(ms)) return false;
            QTest::qWait(20);
        }
        return true;
    }

    QString folder_;
    std::vector<std::uint32_t> asked_;
    int answer_ = kAnswerFirst;
    bool screen_ = true;
    std::function<bool()> canAsk_;
    std::vector<QStringList> posted_;
    QMetaObject::Connection connection_;
};

TEST_F(DropTarget, TheFilesThatExistArePostedAndManyAskFirst)
{
    struct Case {
        int files;
        int missing;
        int answer;
        bool asks;
        int posted;         // files in the posted list, -1: nothing posted
        int watches;        // cancel watches taken
        bool screen = true; // else nobody could see the question: Cancel, said
    };
    // The limit lies between 20 and 21 files: 20 are posted unasked, 21 raise the question, and a
    // second answer posts nothing. Without a screen 20 still go through, while 21 are left
    // unopened with no question recorded.
    const Case cases[] = {
        {1, 0, kAnswerFirst, false, 1, 0},          {2, 0, kAnswerFirst, false, 2, 1},
        {20, 0, kAnswerFirst, false, 20, 1},        {21, 0, kAnswerFirst, true, 21, 1},
        {21, 0, kAnswerSecond, true, -1, 0},        {1, 2, kAnswerFirst, false, 1, 0},
        {0, 1, kAnswerFirst, false, -1, 0},         {20, 0, kAnswerFirst, false, 20, 1, false},
        {21, 0, kAnswerFirst, false, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " files, " << c.missing << " missing");
        // Files of earlier cases stay in the folder, so only the list handed over decides the
        // count.
        QStringList paths = Files(c.files);
        for (int i = 0; i < c.missing; ++i) paths << folder_ + QStringLiteral("/gone%1.qvdf").arg(i);
        paths << folder_; // a folder is never taken
        asked_.clear();
        posted_.clear();
        answer_ = c.answer;
        screen_ = c.screen;
        // Takes a cookie just to read the counter; the null flag has nothing to cancel.
        const std::uint32_t before = CCancelWatches::Instance().AddCancelWatch(nullptr);
        CQVAppDropTarget target;
        testing::internal::CaptureStderr();
        EXPECT_EQ(target.Drop(paths), c.posted >= 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("21 files were left unopened: no screen to ask on") != std::string::npos,
                  !c.screen && c.files > 20)
            << said;
        const std::uint32_t after = CCancelWatches::Instance().AddCancelWatch(nullptr);
        // Cookies are expected to run on by one: if before is 5 and Drop takes 6, after is 7, and
        // 7 - 5 - 1 gives one watch.
        EXPECT_EQ(int(after - before - 1), c.watches);
        // Drop must have given its watch back by now, and the two null entries, not removed here,
        // must not count.
        EXPECT_EQ(CCancelWatches::Instance().Count(), 0);
        // Each path left out (the missing files and the folder) is told first.
        std::vector<std::uint32_t> expected(std::size_t(c.missing + 1), 21120);
        if (c.asks) expected.push_back(21094);
        EXPECT_EQ(asked_, expected);
        // Delivers the posted list; until then posted_ is empty in either outcome.
        QCoreApplication::processEvents();
        if (c.posted < 0) {
            EXPECT_TRUE(posted_.empty());
        } else {
            ASSERT_EQ(posted_.size(), 1u);
            EXPECT_EQ(posted_.front().size(), c.posted);
        }
    }
}

// Escapes are decoded and a plain absolute path is kept, while a web address, a relative path and
// an empty string are dropped.
TEST(DesktopService, FileAddressesBecomeLocalPaths)
{
    EXPECT_EQ(CDesktopApplicationService::LocalPaths(
                  {"file:///tmp/a%20b.qvdf", "/plain/path.zpdf", "https://example.org/x.qvdf", "relative.qvdf", ""}),
              (QStringList{"/tmp/a b.qvdf", "/plain/path.zpdf"}));
}

// Needs a session bus: CTest runs this one under dbus-run-session.
TEST_F(DropTarget, OpenOverTheSessionBusPostsTheFiles)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    CDropTargetServer server;
    ASSERT_TRUE(server.Register());
    EXPECT_TRUE(server.Service()->OwnsServiceName());
    const QStringList files = Files(2);
    // A connection of its own lets the test act as a separate client on the bus.
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("zp-test-client"));
    ASSERT_TRUE(client.isConnected());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(CDropTargetServer::kServiceName), QString::fromLatin1(CDropTargetServer::kObjectPath),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    // The missing file sits between the two real ones, so the final comparison also shows that
    // leaving it out keeps the order.
    call << QStringList{QUrl::fromLocalFile(files[0]).toString(),
                        QUrl::fromLocalFile(folder_ + "/gone.qvdf").toString(), QUrl::fromLocalFile(files[1]).toString()}
         << QVariantMap();
    // Client and server share this thread, so a blocking call would stop the loop that has to
    // answer it.
    QDBusPendingCall pending = client.asyncCall(call);
    ASSERT_TRUE(WaitFor([&] { return pending.isFinished(); }));
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !posted_.empty(); }));
    EXPECT_EQ(posted_.front(), files);

    QDBusMessage activate = QDBusMessage::createMethodCall(
        QString::fromLatin1(CDropTargetServer::kServiceName), QString::fromLatin1(CDropTargetServer::kObjectPath),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    activate << QVariantMap();
    QDBusPendingCall act = client.asyncCall(activate);
    ASSERT_TRUE(WaitFor([&] { return act.isFinished(); }));
    EXPECT_FALSE(act.isError()) << act.error().message().toStdString();
    server.Revoke();
    // Qt keeps a named connection until it is removed by name, even after the local object is
    // gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("zp-test-client"));
}

} // namespace
