// The per-user folders of the files that running instances share: the lock
// files and the instance sockets. They live in $XDG_RUNTIME_DIR; without it
// (su, ssh, cron, some containers) in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache) with the host's name, since a home folder
// may be shared between machines. Never in the shared temporary folder:
// another user could make a folder of the predictable name there first.
//
// A folder is used only when it is private: a directory, not a symbolic link,
// owned by the effective user and closed to group and others.
#pragma once
#include <string>
#include <string_view>

namespace RuntimeFolder {

// The private folder `leaf`, made when missing (mode 0700, in the cache
// folder with its parents). Empty when it cannot be made or is not private;
// `why` then says what stood in the way.
std::string Find(std::string_view leaf, std::string* why = nullptr);

// Whether `path` is a private folder of this user; `why` says why not.
bool IsPrivate(const std::string& path, std::string* why = nullptr);
// The same test for a folder already opened (O_PATH | O_NOFOLLOW will do), so
// that the folder tested is the one used; `path` names it in `why`.
bool IsPrivateDescriptor(int fd, const std::string& path, std::string* why = nullptr);

} // namespace RuntimeFolder
