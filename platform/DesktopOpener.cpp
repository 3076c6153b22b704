#include "platform/DesktopOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The read end of the pipe on which the opener's shell writes its status.
class StatusWatch : public QObject {
public:
    StatusWatch(int fd, QObject* context, CDesktopOpener::Failed failed)
        : QObject(context ? context : QCoreApplication::instance()), fd_(fd), failed_(std::move(failed)),
          notifier_(fd, QSocketNotifier::Read, this)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &StatusWatch::OnReadable);
    }
    ~StatusWatch() override { ::close(fd_); }

private:
    void OnReadable()
    {
        char buffer[32];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n > 0) {
            if (status_.size() < 64) status_.append(buffer, n);
            return;
        }
        // The shell has ended. No status at all (it was killed) says nothing.
        notifier_.setEnabled(false);
        const QByteArray status = status_.trimmed();
        if (!status.isEmpty() && status != "0" && failed_) failed_();
        deleteLater();
    }

    int fd_;
    CDesktopOpener::Failed failed_;
    QSocketNotifier notifier_;
    QByteArray status_;
};

} // namespace

bool CDesktopOpener::Open(const QUrl& target, QObject* context, Failed failed)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return QDesktopServices::openUrl(target);
    // Everything the child needs is made before the fork: after it only
    // async-signal-safe calls are allowed.
    const QByteArray program = QFile::encodeName(opener);
    const QByteArray argument = target.isLocalFile() ? QFile::encodeName(target.toLocalFile()) : target.toEncoded();
    // The opener's status on descriptor 3, which the opener itself does not get.
    const char* const argv[] = {
        "sh", "-c", "\"$0\" \"$1\" 3>&-; echo $? >&3", program.constData(), argument.constData(), nullptr};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return QDesktopServices::openUrl(target);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return QDesktopServices::openUrl(target);
    }
    if (child == 0) {
        // The child only starts the runner and ends, so nothing here waits
        // for the opener and no zombie is left.
        const pid_t runner = ::fork();
        if (runner == 0) {
            ::setsid();
            if (fds[1] == 3) ::fcntl(3, F_SETFD, 0);
            else if (::dup2(fds[1], 3) < 0) ::_exit(127);
            ::execv("/bin/sh", const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::_exit(runner < 0 ? 1 : 0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(fds[0]);
        return QDesktopServices::openUrl(target);
    }
    new StatusWatch(fds[0], context, std::move(failed));
    return true;
}
