// Real processes of the built program, offscreen, with settings and a
// runtime folder of the test's own; `probe_` is a socket in the program's
// channel, so the test reaches the instances as another instance would.
#pragma once
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <stdlib.h>

#include "GroupedProcess.h"
#include "TestFolder.h"
#include "TimeScale.h"
#include "app/InstanceHandOver.h"
#include "platform/InstanceSocket.h"

const QString kProgram = QStringLiteral(ZP_BINARY_DIR "/app/zephyrolancia");
const QString kSample = QStringLiteral(ZP_SOURCE_DIR "/resources/samples/Quartz.qvdf");

class ProgramProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = MakeTestFolder("processes");
        ASSERT_FALSE(folder_.empty());
        UsePrivateSettingsFolders(folder_);
        runtime_ = "/tmp/zprun-XXXXXX";
        ASSERT_NE(::mkdtemp(runtime_.data()), nullptr);
        // A runtime folder of the length asked for, inside the one made.
        runtimeFolder_ = runtimeBytes_ ? MakeFolderOfLength(runtime_, runtimeBytes_) : runtime_;
        ASSERT_FALSE(runtimeFolder_.empty());
        ::setenv("XDG_RUNTIME_DIR", runtimeFolder_.c_str(), 1);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        env_.insert("XDG_CONFIG_HOME", QString::fromStdString(folder_ + "/config"));
        env_.insert("XDG_CONFIG_DIRS", QString::fromStdString(folder_ + "/etc"));
        env_.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeFolder_));
        env_.remove("DBUS_SESSION_BUS_ADDRESS");
        env_.insert("LSAN_OPTIONS", QStringLiteral("suppressions=" ZP_SOURCE_DIR "/tests/app/lsan-suppressions.txt"));
        probe_ = std::make_unique<CInstanceSocket>(CInstanceHandOver::ChannelName());
    }
    void TearDown() override
    {
        // Each program's group, also what it started, passed or not.
        for (auto& p : processes_) p->KillGroup();
        std::filesystem::remove_all(folder_);
        std::filesystem::remove_all(runtime_);
    }
    // Standard error goes to the test's own unless `readErrors` keeps it for reading.
    GroupedProcess* Start(const QStringList& args, bool readErrors = false)
    {
        processes_.push_back(std::make_unique<GroupedProcess>());
        GroupedProcess* p = processes_.back().get();
        p->setProcessEnvironment(env_);
        p->setProcessChannelMode(readErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        p->Start(kProgram, args);
        return p;
    }
    // The lines of a program's standard error that are its own: not the
    // banner the race checker's OpenMP tool prints at the start of every
    // program of the ThreadSanitizer build.
    static QStringList OwnLines(const QString& errors)
    {
        QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
        lines.removeIf([](const QString& line) {
            return line.startsWith(QStringLiteral("Warning: please export TSAN_OPTIONS="));
        });
        return lines;
    }
    // Asks every instance; the reply of the first that answers.
    QByteArray Ask(const char* name, const QByteArray& payload = QByteArray())
    {
        for (const QString& peer : probe_->Peers()) {
            QByteArray reply;
            if (probe_->SendTo(peer, QString::fromLatin1(name), payload, CInstanceHandOver::kProbeTimeoutMs, &reply))
                return reply;
        }
        return QByteArray();
    }
    // Waits (pumping events) until `done` or the time is up: `ms` on a quiet
    // machine, times the machine's time scale.
    static bool WaitFor(const std::function<bool()>& done, int ms = 30000)
    {
        const qint64 ceiling = qint64(ms) * TestTimeScale();
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ceiling) return false;
            QTest::qWait(50);
        }
        return true;
    }
    // A first instance with an empty window, answering.
    GroupedProcess* StartEmptyFirst()
    {
        GroupedProcess* first = Start({});
        EXPECT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kHasEmptyWindow) == "1"; }))
            << "the first instance never answered";
        return first;
    }

    std::string folder_;
    // The runtime folder: short in /tmp, or when runtimeBytes_ is set before
    // SetUp, a folder of that length inside it.
    std::size_t runtimeBytes_ = 0;
    std::string runtime_;
    std::string runtimeFolder_;
    QProcessEnvironment env_;
    std::unique_ptr<CInstanceSocket> probe_;
    std::vector<std::unique_ptr<GroupedProcess>> processes_;
};
