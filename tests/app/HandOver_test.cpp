// Real processes of the program (offscreen, in a private runtime folder):
// a second start hands its file to the first, whose window is empty, and
// ends; malformed hand-overs are refused; a dead socket is no instance.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "QtTestApp.h"
#include "ProgramProcesses.h"
#include "app/CommandLineInfo.h"
#include "app/InstanceHandOver.h"
#include "platform/InstanceSocket.h"

namespace {

using HandOver = ProgramProcesses;

TEST_F(HandOver, ASecondStartHandsItsFileToTheEmptyFirstAndEnds)
{
    GroupedProcess* first = StartEmptyFirst();
    EXPECT_EQ(Ask(CInstanceHandOver::kAreYouMe), "1");
    GroupedProcess* second = Start({kSample});
    ASSERT_TRUE(second->WaitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // The first opened it: its window is no longer empty, and it still runs.
    EXPECT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "0"; }));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(probe_->Peers().size(), 1); // the second left no socket behind

    // Now that every window shows something, a further start runs by itself.
    GroupedProcess* third = Start({QStringLiteral(ZP_SOURCE_DIR "/resources/samples/Silicon.qvdf")});
    EXPECT_TRUE(WaitFor([&] { return probe_->Peers().size() == 2; }));
    EXPECT_EQ(third->state(), QProcess::Running);
    // The mutex form of the test finds an instance, and brings none forward unless asked.
    CInstanceHandOver handOver;
    QString other;
    EXPECT_TRUE(CheckSingleInstance(handOver, GetInstanceScope(), false, &other));
    EXPECT_TRUE(probe_->Peers().contains(other));
    EXPECT_TRUE(CheckSingleInstance(handOver, GetInstanceScope(), false, nullptr));
}

TEST_F(HandOver, MalformedHandOversAreRefusedAndTheInstanceGoesOn)
{
    StartEmptyFirst();
    CZeltaCommandLineInfo info;
    info.ParseCommandLine({kSample});
    const QByteArray record = info.WriteBlob();
    EXPECT_EQ(Ask(CInstanceHandOver::kProcessShellCmd, record.left(record.size() - 4)), "0"); // truncated
    EXPECT_EQ(Ask(CInstanceHandOver::kProcessShellCmd, record + "junk"), "0");
    EXPECT_EQ(Ask(CInstanceHandOver::kProcessShellCmd, QByteArray("nonsense")), "0");
    // Larger than any request: the connection is dropped unanswered.
    const QStringList peers = probe_->Peers();
    ASSERT_EQ(peers.size(), 1);
    QLocalSocket raw;
    raw.connectToServer(peers.first());
    ASSERT_TRUE(raw.waitForConnected(2000));
    raw.write(CInstanceSocket::EncodeRequest(QString::fromLatin1(CInstanceHandOver::kProcessShellCmd),
                                             QByteArray(CInstanceSocket::kMaxPayloadBytes + 1, 'x')));
    raw.waitForBytesWritten(2000);
    EXPECT_TRUE(WaitFor([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_TRUE(raw.readAll().isEmpty());
    // Nothing was opened, and the instance still answers.
    EXPECT_EQ(Ask(CInstanceHandOver::kHasEmptyWindow), "1");
}

// A record that waited in a busy instance's queue until its sender gave up
// (the sender then opens the files itself) is not taken as well: each file
// would open twice. The same record from a sender still waiting is taken.
TEST_F(HandOver, ARecordItsSenderStoppedWaitingForIsNotTakenToo)
{
    GroupedProcess* first = StartEmptyFirst();
    const QStringList peers = probe_->Peers();
    ASSERT_EQ(peers.size(), 1);
    CZeltaCommandLineInfo info;
    info.ParseCommandLine({kSample});
    const QByteArray record = info.WriteBlob();
    const pid_t pid = pid_t(first->processId());

    // Busy: the connection and the record wait in the kernel's queue, and the
    // sender hangs up before any answer, as SendTo does at its time-out.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    {
        QLocalSocket raw;
        raw.connectToServer(peers.first());
        const bool connected = raw.waitForConnected(2000);
        if (connected) {
            raw.write(CInstanceSocket::EncodeRequest(QString::fromLatin1(CInstanceHandOver::kProcessShellCmd), record));
            raw.waitForBytesWritten(2000);
        }
        raw.abort();
        ::kill(pid, SIGCONT);
        ASSERT_TRUE(connected);
    }
    // Answering again, its window stays empty (else the record below would
    // go to a copy started for it, which outlives the test).
    ASSERT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kAreYouMe) == "1"; }));
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Ask(CInstanceHandOver::kHasEmptyWindow), "1") << "look " << i;
        QTest::qWait(100);
    }
    EXPECT_EQ(Ask(CInstanceHandOver::kProcessShellCmd, record), "1");
    EXPECT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "0"; }));
}

