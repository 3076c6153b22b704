// Ways to make a save fail the way a full disk or a read-only folder makes
// it fail, also when the tests run as the superuser, for the tests that check
// that a failed save keeps the old file and reports the error.
#pragma once
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

namespace writefail {

// While it lives, writing a file beyond `bytes` fails with EFBIG, as writing
// to a full disk fails (SIGXFSZ, which would end the process, is ignored).
// The process's own limit and signal disposition come back afterwards.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previousAction_);
        active_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        rlimit small = saved_;
        small.rlim_cur = bytes;
        active_ = active_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
        EXPECT_TRUE(active_) << "the file-size limit could not be set";
    }
    ~ScopedFileSizeLimit()
    {
        if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &previousAction_, nullptr);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    struct sigaction previousAction_ {};
    rlimit saved_{};
    bool active_ = false;
};

// The child of RunUnprivileged could not give up the superuser's rights.
inline constexpr int kCannotDropPrivileges = 77;

// Runs `body` in a child process that holds no more rights than an ordinary
// user (the superuser's child becomes "nobody"), so that file permissions bind
// it. Returns the value `body` returned (0 to 76), kCannotDropPrivileges, or
// -1 when the child did not end normally. `body` must report through its value:
// what a test asserts inside it is lost with the child.
inline int RunUnprivileged(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            const uid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0 || ::geteuid() == 0)
                ::_exit(kCannotDropPrivileges);
        }
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace writefail
