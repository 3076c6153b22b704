// SIGTERM, SIGHUP and SIGINT close the program as closing its window does;
// a repeated signal while that close is under way ends it at once, another
// signal does not. Where no screen can show the question to save, a signal
// ends the program without one. The question, driven by keys, is in
// close_signals.sh.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <vector>

#include <signal.h>

#include "ProgramProcesses.h"
#include "QtTestApp.h"
#include "app/CloseSignals.h"
#include "app/CommandLineInfo.h"

namespace {

bool WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QTest::qWait(5);
    return done();
}

using Outcome = CCloseSignals::Outcome;

TEST(CloseSignals, EachSignalAsksForTheCloseFromTheEventLoop)
{
    for (int s : {SIGTERM, SIGHUP, SIGINT}) {
        int asked = 0;
        CCloseSignals closeSignals([&] {
            ++asked;
            return Outcome::kKept; // the user keeps the program
        });
        ASSERT_TRUE(closeSignals.IsInstalled());
        std::raise(s);
        EXPECT_EQ(asked, 0) << "asked inside the signal handler";
        EXPECT_TRUE(WaitUntil([&] { return asked == 1; })) << s;
        EXPECT_FALSE(CCloseSignals::Received());
        // Kept: the next signal, the same or another, asks again instead of
        // ending the process.
        std::raise(s);
        EXPECT_TRUE(WaitUntil([&] { return asked == 2; })) << s;
        std::raise(s == SIGTERM ? SIGHUP : SIGTERM);
        EXPECT_TRUE(WaitUntil([&] { return asked == 3; })) << s;
    }
}

TEST(CloseSignals, ACloseThatCannotAskNowIsTriedAgainWithoutAnotherSignal)
{
    std::vector<Outcome> answers = {Outcome::kLater, Outcome::kLater, Outcome::kKept};
    std::size_t asked = 0;
    CCloseSignals closeSignals([&] { return answers.at(asked++); });
    std::raise(SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return asked == answers.size(); }));
    // Still under way while it waits; answered once kept.
    EXPECT_FALSE(CCloseSignals::Received());
    QTest::qWait(3 * CCloseSignals::kRetryMs);
    EXPECT_EQ(asked, answers.size());
}

TEST(CloseSignalsDeathTest, ARepeatedSignalWhileTheCloseIsUnderWayEndsAtOnceAnotherDoesNot)
{
    // The test program runs threads of Qt's by now: a child forked from it
    // without a new start gets its signals late under ThreadSanitizer.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::vector<int> sent;
        int killedBy;            // 0: the close is left to end the process
        std::vector<int> late{}; // sent once the object is gone, the process still ending
    };
    const Case cases[] = {
        {{SIGTERM, SIGTERM}, SIGTERM},
        {{SIGHUP, SIGHUP}, SIGHUP},
        {{SIGINT, SIGINT}, SIGINT},
        {{SIGTERM}, 0},
        // Log-out: SIGTERM, then SIGHUP from the ending session.
        {{SIGTERM, SIGHUP}, 0},
        {{SIGHUP, SIGTERM, SIGINT}, 0},
        {{SIGTERM, SIGHUP, SIGHUP}, SIGHUP},
        // Log-out late in the close, after the object: still left to the close.
        {{SIGTERM}, 0, {SIGHUP}},
        {{SIGTERM}, SIGTERM, {SIGTERM}},
        // No close under way: the default actions are back.
        {{}, SIGHUP, {SIGHUP}},
    };
    for (const Case& c : cases) {
        const auto run = [&c] {
            {
                CCloseSignals closeSignals([] { return Outcome::kClosed; });
                for (int s : c.sent) std::raise(s);
            }
            for (int s : c.late) std::raise(s);
            std::_Exit(7);
        };
        if (c.killedBy) {
            EXPECT_EXIT(run(), ::testing::KilledBySignal(c.killedBy), "") << c.sent.size() << '+' << c.late.size();
        } else {
            EXPECT_EXIT(run(), ::testing::ExitedWithCode(7), "") << c.sent.size() << '+' << c.late.size();
        }
    }
}

using CloseSignalsProgram = ProgramProcesses;

