// The settings store through whole runs of the program, without a screen:
// a store that a newer version wrote leaves a start and an end as it came,
// and a store that cannot be written is said once in a run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>

#include <signal.h>

#include "ProgramProcesses.h"
#include "QtTestApp.h"

namespace {

class SettingsStoreRuns : public ProgramProcesses {
protected:
    QString Registry() const
    {
        return QString::fromStdString(folder_) + QStringLiteral("/config/zephyrolancia/registry");
    }
    // Runs the program until it is up, sends `signal` and collects its
    // standard error; false when it did not come up or end.
    bool RunUntilSignal(const QStringList& args, int signal, QString& errors, int& exitCode)
    {
        env_.insert("ZEPHYROLANCIA_REPORT_FIRST_PAINT", "1");
        GroupedProcess* program = Start(args, true);
        const auto read = [&] { errors += QString::fromLocal8Bit(program->readAllStandardError()); };
        const bool up = WaitFor([&] {
            read();
            return args.isEmpty() ? Ask(CInstanceHandOver::kHasEmptyWindow) == "1"
                                  : errors.contains(QLatin1String("first pattern painted"));
        });
        if (!up || ::kill(pid_t(program->processId()), signal) != 0 || !program->WaitForFinished(30000)) return false;
        read();
        exitCode = program->exitStatus() == QProcess::NormalExit ? program->exitCode() : -1;
        return true;
    }
};

// Running this version once costs a newer version none of its settings: the
// store stays byte for byte through the start, the save points of opening a
// crystal and of the end; the user is told that the defaults are used.
TEST_F(SettingsStoreRuns, ANewerVersionsStoreIsByteIdenticalAfterAStartAndAnEnd)
{
    struct Case {
        const char* what;
        QStringList args;
        int signal;
    };
    const Case cases[] = {
        {"a crystal opened, SIGTERM", {kSample}, SIGTERM},
        {"an empty window, SIGHUP", {}, SIGHUP},
    };
    ASSERT_TRUE(QDir().mkpath(Registry()));
    const QString file = Registry() + QStringLiteral("/HKEY_CURRENT_USER.txt");
    const QByteArray newer = "; Zephyrolancia settings store: HKEY_CURRENT_USER\n\n"
                             "[Software\\Quorvandelix Software\\Zelta\\Preferences]\n"
                             "\"PrefsVersion\"=hex:07,00,00,00\n"
                             "\"Gamma\"=hex:00,00,80,3f\n"
                             "\"XScale\"=hex:00,00,fa,43\n"
                             "\n; end\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile store(file);
        ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write(newer);
        store.close();
        QString errors;
        int exitCode = -1;
        ASSERT_TRUE(RunUntilSignal(c.args, c.signal, errors, exitCode)) << errors.toStdString();
        EXPECT_EQ(exitCode, 0);
        ASSERT_TRUE(store.open(QIODevice::ReadOnly));
        EXPECT_EQ(store.readAll(), newer);
        store.close();
        EXPECT_EQ(errors.count(QStringLiteral("Incompatible preferences.")), 1) << errors.toStdString();
    }
}

// A settings folder that cannot be made: start-up, the save points of the
// run and the end each fail to write, and one line says so.
TEST_F(SettingsStoreRuns, AStoreThatCannotBeWrittenIsSaidOnceARun)
{
    const QString blocker = QString::fromStdString(folder_) + QStringLiteral("/blocker");
    QFile plain(blocker);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    env_.insert("XDG_CONFIG_HOME", blocker + QStringLiteral("/config"));
    QString errors;
    int exitCode = -1;
    ASSERT_TRUE(RunUntilSignal({kSample}, SIGTERM, errors, exitCode)) << errors.toStdString();
    EXPECT_EQ(exitCode, 0);
    const QStringList said = errors.split(u'\n').filter(QStringLiteral("The preferences could not be saved."));
    ASSERT_EQ(said.size(), 1) << errors.toStdString();
    EXPECT_TRUE(said[0].contains(blocker + QStringLiteral("/config/"))) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("Not a directory"))) << said[0].toStdString();
}

} // namespace
