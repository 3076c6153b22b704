// SIGTERM, SIGHUP and SIGINT close the program as closing its window does;
// a second signal while that close is under way ends it at once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <csignal>
#include <functional>
#include <cstdlib>

#include <signal.h>

#include "ProgramProcesses.h"
#include "QtTestApp.h"
#include "app/CloseSignals.h"

namespace {

bool WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QTest::qWait(5);
    return done();
}

TEST(CloseSignals, EachSignalAsksForTheCloseFromTheEventLoop)
{
    for (int s : {SIGTERM, SIGHUP, SIGINT}) {
        int asked = 0;
        CCloseSignals closeSignals([&] {
            ++asked;
            return false; // the user keeps the program
        });
        ASSERT_TRUE(closeSignals.IsInstalled());
        std::raise(s);
        EXPECT_EQ(asked, 0) << "asked inside the signal handler";
        EXPECT_TRUE(WaitUntil([&] { return asked == 1; })) << s;
        // Kept: the next signal asks again instead of ending the process.
        std::raise(s);
        EXPECT_TRUE(WaitUntil([&] { return asked == 2; })) << s;
    }
}

TEST(CloseSignalsDeathTest, ASecondSignalWhileTheCloseIsUnderWayEndsAtOnce)
{
    for (int s : {SIGTERM, SIGHUP, SIGINT}) {
        EXPECT_EXIT(
            {
                CCloseSignals closeSignals([] { return true; });
                std::raise(s);
                std::raise(s);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(s), "");
    }
    // One signal alone leaves the ending to the close.
    EXPECT_EXIT(
        {
            CCloseSignals closeSignals([] { return true; });
            std::raise(SIGTERM);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

using CloseSignalsProgram = ProgramProcesses;

TEST_F(CloseSignalsProgram, SigtermSavesThePreferencesAndRemovesTheSocket)
{
    QProcess* program = StartEmptyFirst();
    const QStringList sockets = probe_->Peers();
    ASSERT_EQ(sockets.size(), 1);
    // What start-up saved goes: only the program's end writes the store again
    // (it keeps "LastVisitedFolder" whether changed or not).
    const QString store =
        QString::fromStdString(folder_) + QStringLiteral("/config/zephyrolancia/registry/HKEY_CURRENT_USER.txt");
    ASSERT_TRUE(QFile::remove(store));
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    ASSERT_TRUE(program->waitForFinished(30000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(sockets.first()));
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"LastVisitedFolder\"="));
}

} // namespace
