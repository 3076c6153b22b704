/*
 * Implements recursive locks that know their owner. Lock and TryLock take the underlying primitive
 * first and then call Acquired, which records the caller and the depth. Unlock reverses that
 * record before it calls the subclass's Release, so count changes only while the primitive is
 * held.
 */
#include "framework/Mutex.h"

#include "framework-core/Exception.h"
#include "platform/NamedMutex.h"

#include <algorithm>
#include <chrono>
#include <thread>

std::uint64_t CQVMutexBase::CallerId()
{
    // Numbering starts at 1 because an owner of 0 means that nobody holds the lock.
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t id = next.fetch_add(1);
    return id;
}

bool CQVMutexBase::IsLockedByCaller() const { return owner.load() == CallerId(); }

void CQVMutexBase::Acquired()
{
    ++count;
    owner.store(CallerId());
}

bool CQVMutexBase::Unlock()
{
    const std::uint64_t me = CallerId();
    std::uint64_t expected = me;
    // The exchange succeeds only for the owner. At depth 2 the owner is cleared, count drops to 1
    // and the owner is put back; at depth 1 it stays 0. This must precede Release, after which
    // another thread may record itself at once.
    if (!owner.compare_exchange_strong(expected, 0)) return false;
    if (--count > 0) owner.store(me);
    else count = 0;
    return Release();
}

void CQVMutexBase::ReleaseAllHeldByCaller()
{
    if (!valid) return;
    while (IsLockedByCaller() && Unlock()) {
    }
}

// ---- CQVMutex ---------------------------------------------------------------

CQVMutex::CQVMutex() { valid = true; }

CQVMutex::CQVMutex(const QString& name)
{
    auto m = std::make_unique<CNamedMutex>(name.toStdString());
    if (!m->IsValid()) QVThrow<CQVXCantCreateMutex>(4, static_cast<unsigned>(m->CreateError()), 439);
    named_ = std::move(m);
    valid = true;
}

// Called here and not in the base destructor, where the virtual Release of this class could no
// longer be reached.
CQVMutex::~CQVMutex() { ReleaseAllHeldByCaller(); }

bool CQVMutex::Lock(std::uint32_t timeoutMs, std::uint32_t* error)
{
    std::uint32_t result = 0;
    bool ok = false;
    if (named_) {
        ok = named_->Lock(timeoutMs, &result);
        // A failure without a code of its own gets this value, so error 0 is left to mean success.
        if (!ok && result == 0) result = 0xFFFFFFFFu;
    } else {
        if (timeoutMs == kInfinite) {
            unnamed_.lock();
            ok = true;
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            std::chrono::milliseconds pause(1);
            // Tries at least once, even with a time-out of 0. The pauses grow from 1 through 2, 4
            // and 8 to 16 ms, each cut to the time left.
            while (!(ok = unnamed_.try_lock())) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= deadline) break;
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
                if (pause < std::chrono::milliseconds(10)) pause *= 2;
            }
        }
        result = ok ? 0 : kWaitTimeout;
    }
    if (ok) Acquired();
    if (error) *error = result;
    return ok;
}

bool CQVMutex::TryLock(std::uint32_t* error)
{
    std::uint32_t local = 0;
    const bool ok = Lock(0, &local);
    if (error) *error = local;
    return ok;
}

bool CQVMutex::Release()
{
    if (named_) return named_->Unlock();
    unnamed_.unlock();
    return true;
}

// ---- CQVThreadMutex -----------------------------------------------------------

CQVThreadMutex::CQVThreadMutex() { valid = true; }

CQVThreadMutex::~CQVThreadMutex() { ReleaseAllHeldByCaller(); }

bool CQVThreadMutex::Lock(std::uint32_t, std::uint32_t*)
{
    mutex_.lock();
    Acquired();
    return true;
}

bool CQVThreadMutex::TryLock(std::uint32_t*)
{
    if (!mutex_.try_lock()) return false;
    Acquired();
    return true;
}

bool CQVThreadMutex::Release()
{
    mutex_.unlock();
    return true;
}

// ---- CQVMutexLock ---------------------------------------------------------------

CQVMutexLock::CQVMutexLock(CQVMutexBase* m, std::uint32_t timeoutMs) : mutex(m)
{
    if (mutex) mutex->Lock(timeoutMs, nullptr);
}

CQVMutexLock::~CQVMutexLock()
{
    if (mutex) mutex->Unlock();
}
