#include "platform/NamedMutex.h"
#include "TestFolder.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets its own lock folder.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = MakeTestFolder("mutex");
        ASSERT_FALSE(dir.empty());
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override
    {
        // A child a failed check left waiting is not left running.
        for (const pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::unsetenv("XDG_CACHE_HOME");
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // Runs `child` in a forked process, which dies with the test's process.
    template <class F>
    pid_t Fork(F child)
    {
        const pid_t test = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            _exit(::getppid() == test ? child() : 127);
        }
        if (pid > 0) children.push_back(pid);
        return pid;
    }
    // The child's exit status; one still running past the ceiling is killed.
    int Wait(pid_t pid)
    {
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCeilingMs);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::erase(children, pid);
        return status;
    }

    // What a wait for a lock that should come may take: a fault that leaves
    // the lock held fails the test instead of hanging it.
    const std::uint32_t kCeilingMs = ScaledMs(30000);
    std::string dir;
    std::vector<pid_t> children;
    const std::string name = "Zephyrolancia-Test-5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5";
};

TEST_F(NamedMutexTest, RecursiveForTheHolderOnly)
{
    CNamedMutex m(name);
    ASSERT_TRUE(m.IsValid());
    std::uint32_t result = 99;
    EXPECT_TRUE(m.Lock(CNamedMutex::kInfinite, &result));
    EXPECT_EQ(result, CNamedMutex::kAcquired);
    EXPECT_TRUE(m.Lock(0));
    std::thread([&] { EXPECT_FALSE(m.Unlock()); }).join();
    EXPECT_TRUE(m.Unlock());
    EXPECT_TRUE(m.IsHeldByCaller());
    EXPECT_TRUE(m.Unlock());
    EXPECT_FALSE(m.Unlock());
    EXPECT_EQ(::access(CNamedMutex::LockFilePath(name).c_str(), F_OK), 0);
    EXPECT_EQ(CNamedMutex::LockFilePath(name).rfind(dir + "/zephyrolancia-locks/", 0), 0u);
}

TEST_F(NamedMutexTest, LockFileNamesAreEscaped)
{
    const std::string a = CNamedMutex::LockFilePath("Global\\x/y");
    EXPECT_NE(a.find("Global%5Cx%2Fy.lock"), std::string::npos) << a;
    EXPECT_NE(CNamedMutex::LockFilePath(".."), CNamedMutex::LockFilePath("%2E%2E"));
    EXPECT_LT(CNamedMutex::LockFilePath(std::string(1000, 'n')).size(), dir.size() + 260);
}

// Releases every level the calling thread holds of `m` at the end of its
// scope, so that a failed check cannot leave the lock held.
class ReleasedAtScopeEnd {
public:
    explicit ReleasedAtScopeEnd(CNamedMutex& m) : m_(m) {}
    ~ReleasedAtScopeEnd()
    {
        while (m_.IsHeldByCaller() && m_.Unlock()) {
        }
    }
    ReleasedAtScopeEnd(const ReleasedAtScopeEnd&) = delete;
    ReleasedAtScopeEnd& operator=(const ReleasedAtScopeEnd&) = delete;

private:
    CNamedMutex& m_;
};

TEST_F(NamedMutexTest, TwoThreadsExcludeEachOther)
{
    CNamedMutex first(name);
    CNamedMutex second(name); // another object of the same name
    {
        const ReleasedAtScopeEnd release(first);
        ASSERT_TRUE(first.Lock(kCeilingMs));
        EXPECT_TRUE(second.Lock(0)); // the same thread: recursion across objects
        EXPECT_TRUE(second.Unlock());

        // This thread keeps the lock until the helper has timed out, however
        // late the helper runs; only then is it released for the helper's wait.
        std::promise<void> timedOut;
        std::future<void> helperTimedOut = timedOut.get_future();
        std::atomic<bool> gotIt{false};
        std::thread t([&] {
            const ReleasedAtScopeEnd releaseToo(second);
            std::uint32_t result = 0;
            EXPECT_FALSE(second.Lock(30, &result));
            EXPECT_EQ(result, CNamedMutex::kTimeout);
            timedOut.set_value();
            EXPECT_TRUE(second.Lock(kCeilingMs, &result));
            EXPECT_EQ(result, CNamedMutex::kAcquired);
            gotIt = true;
        });
        EXPECT_EQ(helperTimedOut.wait_for(std::chrono::milliseconds(kCeilingMs)), std::future_status::ready);
        EXPECT_FALSE(gotIt.load());
        first.Unlock();
        t.join();
        EXPECT_TRUE(gotIt.load());
    }

    // A plain counter stays exact when every increment holds the lock.
    long counter = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            CNamedMutex m(name);
            for (int i = 0; i < 200; ++i) {
                ASSERT_TRUE(m.Lock(kCeilingMs));
                ++counter;
                m.Unlock();
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, 800);
}