TEST_F(HandOver, ADeadSocketFileIsNoInstance)
{
    // A socket file that nobody listens on any more, as a killed instance leaves.
    const QString channel = CInstanceSocket::ChannelFolder(CInstanceHandOver::ChannelName());
    QDir().mkpath(channel);
    QFile::setPermissions(channel, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString dead = channel + QStringLiteral("/1-0.sock");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(dead).constData(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(dead));

    // The start goes on by itself: it ends up answering as the instance.
    GroupedProcess* start = Start({kSample});
    EXPECT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kAreYouMe) == "1"; }));
    EXPECT_EQ(start->state(), QProcess::Running);
    EXPECT_EQ(Ask(CInstanceHandOver::kHasEmptyWindow), "0");
    EXPECT_FALSE(QFileInfo::exists(dead)); // cleared away by the probes
}

TEST_F(HandOver, AStartNeitherAsksNorListensInAChannelFolderOthersMayWriteTo)
{
    // A stand-in that says yes to everything, in a folder open to every user,
    // as another user who made the folder first could run.
    CInstanceSocket standIn(CInstanceHandOver::ChannelName());
    ASSERT_TRUE(standIn.Listen());
    QStringList asked;
    for (const char* name :
         {CInstanceHandOver::kAreYouMe, CInstanceHandOver::kHasEmptyWindow, CInstanceHandOver::kProcessShellCmd}) {
        standIn.SetHandler(QString::fromLatin1(name), [&asked, name](const QByteArray&, bool& handled) {
            asked << QString::fromLatin1(name);
            handled = true;
            return QByteArray("1");
        });
    }
    const QString folder = QFileInfo(standIn.SocketPath()).path();
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));

    // The start runs by itself, and says why nobody can reach it.
    GroupedProcess* start = Start({kSample}, true);
    QByteArray errors;
    EXPECT_TRUE(WaitFor([&] {
        errors += start->readAllStandardError();
        return errors.contains("other instances cannot reach this one");
    })) << errors.toStdString();
    EXPECT_TRUE(errors.contains("not a private folder")) << errors.toStdString();
    EXPECT_EQ(start->state(), QProcess::Running);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u' ').toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot).size(), 1); // only the stand-in's socket
}

TEST_F(HandOver, AStartThatRunsByItselfNamesTheFileItCannotRead)
{
    // Every window shows a crystal: a start runs by itself, as a file of a
    // dropped batch that goes to a process of its own does.
    Start({kSample});
    ASSERT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "0"; }));
    QFile sample(kSample);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QString broken = QString::fromStdString(folder_ + "/broken.qvdf");
    QFile damaged(broken);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(sample.readAll().chopped(200));
    damaged.close();

    // Offscreen its alert is one line on standard error, naming the file.
    GroupedProcess* own = Start({broken}, true);
    QByteArray errors;
    EXPECT_TRUE(WaitFor([&] {
        errors += own->readAllStandardError();
        return errors.contains("Zephyrolancia : [");
    })) << errors.toStdString();
    EXPECT_TRUE(errors.contains(": broken.qvdf: ")) << errors.toStdString();
}

// The processes whose command line names a file in `folder` (the copies
// started for its files, each in a group of its own).
std::vector<pid_t> CopiesFor(const QString& folder)
{
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (number && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(folder.toUtf8() + '/'))
            found.push_back(pid);
    }
    return found;
}

