// A print run of the real program where no screen can show an alert: each
// failure ends the run by itself with a failure status and says why in one
// line on standard error, naming the file or the printer, never waiting on an
// alert nobody can see. (With a screen: tests/app/print_runs.sh.)
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

#include "BadPictures.h"
#include "ProgramProcesses.h"
#include "QtTestApp.h"

namespace {

class PrintRuns : public ProgramProcesses {
protected:
    // The folder <folder>/three of copies of the sample, one per name.
    QString ThreeSamples(std::initializer_list<const char*> names)
    {
        const QString three = QString::fromStdString(folder_) + "/three";
        bool made = QDir().mkpath(three);
        for (const char* name : names)
            made = QFile::copy(kSample, three + QStringLiteral("/%1.qvdf").arg(QLatin1String(name))) && made;
        EXPECT_TRUE(made) << three.toStdString();
        return three;
    }
    struct Printer {
        GroupedProcess* process = nullptr; // null when it does not listen
        QString jobs;                      // the folder of its jobs
        QString socket;
        QString address; // "127.0.0.1:<port>" of one on TCP
    };
    // A printer stand-in of its own, failing as `how` says, keeping its jobs
    // in the folder `name` of the test's; the runs' print server from now on.
    Printer StartPrinter(const QString& name, const QStringList& how = {})
    {
        // Socket paths are short: in the runtime folder.
        Printer printer{nullptr, QString::fromStdString(folder_) + u'/' + name,
                        QString::fromStdString(runtime_) + u'/' + name + QStringLiteral(".sock")};
        processes_.push_back(std::make_unique<GroupedProcess>());
        GroupedProcess* p = processes_.back().get();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->Start(QStringLiteral(ZP_BINARY_DIR "/tests/printer_stand_in"),
                 QStringList{printer.socket, printer.jobs} + how);
        if (!WaitFor([p] { return p->canReadLine() || p->state() == QProcess::NotRunning; }, 10000)) return printer;
        const QByteArray ready = p->readLine().trimmed();
        if (!ready.startsWith("ready")) return printer;
        printer.process = p;
        // One on TCP names its address after the word.
        printer.address = QString::fromLatin1(ready.mid(6));
        env_.insert("CUPS_SERVER", printer.address.isEmpty() ? printer.socket : printer.address);
        return printer;
    }
    // What a page shows of its file: "crystal <name>" for a job named after
    // a crystal's file, else "picture <w>x<h> in <job name>" of the one image
    // on it.
    static QString ShownOnPage(const QString& jobName, const QByteArray& pdf)
    {
        // The job is named after the file: "<crystal>.qvdf".
        const QString crystal = QFileInfo(jobName.section(QRegularExpression(QStringLiteral("[ :]")), -1)).baseName();
        for (const char* name : {"Quartz", "Rutile", "a", "b", "c", "z"})
            if (crystal == QLatin1String(name)) return QStringLiteral("crystal ") + name;
        const QRegularExpression image(QStringLiteral("/Subtype\\s*/Image.*?/Width\\s+(\\d+).*?/Height\\s+(\\d+)"),
                                       QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = image.match(QString::fromLatin1(pdf));
        if (!m.hasMatch()) return QStringLiteral("page without a picture, job '%1'").arg(jobName);
        return QStringLiteral("picture %1x%2 in %3").arg(m.captured(1), m.captured(2), jobName);
    }
    // The run's own lines on standard error, one for each of `said`, in
    // order, each saying its part.
    static void ExpectLines(const QString& errors, const QStringList& said)
    {
        const QStringList lines = OwnLines(errors);
        ASSERT_EQ(lines.size(), said.size()) << errors.toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("Zephyrolancia : ["))) << errors.toStdString();
            EXPECT_TRUE(lines[i].contains(said[i])) << errors.toStdString();
        }
    }
};

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST_F(PrintRuns, WithoutAScreenEachFailureEndsTheRunWithOneLineOnStandardError)
{
    // No print server at all: it does not answer, so nothing is printed by
    // accident either.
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
    ASSERT_EQ(pictures.size(), 4u);
    // A good picture goes on to print, and finds no printer.
    const QString good = QString::fromStdString(folder_ + "/good.png");
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(good));
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList said; // in each line, in order
    };
    std::vector<Case> cases = {
        {"to a printer", {"--print-to", kSample, "NoSuchPrinter"}, {"'NoSuchPrinter': the print server did not answer"}},
        {"to the default printer", {"--print", kSample}, {"'default': the print server did not answer"}},
        {"of a file that does not exist",
         {"--print", QString::fromStdString(folder_ + "/missing.qvdf")},
         {"No such file or directory"}},
        {"of an empty folder", {"--print", emptyFolder}, {"there is no file in it to print"}},
        {"of an empty folder to a printer", {"--print-to", emptyFolder, "NoSuchPrinter"}, {"no file in it to print"}},
        {"of a damaged crystal file", {"--print", damaged}, {"damaged.qvdf"}},
        // The damaged file is named, the next one finds no printer, and the
        // run ends there: every file after it would find none either.
        {"of a folder whose first file is damaged",
         {"--print", three},
         {"a-broken.qvdf", "b.qvdf' could not be printed",
          "b.qvdf' on the printer 'default'; files not printed after it: 1"}},
        {"of a good picture with no print server", {"--print", good}, {"the print server did not answer"}},
    };
    for (const BadPicture& p : pictures)
        cases.push_back({p.what, {"--print", p.path}, {QFileInfo(p.path).fileName() + ": Unable to read image file."}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupedProcess* run = Start(c.arguments, true);
        ASSERT_TRUE(run->WaitForFinished(60000)) << "the run waits";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_NE(run->exitCode(), 0);
        // The program's own lines only: no decoder's note on a picture cut
        // short, no offscreen platform's.
        ASSERT_NO_FATAL_FAILURE(ExpectLines(QString::fromLocal8Bit(run->readAllStandardError()), c.said));
        EXPECT_EQ(run->readAllStandardOutput(), QByteArray());
    }
}

