/*
 * Keeps one subject path for the whole process under a lock and puts its file name before alert
 * messages. Each object saves the path it replaces and restores it when destroyed, so objects must
 * end in reverse order of construction.
 */
#include "framework-core/AlertSubject.h"

#include "framework-core/Exception.h"

#include <mutex>
#include <utility>

namespace {

std::mutex gLock;
std::u16string gSubject;

} // namespace

CAlertSubject::CAlertSubject(std::u16string path)
{
    std::lock_guard lock(gLock);
    previous_ = std::exchange(gSubject, std::move(path));
}

CAlertSubject::~CAlertSubject()
{
    std::lock_guard lock(gLock);
    gSubject = std::move(previous_);
}

std::u16string CAlertSubject::Current()
{
    std::lock_guard lock(gLock);
    return gSubject;
}

void CAlertSubject::NameIn(CQVException& e)
{
    const std::u16string path = Current();
    if (path.empty()) return;
    const std::size_t slash = path.find_last_of(u'/');
    // "/data/a.cif" gives "a.cif"; a path ending in a slash gives an empty name, and the message
    // stays as it is.
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return;
    std::u16string& message = e.fields[CQVException::kMessage];
    if (message.find(name) != std::u16string::npos || e.Advice().find(name) != std::u16string::npos) return;
    message = name + u": " + message;
}
