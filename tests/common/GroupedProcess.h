// A program a test starts, in a process group of its own that does not
// outlive the test: the group (the program and whatever it started) is
// killed when the object goes, on every road out of a test, and the program
// is killed by the system if the test process dies first. A program left
// running would hold the test's output open until the test runner's limit.
// It holds its QProcess rather than being one, so that Start, which records
// the group, is the only way to start it; the calls of QProcess that tests
// need are passed through under their Qt names. Its waits take what a quiet
// machine needs and scale it as every other ceiling of the tests does.
#pragma once
#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#include "TimeScale.h"

class GroupedProcess {
public:
    GroupedProcess()
    {
        const pid_t test = ::getpid();
        process_.setChildProcessModifier([test] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != test) ::_exit(127); // the test died before the line above
        });
    }
    ~GroupedProcess() { KillGroup(); }
    GroupedProcess(const GroupedProcess&) = delete;
    GroupedProcess& operator=(const GroupedProcess&) = delete;

    void Start(const QString& program, const QStringList& arguments)
    {
        process_.start(program, arguments);
        const pid_t child = pid_t(process_.processId());
        if (child <= 0) return;
        // Here too, as the shells do, so that the group is there for a kill
        // right after this returns, whether or not the child has run yet. The
        // child may be past its exec (EACCES) or gone (ESRCH): it made the
        // group itself, or there is nothing left to kill.
        ::setpgid(child, child);
        group_ = child;
    }
    // Until the program ends: `quietMs` on a quiet machine, times the
    // machine's time scale.
    bool WaitForFinished(int quietMs) { return process_.waitForFinished(ScaledMs(quietMs)); }
    // SIGKILL to the whole group; the program itself is then reaped.
    void KillGroup()
    {
        if (group_ > 0) ::kill(-group_, SIGKILL);
        if (process_.state() != QProcess::NotRunning) process_.waitForFinished(ScaledMs(5000));
        group_ = 0;
    }

    void setProcessEnvironment(const QProcessEnvironment& environment) { process_.setProcessEnvironment(environment); }
    void setProcessChannelMode(QProcess::ProcessChannelMode mode) { process_.setProcessChannelMode(mode); }
    QProcess::ProcessState state() const { return process_.state(); }
    qint64 processId() const { return process_.processId(); }
    int exitCode() const { return process_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    bool canReadLine() const { return process_.canReadLine(); }
    QByteArray readLine() { return process_.readLine(); }
    QByteArray readAll() { return process_.readAll(); }
    QByteArray readAllStandardOutput() { return process_.readAllStandardOutput(); }
    QByteArray readAllStandardError() { return process_.readAllStandardError(); }
    void terminate() { process_.terminate(); }

private:
    QProcess process_;
    pid_t group_ = 0;
};