// A run of several files to a printer: every file that can be read prints,
// in order, with no question asked; each one that cannot is named in one line
// and the run goes on to the next; the status says whether all printed.
// Standard error holds the program's own lines only (no decoder's notes on a
// picture it cannot read, no offscreen platform's). A small picture makes a
// job of about a crystal's size: its few pixels, not a raster of the page.
TEST_F(PrintRuns, EveryReadableFilePrintsInOrderAndEachOtherIsNamed)
{
    const QString dir = QString::fromStdString(folder_);
    QFile sample(kSample);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray cut = sample.read(200);
    const QString quartz = kSample;
    const QString rutile = QStringLiteral(ZP_SOURCE_DIR "/resources/samples/Rutile.qvdf");
    const QString damaged = dir + "/damaged.qvdf";
    ASSERT_TRUE(WriteFile(damaged, cut));
    // Two pictures told apart on the page by their sizes.
    const QString wide = dir + "/wide.png", small = dir + "/small.png";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(wide));
    ASSERT_TRUE(image.scaled(40, 30).save(small));
    // A JPEG cut short, whose decoder has two notes of its own on it.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "JPEG"));
    }
    const QString badJpeg = dir + "/cut.jpg";
    ASSERT_TRUE(WriteFile(badJpeg, jpeg.left(jpeg.size() * 45 / 100)));
    const std::vector<BadPicture> pictures = BadPictures::Make(dir);
    ASSERT_EQ(pictures.size(), 4u);
    const QString three = dir + "/three";
    ASSERT_TRUE(QDir().mkpath(three));
    ASSERT_TRUE(WriteFile(three + "/a-broken.qvdf", cut));
    ASSERT_TRUE(QFile::copy(kSample, three + "/b.qvdf"));
    ASSERT_TRUE(QFile::copy(rutile, three + "/c.qvdf"));
    const QString mixed = dir + "/mixed";
    ASSERT_TRUE(QDir().mkpath(mixed));
    ASSERT_TRUE(QFile::copy(kSample, mixed + "/a.qvdf"));
    ASSERT_TRUE(QFile::copy(small, mixed + "/p.png"));
    ASSERT_TRUE(QFile::copy(rutile, mixed + "/z.qvdf"));

    // What a job shows of its file: a crystal's name in the job's name, a
    // picture's size in its image.
    const auto crystal = [](const char* name) { return QStringLiteral("crystal ") + name; };
    const auto picture = [](int w, int h, const char* file) {
        return QStringLiteral("picture %1x%2 in %3").arg(w).arg(h).arg(QLatin1String(file));
    };
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList printed;
        QStringList named; // files named on standard error, in order
    };
    const std::vector<Case> cases = {
        {"two crystals", {"--print", quartz, rutile}, {crystal("Quartz"), crystal("Rutile")}, {}},
        {"good, bad, good", {"--print", quartz, damaged, rutile}, {crystal("Quartz"), crystal("Rutile")}, {"damaged.qvdf"}},
        {"two pictures", {"--print", wide, small}, {picture(64, 48, "wide.png"), picture(40, 30, "small.png")}, {}},
        {"bad pictures, a good one, a crystal",
         {"--print", pictures[0].path, pictures[1].path, badJpeg, wide, pictures[2].path, pictures[3].path, quartz},
         {picture(64, 48, "wide.png"), crystal("Quartz")},
         {"notpic.png", "cut.png", "cut.jpg", "huge.png", "inside.png"}},
        {"a folder of a crystal, a picture and a crystal to a named printer",
         {"--print-to", mixed, "StandIn"},
         {crystal("a"), picture(40, 30, "p.png"), crystal("z")},
         {}},
        {"a folder whose first file is damaged", {"--print", three}, {crystal("b"), crystal("c")}, {"a-broken.qvdf"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Printer served = StartPrinter(QStringLiteral("jobs-%1").arg(++n));
        ASSERT_NE(served.process, nullptr);
        GroupedProcess* run = Start(c.arguments, true);
        ASSERT_TRUE(WaitFor([&] { return run->state() == QProcess::NotRunning; }, 120000)) << "the run waits";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), c.named.isEmpty() ? 0 : 1);
        ASSERT_NO_FATAL_FAILURE(ExpectLines(QString::fromLocal8Bit(run->readAllStandardError()), c.named));
        QStringList printed;
        qint64 largestPicture = 0;
        QFile list(served.jobs + "/jobs.txt");
        if (list.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : list.readAll().split('\n')) {
                const QList<QByteArray> fields = line.split('\t');
                if (fields.size() != 3) continue;
                QFile job(served.jobs + "/job-" + QString::fromLatin1(fields[0]) + ".pdf");
                ASSERT_TRUE(job.open(QIODevice::ReadOnly));
                const QByteArray pdf = job.readAll();
                const QString shown = ShownOnPage(QString::fromUtf8(fields[1]), pdf);
                printed << shown;
                if (shown.startsWith(QStringLiteral("picture")))
                    largestPicture = std::max(largestPicture, qint64(pdf.size()));
            }
        }
        EXPECT_EQ(printed, c.printed) << printed.join(u',').toStdString();
        // A picture of 64 x 48 pixels is 12 KB; the page it was rendered
        // into first made a job of 1.7 MB.
        EXPECT_LT(largestPicture, 200 * 1024);
        served.process->terminate();
        served.process->WaitForFinished(5000);
    }
}

