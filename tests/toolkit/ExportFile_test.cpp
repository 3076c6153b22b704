// An export's file is whole or not written: a write that fails part way (a
// full disk) and a folder that takes no new file both raise the export's
// failure, and the earlier file stays as it was with nothing beside it.
#include "toolkit/ExportFile.h"

#include "TestFolder.h"
#include "WriteFailures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// 0 when the export raised its failure with the reason given, 1 when it
// wrote the file, 2 for any other outcome.
int ExportOutcome(const std::string& path, const QByteArray& bytes, const char* reason)
{
    try {
        WriteExportFile(QString::fromStdString(path), bytes);
        return 1;
    } catch (const CQVXExportFailed& e) {
        const std::u16string said = e.Message() + u' ' + e.Advice();
        const auto has = [&](const std::string& part) {
            return said.find(std::u16string(part.begin(), part.end())) != std::u16string::npos;
        };
        return has(reason) && has(path) ? 0 : 2;
    } catch (...) {
        return 2;
    }
}

TEST(ExportFile, AFailedWriteOrALockedFolderKeepsTheOldFile)
{
    const std::string folder = MakeTestFolder("export");
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/picture.png";
    const std::string old = "the earlier picture";
    const QByteArray bytes(8 * 1024, 'n');
    struct Case {
        const char* name;
        bool lockedFolder; // else a file-size limit below the new file
        const char* reason;
    };
    const Case cases[] = {{"disk full part way", false, "File too large"},
                          {"folder takes no new file", true, "Permission denied"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
        int result = 0;
        if (c.lockedFolder) {
            // The old file is writable itself; permissions bind only a child
            // that has given up the superuser's rights.
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
            result = writefail::RunUnprivileged([&] { return ExportOutcome(path, bytes, c.reason); });
            ::chmod(folder.c_str(), 0700);
            if (result == writefail::kCannotDropPrivileges)
                GTEST_SKIP() << "the superuser's rights could not be given up";
        } else {
            writefail::ScopedFileSizeLimit limit(4096);
            result = ExportOutcome(path, bytes, c.reason);
        }
        EXPECT_EQ(result, 0);
        const std::string now = ReadAll(path);
        EXPECT_TRUE(now == old) << now.size() << " bytes, not the old file";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"picture.png"});
    }
    std::filesystem::remove_all(folder);
}

} // namespace
