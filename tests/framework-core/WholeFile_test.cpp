// WriteWholeFile: the new file takes the target's place only once whole; a
// failure at any step (a write part way, the closing flush, the rename, the
// caller's own writing, a folder that takes no new file) leaves the earlier
// file byte for byte as it was, with nothing beside it, and says why.
#include "framework-core/WholeFile.h"

#include "TestFolder.h"
#include "WriteFailures.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = MakeTestFolder("wholefile");
        ASSERT_FALSE(dir_.empty());
        target_ = dir_ / "target.dat";
    }
    void TearDown() override
    {
        ::chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
    }
    void PutOld() const
    {
        std::ofstream(target_, std::ios::binary) << old_;
        ::chmod(target_.c_str(), 0640);
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir_, target_;
    const std::string old_ = std::string("the earlier file\0with a zero byte", 33);
};

// Raw bytes straight to the descriptor, or through a C stream whose buffer
// goes out only when the file is closed.
using Buffered = CQVStdioFile<CWholeFile>;

TEST_F(WholeFileTest, EveryFailureKeepsTheOldFile)
{
    const std::string fresh(100 * 1024, 'n');
    enum Outcome { kWritten, kDeclined, kFileError, kOtherError };
    struct Case {
        const char* name;
        bool buffered;
        rlim_t sizeLimit; // 0: none; else writing beyond it fails as on a full disk
        std::function<bool(CFile&, const fs::path&)> fill;
        Outcome outcome;
        int cause; // of a file error
    };
    const auto writeFresh = [&](CFile& file, const fs::path&) {
        if (auto* stream = dynamic_cast<Buffered*>(&file)) stream->WriteString(Utf8ToUtf16(fresh));
        else file.Write(fresh.data(), fresh.size());
        return true;
    };
    const Case cases[] = {
        {"written whole", false, 0, writeFresh, kWritten, 0},
        {"disk full part way", false, 4096, writeFresh, kFileError, EFBIG},
        {"disk full at the closing flush", true, 4096, writeFresh, kFileError, EFBIG},
        {"the rename fails", false, 0,
         [&](CFile& file, const fs::path& target) {
             writeFresh(file, target);
             // A folder took the target's place meanwhile: a file cannot be renamed over it.
             fs::remove(target);
             fs::create_directory(target);
             std::ofstream(target / "inside") << "x";
             return true;
         },
         kFileError, EISDIR},
        {"the caller declines", false, 0,
         [&](CFile& file, const fs::path& target) {
             writeFresh(file, target);
             return false;
         },
         kDeclined, 0},
        {"the caller raises", true, 0,
         [&](CFile& file, const fs::path& target) -> bool {
             writeFresh(file, target);
             throw std::runtime_error("painting failed");
         },
         kOtherError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target_);
        PutOld();
        std::optional<CWholeFile> raw;
        std::optional<Buffered> buffered;
        CFile& file = c.buffered ? static_cast<CFile&>(buffered.emplace()) : raw.emplace();
        std::string during;
        Outcome outcome = kOtherError;
        int cause = 0;
        {
            std::optional<writefail::ScopedFileSizeLimit> limit;
            if (c.sizeLimit != 0) limit.emplace(c.sizeLimit);
            try {
                const bool written = WriteWholeFile(file, Utf8ToUtf16(target_.string()), CFile::typeBinary, [&] {
                    const bool filled = c.fill(file, target_);
                    if (fs::is_regular_file(target_)) during = ReadAll(target_);
                    return filled;
                });
                outcome = written ? kWritten : kDeclined;
            } catch (const CFileException& e) {
                outcome = kFileError;
                cause = e.cause;
                EXPECT_EQ(e.fileName, Utf8ToUtf16(target_.string()));
            } catch (const std::runtime_error&) {
                outcome = kOtherError;
            }
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(cause, c.cause);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(Names(), std::vector<std::string>{"target.dat"}) << "a new file left beside the target";
        if (c.outcome == kWritten) {
            EXPECT_EQ(during, old_) << "the target was written in place";
            EXPECT_EQ(ReadAll(target_), fresh);
            EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        } else if (c.cause != EISDIR) {
            EXPECT_EQ(ReadAll(target_), old_);
        }
    }
}

TEST_F(WholeFileTest, ANewFileIsMadeAndADeviceIsWrittenDirectly)
{
    WriteWholeFile(Utf8ToUtf16(target_.string()), "new", 3);
    EXPECT_EQ(ReadAll(target_), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"target.dat"});

    // Nothing can be renamed over a device: it is written as it is.
    try {
        WriteWholeFile(u"/dev/full", "new", 3);
        FAIL() << "a full device took the bytes";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.cause, ENOSPC);
    }
    try {
        WriteWholeFile(Utf8ToUtf16((dir_ / "no-such-folder" / "x").string()), "new", 3);
        FAIL() << "a file was made in a folder that is not there";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.cause, ENOENT);
    }
}

// A folder that takes no new file refuses the write, also for a file class
// that would otherwise write the old file over in place; so does a file the
// user may not write, which the folder alone would let be replaced.
// Permissions do not bind the superuser: the write runs in a child that has
// given up those rights and answers 0 refused with EACCES, 1 written, 2
// refused otherwise.
TEST_F(WholeFileTest, WhatTheUserMayNotWriteIsRefused)
{
    struct Case {
        const char* name;
        mode_t file, folder;
    };
    const Case cases[] = {{"folder takes no new file", 0666, 0555}, {"read-only file", 0444, 0777}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutOld();
        ASSERT_EQ(::chmod(target_.c_str(), c.file), 0);
        ASSERT_EQ(::chmod(dir_.c_str(), c.folder), 0);
        const int result = writefail::RunUnprivileged([this] {
            CFile plain; // writes in place where it is opened by itself
            try {
                const bool written = WriteWholeFile(plain, Utf8ToUtf16(target_.string()), CFile::typeBinary, [&] {
                    plain.Write("new", 3);
                    return true;
                });
                return written ? 1 : 2;
            } catch (const CFileException& e) {
                return e.cause == EACCES ? 0 : 2;
            }
        });
        ::chmod(dir_.c_str(), 0755);
        if (result == writefail::kCannotDropPrivileges) GTEST_SKIP() << "the superuser's rights could not be given up";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ReadAll(target_), old_);
        EXPECT_EQ(Names(), std::vector<std::string>{"target.dat"});
    }
}

} // namespace