// A print run's page is on the queue's own paper, with its margins, as the
// server describes them, and the job names that paper: the page is painted
// on a printer of ours, not one Qt ties to the queue by a look-up of its own.
TEST_F(PrintRuns, APrintRunsPageIsOnTheQueuesOwnPaper)
{
    const Printer served = StartPrinter(QStringLiteral("letter"), {"--letter"});
    ASSERT_NE(served.process, nullptr);
    GroupedProcess* run = Start({"--print", kSample}, true);
    ASSERT_TRUE(run->WaitForFinished(120000)) << "the run waits";
    EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    QFile pdf(served.jobs + "/job-1.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // US Letter is 612 x 792 points (A4, the PPD's default, 595 x 842).
    const QRegularExpressionMatch box = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                                            .match(QString::fromLatin1(pdf.readAll()));
    ASSERT_TRUE(box.hasMatch());
    EXPECT_NEAR(box.captured(1).toDouble(), 612, 1);
    EXPECT_NEAR(box.captured(2).toDouble(), 792, 1);
    QFile attributes(served.jobs + "/job-1.attributes");
    ASSERT_TRUE(attributes.open(QIODevice::ReadOnly));
    EXPECT_TRUE(attributes.readAll().split('\n').contains("media=na_letter_8.5x11in"));
    served.process->KillGroup();
}

// A job the print server does not take is a file not printed: a queue that
// refuses jobs, a server that stops while a file is being sent, or one that
// takes the connection and never answers (from the start, or from the job
// on), which ends the run once the wait (shortened here) has run out. A
// printer the server does not have, or no default one, is said as such. The
// line names the file, the queue by its name and the reason; the files after
// it, not tried, are counted; the run ends with status 1.
TEST_F(PrintRuns, AJobTheServerDoesNotTakeIsAFileNotPrinted)
{
    env_.insert("ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS", QString::number(ScaledMs(1500)));
    const QString dir = QString::fromStdString(folder_);
    const QString four = dir + "/four";
    ASSERT_TRUE(QDir().mkpath(four));
    for (const char* name : {"a", "b", "c", "z"})
        ASSERT_TRUE(QFile::copy(kSample, four + QStringLiteral("/%1.qvdf").arg(QLatin1String(name))));
    const QString refused = "could not be printed on the printer 'StandIn': the print server did not take the job: "
                            "Destination \"StandIn\" is not accepting jobs.)";
    struct Case {
        const char* what;
        QStringList printer; // how the stand-in fails
        QStringList arguments;
        QStringList printed;
        QStringList said; // in each line, in order
    };
    const std::vector<Case> cases = {
        {"one file to a refusing named queue",
         {"--refuse"},
         {"--print-to", kSample, "StandIn"},
         {},
         {"Quartz.qvdf' " + refused}},
        {"a folder to a refusing queue",
         {"--refuse"},
         {"--print", four},
         {},
         {"a.qvdf' " + refused, "a.qvdf' on the printer 'StandIn'; files not printed after it: 3"}},
        {"a folder to a server that stops at its second file",
         {"--stop-after", "1"},
         {"--print", four},
         {"crystal a"},
         {"b.qvdf' could not be printed on the printer 'StandIn': the print server did not answer; it may still "
          "print: job 2.)",
          "b.qvdf' on the printer 'StandIn'; files not printed after it: 2"}},
        {"a folder to a server silent from the start",
         {"--silent"},
         {"--print", four},
         {},
         {"a.qvdf' could not be printed on the printer 'default': the print server did not answer.)",
          "a.qvdf' on the printer 'default'; files not printed after it: 3"}},
        {"a folder to a server that falls silent at its first job",
         {"--silent-at-job"},
         {"--print", four},
         {},
         {"a.qvdf' could not be printed on the printer 'StandIn': the print server did not answer.)",
          "a.qvdf' on the printer 'StandIn'; files not printed after it: 3"}},
        {"one file to a printer the server does not have",
         {},
         {"--print-to", kSample, "NoSuchPrinter"},
         {},
         {"Quartz.qvdf' could not be printed on the printer 'NoSuchPrinter': there is no printer of that name"}},
        {"one file to the default printer where none is set",
         {"--no-default"},
         {"--print", kSample},
         {},
         {"Quartz.qvdf' could not be printed on the printer 'default': no default printer is set"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Printer served = StartPrinter(QStringLiteral("jobs-%1").arg(++n), c.printer);
        ASSERT_NE(served.process, nullptr);
        GroupedProcess* run = Start(c.arguments, true);
        ASSERT_TRUE(run->WaitForFinished(120000)) << "the run waits";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), 1);
        ASSERT_NO_FATAL_FAILURE(ExpectLines(QString::fromLocal8Bit(run->readAllStandardError()), c.said));
        QStringList printed;
        QFile list(served.jobs + "/jobs.txt");
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray& line : list.readAll().split('\n'))
                if (const QList<QByteArray> fields = line.split('\t'); fields.size() == 3)
                    printed << ShownOnPage(QString::fromUtf8(fields[1]), QByteArray());
        EXPECT_EQ(printed, c.printed) << printed.join(u',').toStdString();
        served.process->KillGroup();
    }
}

