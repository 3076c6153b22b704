/*
 * Joins a recursive mutex, which excludes the threads of this process, with an flock on a file per
 * name, which excludes other processes. Objects of one name share one state, found through a table
 * of weak pointers. Lock takes the mutex first and the file lock at the first level only; Unlock
 * gives them back in reverse. While locked, the file holds the owner's pid, so the next owner can
 * tell that the last one ended without releasing.
 */
#include "platform/NamedMutex.h"
#include "platform/RuntimeFolder.h"
#include "framework-core/ErrorLine.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct CNamedMutex::Shared {
    std::recursive_mutex inProcess; // timed waits poll try_lock
    int fd = -1;
    pid_t pid = 0;
    int depth = 0; // levels held by `holder`; touched only by the holder
    // Atomic because IsHeldByCaller reads it without the mutex; the default id stands for no
    // holder.
    std::atomic<std::thread::id> holder{std::thread::id()};

    ~Shared()
    {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLockLeaf = "zephyrolancia-locks";

std::mutex& TableLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// Name -> shared state of this process. Entries inherited through fork belong
// to the parent and are replaced on first use in the child.
std::map<std::string, std::weak_ptr<CNamedMutex::Shared>>& SharedTable()
{
    static auto* t = new std::map<std::string, std::weak_ptr<CNamedMutex::Shared>>;
    return *t;
}

// Without a private folder for the lock files the locks still exclude the
// threads of this process; other instances are not excluded. Said once.
void TellLocksAreLocal(const std::string& why)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        WriteErrorLine("locks shared with other running copies are not available (" + why +
                       "); they hold within this process only");
    });
}

std::shared_ptr<CNamedMutex::Shared> OpenShared(const std::string& name, int& error)
{
    // Held across the open, so that two threads cannot both make a state for one name and end up
    // with separate mutexes.
    std::lock_guard lock(TableLock());
    auto& table = SharedTable();
    if (auto it = table.find(name); it != table.end()) {
        if (auto s = it->second.lock(); s && s->pid == ::getpid()) return s;
    }
    std::string why;
    const std::string folder = RuntimeFolder::Find(kLockLeaf, &why);
    int fd = -1;
    if (folder.empty()) {
        TellLocksAreLocal(why);
    } else {
        // O_CLOEXEC keeps the descriptor out of programs started from here, which could otherwise
        // keep the flock alive after this process has ended.
        fd = ::open(CNamedMutex::LockFilePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
    }
    auto s = std::make_shared<CNamedMutex::Shared>();
    s->fd = fd;
    s->pid = ::getpid();
    table[name] = s;
    return s;
}

// The pid recorded by the last owner; 0 when it released the lock cleanly.
long RecordedOwner(int fd)
{
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    return std::strtol(buf, nullptr, 10);
}

// Pid 0 leaves the file empty, which RecordedOwner reads as 0, a clean release. The caller must
// hold the flock.
void RecordOwner(int fd, long pid)
{
    char buf[32];
    const int n = pid ? std::snprintf(buf, sizeof buf, "%ld\n", pid) : 0;
    if (::ftruncate(fd, 0) == 0 && n > 0) {
        [[maybe_unused]] ssize_t w = ::pwrite(fd, buf, static_cast<size_t>(n), 0);
    }
}

} // namespace

std::string CNamedMutex::LockFolder() { return RuntimeFolder::Find(kLockLeaf); }

// Bytes outside the plain set become hex escapes: "a/b" gives a%2Fb.lock. The percent sign is
// escaped too, so a name that contains "%2F" itself gets a different file.
std::string CNamedMutex::LockFilePath(std::string_view name)
{
    std::string file;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-') {
            file.push_back(static_cast<char>(c));
        } else {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", c);
            file += esc;
        }
    }
    if (file.empty() || file[0] == '.') file.insert(0, "%");
    if (file.size() > 200) {
        // Keep file names within NAME_MAX; the hash keeps long names apart.
        const std::size_t h = std::hash<std::string_view>{}(name);
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016zx", h);
        file = file.substr(0, 180) + tail;
    }
    return LockFolder() + "/" + file + ".lock";
}

