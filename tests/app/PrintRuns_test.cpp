// A print run of the real program where no screen can show an alert: each
// failure ends the run by itself with a failure status and says why in one
// line on standard error, naming the file or the printer, never waiting on an
// alert nobody can see. (With a screen: tests/app/print_runs.sh.)
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include "BadPictures.h"
#include "ProgramProcesses.h"
#include "QtTestApp.h"

namespace {

using PrintRuns = ProgramProcesses;

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST_F(PrintRuns, WithoutAScreenEachFailureEndsTheRunWithOneLineOnStandardError)
{
    // No print server at all: the system offers no printer, so nothing is
    // printed by accident either.
    env_.insert("CUPS_SERVER", QString::fromStdString(folder_ + "/no-cups.sock"));
    const QString emptyFolder = QString::fromStdString(folder_ + "/empty");
    ASSERT_TRUE(QDir().mkpath(emptyFolder));
    // A damaged crystal file (a crystal file cut short, which is read as one
    // and found damaged), alone and first in a folder of three.
    QFile sample(kSample);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray cut = sample.read(200);
    const QString damaged = QString::fromStdString(folder_ + "/damaged.qvdf");
    ASSERT_TRUE(WriteFile(damaged, cut));
    const QString three = QString::fromStdString(folder_ + "/three");
    ASSERT_TRUE(QDir().mkpath(three));
    ASSERT_TRUE(WriteFile(three + "/a-broken.qvdf", cut));
    ASSERT_TRUE(QFile::copy(kSample, three + "/b.qvdf"));
    ASSERT_TRUE(QFile::copy(kSample, three + "/c.qvdf"));
    // A picture that cannot be read, as a damaged crystal: nothing printed.
    const std::vector<BadPicture> pictures = BadPictures::Make(QString::fromStdString(folder_));
    ASSERT_EQ(pictures.size(), 3u);
    // A good picture goes on to print, and finds no printer.
    const QString good = QString::fromStdString(folder_ + "/good.png");
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(good));
    struct Case {
        const char* what;
        QStringList arguments;
        QString said; // in the line
    };
    std::vector<Case> cases = {
        {"to a printer that does not exist", {"--print-to", kSample, "NoSuchPrinter"}, "no printer of that name"},
        {"with no printer", {"--print", kSample}, "this system offers no printer"},
        {"of a file that does not exist",
         {"--print", QString::fromStdString(folder_ + "/missing.qvdf")},
         "No such file or directory"},
        {"of an empty folder", {"--print", emptyFolder}, "there is no file in it to print"},
        {"of an empty folder to a printer", {"--print-to", emptyFolder, "NoSuchPrinter"}, "no file in it to print"},
        {"of a damaged crystal file", {"--print", damaged}, "damaged.qvdf"},
        {"of a folder whose first file is damaged", {"--print", three}, "a-broken.qvdf"},
        {"of a good picture with no printer", {"--print", good}, "this system offers no printer"},
    };
    for (const BadPicture& p : pictures)
        cases.push_back({p.what, {"--print", p.path}, QFileInfo(p.path).fileName() + ": Unable to read image file."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess* run = Start(c.arguments, true);
        ASSERT_TRUE(run->waitForFinished(ScaledMs(60000))) << "the run waits";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_NE(run->exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        const QStringList lines = OwnLines(errors);
        ASSERT_EQ(lines.size(), 1) << errors.toStdString();
        EXPECT_TRUE(lines.front().startsWith(QStringLiteral("Zephyrolancia : ["))) << errors.toStdString();
        EXPECT_TRUE(lines.front().contains(c.said)) << errors.toStdString();
        EXPECT_EQ(run->readAllStandardOutput(), QByteArray());
    }
}

TEST_F(PrintRuns, PrintToWithoutAPrinterIsAUsageError)
{
    for (const QStringList& arguments : {QStringList{"--print-to", kSample}, QStringList{"--print-to"}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess* run = Start(arguments, true);
        ASSERT_TRUE(run->waitForFinished(ScaledMs(60000))) << "the run waits";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), 2);
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        EXPECT_EQ(OwnLines(errors).size(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("--print-to needs the printer after the file")))
            << errors.toStdString();
    }
}

} // namespace