TEST_F(PrintRuns, PrintToWithoutAPrinterIsAUsageError)
{
    for (const QStringList& arguments : {QStringList{"--print-to", kSample}, QStringList{"--print-to"}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        GroupedProcess* run = Start(arguments, true);
        ASSERT_TRUE(run->WaitForFinished(60000)) << "the run waits";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), 2);
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        EXPECT_EQ(OwnLines(errors).size(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("--print-to needs the printer after the file")))
            << errors.toStdString();
    }
}

// Whether the process handles `signal` (its handler is installed).
bool CatchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Whether `signal` waits to be delivered to the process.
bool SignalPending(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    bool pending = false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
            pending = pending || ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1);
    return pending;
}

// The jobs the stand-in has kept whole.
int JobsKept(const QString& jobs)
{
    QFile list(jobs + "/jobs.txt");
    return list.open(QIODevice::ReadOnly) ? int(list.readAll().count('\n')) : 0;
}

// TERM, INT and HUP end a print run in order, also before any event loop
// runs: the job being sent finishes, nothing further is sent, the files left
// are counted (the first of them named) and the run ends with status 1.
TEST_F(PrintRuns, ASignalEndsTheRunAfterTheJobBeingSentAndCountsTheFilesLeft)
{
    const QString dir = QString::fromStdString(folder_);
    const QString five = dir + "/five";
    ASSERT_TRUE(QDir().mkpath(five));
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(QFile::copy(kSample, five + QStringLiteral("/f%1.qvdf").arg(i)));
    struct Case {
        const char* what;
        int signal;
        int afterJobs; // 0: once the handler is in, before any job
    };
    const Case cases[] = {
        {"SIGTERM before the first job", SIGTERM, 0},
        {"SIGINT after the second job", SIGINT, 2},
        {"SIGHUP after the second job", SIGHUP, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Printer served = StartPrinter(QStringLiteral("signal-jobs-%1").arg(++n));
        ASSERT_NE(served.process, nullptr);
        GroupedProcess* run = Start({"--print", five}, true);
        const qint64 pid = run->processId();
        ASSERT_TRUE(WaitFor([&] {
            return run->state() == QProcess::NotRunning ||
                   (CatchesSignal(pid, c.signal) && JobsKept(served.jobs) >= c.afterJobs);
        }));
        ASSERT_EQ(run->state(), QProcess::Running) << "the run ended before the signal";
        ASSERT_EQ(::kill(pid_t(pid), c.signal), 0);
        ASSERT_TRUE(run->WaitForFinished(60000)) << "the run goes on";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), 1);
        // The job on its way when the signal came may have been sent whole; none after it.
        const int printed = JobsKept(served.jobs);
        EXPECT_GE(printed, c.afterJobs);
        EXPECT_LE(printed, c.afterJobs + 1);
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        const QStringList lines = OwnLines(errors);
        ASSERT_EQ(lines.size(), 1) << errors.toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("asked to end"))) << errors.toStdString();
        EXPECT_TRUE(lines[0].contains(
            QStringLiteral("f%1.qvdf' on the printer 'StandIn'; files not printed: %2.").arg(printed + 1).arg(5 - printed)))
            << errors.toStdString();
        served.process->KillGroup();
    }
}