CNamedMutex::CNamedMutex(std::string_view name) : name_(name)
{
    shared_ = OpenShared(name_, error_);
    if (!shared_ && error_ == 0) error_ = EIO;
}

CNamedMutex::~CNamedMutex()
{
    while (IsHeldByCaller() && Unlock()) {
    }
}

std::shared_ptr<CNamedMutex::Shared> CNamedMutex::Current()
{
    // After fork the child must not use the parent's descriptor: it shares the
    // parent's flock.
    if (shared_ && shared_->pid != ::getpid()) {
        int err = 0;
        auto fresh = OpenShared(name_, err);
        if (fresh) shared_ = fresh;
    }
    return shared_;
}

bool CNamedMutex::IsHeldByCaller() const
{
    // The pid is compared as well because after a fork the child's thread can have the same thread
    // id as the parent's holder, and would otherwise pass for it.
    return shared_ && shared_->pid == ::getpid() && shared_->holder.load() == std::this_thread::get_id();
}

bool CNamedMutex::Lock(std::uint32_t timeoutMs, std::uint32_t* result)
{
    std::uint32_t local = 0;
    std::uint32_t& res = result ? *result : local;
    auto s = Current();
    if (!s) {
        res = static_cast<std::uint32_t>(error_ ? error_ : EBADF);
        return false;
    }
    const bool infinite = timeoutMs == kInfinite;
    // One deadline covers both waits: of 100 ms, 60 spent on the mutex leave 40 for the file. An
    // infinite wait does not use it, as both calls then block.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);

    if (infinite) {
        s->inProcess.lock();
    } else {
        std::chrono::milliseconds pause(1);
        // Tried before the clock is read, so a time-out of 0 still makes one attempt. The pauses
        // run 1, 2, 4, 8 and then 16 ms, cut to the time left.
        while (!s->inProcess.try_lock()) {
            const auto now = Clock::now();
            if (now >= deadline) {
                res = kTimeout;
                return false;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            if (pause < std::chrono::milliseconds(10)) pause *= 2;
        }
    }

    bool abandoned = false;
    // The threads here share one descriptor, so flock alone would not keep them apart and the
    // mutex must come first. Deeper levels skip this block; they would find this process's own pid
    // and report the lock abandoned.
    if (s->depth == 0 && s->fd >= 0) {
        std::chrono::milliseconds pause(1);
        for (;;) {
            if (::flock(s->fd, infinite ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) break;
            const int err = errno;
            if (err == EINTR) continue;
            if (err != EWOULDBLOCK) {
                s->inProcess.unlock();
                res = static_cast<std::uint32_t>(err);
                return false;
            }
            const auto now = Clock::now();
            if (now >= deadline) {
                s->inProcess.unlock();
                res = kTimeout;
                return false;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            if (pause < std::chrono::milliseconds(10)) pause *= 2;
        }
        // A recorded owner means the last holder died without releasing.
        abandoned = RecordedOwner(s->fd) != 0;
        RecordOwner(s->fd, static_cast<long>(::getpid()));
    }
    if (s->depth == 0) s->holder.store(std::this_thread::get_id());
    ++s->depth;
    res = abandoned ? kAbandoned : kAcquired;
    return true;
}

bool CNamedMutex::Unlock()
{
    if (!IsHeldByCaller()) return false;
    Shared& s = *shared_;
    if (--s.depth == 0) {
        s.holder.store(std::thread::id());
        if (s.fd >= 0) {
            // The pid is erased while the flock is still held; after the release another process
            // may already have recorded its own.
            RecordOwner(s.fd, 0);
            ::flock(s.fd, LOCK_UN);
        }
    }
    // Needed once for each successful Lock, and last, since depth and holder are changed only
    // under the mutex.
    s.inProcess.unlock();
    return true;
}