TEST_F(CloseSignalsProgram, SignalsSaveThePreferencesAndRemoveTheSocket)
{
    struct Case {
        const char* what;
        std::vector<int> sent; // one right after the other
    };
    const Case cases[] = {
        {"SIGTERM", {SIGTERM}},
        {"log-out: SIGTERM, then SIGHUP", {SIGTERM, SIGHUP}},
        {"SIGINT, then SIGTERM", {SIGINT, SIGTERM}},
    };
    const QString store = QString::fromStdString(folder_) +
                          QStringLiteral("/config/zephyrolancia/registry/HKEY_CURRENT_USER.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupedProcess* program = StartEmptyFirst();
        const QStringList sockets = probe_->Peers();
        ASSERT_EQ(sockets.size(), 1);
        // What start-up saved goes: only the program's end writes the store
        // again (it keeps "LastVisitedFolder" whether changed or not).
        ASSERT_TRUE(QFile::remove(store));
        for (int s : c.sent) ASSERT_EQ(::kill(pid_t(program->processId()), s), 0);
        ASSERT_TRUE(program->WaitForFinished(30000));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(sockets.first()));
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("\"LastVisitedFolder\"="));
    }
}

// As `make run` without a display: the offscreen platform, where nobody can
// see or answer a question. A stored window larger than the screen is fitted
// to it at opening, which changes nothing of the crystal: a signal ends the
// program quietly. Changes left unsaved end it too, named in one line.
TEST_F(CloseSignalsProgram, WithoutAScreenASignalEndsTheProgramWithoutAskingAndNamesWhatWasNotSaved)
{
    // No print server: the print that changes the document prints nothing.
    env_.insert("CUPS_SERVER", QString::fromStdString(folder_ + "/no-cups.sock"));
    env_.insert("ZEPHYROLANCIA_REPORT_FIRST_PAINT", "1");
    const QString registry = QString::fromStdString(folder_) + QStringLiteral("/config/zephyrolancia/registry");
    const QString picture = QString::fromStdString(folder_) + QStringLiteral("/photo.png");
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture));
    struct Case {
        const char* what;
        int signal;
        bool changed;
        bool maximized = false; // stored so
        bool picture = false;   // the command line opens the picture alone, which changes the document
        const char* named = ""; // what the not-saved line names
    };
    const Case cases[] = {
        {"SIGTERM, unchanged", SIGTERM, false},
        {"SIGINT (Ctrl+C), unchanged", SIGINT, false},
        {"SIGTERM, unchanged, stored maximised", SIGTERM, false, true},
        {"SIGTERM, changed", SIGTERM, true, false, false, "the changes to Quartz were not saved"},
        // As its window's title names it.
        {"SIGTERM, a picture opened", SIGTERM, false, false, true, "the changes to Untitled were not saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A place of 1400 by 1000 stored on a larger screen; the offscreen
        // screen is smaller. (A set without its version is not read.)
        ASSERT_TRUE(QDir().mkpath(registry));
        QFile store(registry + QStringLiteral("/HKEY_CURRENT_USER.txt"));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write("; Zephyrolancia settings store: HKEY_CURRENT_USER\n\n"
                    "[Software\\Quorvandelix Software\\Zelta\\Preferences]\n"
                    "\"PrefsVersion\"=hex:05,00,00,00\n"
                    "\"MainFrameRect\"=hex:00,00,00,00,00,00,00,00,78,05,00,00,e8,03,00,00\n");
        store.write(c.maximized ? "\"MainFrameMaximized\"=hex:01\n" : "");
        store.write("\n; end\n");
        store.close();

        GroupedProcess* program = Start({c.picture ? picture : kSample}, true);
        QString errors;
        const auto said = [&](const char* text) {
            errors += QString::fromLocal8Bit(program->readAllStandardError());
            return errors.contains(QLatin1String(text));
        };
        ASSERT_TRUE(WaitFor([&] { return said("first pattern painted"); })) << errors.toStdString();
        if (c.changed) {
            // A picture laid under the crystal changes the document.
            CZeltaCommandLineInfo print;
            print.ParseCommandLine({"--print", picture});
            ASSERT_EQ(Ask(CInstanceHandOver::kProcessShellCmd, print.WriteBlob()), "1");
            ASSERT_TRUE(WaitFor([&] { return said("Zephyrolancia : ["); })) << errors.toStdString();
        }
        ASSERT_EQ(::kill(pid_t(program->processId()), c.signal), 0);
        ASSERT_TRUE(program->WaitForFinished(30000)) << "the program waits on a question nobody sees";
        said("");
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        const QStringList unsaved = errors.split(u'\n').filter(QStringLiteral("not saved"));
        if (*c.named) {
            ASSERT_EQ(unsaved.size(), 1) << errors.toStdString();
            EXPECT_EQ(unsaved.front().toStdString(), std::string("zephyrolancia: ") + c.named + ": no screen to ask on");
        } else {
            EXPECT_TRUE(unsaved.isEmpty()) << errors.toStdString();
        }
    }
}

} // namespace
