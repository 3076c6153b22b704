// Recursive, owner-checked locks: a named (cross-process) or unnamed mutex and
// an in-process one, with a common base that records the owning thread and the
// depth, so that releasing a lock the caller does not hold is a harmless no-op.
#pragma once
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CNamedMutex;

class CQVMutexBase {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
    static constexpr std::uint32_t kWaitTimeout = 258;
    static constexpr std::uint32_t kWaitAbandoned = 128;

    CQVMutexBase() = default;
    CQVMutexBase(const CQVMutexBase&) = delete;
    CQVMutexBase& operator=(const CQVMutexBase&) = delete;
    virtual ~CQVMutexBase() = default;

    // Acquire, waiting at most the time-out; `error` may be null.
    virtual bool Lock(std::uint32_t timeoutMs, std::uint32_t* error) = 0;
    virtual bool TryLock(std::uint32_t* error) = 0;
    // Release one level; false (and nothing changed) when the caller is not the owner.
    virtual bool Unlock();
    // Release one level of the underlying primitive.
    virtual bool Release() = 0;

    bool IsLockedByCaller() const;
    bool IsValid() const { return valid; }
    std::int32_t Depth() const { return count; } // meaningful to the owner only

protected:
    static std::uint64_t CallerId();
    void Acquired();
    // Gives back every level the caller holds (destructors of the subclasses).
    void ReleaseAllHeldByCaller();

    bool valid = false;
    std::int32_t count = 0; // touched only by the owner
    std::atomic<std::uint64_t> owner{0};
};

// A mutex shared between processes when named, else within the process only.
class CQVMutex : public CQVMutexBase {
public:
    CQVMutex(); // unnamed
    // Throws CQVXCantCreateMutex (fatal) when the named lock cannot be created.
    explicit CQVMutex(const QString& name);
    ~CQVMutex() override;

    // A time-out gives error 258; abandoned by a dead owner counts as acquired
    // with error 128.
    bool Lock(std::uint32_t timeoutMs, std::uint32_t* error) override;
    bool TryLock(std::uint32_t* error) override;
    bool Release() override;

private:
    std::unique_ptr<CNamedMutex> named_;
    std::recursive_mutex unnamed_; // timed waits poll try_lock
};

// An in-process lock. Lock waits without limit whatever the time-out, and
// neither Lock nor TryLock writes the error.
class CQVThreadMutex : public CQVMutexBase {
public:
    CQVThreadMutex();
    ~CQVThreadMutex() override;

    bool Lock(std::uint32_t timeoutMs, std::uint32_t* error) override;
    bool TryLock(std::uint32_t* error) override;
    bool Release() override;

private:
    std::recursive_mutex mutex_;
};

// Locks for its lifetime; a null mutex makes it do nothing.
class CQVMutexLock {
public:
    explicit CQVMutexLock(CQVMutexBase* mutex, std::uint32_t timeoutMs = CQVMutexBase::kInfinite);
    CQVMutexLock(const CQVMutexLock&) = delete;
    CQVMutexLock& operator=(const CQVMutexLock&) = delete;
    virtual ~CQVMutexLock();

protected:
    CQVMutexBase* mutex;
};
