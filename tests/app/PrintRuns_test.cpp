// A print run of the real program where no screen can show an alert: each
// failure ends the run by itself with a failure status and says why in one
// line on standard error, never waiting on an alert nobody can see.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "ProgramProcesses.h"
#include "QtTestApp.h"

namespace {

using PrintRuns = ProgramProcesses;

TEST_F(PrintRuns, WithoutAScreenEachFailureEndsTheRunWithOneLineOnStandardError)
{
    // No print server at all: the system offers no printer, so nothing is
    // printed by accident either.
    env_.insert("CUPS_SERVER", QString::fromStdString(folder_ + "/no-cups.sock"));
    const QString emptyFolder = QString::fromStdString(folder_ + "/empty");
    ASSERT_TRUE(QDir().mkpath(emptyFolder));
    struct Case {
        const char* what;
        QStringList arguments;
        QString said; // in the line
    };
    const Case cases[] = {
        {"to a printer that does not exist", {"--print-to", kSample, "NoSuchPrinter"}, "no printer of that name"},
        {"with no printer", {"--print", kSample}, "this system offers no printer"},
        {"of a file that does not exist",
         {"--print", QString::fromStdString(folder_ + "/missing.qvdf")},
         "No such file or directory"},
        {"of an empty folder", {"--print", emptyFolder}, "there is no file in it to print"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess* run = Start(c.arguments, true);
        ASSERT_TRUE(run->waitForFinished(60000)) << "the run waits";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_NE(run->exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << errors.toStdString();
        EXPECT_TRUE(lines.front().startsWith(QStringLiteral("Zephyrolancia : ["))) << errors.toStdString();
        EXPECT_TRUE(lines.front().contains(c.said)) << errors.toStdString();
        EXPECT_EQ(run->readAllStandardOutput(), QByteArray());
    }
}

} // namespace
