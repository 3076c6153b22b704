#include "framework-core/DataFiles.h"

#include "framework-core/TextConvert.h"

#include <system_error>

namespace {

std::filesystem::path ExecutableFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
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
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            fullPath = candidate;
            return true;
        }
    }
    return false;
}
