#include "records/RecordDefaults.h"

#include <mutex>
#include <utility>

namespace {

std::mutex gSourceLock;
std::shared_ptr<const CRecordDefaults> gSource;

} // namespace

std::shared_ptr<const CRecordDefaults> GetRecordDefaults()
{
    std::lock_guard lock(gSourceLock);
    return gSource;
}

void SetRecordDefaults(std::shared_ptr<const CRecordDefaults> source)
{
    std::shared_ptr<const CRecordDefaults> old;
    {
        std::lock_guard lock(gSourceLock);
        old = std::exchange(gSource, std::move(source));
    }
    // `old` is released here, outside the lock: its destructor may be long.
}
