/*
 * Builds the ordered list of data folders from the executable's place, the environment and a
 * build-time path, then returns the first regular file of the wanted name. The list is built anew
 * on each search, so a changed environment variable takes effect at the next call.
 */
#include "framework-core/DataFiles.h"

#include "framework-core/TextConvert.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

std::filesystem::path ExecutableFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the path is empty and the caller leaves out both folders derived
    // from it.
    return ec ? std::filesystem::path() : exe.parent_path();
}

} // namespace

std::vector<std::filesystem::path> DataFileFolders()
{
    std::vector<std::filesystem::path> folders;
    const std::filesystem::path exeFolder = ExecutableFolder();
    if (!exeFolder.empty()) {
        folders.push_back(exeFolder);
        folders.push_back((exeFolder / ".." / "share" / "zephyrolancia").lexically_normal());
    }
    // The XDG data folders: the user's first, then the system's in their order.
    const char* home = std::getenv("XDG_DATA_HOME");
    // A relative path counts as unset, so HOME is then tried instead.
    if (home && *home == '/') {
        folders.push_back(std::filesystem::path(home) / "zephyrolancia");
    } else if (const char* h = std::getenv("HOME"); h && *h == '/') {
        folders.push_back(std::filesystem::path(h) / ".local" / "share" / "zephyrolancia");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    // The last piece ends at list.size(), which puts start one past it and ends the loop. "/a::/b"
    // yields /a and /b; the empty piece between them is dropped.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') folders.push_back(std::filesystem::path(dir) / "zephyrolancia");
        start = end + 1;
    }
#ifdef ZP_RESOURCE_DIR
    folders.push_back(std::filesystem::path(ZP_RESOURCE_DIR));
#endif
    return folders;
}

bool LocateDataFile(std::u16string_view fileName, std::filesystem::path& fullPath)
{
    const std::filesystem::path name(Utf16ToUtf8(fileName));
    // Only a plain name: nothing may lead the search out of its folders.
    if (name.empty() || name != name.filename() || name == "." || name == "..") return false;
    for (const std::filesystem::path& folder : DataFileFolders()) {
        const std::filesystem::path candidate = folder / name;
        // With an error code, a folder that cannot be examined counts as a miss instead of
        // throwing, and the search goes on.
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            fullPath = candidate;
            return true;
        }
    }
    return false;
}