// Each close signal while a job waits on a server that never answers ends
// the wait at once, not when it runs out.
TEST_F(PrintRuns, ASignalEndsAWaitOnASilentServer)
{
    env_.insert("ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS", "600000");
    const QString dir = QString::fromStdString(folder_);
    const QString three = ThreeSamples({"f1", "f2", "f3"});
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const Printer served = StartPrinter(QStringLiteral("held-jobs-%1").arg(signal), {"--silent-at-job"});
        ASSERT_NE(served.process, nullptr);
        GroupedProcess* run = Start({"--print", three}, true);
        ASSERT_TRUE(
            WaitFor([&] { return run->state() == QProcess::NotRunning || QFile::exists(served.socket + ".held"); }));
        ASSERT_EQ(run->state(), QProcess::Running) << "the run ended before its job was held";
        ASSERT_EQ(::kill(pid_t(run->processId()), signal), 0);
        ASSERT_TRUE(run->WaitForFinished(ScaledMs(20000))) << "the wait goes on";
        EXPECT_EQ(run->exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        const QStringList lines = OwnLines(errors);
        ASSERT_EQ(lines.size(), 2) << errors.toStdString();
        EXPECT_TRUE(lines[0].contains("f1.qvdf' could not be printed on the printer 'StandIn': the wait for the print "
                                      "server was stopped"))
            << errors.toStdString();
        EXPECT_TRUE(lines[1].contains("f1.qvdf' on the printer 'StandIn'; files not printed after it: 2"))
            << errors.toStdString();
        served.process->KillGroup();
    }
}

