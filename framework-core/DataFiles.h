// Where the program's data files (such as "ASF.dat") are found, both in a
// build tree and when installed.
#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

// The folders searched, in order: the executable's folder, <exe>/../share/
// zephyrolancia, "zephyrolancia" in the XDG data folders ($XDG_DATA_HOME, then
// each of $XDG_DATA_DIRS) and, last, the source tree's resources/ folder recorded at
// build time (so that development builds and tests need no install step).
std::vector<std::filesystem::path> DataFileFolders();

// The full path of the first existing regular file of that name in
// DataFileFolders(); false when none exists. The name must be a plain file
// name (no folder part).
bool LocateDataFile(std::u16string_view fileName, std::filesystem::path& fullPath);
