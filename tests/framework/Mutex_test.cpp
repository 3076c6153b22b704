/*
 * Checks the locks behind one common base class: recursion, ownership, time-outs, release on
 * destruction and exclusion between threads and processes. Most tests run the same steps over
 * several kinds of lock, created by index, with a second thread acting as the one that does not
 * own the lock. Each test gets its own runtime folder, because a named mutex is backed by a lock
 * file there.
 */
#include "framework-core/Exception.h"
#include "framework/Mutex.h"
#include "TestFolder.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class MutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = MakeTestFolder("qvmutex");
        ASSERT_FALSE(dir.empty());
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

// The same rules for every kind of lock.
std::unique_ptr<CQVMutexBase> Make(int kind)
{
    // The index also selects the label in kKinds, so both have to keep the same order.
    switch (kind) {
    case 0: return std::make_unique<CQVThreadMutex>();
    case 1: return std::make_unique<CQVMutex>();
    default: return std::make_unique<CQVMutex>(QStringLiteral("Zephyrolancia-Test-Lock"));
    }
}
const char* const kKinds[] = {"thread mutex", "unnamed mutex", "named mutex"};

TEST_F(MutexTest, RecursionAndOwnerChecks)
{
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kKinds[kind]);
        auto m = Make(kind);
        EXPECT_TRUE(m->Lock(CQVMutexBase::kInfinite, nullptr));
        EXPECT_TRUE(m->TryLock(nullptr));
        EXPECT_TRUE(m->IsLockedByCaller());
        EXPECT_EQ(m->Depth(), 2);
        // Joined straight away, so the checks after it see whatever the foreign Unlock may have
        // changed.
        std::thread([&] {
            EXPECT_FALSE(m->IsLockedByCaller());
            EXPECT_FALSE(m->Unlock()); // not the owner: nothing changes
        }).join();
        EXPECT_TRUE(m->IsLockedByCaller());
        EXPECT_TRUE(m->Unlock());
        EXPECT_TRUE(m->Unlock());
        EXPECT_FALSE(m->IsLockedByCaller());
        EXPECT_FALSE(m->Unlock()); // a third unlock
    }
}

TEST_F(MutexTest, TryLockFromAnotherThread)
{
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kKinds[kind]);
        auto m = Make(kind);
        ASSERT_TRUE(m->Lock(CQVMutexBase::kInfinite, nullptr));
        std::thread([&] {
            // An arbitrary start value that shows whether TryLock wrote to the error at all.
            std::uint32_t error = 12345;
            EXPECT_FALSE(m->TryLock(&error));
            // The in-process lock leaves the error alone; the others report a time-out.
            EXPECT_EQ(error, kind == 0 ? 12345u : CQVMutexBase::kWaitTimeout);
            // A guard that never got the lock must not unlock it, which the owner check after the
            // join confirms. The thread mutex is left out because it ignores the time-out: it
            // would wait for an owner that is itself waiting in join.
            if (kind != 0) CQVMutexLock guard(m.get(), 20); // timed out: releases nothing
        }).join();
        EXPECT_TRUE(m->IsLockedByCaller());
        EXPECT_TRUE(m->Unlock());
    }
}

TEST_F(MutexTest, ThreadMutexIgnoresTheTimeOut)
{
    CQVThreadMutex m;
    m.Lock(CQVMutexBase::kInfinite, nullptr);
    std::atomic<bool> waiting{false}, got{false};
    std::thread t([&] {
        std::uint32_t error = 7;
        waiting = true;
        got = m.Lock(1, &error); // waits past the 1 ms until the lock is free
        EXPECT_TRUE(got.load());
        EXPECT_EQ(error, 7u);
        if (got) m.Unlock();
    });
    // The helper is on its way into Lock; a moment more lets it wait there
    // past its 1 ms (a helper later still only makes the check weaker).
    for (int i = 0; i < ScaledMs(5000) && !waiting.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Still waiting after at least 20 ms although it asked for 1 ms, so the time-out had no
    // effect.
    EXPECT_FALSE(got.load());
    m.Unlock();
    t.join();
    EXPECT_TRUE(got.load());
}

TEST_F(MutexTest, DestroyingAHeldMutexReleasesEveryLevel)
{
    for (int kind : {0, 2}) {
        SCOPED_TRACE(kKinds[kind]);
        {
            auto m = Make(kind);
            // Locked three times and never unlocked, so the destructor has to give back all three
            // levels; one left over would keep the name locked.
            for (int i = 0; i < 3; ++i) m->Lock(CQVMutexBase::kInfinite, nullptr);
            EXPECT_EQ(m->Depth(), 3);
        }
        if (kind == 2) {
            // Another thread (a separate object of the same name) gets it at once.
            std::thread([] {
                CQVMutex again(QStringLiteral("Zephyrolancia-Test-Lock"));
                std::uint32_t error = 1;
                EXPECT_TRUE(again.TryLock(&error));
                // Success overwrites the error with 0; it started at 1 to make that visible.
                EXPECT_EQ(error, 0u);
                again.Unlock();
            }).join();
        }
    }
}

TEST_F(MutexTest, GuardLocksForItsScope)
{
    CQVMutexLock nothing(nullptr); // does nothing either way
    CQVThreadMutex m;
    {
        CQVMutexLock guard(&m);
        EXPECT_TRUE(m.IsLockedByCaller());
        try {
            // Unwinding destroys this guard before the catch block is entered, so the depth is
            // back from 2 to 1 while the outer guard still holds.
            CQVMutexLock inner(&m);
            EXPECT_EQ(m.Depth(), 2);
            throw 1;
        } catch (int) {
        }
        EXPECT_EQ(m.Depth(), 1);
    }
    EXPECT_FALSE(m.IsLockedByCaller());
}

TEST_F(MutexTest, NamedMutexesExcludeAcrossProcesses)
{
    CQVMutex m(QStringLiteral("Zephyrolancia-Preferences-5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5"));
    ASSERT_TRUE(m.Lock(CQVMutexBase::kInfinite, nullptr));
    const pid_t child = ::fork();
    if (child == 0) {
        // A fresh object of the same name, so the child competes for the lock file instead of
        // using its inherited copy of m.
        CQVMutex other(QStringLiteral("Zephyrolancia-Preferences-5b0e7c21-93fa-4d6e-b814-2c9f60a7d3e5"));
        std::uint32_t error = 0;
        const bool got = other.Lock(50, &error);
        // The verdict travels in the exit code, and _exit skips destructors and exit handlers, so
        // the child does not tear down state copied from the parent.
        _exit(!got && error == CQVMutexBase::kWaitTimeout ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The parent holds the lock until the child has ended; unlocking sooner could let the child
    // succeed within its 50 ms.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    m.Unlock();
}

TEST_F(MutexTest, NamedMutexThatCannotBeCreatedIsFatal)
{
    // A folder where the lock file should be.
    ASSERT_EQ(::mkdir((dir + "/zephyrolancia-locks").c_str(), 0700), 0);
    // A directory of that name cannot be opened as a lock file, so the constructor has to throw.
    ASSERT_EQ(::mkdir((dir + "/zephyrolancia-locks/Zephyrolancia-Test-Lock.lock").c_str(), 0700), 0);
    try {
        CQVMutex m(QStringLiteral("Zephyrolancia-Test-Lock"));
        FAIL() << "created";
    } catch (const CQVXCantCreateMutex& e) {
        EXPECT_EQ(e.severity, 4u);
        EXPECT_EQ(e.line, 439);
        EXPECT_NE(e.win32Error, 0u);
        EXPECT_EQ(e.Message(), u"An unexpected error has occurred");
    }
}

} // namespace