// A wait for the print server set to what is no number of milliseconds from
// 1 to 600000 is refused in one line naming it, and the usual wait is used.
TEST_F(PrintRuns, AWaitSetOutsideItsRangeIsRefusedInOneLine)
{
    env_.insert("CUPS_SERVER", QString::fromStdString(folder_ + "/no-cups.sock"));
    for (const char* value : {"0", "-5", "text", "99999999999"}) {
        SCOPED_TRACE(value);
        env_.insert("ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS", value);
        GroupedProcess* run = Start({"--print", kSample}, true);
        ASSERT_TRUE(run->WaitForFinished(60000)) << "the run waits";
        EXPECT_EQ(run->exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        const QStringList lines = OwnLines(errors);
        ASSERT_EQ(lines.size(), 2) << errors.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("zephyrolancia: ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS=%1 is not used: it takes "
                                           "milliseconds from 1 to 600000; the print server is waited on for 30 s")
                                .arg(QLatin1String(value)));
        EXPECT_TRUE(lines[1].contains(QStringLiteral("the print server did not answer"))) << errors.toStdString();
    }
}

// "--print-to FILE PRINTER DRIVER PORT": files given where the driver and
// port stand are named as not printed, and the run fails; a driver and a port
// that are no files change nothing.
TEST_F(PrintRuns, FilesWhereTheDriverAndPortStandAreNamedAsNotPrinted)
{
    const QString dir = QString::fromStdString(folder_);
    const QString rutile = QStringLiteral(ZP_SOURCE_DIR "/resources/samples/Rutile.qvdf");
    const QString missing = dir + "/missing.qvdf";
    struct Case {
        const char* what;
        QStringList after; // after the printer
        QStringList named;
    };
    const Case cases[] = {
        {"a driver and a port", {"StandIn Driver", "usb://StandIn"}, {}},
        {"a crystal and a missing crystal", {rutile, missing}, {"Rutile.qvdf", "missing.qvdf"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Printer served = StartPrinter(QStringLiteral("to-jobs-%1").arg(++n));
        ASSERT_NE(served.process, nullptr);
        GroupedProcess* run = Start(QStringList{"--print-to", kSample, "StandIn"} + c.after, true);
        ASSERT_TRUE(run->WaitForFinished(60000)) << "the run waits";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), c.named.isEmpty() ? 0 : 1);
        EXPECT_EQ(JobsKept(served.jobs), 1); // the file itself printed
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        const QStringList lines = OwnLines(errors);
        ASSERT_EQ(lines.size(), c.named.size()) << errors.toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].contains(c.named[i] + QStringLiteral("' could not be printed on the printer 'StandIn'")))
                << errors.toStdString();
            EXPECT_TRUE(lines[i].contains(QStringLiteral("driver and port"))) << errors.toStdString();
        }
        served.process->KillGroup();
    }
}

// Connects to `address` ("127.0.0.1:<port>") not yet completed, from any
// process: the stand-in's own filler and those of a client waiting.
int ConnectsPending(const QString& address)
{
    const QString port = QStringLiteral("%1").arg(address.section(u':', 1).toInt(), 4, 16, QLatin1Char('0')).toUpper();
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly)) return 0;
    int pending = 0;
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl local remote state ...; 02 is SYN_SENT.
        if (fields.size() > 3 && fields[2] == "0100007F:" + port.toLatin1() && fields[3] == "02") ++pending;
    }
    return pending;
}

