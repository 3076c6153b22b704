// Files for processes of their own start one after another: the next once the
// one before answers that a window of it is shown, has ended, or could not
// start; a close under way holds the rest, the program's end or Escape drops
// it. The "copy" here is a socket of this process answering as a started
// program would. Without a screen, many files open nothing, and say so.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <functional>

#include <signal.h>
#include <unistd.h>

#include "ProgramProcesses.h"
#include "QtTestApp.h"
#include "TestFolder.h"
#include "TimeScale.h"
#include "app/CancelWatch.h"
#include "app/InstanceHandOver.h"
#include "app/ProcessChain.h"
#include "framework/ProcessUtils.h"
#include "platform/InstanceSocket.h"

namespace {

bool WaitUntil(const std::function<bool()>& done, int quietMs = 5000)
{
    const qint64 ceiling = ScaledMs(quietMs);
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ceiling) return false;
        QTest::qWait(10);
    }
    return true;
}

class ProcessChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = MakeTestFolder("chain");
        ASSERT_FALSE(folder_.empty());
        UsePrivateSettingsFolders(folder_);
        asker_ = std::make_unique<CInstanceSocket>(kChannel);
        copy_ = std::make_unique<CInstanceSocket>(kChannel);
        ASSERT_TRUE(copy_->Listen()) << copy_->ErrorText().toStdString();
        copy_->SetHandler(QString::fromLatin1(CInstanceHandOver::kWindowShown), [this](const QByteArray&, bool& handled) {
            handled = true;
            ++asked_;
            return QByteArray(shown_ ? "1" : "0");
        });
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A start is "this process" (its socket answers for the copy), its
    // window not yet shown.
    CProcessChain::Starter Starter()
    {
        return [this](const QString& file, qint64* pid) {
            started_ << file;
            shown_ = false;
            *pid = ::getpid();
            return true;
        };
    }
    // Until the copy has been asked twice more, still unshown: the chain waited.
    bool AskedTwiceMore()
    {
        const int before = asked_;
        return WaitUntil([&] { return asked_ >= before + 2; });
    }

    static inline const QString kChannel = QStringLiteral("zp-chain-test");
    std::string folder_;
    std::unique_ptr<CInstanceSocket> asker_;
    std::unique_ptr<CInstanceSocket> copy_;
    QStringList started_;
    bool shown_ = false;
    int asked_ = 0;
};

TEST_F(ProcessChain, EachFileStartsOnceTheOneBeforeShowsAWindow)
{
    CProcessChain chain(Starter(), nullptr, asker_.get());
    EXPECT_TRUE(chain.Add("a"));
    EXPECT_TRUE(chain.Add("b"));
    EXPECT_TRUE(chain.Add("c"));
    EXPECT_EQ(started_, QStringList{"a"}); // the first at once
    EXPECT_EQ(chain.Waiting(), 2);
    for (const QStringList& next : {QStringList{"a", "b"}, QStringList{"a", "b", "c"}}) {
        ASSERT_TRUE(AskedTwiceMore());
        EXPECT_EQ(started_.size(), next.size() - 1) << "started before the window before it showed";
        shown_ = true;
        ASSERT_TRUE(WaitUntil([&] { return started_ == next; })) << started_.join(u' ').toStdString();
    }
    shown_ = true;
    EXPECT_TRUE(WaitUntil([&] { return chain.Awaited() == 0; }));
    EXPECT_EQ(CCancelWatches::Instance().Count(), 0);
}