// A file that cannot be opened, wherever it stands in the list, drops none of
// the files after it: while the window stays empty the next opens there, the
// others go to copies of their own; each bad file is named. A start on files
// none of which opens fails; a running copy given them stays, empty.
TEST_F(HandOver, AFileThatCannotBeOpenedFirstDropsNoneAfterIt)
{
    const QString dir = QString::fromStdString(folder_);
    QFile sample(kSample);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray crystal = sample.readAll();
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // First a text, then crystals; and three that cannot be opened.
    const QString mixed = dir + "/mixed", bad = dir + "/bad";
    ASSERT_TRUE(QDir().mkpath(mixed) && QDir().mkpath(bad));
    ASSERT_TRUE(write(mixed + "/a.qvdf", "these are notes, not a crystal\n"));
    ASSERT_TRUE(write(mixed + "/b.qvdf", crystal) && write(mixed + "/c.qvdf", crystal));
    const QStringList bads = {bad + "/a-notes.qvdf", bad + "/b-empty.qvdf", bad + "/c-cut.qvdf"};
    ASSERT_TRUE(write(bads[0], "notes\n") && write(bads[1], QByteArray()) && write(bads[2], crystal.left(200)));
    // Each alert is one line on standard error, naming its file.
    const auto named = [](const QByteArray& errors, const QString& file) {
        return errors.contains(("/" + file + "'").toUtf8()) || errors.contains(("] : " + file + ": ").toUtf8());
    };
    const auto copyOfC = [&] {
        const std::vector<pid_t> copies = CopiesFor(mixed);
        return copies.size() == 1 ? copies.front() : pid_t(0);
    };

    // Started on them.
    GroupedProcess* start = Start({mixed}, true);
    QByteArray errors;
    EXPECT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "0" && copyOfC() != 0; }))
        << "b.qvdf is not shown or c.qvdf went to no copy";
    const pid_t copy = copyOfC();
    if (copy) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(copy));
        EXPECT_TRUE(cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("/c.qvdf"));
        ::kill(copy, SIGKILL);
    }
    EXPECT_EQ(start->state(), QProcess::Running);
    errors += start->readAllStandardError();
    EXPECT_TRUE(named(errors, "a.qvdf")) << errors.toStdString();
    start->KillGroup();
    GroupedProcess* failing = Start(bads, true);
    ASSERT_TRUE(failing->WaitForFinished(60000));
    EXPECT_EQ(failing->exitCode(), 1);
    errors = failing->readAllStandardError();
    for (const QString& file : bads) EXPECT_TRUE(named(errors, QFileInfo(file).fileName())) << errors.toStdString();

    // Handed to a running copy whose window is empty.
    GroupedProcess* first = Start({}, true);
    ASSERT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "1"; }));
    GroupedProcess* allBad = Start(bads);
    ASSERT_TRUE(allBad->WaitForFinished(30000));
    EXPECT_EQ(allBad->exitCode(), 0);
    errors.clear();
    EXPECT_TRUE(WaitFor([&] {
        errors += first->readAllStandardError();
        return named(errors, "c-cut.qvdf");
    })) << errors.toStdString();
    for (const QString& file : bads) EXPECT_TRUE(named(errors, QFileInfo(file).fileName())) << errors.toStdString();
    EXPECT_EQ(Ask(CInstanceHandOver::kHasEmptyWindow), "1");
    GroupedProcess* second = Start({mixed + "/a.qvdf", mixed + "/b.qvdf", mixed + "/c.qvdf"});
    ASSERT_TRUE(second->WaitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "0" && copyOfC() != 0; }))
        << "b.qvdf is not shown or c.qvdf went to no copy";
    if (const pid_t c = copyOfC()) ::kill(c, SIGKILL);
    errors += first->readAllStandardError();
    EXPECT_TRUE(named(errors, "a.qvdf")) << errors.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
}

// A system may give a runtime folder too long for a socket's address; the
// instances still find each other there.
class HandOverInALongRuntimeFolder : public ProgramProcesses, public testing::WithParamInterface<std::size_t> {
protected:
    HandOverInALongRuntimeFolder() { runtimeBytes_ = GetParam(); }
};

TEST_P(HandOverInALongRuntimeFolder, ASecondStartHandsItsFileToTheEmptyFirstAndEnds)
{
    GroupedProcess* first = Start({}, true);
    ASSERT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "1"; }))
        << "the first never answered: " << first->readAllStandardError().toStdString();
    ASSERT_EQ(probe_->Peers().size(), 1);
    EXPECT_TRUE(probe_->Peers().front().startsWith(QString::fromStdString(runtimeFolder_) + u'/'));
    GroupedProcess* second = Start({kSample});
    ASSERT_TRUE(second->WaitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "0"; })) << "the first opened nothing";
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(probe_->Peers().size(), 1);
    const QByteArray errors = first->readAllStandardError();
    EXPECT_FALSE(errors.contains("cannot reach")) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Bytes, HandOverInALongRuntimeFolder, testing::Values(std::size_t(120), std::size_t(200)));

} // namespace
