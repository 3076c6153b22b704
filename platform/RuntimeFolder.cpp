/*
 * Finds or makes a private folder for a given name, and says why when it cannot. Find picks a base
 * folder from the environment, makes what is missing and then puts the result through IsPrivate,
 * so a folder that was already there must pass the same test as a new one. The path test and the
 * descriptor test differ only in how they get the stat data; they share the verdict and its
 * wording.
 */
#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unset, empty or relative value counts as missing, so a result is either empty or starts with
// a slash.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : std::string();
}

std::string CacheFolder()
{
    if (std::string cache = Env("XDG_CACHE_HOME"); !cache.empty()) return cache;
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/') home = pw->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.cache";
}

std::string HostName()
{
    char host[256] = {};
    // One byte of the zeroed array is held back, so the name stays terminated even if it is cut
    // short.
    if (::gethostname(host, sizeof host - 1) != 0 || !*host) return "localhost";
    std::string name;
    // A slash would add a folder level to the path.
    for (const char* p = host; *p && name.size() < 64; ++p) name.push_back(*p == '/' ? '_' : *p);
    return name;
}

// mkdir with mode 0700, from `from` on (the parents below it must exist).
bool MakeFolders(const std::string& path, std::size_t from, int& error)
{
    // For /home/u/.cache/app-pc and from 1 this makes /home, /home/u, /home/u/.cache and last the
    // whole path, when find gives npos.
    for (std::size_t slash = path.find('/', from);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // EEXIST also comes for a file or a link of that name; Find leaves those to IsPrivate.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

// Why the file of `st` (from lstat or fstat, or the errno of their failure)
// is no private folder of this user; empty when it is one.
std::string NotPrivateReason(int statError, const struct stat& st)
{
    if (statError != 0) return std::strerror(statError);
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != ::geteuid()) return "another user owns it";
    // One group or other bit is enough to refuse: 0700 passes, 0750 does not.
    if ((st.st_mode & 077) != 0) return "other users may use it";
    return std::string();
}

bool Judge(const std::string& reason, const std::string& path, std::string* why)
{
    if (reason.empty()) return true;
    if (why) *why = "the folder " + path + " is not a private folder of this user (" + reason + ")";
    return false;
}

} // namespace

namespace RuntimeFolder {

bool IsPrivate(const std::string& path, std::string* why)
{
    struct stat st {};
    // stat would follow a link and judge its target instead.
    const int error = ::lstat(path.c_str(), &st) != 0 ? errno : 0;
    return Judge(NotPrivateReason(error, st), path, why);
}

bool IsPrivateDescriptor(int fd, const std::string& path, std::string* why)
{
    struct stat st {};
    const int error = ::fstat(fd, &st) != 0 ? errno : 0;
    return Judge(NotPrivateReason(error, st), path, why);
}

std::string Find(std::string_view leaf, std::string* why)
{
    // The runtime folder must exist; the cache folder is made when missing.
    std::string path;
    std::size_t makeFrom = 1;
    struct stat st {};
    if (std::string run = Env("XDG_RUNTIME_DIR"); !run.empty() && ::stat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        path = run + "/" + std::string(leaf);
        // The search for a slash starts at the first character of leaf, so the runtime folder
        // itself is not made.
        makeFrom = run.size() + 1;
    } else if (std::string cache = CacheFolder(); !cache.empty()) {
        path = cache + "/" + std::string(leaf) + "-" + HostName();
    } else {
        if (why) *why = "neither XDG_RUNTIME_DIR nor a home folder is set";
        return std::string();
    }
    int error = 0;
    if (!MakeFolders(path, makeFrom, error)) {
        if (why) *why = "cannot make the folder " + path + ": " + std::strerror(error);
        return std::string();
    }
    return IsPrivate(path, why) ? path : std::string();
}

} // namespace RuntimeFolder