TEST_F(ProcessChain, ACloseUnderWayHoldsTheRestTheEndAndEscapeDropIt)
{
    bool closing = true;
    int held = 0;
    CProcessChain chain(
        Starter(),
        [&] {
            ++held;
            return closing;
        },
        asker_.get());
    chain.Add("a");
    chain.Add("b");
    shown_ = true;
    // Asked twice whether a close is under way, once the window was shown.
    ASSERT_TRUE(WaitUntil([&] { return held >= 2; }));
    EXPECT_EQ(started_, QStringList{"a"}) << "started while the program was being closed";
    closing = false; // the user kept the program
    ASSERT_TRUE(WaitUntil([&] { return started_ == QStringList({"a", "b"}); }));

    // Escape while files wait: they are dropped, quietly.
    chain.Add("c");
    ASSERT_EQ(CCancelWatches::Instance().Count(), 1);
    CCancelWatches::Instance().CancelFront();
    shown_ = true;
    ASSERT_TRUE(WaitUntil([&] { return chain.Awaited() == 0 && chain.Waiting() == 0; }));
    EXPECT_EQ(started_, QStringList({"a", "b"}));

    // The program's end: the files still waiting are said.
    chain.Add("d");
    chain.Add("e");
    chain.Add("f");
    testing::internal::CaptureStderr();
    chain.Stop();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "zephyrolancia: 2 files were left unopened: the program was closed before their turn\n");
    EXPECT_EQ(started_, QStringList({"a", "b", "d"}));
    EXPECT_EQ(chain.Waiting(), 0);
    EXPECT_EQ(CCancelWatches::Instance().Count(), 0);

    // An end by a signal: the pass-on takes the files still waiting, and nothing is dropped.
    QStringList passed;
    chain.SetPassOn([&](const QStringList& files) {
        passed = files;
        return true;
    });
    chain.Add("g");
    chain.Add("h");
    chain.Add("i");
    testing::internal::CaptureStderr();
    chain.Stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(passed, QStringList({"h", "i"}));
    EXPECT_EQ(chain.Waiting(), 0);
}

TEST_F(ProcessChain, ACopyThatEndsOrCannotStartLetsTheNextGoOn)
{
    // A real process that ends at once, and one start that fails (said by
    // the starter): neither holds the rest up for the ceiling.
    CProcessChain chain(
        [&](const QString& file, qint64* pid) {
            started_ << file;
            if (file == "ends") return LaunchProgram(QStringLiteral("/bin/true"), {}, pid);
            return file != "fails";
        },
        nullptr, asker_.get());
    chain.Add("ends");
    chain.Add("fails");
    chain.Add("last");
    EXPECT_NE(chain.Awaited(), 0);
    ASSERT_TRUE(WaitUntil([&] { return started_.size() == 3; }, 10000)) << started_.join(u' ').toStdString();
    EXPECT_EQ(started_, QStringList({"ends", "fails", "last"}));
    EXPECT_EQ(chain.Waiting(), 0);
}

// As `make run` without a display: the question before more than 20 files
// cannot be seen, so its safe answer (Cancel) is taken and said; no process
// starts. The program stays, as after Cancel, and a signal ends it with 0.
using ManyFilesProgram = ProgramProcesses;

TEST_F(ManyFilesProgram, WithoutAScreenAFolderOfManyFilesStartsNothingAndSaysWhatWasLeft)
{
    const QString many = QString::fromStdString(folder_) + QStringLiteral("/many");
    ASSERT_TRUE(QDir().mkpath(many));
    for (int i = 1; i <= 25; ++i)
        ASSERT_TRUE(QFile::copy(kSample, many + QStringLiteral("/crystal-%1.qvdf").arg(i, 2, 10, QChar(u'0'))));
    // The programs started for its files: their command lines name them.
    const auto copies = [&] {
        std::vector<pid_t> found;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (entry.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) &&
                cmdline.readAll().contains((many + QStringLiteral("/crystal-")).toLocal8Bit()))
                found.push_back(pid_t(entry.toInt()));
        }
        return found;
    };
    GroupedProcess* program = Start({many}, true);
    QString errors;
    ASSERT_TRUE(WaitFor([&] { return Ask(CInstanceHandOver::kAreYouMe) == "1"; }));
    const std::vector<pid_t> strays = copies();
    for (pid_t p : strays) ::kill(p, SIGKILL);
    EXPECT_TRUE(strays.empty()) << strays.size() << " processes were started";
    const QString line = QStringLiteral(
        "zephyrolancia: 25 files were left unopened: no screen to ask on before opening more than 20\n");
    EXPECT_TRUE(WaitFor(
        [&] {
            errors += QString::fromLocal8Bit(program->readAllStandardError());
            return errors.contains(line);
        },
        5000))
        << errors.toStdString();
    EXPECT_EQ(Ask(CInstanceHandOver::kHasEmptyWindow), "1"); // none opened here either
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    ASSERT_TRUE(program->WaitForFinished(30000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
}

} // namespace
