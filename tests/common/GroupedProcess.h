// A QProcess whose program runs in a process group of its own that does not
// outlive the test: the group (the program and whatever it started) is
// killed when the object goes, on every road out of a test, and the program
// is killed by the system if the test process dies first. A program left
// running would hold the test's output open until the test runner's limit.
#pragma once
#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

class GroupedProcess : public QProcess {
public:
    GroupedProcess()
    {
        const pid_t test = ::getpid();
        setChildProcessModifier([test] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != test) ::_exit(127); // the test died before the line above
        });
    }
    ~GroupedProcess() override { KillGroup(); }
    void start(const QString& program, const QStringList& arguments)
    {
        QProcess::start(program, arguments);
        if (processId() > 0) group_ = processId();
    }
    // SIGKILL to the whole group; the program itself is then reaped by QProcess.
    void KillGroup()
    {
        if (group_ > 0) ::kill(-group_, SIGKILL);
        if (state() != QProcess::NotRunning) waitForFinished(5000);
        group_ = 0;
    }

private:
    pid_t group_ = 0;
};
