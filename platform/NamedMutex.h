// A named lock shared by every process of the user: a lock file in the
// user's private runtime folder (RuntimeFolder.h) held with flock. Where no
// such folder can be had the lock holds within the process only, which is
// said once on standard error. flock belongs to an open file
// description, so all objects of one name in a process share one descriptor
// and an in-process recursive mutex, which makes two threads of one
// process exclude each other as well. A lock left by a process that died while
// holding it is free again; the next owner learns that it was abandoned.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CNamedMutex {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
    // Results of Lock, as the lock's users know them.
    static constexpr std::uint32_t kAcquired = 0;
    static constexpr std::uint32_t kAbandoned = 128;
    static constexpr std::uint32_t kTimeout = 258;

    // Opens (creating when needed) the lock file of the name; see IsValid.
    explicit CNamedMutex(std::string_view name);
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;
    ~CNamedMutex();

    bool IsValid() const { return error_ == 0; }
    // The errno of a failed creation; 0 when valid.
    int CreateError() const { return error_; }
    const std::string& Name() const { return name_; }

    // Acquires, waiting at most timeoutMs (kInfinite: no limit). Recursive for
    // the holding thread. `result` receives kAcquired or kAbandoned on success,
    // kTimeout after a time-out, or the errno of a failure.
    bool Lock(std::uint32_t timeoutMs, std::uint32_t* result = nullptr);
    // Releases one level; false when the calling thread does not hold it.
    bool Unlock();
    bool IsHeldByCaller() const;

    // The folder of the lock files, $XDG_RUNTIME_DIR/zephyrolancia-locks or
    // its stand-in in the cache folder; empty when there is none.
    static std::string LockFolder();
    // The lock file of a name (characters outside [A-Za-z0-9._-] escaped).
    static std::string LockFilePath(std::string_view name);

    struct Shared;

private:
    std::shared_ptr<Shared> Current();

    std::string name_;
    std::shared_ptr<Shared> shared_;
    int error_ = 0;
};