// Lines of a file of the stand-in's ("<n>" each).
QStringList LinesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Each way a print server fails, on --print and --print-to: the run ends
// within a bound set by one wait (not a wait for each question or file),
// says the true reason naming the file and the queue, ends with status 1 and
// never prints a file it said was not printed: a job given up on is
// cancelled, or said as one that may still print. A server that answers
// within the wait prints. (The other ways, a refused connection, a server
// that dies mid-job, are the cases above.)
TEST_F(PrintRuns, EachWayTheServerFailsEndsWithinItsWaitsAndSaysWhy)
{
    const int waitMs = ScaledMs(3000);
    env_.insert("ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS", QString::number(waitMs));
    const QString three = ThreeSamples({"a", "b", "c"});
    // What a run that waits for nothing costs here, with a page drawn and
    // sent as each case draws one (slow under ThreadSanitizer on a busy
    // machine): one file printed on a server that answers at once.
    QElapsedTimer clock;
    {
        const Printer prompt = StartPrinter(QStringLiteral("ways-base"));
        ASSERT_NE(prompt.process, nullptr);
        clock.start();
        GroupedProcess* quick = Start({"--print", kSample}, true);
        ASSERT_TRUE(quick->WaitForFinished(120000));
        ASSERT_EQ(quick->exitCode(), 0) << quick->readAllStandardError().toStdString();
        prompt.process->KillGroup();
    }
    const qint64 baseMs = clock.elapsed();
    const QString unanswered = QStringLiteral("the print server did not answer");
    struct Case {
        const char* what;
        QStringList printer; // how the stand-in fails
        QStringList arguments;
        int waits;           // full waits the run may take (-1: the server's own time)
        QStringList printed; // job names
        QStringList cancelled;
        QStringList said; // in each line, in order
    };
    const QString late = QString::number(2 * waitMs);
    const std::vector<Case> cases = {
        {"--print to a server that never completes the connection",
         {"--never-connect"},
         {"--print", three},
         1,
         {},
         {},
         {"a.qvdf' could not be printed on the printer 'default': " + unanswered,
          "a.qvdf' on the printer 'default'; files not printed after it: 2"}},
        {"--print-to a server that never completes the connection",
         {"--never-connect"},
         {"--print-to", three, "StandIn"},
         1,
         {},
         {},
         {"a.qvdf' could not be printed on the printer 'StandIn': " + unanswered,
          "a.qvdf' on the printer 'StandIn'; files not printed after it: 2"}},
        {"a server that answers each request a while later",
         {"--late", QString::number(waitMs / 3)},
         {"--print", kSample},
         -1,
         {"Quartz.qvdf"},
         {},
         {}},
        {"a server that answers the document after the wait ran out",
         {"--late-document", late},
         {"--print", three},
         1,
         {},
         {"1"},
         {"a.qvdf' could not be printed on the printer 'StandIn': " + unanswered,
          "a.qvdf' on the printer 'StandIn'; files not printed after it: 2"}},
        {"a server that falls silent at the document, cancel and all",
         {"--silent-at-document"},
         {"--print-to", kSample, "StandIn"},
         2,
         {},
         {},
         {"Quartz.qvdf' could not be printed on the printer 'StandIn': " + unanswered + "; it may still print: job 1"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Printer served = StartPrinter(QStringLiteral("ways-%1").arg(++n), c.printer);
        ASSERT_NE(served.process, nullptr);
        clock.restart();
        GroupedProcess* run = Start(c.arguments, true);
        ASSERT_TRUE(run->WaitForFinished(120000)) << "the run waits";
        // Up to one wait more than the case's: never one for each question.
        if (c.waits >= 0) {
            EXPECT_LT(clock.elapsed(), baseMs + (c.waits + 1) * waitMs);
        }
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), c.said.isEmpty() ? 0 : 1);
        ASSERT_NO_FATAL_FAILURE(ExpectLines(QString::fromLocal8Bit(run->readAllStandardError()), c.said));
        // A late answer is past before what was printed is counted.
        if (c.printer.first() == QLatin1String("--late-document")) {
            ASSERT_TRUE(WaitFor([&] { return !LinesOf(served.jobs + "/late.txt").isEmpty(); }, 4 * waitMs));
        }
        QStringList printed;
        for (const QString& line : LinesOf(served.jobs + "/jobs.txt")) printed << line.section(u'\t', 1, 1);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(LinesOf(served.jobs + "/cancelled.txt"), c.cancelled);
        served.process->KillGroup();
    }
}

