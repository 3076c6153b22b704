// A complete session cut short at every byte and with every byte flipped:
// no crash, no hang, and the document either read whole and sound or left as
// it was. And saving over a session when the disk fails keeps the old one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "WriteFailures.h"
#include "ZPSessionTestSupport.h"

using namespace session;

namespace {

Records Marker()
{
    Records r;
    r.crystal.a = 9.75f;
    r.crystal.sites = AllocSites(2);
    r.settings.tools.clear();
    r.settings.scale = 123.0f;
    r.window.title = u"Shown";
    return r;
}

} // namespace

TEST(SessionRobustness, CutAndFlippedSessionsNeverHarmTheDocument)
{
    LoadElements();
    const Records doc = FilledRecords();
    const Bytes sample = WriteSession(doc.crystal, doc.settings, doc.window);
    ASSERT_GT(sample.size(), 500u);
    const Records marker = Marker();
    int read = 0, refused = 0;
    auto attempt = [&](const Bytes& bytes, const std::string& what) {
        Records r = marker;
        const Outcome out = ImportBytes(bytes, r);
        if (out.ok) {
            ++read;
            const std::string bad = Invalidities(r);
            EXPECT_EQ(bad, "") << what;
        } else {
            ++refused;
            const std::string changed = Differences(marker, r);
            EXPECT_EQ(changed, "") << what;
            EXPECT_NE(out.Failure(), 0u) << what;
        }
        return out.ok;
    };
    for (std::size_t cut = 0; cut < sample.size(); ++cut) {
        const Bytes part(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(attempt(part, "cut at " + std::to_string(cut))) << "a session without its STOP was read";
    }
    const std::uint8_t masks[] = {0xFF, 0x01, 0x80, 0x10};
    for (std::size_t at = 0; at < sample.size(); ++at) {
        Bytes flipped = sample;
        flipped[at] ^= masks[at % 4];
        attempt(flipped, "byte " + std::to_string(at) + " flipped");
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, static_cast<int>(sample.size()));
    std::filesystem::remove_all(TestFolder());
}

namespace {

class SessionSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadElements();
        dir_ = TestFolder();
        path_ = dir_ / "keep.zpdf";
        Records small;
        small.window.title = u"Old";
        ASSERT_TRUE(CZPSessionFile::SaveSession(Utf8ToUtf16(path_.string()), small.crystal, small.settings, small.window));
        old_ = ReadFile(path_);
        big_ = FilledRecords();
        // Enough reflexions that the new file is far larger than the old one.
        big_.crystal.reflexions.resize(20000, big_.crystal.reflexions[1]);
    }
    void TearDown() override
    {
        ::chmod(dir_.c_str(), 0755);
        std::filesystem::remove_all(dir_);
    }

    // Saves the big document; returns what was reported.
    Outcome Save()
    {
        Outcome out;
        AlertRecorder alerts;
        out.ok = CZPSessionFile::SaveSession(Utf8ToUtf16(path_.string()), big_.crystal, big_.settings, big_.window);
        out.reported = alerts.codes;
        out.advice = alerts.advice;
        return out;
    }

    void ExpectOldFileIntact() const
    {
        EXPECT_EQ(ReadFile(path_), old_);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
        EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
    }

    std::filesystem::path dir_, path_;
    Bytes old_;
    Records big_;
};

} // namespace

TEST_F(SessionSave, DiskFullKeepsTheOldFile)
{
    // A file-size limit a little above the old file's size makes writing the
    // far larger new one fail part way, as a full disk would.
    Outcome out;
    {
        writefail::ScopedFileSizeLimit limit(old_.size() + 1024);
        out = Save();
    }
    EXPECT_FALSE(out.ok);
    ASSERT_EQ(out.reported.size(), 1u);
    EXPECT_EQ(out.reported[0], CFileException::kCode);
    ExpectOldFileIntact();
}

TEST_F(SessionSave, ReadOnlyFolderKeepsTheOldFile)
{
    // Permissions do not bind the superuser: the save runs in a child that
    // has given up those rights. The child reports through its exit value:
    // 0 the save failed with one file error reported, 1 it succeeded, 2 it
    // failed with other reports.
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    const int result = writefail::RunUnprivileged([this] {
        const Outcome out = Save();
        if (out.ok) return 1;
        return out.reported.size() == 1 && out.reported[0] == CFileException::kCode ? 0 : 2;
    });
    ::chmod(dir_.c_str(), 0755);
    if (result == writefail::kCannotDropPrivileges) GTEST_SKIP() << "the superuser's rights could not be given up";
    EXPECT_EQ(result, 0);
    ExpectOldFileIntact();
}

TEST_F(SessionSave, FullDeviceIsReported)
{
    Outcome out;
    {
        AlertRecorder alerts;
        out.ok = CZPSessionFile::SaveSession(u"/dev/full", big_.crystal, big_.settings, big_.window);
        out.reported = alerts.codes;
    }
    EXPECT_FALSE(out.ok);
    ASSERT_EQ(out.reported.size(), 1u);
    EXPECT_EQ(out.reported[0], CFileException::kCode);
}

TEST_F(SessionSave, SuccessfulSaveReplacesTheFile)
{
    const Outcome out = Save();
    ASSERT_TRUE(out.ok);
    Records back;
    ASSERT_TRUE(ImportPath(path_, back).ok);
    EXPECT_EQ(back.crystal.reflexions.size(), 20000u);
}