TEST_F(NamedMutexTest, TwoProcessesExcludeEachOther)
{
    CNamedMutex m(name);
    ASSERT_TRUE(m.Lock(CNamedMutex::kInfinite));
    // The child inherits the parent's state but must not share its lock.
    pid_t child = Fork([&] {
        std::uint32_t result = 0;
        if (m.Lock(50, &result)) return 1;
        return result == CNamedMutex::kTimeout ? 0 : 2;
    });
    EXPECT_EQ(Wait(child), 0);
    m.Unlock();

    // Both processes add to a counter file under the lock.
    const std::string counterFile = dir + "/counter";
    auto addMany = [&] {
        CNamedMutex lock(name);
        for (int i = 0; i < 100; ++i) {
            if (!lock.Lock(kCeilingMs)) return 1;
            long v = 0;
            if (FILE* f = std::fopen(counterFile.c_str(), "r")) {
                if (std::fscanf(f, "%ld", &v) != 1) v = -1000;
                std::fclose(f);
            }
            FILE* f = std::fopen(counterFile.c_str(), "w");
            std::fprintf(f, "%ld", v + 1);
            std::fclose(f);
            lock.Unlock();
        }
        return 0;
    };
    child = Fork(addMany);
    EXPECT_EQ(addMany(), 0);
    EXPECT_EQ(Wait(child), 0);
    FILE* f = std::fopen(counterFile.c_str(), "r");
    ASSERT_NE(f, nullptr);
    long total = 0;
    EXPECT_EQ(std::fscanf(f, "%ld", &total), 1);
    std::fclose(f);
    EXPECT_EQ(total, 200);
}

TEST_F(NamedMutexTest, HolderKilledWhileHoldingLeavesItAbandoned)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = Fork([&] {
        CNamedMutex m(name);
        if (!m.Lock(CNamedMutex::kInfinite)) return 1;
        [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
        for (;;) ::pause();
    });
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    CNamedMutex m(name);
    std::uint32_t result = 0;
    EXPECT_FALSE(m.Lock(30, &result));
    EXPECT_EQ(result, CNamedMutex::kTimeout);
    ::kill(child, SIGKILL);
    const int status = Wait(child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(m.Lock(2000, &result));
    EXPECT_EQ(result, CNamedMutex::kAbandoned);
    m.Unlock();
    // Released cleanly this time: the next owner is told nothing.
    EXPECT_TRUE(m.Lock(0, &result));
    EXPECT_EQ(result, CNamedMutex::kAcquired);
    m.Unlock();
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(NamedMutexTest, WithoutARuntimeFolderTheLocksAreInTheUsersCacheFolder)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1); // not there yet
    EXPECT_EQ(CNamedMutex::LockFilePath(name).rfind(dir + "/cache/zephyrolancia-locks-", 0), 0u);
    CNamedMutex m(name);
    ASSERT_TRUE(m.IsValid());
    ASSERT_TRUE(m.Lock(CNamedMutex::kInfinite));
    const pid_t child = Fork([&] {
        CNamedMutex other(name);
        std::uint32_t result = 0;
        return !other.Lock(50, &result) && result == CNamedMutex::kTimeout ? 0 : 1;
    });
    EXPECT_EQ(Wait(child), 0);
    m.Unlock();
}

TEST_F(NamedMutexTest, ALockFolderThatIsNotPrivateLeavesTheLocksToThisProcess)
{
    // Another user made the folder first, open to everyone.
    const std::string taken = dir + "/zephyrolancia-locks";
    ASSERT_EQ(::mkdir(taken.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(taken.c_str(), 0777), 0);
    if (const passwd* pw = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr) {
        ASSERT_EQ(::chown(taken.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
    EXPECT_EQ(CNamedMutex::LockFolder(), "");
    ::testing::internal::CaptureStderr();
    CNamedMutex m(name), same(name), other("Zephyrolancia-Other");
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(m.IsValid() && same.IsValid() && other.IsValid());
    // Said once, with the reason.
    const auto at = said.find("locks shared with other running copies are not available");
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(at, said.rfind("locks shared"));
    EXPECT_NE(said.find("not a private folder"), std::string::npos) << said;
    // The threads of this process still exclude each other.
    ASSERT_TRUE(m.Lock(CNamedMutex::kInfinite));
    std::thread([&] {
        std::uint32_t result = 0;
        EXPECT_FALSE(same.Lock(20, &result));
        EXPECT_EQ(result, CNamedMutex::kTimeout);
    }).join();
    EXPECT_TRUE(m.Unlock());
    std::uint32_t result = 99;
    EXPECT_TRUE(same.Lock(0, &result));
    EXPECT_EQ(result, CNamedMutex::kAcquired);
    same.Unlock();
    EXPECT_TRUE(std::filesystem::is_empty(taken)); // nothing was put in it
}

} // namespace
