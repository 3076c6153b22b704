/*
 * Checks the search for the program's data files: which folders DataFileFolders lists and in what
 * order, and which names LocateDataFile resolves. The order matters because the earliest folder
 * that holds a file wins. A lookup that fails must return false and leave the caller's path alone.
 */
#include "framework-core/DataFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(DataFiles, FoldersInSearchOrder)
{
    // The XDG folders come after the program's own; relative entries are ignored.
    setenv("XDG_DATA_HOME", "/tmp/zp-data-home", 1);
    setenv("XDG_DATA_DIRS", "/opt/a::relative:/opt/b", 1);
    // The expected folders start from the running test binary, read through the /proc link, so the
    // result does not depend on the working directory.
    const fs::path exeFolder = fs::read_symlink("/proc/self/exe").parent_path();
    const std::vector<fs::path> expected = {
        exeFolder,
        (exeFolder / ".." / "share" / "zephyrolancia").lexically_normal(),
        "/tmp/zp-data-home/zephyrolancia",
        "/opt/a/zephyrolancia",
        "/opt/b/zephyrolancia",
        fs::path(ZP_SOURCE_DIR) / "resources",
    };
    EXPECT_EQ(DataFileFolders(), expected);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
}

TEST(DataFiles, LocateFindsTheFirstExistingFile)
{
    fs::path found;
    ASSERT_TRUE(LocateDataFile(u"ASF.dat", found));
    EXPECT_EQ(found.filename(), "ASF.dat");
    EXPECT_TRUE(fs::is_regular_file(found));
    // No earlier folder holds the file.
    for (const fs::path& folder : DataFileFolders()) {
        if (folder == found.parent_path()) break;
        EXPECT_FALSE(fs::exists(folder / "ASF.dat")) << folder;
    }
}

TEST(DataFiles, OnlyPlainNamesOfExistingFiles)
{
    const char16_t* names[] = {u"",
                               u".",
                               u"..",
                               u"../resources/ASF.dat",
                               u"strings/crystal.inc",
                               u"/etc/passwd",
                               u"no-such-data-file.dat",
                               u"strings"};
    for (const char16_t* name : names) {
        // The preset value must survive each refused name, which shows that a failed lookup writes
        // nothing to its output.
        fs::path found = "unchanged";
        EXPECT_FALSE(LocateDataFile(name, found));
        EXPECT_EQ(found, "unchanged");
    }
}

} // namespace