// A signal at each stage where the run waits on the server ends the run at
// once, also when the wait is long: before any job it is the run's end
// ("asked to end", the file counted among those left), not a failure of the
// file; during a job the job is stopped and, once made, cancelled. A repeat
// right after the first changes nothing of that, and no spool file stays.
TEST_F(PrintRuns, ASignalAtEachStageOfAWaitEndsTheRunAtOnce)
{
    env_.insert("ZEPHYROLANCIA_PRINT_SERVER_WAIT_MS", "600000");
    const QString dir = QString::fromStdString(folder_);
    const QString three = ThreeSamples({"a", "b", "c"});
    const QString endedBefore = QStringLiteral("asked to end");
    // The runs' temporary folder, where a page is spooled.
    const QString spool = dir + "/spool";
    ASSERT_TRUE(QDir().mkpath(spool));
    env_.insert("TMPDIR", spool);
    struct Case {
        const char* what;
        QStringList printer;
        int signal;
        QStringList cancelled;
        QStringList said;
    };
    const std::vector<Case> cases = {
        {"SIGHUP during a connect that never completes",
         {"--never-connect"},
         SIGHUP,
         {},
         {"a.qvdf' on the printer 'default'; files not printed: 3."}},
        {"SIGINT while the first question is unanswered",
         {"--silent"},
         SIGINT,
         {},
         {"a.qvdf' on the printer 'default'; files not printed: 3."}},
        {"SIGTERM twice while the document's answer is late",
         {"--late-document", "600000"},
         SIGTERM,
         {"1"},
         {"a.qvdf' could not be printed on the printer 'StandIn': the wait for the print server was stopped",
          "a.qvdf' on the printer 'StandIn'; files not printed after it: 2"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Printer served = StartPrinter(QStringLiteral("stage-%1").arg(++n), c.printer);
        ASSERT_NE(served.process, nullptr);
        GroupedProcess* run = Start({"--print", three}, true);
        // The stage: a connect pending besides the stand-in's own, a request
        // held, or the document sent.
        ASSERT_TRUE(WaitFor([&] {
            if (run->state() == QProcess::NotRunning) return true;
            if (!served.address.isEmpty()) return ConnectsPending(served.address) >= 2;
            return QFile::exists(served.socket + ".held");
        }));
        ASSERT_EQ(run->state(), QProcess::Running) << "the run ended before its stage";
        ASSERT_EQ(::kill(pid_t(run->processId()), c.signal), 0);
        // A repeat right after the first (as an impatient user or a session
        // sends it) leaves the run's orderly end be.
        if (c.signal == SIGTERM) {
            // Once the first has been taken: two sent together are one.
            ASSERT_TRUE(WaitFor([&] { return !SignalPending(run->processId(), c.signal); }));
            ASSERT_EQ(::kill(pid_t(run->processId()), c.signal), 0);
        }
        ASSERT_TRUE(run->WaitForFinished(ScaledMs(10000))) << "the wait goes on";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        ASSERT_NO_FATAL_FAILURE(ExpectLines(errors, c.said));
        if (c.said.size() == 1) {
            EXPECT_TRUE(errors.contains(endedBefore)) << errors.toStdString();
        }
        EXPECT_EQ(LinesOf(served.jobs + "/cancelled.txt"), c.cancelled);
        EXPECT_TRUE(LinesOf(served.jobs + "/jobs.txt").isEmpty());
        EXPECT_TRUE(QDir(spool).isEmpty()) << QDir(spool).entryList(QDir::Files).join(u' ').toStdString();
        served.process->KillGroup();
    }
}

} // namespace
