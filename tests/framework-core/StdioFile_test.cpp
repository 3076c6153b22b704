/*
 * Checks files opened through CQVStdioFile<CFile> and plain CFile, and the path conversion between
 * file-system bytes and UTF-16. The fixture gives each of its tests an empty folder; a typical
 * test puts bytes there, works through the class and then compares the raw bytes on disk. An open
 * with modeCreate on an existing target writes to a hidden file beside it, so the result depends
 * on whether Close, Abort or the destructor ends the write. Two tests fork a child, to end a save
 * without closing it or to give up rights, and the child reports through its exit status because
 * its own assertions would not count in the parent.
 */
#include "framework-core/StdioFile.h"
#include "TestFolder.h"
#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

// A fresh folder per test under the build's temporary folder.
class StdioFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on names
        // relative to an empty dir_.
        dir_ = MakeTestFolder("framework-core-stdio");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Utf8ToUtf16 turns a byte that is not UTF-8 into U+FFFD, so this fits ASCII or UTF-8 names
    // only. The test with a Latin-1 folder goes through PathFromBytes instead.
    std::u16string Path(const std::string& name) const { return Utf8ToUtf16((dir_ / name).string()); }
    // Rewrites the file in place, with no line-end conversion. The temporary stream closes at the
    // end of the statement, so the bytes are in the file when Put returns.
    void Put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // A missing file also reads as an empty string, so only a comparison with non-empty text
    // proves that the file exists.
    std::string Get(const std::string& name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Counts hidden names too, which is how a leftover replacement file shows up.
    std::size_t EntryCount() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

using TextFile = CQVStdioFile<CFile>;

// BuildMode returns the mode string and also rewrites the type bits of the flags it is given.
// Reading alone always ends as typeBinary, writing of either kind as typeText, whatever the caller
// asked for.
TEST(CQVStdioFileMode, FlagsGiveModeStrings)
{
    struct Case {
        unsigned flags;
        const char* mode;
        unsigned adjusted;
    };
    // modeNoTruncate wins over modeCreate, giving "a+tS" when both are set. Without either,
    // modeReadWrite gives "r+tS", while modeWrite alone still gives "wtS".
    const Case cases[] = {
        {CFile::modeRead, "rbS", CFile::typeBinary},
        {CFile::modeRead | CFile::typeText | CFile::shareDenyWrite, "rbS", CFile::typeBinary | CFile::shareDenyWrite},
        {CFile::modeWrite, "wtS", CFile::modeWrite | CFile::typeText},
        {CFile::modeWrite | CFile::modeCreate | CFile::typeBinary, "wtS",
         CFile::modeWrite | CFile::modeCreate | CFile::typeText},
        {CFile::modeWrite | CFile::modeNoTruncate, "atS", CFile::modeWrite | CFile::modeNoTruncate | CFile::typeText},
        {CFile::modeReadWrite | CFile::modeNoTruncate | CFile::modeCreate, "a+tS",
         CFile::modeReadWrite | CFile::modeNoTruncate | CFile::modeCreate | CFile::typeText},
        {CFile::modeReadWrite | CFile::modeCreate, "w+tS", CFile::modeReadWrite | CFile::modeCreate | CFile::typeText},
        {CFile::modeReadWrite, "r+tS", CFile::modeReadWrite | CFile::typeText},
    };
    for (const auto& c : cases) {
        // A copy, because BuildMode changes its argument and the table is const.
        unsigned flags = c.flags;
        EXPECT_EQ(CQVStdioStream::BuildMode(flags), c.mode) << std::hex << c.flags;
        EXPECT_EQ(flags, c.adjusted) << std::hex << c.flags;
    }
}

TEST_F(StdioFileTest, MissingFileWithoutCreateFailsAndLeavesErrorAlone)
{
    TextFile f;
    // Filled with a cause and a name that this open could not produce, so any write to the object
    // would show.
    CFileException error(2, EPERM, 1, u"untouched");
    EXPECT_FALSE(f.Open(Path("missing.txt"), CFile::modeRead, &error));
    EXPECT_EQ(error.cause, EPERM);
    EXPECT_EQ(Utf16ToUtf8(error.fileName), "untouched");
    EXPECT_EQ(f.GetOpenFlags(), 0u);
    EXPECT_EQ(f.GetStream(), nullptr);
    EXPECT_EQ(f.GetLength(), 0u);
    // The mode string for these flags is "wtS", and fopen would create a file for "w". The class
    // must therefore notice the missing file before a stream is opened.
    EXPECT_FALSE(f.Open(Path("missing.txt"), CFile::modeWrite, &error)); // no modeCreate
    EXPECT_FALSE(fs::exists(dir_ / "missing.txt"));
}

TEST_F(StdioFileTest, FailedCreateFillsErrorWithSystemText)
{
    TextFile f;
    CFileException error;
    // The parent folder is missing, so even modeCreate cannot make the file. Unlike a file that is
    // merely absent, this fills the error object.
    const std::u16string path = Path("no-such-folder/out.txt");
    EXPECT_FALSE(f.Open(path, CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(error.cause, ENOENT);
    EXPECT_EQ(error.fileName, path);
    EXPECT_NE(Utf16ToUtf8(error.Advice()).find("No such file or directory"), std::string::npos);
    EXPECT_EQ(f.GetOpenFlags(), 0u);

    // A folder is not a text file.
    EXPECT_FALSE(f.Open(Utf8ToUtf16(dir_.string()), CFile::modeRead, &error));
    // On Linux a read-only open(2) of a folder succeeds and only reading it gives EISDIR, so the
    // class has to find this out before Open returns.
    EXPECT_EQ(error.cause, EISDIR);
}

TEST_F(StdioFileTest, WritesUtf8WithCrLfLineEnds)
{
    TextFile f;
    ASSERT_TRUE(f.Open(Path("list.txt"), CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(f.GetMode(), "wtS");
    ASSERT_NE(f.GetStream(), nullptr);
    // U+00C5 goes out as the two bytes C3 85, and the line feed as CR LF.
    f.WriteString(u"a\u00c5\n");
    f.Printf(u"%4d|%s\n\n", 12, u"\u00afh");
    // The line-end conversion belongs to the stream, not to WriteString: "raw\n" also arrives as
    // "raw\r\n", and after the text written before it.
    std::fputs("raw\n", f.GetStream()); // formatted output straight into the stream
    f.Close();
    EXPECT_EQ(f.GetStream(), nullptr);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(Get("list.txt"), "a\xc3\x85\r\n  12|\xc2\xaf"
                               "h\r\n\r\nraw\r\n");
}

TEST_F(StdioFileTest, LengthLagsBehindBufferedOutputUntilFlush)
{
    TextFile f;
    ASSERT_TRUE(f.Open(Path("grow.txt"), CFile::modeCreate | CFile::modeWrite));
    f.WriteString(u"0123456789");
    // GetLength reports what has reached the file. The ten characters still sit in the stream's
    // buffer, so it is 0 until Flush and 10 afterwards.
    EXPECT_EQ(f.GetLength(), 0u);
    f.Flush();
    EXPECT_EQ(f.GetLength(), 10u);
    f.Close();
    // A closed file has length 0, although grow.txt still holds its ten bytes.
    EXPECT_EQ(f.GetLength(), 0u);
}

TEST_F(StdioFileTest, RewriteReplacesOldFileOnlyOnClose)
{
    Put("out.txt", "old contents");
    // An unusual mode, so that the check after Close can tell permissions taken over from the old
    // file from default ones.
    ASSERT_EQ(::chmod((dir_ / "out.txt").c_str(), 0640), 0);
    {
        TextFile f;
        ASSERT_TRUE(f.Open(Path("out.txt"), CFile::modeCreate | CFile::modeWrite));
        f.WriteString(u"new\n");
        f.Flush();
        // Flush pushes the text into the replacement file only; readers of out.txt see the old
        // contents until Close.
        EXPECT_EQ(Get("out.txt"), "old contents");
        f.Close();
    }
    EXPECT_EQ(Get("out.txt"), "new\r\n");
    EXPECT_EQ(fs::status(dir_ / "out.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // One entry means that Close moved the replacement over the target and left no second file
    // behind.
    EXPECT_EQ(EntryCount(), 1u);

    // Abandoned writes (an exception on the way, an explicit Abort) keep the old file.
    {
        // Leaving the scope without Close runs the destructor, which must drop the replacement
        // even though its text was flushed.
        TextFile f;
        ASSERT_TRUE(f.Open(Path("out.txt"), CFile::modeCreate | CFile::modeWrite));
        f.WriteString(u"half");
        f.Flush();
    }
    {
        TextFile f;
        ASSERT_TRUE(f.Open(Path("out.txt"), CFile::modeCreate | CFile::modeWrite));
        f.WriteString(u"half");
        f.Abort();
    }
    EXPECT_EQ(Get("out.txt"), "new\r\n");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(StdioFileTest, StaleReplacementsOfTheTargetAreRemovedAtTheNextSave)
{
    Put("out.txt", "old");
    Put("other.txt", "other");
    // A save killed half way (the child ends without closing): its hidden
    // file stays behind, unlocked.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Flush puts the 1000 characters on disk, then _exit ends the child without running
    // destructors, so nothing removes the replacement. It also keeps the child from going on into
    // the fixture's TearDown, which would delete the folder under the parent.
    if (pid == 0) {
        auto* f = new TextFile; // never closed
        if (!f->Open(Path("out.txt"), CFile::modeCreate | CFile::modeWrite)) ::_exit(1);
        f->WriteString(std::u16string(1000, u'k'));
        f->Flush();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A replacement is named with a dot, the target's name, a dot, six hexadecimal digits and
    // ".tmp". The three names after this one each break one part of that pattern: another target,
    // a longer ending, and letters that are not hexadecimal.
    Put(".out.txt.0a1b2c.tmp", "stale too");
    Put(".other.txt.0a1b2c.tmp", "another file's");
    Put(".out.txt.0a1b2c.tmp.keep", "not one of ours");
    Put(".out.txt.zzzzzz.tmp", "not one of ours");

    // Kept in byte order, since survey returns its names sorted and the two vectors are compared
    // whole.
    const std::vector<std::string> others = {".other.txt.0a1b2c.tmp", ".out.txt.0a1b2c.tmp.keep", ".out.txt.zzzzzz.tmp",
                                             "other.txt", "out.txt"};
    // What is left besides the target's replacement files, and how many of those.
    auto survey = [this, &others](std::size_t& replacements) {
        std::vector<std::string> left;
        replacements = 0;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            // The length 19 is 9 for ".out.txt.", 6 for the digits and 4 for ".tmp", which
            // therefore starts at index 15. The names in others are tested first, because
            // ".out.txt.zzzzzz.tmp" has the same shape. Anything else is marked as unexpected and
            // makes the comparison fail.
            if (std::find(others.begin(), others.end(), n) != others.end()) left.push_back(n);
            else if (n.size() == 19 && n.rfind(".out.txt.", 0) == 0 && n.substr(15) == ".tmp") ++replacements;
            else left.push_back("unexpected " + n);
        }
        std::sort(left.begin(), left.end());
        return left;
    };
    std::size_t replacements = 0;
    ASSERT_EQ(survey(replacements), others);
    ASSERT_EQ(replacements, 2u); // the killed save's and the older one

    // The next save removes both; its own replacement is locked while it is
    // written, so a save meanwhile leaves it alone.
    TextFile live;
    ASSERT_TRUE(live.Open(Path("out.txt"), CFile::modeCreate | CFile::modeWrite));
    live.WriteString(u"live\n");
    EXPECT_EQ(survey(replacements), others);
    // Both stale files went when live was opened; the one counted here is live's own.
    EXPECT_EQ(replacements, 1u);
    {
        TextFile next;
        ASSERT_TRUE(next.Open(Path("out.txt"), CFile::modeCreate | CFile::modeWrite));
        next.WriteString(u"next\n");
        next.Close();
    }
    EXPECT_EQ(Get("out.txt"), "next\r\n");
    EXPECT_EQ(survey(replacements), others);
    // Still live's replacement: next found it locked and passed over it, and its own one became
    // out.txt.
    EXPECT_EQ(replacements, 1u);
    live.Close(); // the live save completes
    // The save that closes last wins, even though it was opened first.
    EXPECT_EQ(Get("out.txt"), "live\r\n");
    // The five names in others and no replacement file.
    EXPECT_EQ(EntryCount(), 5u);
}

TEST_F(StdioFileTest, FolderThatRefusesTheNewFile)
{
    // Writable file, read-only folder. Permissions do not bind the superuser,
    // so the opens run in a child that has given up those rights. The child
    // reports bits: 1 a plain file was written in place, 2 a file that must
    // not be was refused with EACCES, 4 it was left as it was.
    Put("out.txt", "old");
    // Writable for everybody, because the child may run as another user. A refusal can then only
    // come from the folder, where the replacement file cannot be created.
    ASSERT_EQ(::chmod((dir_ / "out.txt").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    // Turns off the fallback of writing straight into the target, so Open has to fail when no
    // replacement can be made beside it.
    struct Careful : TextFile {
        bool WritesInPlaceWhenFolderIsLocked() const override { return false; }
    };
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, since after setuid the process would no longer have the right to
        // change it. Exit status 77 lies outside the range 0 to 7 of the report bits, so it can
        // only mean that the rights were kept.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
        int bits = 0;
        {
            Careful careful;
            CFileException error;
            if (!careful.Open(Path("out.txt"), CFile::modeCreate | CFile::modeWrite, &error) && error.cause == EACCES)
                bits |= 2;
        }
        // Has to be read between the two opens, because the second one overwrites the file.
        if (Get("out.txt") == "old") bits |= 4;
        {
            TextFile plain;
            if (plain.Open(Path("out.txt"), CFile::modeCreate | CFile::modeWrite)) {
                plain.WriteString(u"in place");
                plain.Close();
                if (Get("out.txt") == "in place") bits |= 1;
            }
        }
        ::_exit(bits);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(dir_.c_str(), 0755);
    // The folder is writable again before the exit status is judged, so TearDown can empty it even
    // when a check below fails.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the superuser's rights could not be given up";
    // 7 is 1 + 2 + 4, all three bits.
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(StdioFileTest, RewriteThroughSymbolicLinkReplacesTheTarget)
{
    Put("real.txt", "old");
    fs::create_symlink(dir_ / "real.txt", dir_ / "link.txt");
    TextFile f;
    // Moving a new file onto link.txt itself would turn the link into a plain file and leave
    // real.txt old. The link has to be followed first, so that the replacement takes the place of
    // its target.
    ASSERT_TRUE(f.Open(Path("link.txt"), CFile::modeCreate | CFile::modeWrite));
    f.WriteString(u"new");
    f.Close();
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(Get("real.txt"), "new");
}

TEST_F(StdioFileTest, AppendKeepsExistingText)
{
    Put("log.txt", "one\r\n");
    TextFile f;
    ASSERT_TRUE(f.Open(Path("log.txt"), CFile::modeWrite | CFile::modeNoTruncate));
    EXPECT_EQ(f.GetMode(), "atS");
    f.WriteString(u"two\n");
    f.Close();
    // The old line stays as it was, and only the new one goes through the line-end conversion.
    EXPECT_EQ(Get("log.txt"), "one\r\ntwo\r\n");
}

TEST_F(StdioFileTest, ReadOnlyOpenReadsWholeFileInBinary)
{
    // The s suffix keeps the zero byte and what follows it; a plain literal would end there. The
    // mixed line ends show that reading converts nothing.
    const std::string bytes = "! comment\r\nH 1 0.49\n\nHe\x00tail"s;
    Put("ASF.dat", bytes);
    TextFile f;
    ASSERT_TRUE(f.Open(Path("ASF.dat"), CFile::modeRead | CFile::shareDenyWrite | CFile::typeText));
    EXPECT_EQ(f.GetMode(), "rbS");
    // typeText was requested, but reading replaces it with typeBinary.
    EXPECT_EQ(f.GetOpenFlags() & (CFile::typeText | CFile::typeBinary), CFile::typeBinary);
    EXPECT_EQ(f.GetView(), bytes);
    EXPECT_EQ(f.GetLength(), bytes.size());

    // Changing the file afterwards does not change what the stream delivers.
    Put("ASF.dat", "X");
    std::string streamed;
    // c is an int so that the byte 0xFF cannot be mistaken for EOF.
    for (int c; (c = std::fgetc(f.GetStream())) != EOF;) streamed.push_back(static_cast<char>(c));
    EXPECT_EQ(streamed, bytes);
    f.Close();
    EXPECT_EQ(f.GetStream(), nullptr);
    EXPECT_TRUE(f.GetView().empty());

    Put("empty.dat", "");
    TextFile empty;
    ASSERT_TRUE(empty.Open(Path("empty.dat"), CFile::modeRead));
    // An empty file still gets a stream, one that is at its end at once.
    EXPECT_EQ(std::fgetc(empty.GetStream()), EOF);
}

TEST_F(StdioFileTest, FileBeyondMemoryCapIsRefused)
{
    {
        std::ofstream(dir_ / "huge.dat");
    }
    // One byte more than the limit, so the smallest refused size is tested.
    fs::resize_file(dir_ / "huge.dat", CFile::kMaxInMemorySize + 1); // sparse: no disk needed
    TextFile f;
    CFileException error;
    EXPECT_FALSE(f.Open(Path("huge.dat"), CFile::modeRead, &error));
    EXPECT_EQ(error.cause, EFBIG);
    EXPECT_EQ(f.GetStream(), nullptr);
}

TEST_F(StdioFileTest, PlainFileReadWriteSeekAndErrors)
{
    CFile f;
    ASSERT_TRUE(f.Open(Path("data.bin"), CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_TRUE(f.IsOpen());
    f.Write("abcdef", 6);
    EXPECT_EQ(f.GetPosition(), 6u);
    EXPECT_EQ(f.GetLength(), 6u);
    // Seek returns the new position from the start: 6 - 4 = 2.
    EXPECT_EQ(f.Seek(-4, CFile::end), 2u);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 4u); // fewer only at the end
    EXPECT_EQ(std::string(buf, 4), "cdef");
    f.SetLength(3);
    // The position was 6 after the read; cutting the file to 3 bytes leaves it at the new end.
    EXPECT_EQ(f.GetPosition(), 3u);
    EXPECT_EQ(f.GetLength(), 3u);
    try {
        // CFile reports a failed seek, read or write by throwing, while Open returns false. The
        // exception carries both the system's error number and the file's full path.
        f.Seek(-1, CFile::begin);
        FAIL() << "negative seek";
    } catch (CFileException& e) {
        EXPECT_EQ(e.cause, EINVAL);
        EXPECT_EQ(e.fileName, Path("data.bin"));
    }
    f.Close();
    EXPECT_EQ(Get("data.bin"), "abc");
    // The name outlives Close; the title is the name without its extension.
    EXPECT_EQ(Utf16ToUtf8(f.GetFileName()), "data.bin");
    EXPECT_EQ(Utf16ToUtf8(f.GetFileTitle()), "data");

    CFile ro;
    ASSERT_TRUE(ro.Open(Path("data.bin"), CFile::modeRead));
    EXPECT_THROW(ro.Write("x", 1), CFileException);
    ro.Close();
    EXPECT_THROW(ro.Read(buf, 1), CFileException); // closed
}

} // namespace

// A path must come back byte for byte, even when its bytes are not UTF-8, or the file could not be
// opened again.
TEST(PathBytes, EveryNameKeepsItsBytes)
{
    // ED B3 BF is how U+DCFF would look in UTF-8, the very unit that stands for a stray byte FF.
    // If it were decoded as a character, the way back could not tell the two apart.
    const std::string cases[] = {
        "/plain/ascii.qvdf",
        "/caf\xC3\xA9/\xF0\x9F\x98\x80.qvdf",       // UTF-8, one character beyond the first plane
        "/caf\xE9/Quartz.qvdf",                     // Latin-1
        "/\xFF\xFE/\xC3/\xED\xB3\xBF/\xEF\xBF\xBD", // stray bytes, an encoded surrogate, a real U+FFFD
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        const std::u16string path = PathFromBytes(bytes);
        EXPECT_EQ(PathToBytes(path), bytes);
    }
    // Valid UTF-8 reads as it always did; a stray byte is one lone surrogate.
    EXPECT_EQ(PathFromBytes("/caf\xC3\xA9"), Utf8ToUtf16("/caf\xC3\xA9"));
    // A stray byte is added to 0xDC00: E9 becomes DCE9. Valid UTF-16 has no such unit on its own,
    // so it can be turned back without doubt.
    EXPECT_EQ(PathFromBytes("/caf\xE9"), u"/caf\xDCE9");
    // Text conversion is unchanged: a lone surrogate is U+FFFD there.
    EXPECT_EQ(Utf16ToUtf8(u"\xDCE9"), "\xEF\xBF\xBD");
}

TEST_F(StdioFileTest, AFileInAFolderWhoseNameIsNotUtf8Opens)
{
    const fs::path folder = dir_ / "caf\xE9";
    ASSERT_TRUE(fs::create_directory(folder));
    std::ofstream(folder / "data.txt", std::ios::binary) << "crystal";
    CFile file;
    CFileException error;
    // Path() would lose the byte E9 here and name a folder that does not exist.
    ASSERT_TRUE(file.Open(PathFromBytes((folder / "data.txt").string()), CFile::modeRead, &error));
    // Filled with zeros, so the seven bytes read are followed by a terminator for the string
    // comparison.
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 7u);
    EXPECT_STREQ(buffer, "crystal");
}
