/*
 * Exercises the buffered document file on small and on multi-megabyte files that the tests put in
 * a folder and read back independently. Three kinds of open behave differently: a read-only open
 * holds the content in memory, a read-write open changes the file in place through a movable
 * buffer, and a create open leaves the old file whole until Close. The tests therefore compare the
 * bytes on disk at chosen moments, after Flush, Abort, Close or plain destruction.
 */
#include "support/QVFileTestSupport.h"

#include <cerrno>
#include <numeric>

namespace {

using namespace qvfiletest;

using QVFileTest = FolderTest;

constexpr unsigned kCreate = CFile::modeCreate | CFile::modeReadWrite;

// Since 131 is odd, i * 131 alone would repeat every 256 bytes and hide a block misplaced by that
// much. Adding i >> 9 shifts the sequence by one every 512 bytes: with seed 7, byte 0 is 7, byte 1
// is 138 and byte 512 is 8.
Bytes Pattern(std::size_t n, unsigned seed = 7)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed + (i >> 9)) & 0xFF);
    return b;
}

TEST_F(QVFileTest, OpenSetsByteOrderAndFlags)
{
    Put(B({1, 2}));
    TestFile little(false), big(true);
    ASSERT_TRUE(little.Open(Path(), CFile::modeRead));
    ASSERT_TRUE(big.Open(Path(), CFile::modeRead | CFile::shareDenyWrite));
    EXPECT_TRUE(little.IsNativeOrder());
    EXPECT_FALSE(big.IsNativeOrder());
    EXPECT_EQ(big.GetOpenFlags(), CQVFile::kExtraOpenFlags | CFile::shareDenyWrite);
    EXPECT_EQ(little.Read16(), 0x0201);
    EXPECT_EQ(big.Read16(), 0x0102);

    TestFile missing;
    CFileException error;
    EXPECT_FALSE(missing.Open(Path("none.bin"), CFile::modeRead, &error));
    EXPECT_EQ(error.cause, ENOENT);
    EXPECT_EQ(error.fileName, Path("none.bin"));
    // A failed open must leave no flags behind, so the object looks as if it had not been opened.
    EXPECT_EQ(missing.GetOpenFlags(), 0u);
}

TEST_F(QVFileTest, ReadOnlyFileBeyondTheMemoryCapIsRefused)
{
    Put({});
    // One byte past the cap is the smallest size that must be refused, and growing the file this
    // way writes no data.
    std::filesystem::resize_file(dir_ / "f.bin", CFile::kMaxInMemorySize + 1); // sparse
    TestFile f;
    CFileException error;
    EXPECT_FALSE(f.Open(Path(), CFile::modeRead, &error));
    EXPECT_EQ(error.cause, EFBIG);
    EXPECT_EQ(error.fileName, Path());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.GetOpenFlags(), 0u);
}

TEST_F(QVFileTest, EmptyReadOnlyFileReadsNothing)
{
    Put({});
    TestFile f;
    ASSERT_TRUE(f.Open(Path(), CFile::modeRead));
    std::uint8_t b[4];
    // A block read reports the end of the file by a short count, while Read8 has only its value to
    // return and so must throw.
    EXPECT_EQ(f.Read(b, 4), 0u);
    EXPECT_EQ(f.GetLength(), 0u);
    EXPECT_THROW(f.Read8(), CQVXFileEOF);
}

TEST_F(QVFileTest, ReadOnlyFileIsHeldWholeAndStopsAtItsEnd)
{
    const Bytes content = Pattern(CQVFile::kWindowSize + 123457);
    Put(content);
    TestFile f;
    ASSERT_TRUE(f.Open(Path(), CFile::modeRead));
    EXPECT_EQ(f.GetLength(), content.size());

    // Later changes by others do not reach the open file.
    Put(B({9, 9, 9}));

    // The ten spare bytes make the last read come up short, which is what ends the loop. With an
    // exact fit, n would reach 0 and r < n would stay false for good.
    Bytes got(content.size() + 10);
    std::size_t at = 0;
    for (std::size_t step = 1;; step = step * 3 + 1) {
        const std::size_t n = std::min(step, got.size() - at);
        const std::size_t r = f.Read(got.data() + at, n);
        at += r;
        if (r < n) break; // the end of the file
    }
    got.resize(at);
    EXPECT_EQ(got, content);
    EXPECT_EQ(f.GetPosition(), content.size());

    // In a read-only file a seek past the end stops at the end, so the next relative seek of -10
    // counts from there. A target before the start is an error instead and throws EINVAL.
    EXPECT_EQ(f.Seek(100, CFile::end), content.size());
    EXPECT_EQ(f.Seek(static_cast<std::int64_t>(content.size()) * 2, CFile::begin), content.size());
    EXPECT_EQ(f.Seek(-10, CFile::current), content.size() - 10);
    EXPECT_EQ(f.Read16(), static_cast<std::uint16_t>(content[content.size() - 10] | (content[content.size() - 9] << 8)));
    try {
        f.Seek(-1, CFile::begin);
        FAIL() << "negative seek";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.cause, EINVAL);
    }
    EXPECT_THROW(f.Write8(1), CFileException);
}

TEST_F(QVFileTest, BufferedReadsAcrossRefillsAndEndOfFile)
{
    const Bytes content = Pattern(2 * CQVFile::kWindowSize + 777, 3);
    Put(content);
    TestFile f;
    ASSERT_TRUE(f.Open(Path(), CFile::modeReadWrite)); // write access: the 5 MB buffer
    Bytes got(content.size());
    std::size_t at = 0;
    // The steps mix reads inside the buffer, reads that cross a refill and one larger than the
    // whole buffer. Each must still return the full count, as the last step is cut to what is
    // left.
    const std::size_t steps[] = {1, 4095, 1000003, CQVFile::kWindowSize + 5, 17};
    for (std::size_t i = 0; at < got.size(); ++i) {
        const std::size_t n = std::min(steps[i % 5], got.size() - at);
        ASSERT_EQ(f.Read(got.data() + at, n), n) << "at " << at;
        at += n;
    }
    EXPECT_EQ(got, content);
    EXPECT_EQ(f.GetPosition(), content.size());
    f.Seek(-3, CFile::end);
    std::uint8_t tail[8];
    EXPECT_EQ(f.Read(tail, 8), 3u); // only what the file holds
    EXPECT_THROW(f.Read8(), CQVXFileEOF);
    f.Abort();
    EXPECT_EQ(Get(), content);
}

TEST_F(QVFileTest, WriteIsBufferedAndCountedInLength)
{
    Put(B({'o', 'l', 'd'}));
    {
        TestFile f;
        ASSERT_TRUE(f.Open(Path(), kCreate));
        f.Write("abcdef", 6);
        // None of the six bytes is in the target file yet, so length, position and the read of 'c'
        // below must take the pending data into account.
        EXPECT_EQ(f.GetLength(), 6u);
        EXPECT_EQ(f.GetPosition(), 6u);
        // The old file stays whole until the new one is complete.
        EXPECT_EQ(Get(), B({'o', 'l', 'd'}));
        f.Seek(2, CFile::begin);
        EXPECT_EQ(f.Read8(), 'c');
        f.Close();
    }
    EXPECT_EQ(Get(), B({'a', 'b', 'c', 'd', 'e', 'f'}));
    // Only the target is left in the folder: whatever held the new content until Close must be
    // gone.
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(QVFileTest, AbandonedRewriteKeepsTheOldFile)
{
    Put(B({'o', 'l', 'd'}));
    {
        TestFile f;
        ASSERT_TRUE(f.Open(Path(), kCreate));
        f.Write("new", 3);
        // With modeCreate even a flush must not touch the old file, unlike the in-place flush of a
        // file opened with modeReadWrite.
        f.Flush();
    } // destroyed without Close, as when a writer throws
    EXPECT_EQ(Get(), B({'o', 'l', 'd'}));
    TestFile g;
    ASSERT_TRUE(g.Open(Path(), kCreate));
    g.Write("new", 3);
    g.Abort();
    EXPECT_EQ(Get(), B({'o', 'l', 'd'}));
    // Neither way of giving up, the destructor or Abort, may leave a partial file beside the old
    // one.
    EXPECT_EQ(EntryCount(), 1u);
}

// A block as large as the buffer is written while 100 bytes are pending and the cursor stands at
// 50. The first 50 must reach the file and the other 50 be replaced, so the length is 50 plus the
// block, not 100 plus it. Pending bytes written back too late would show up as 'A's inside the
// block.
TEST_F(QVFileTest, LargeWriteGoesStraightToTheFileAtTheCursor)
{
    const Bytes big = Pattern(CQVFile::kWindowSize, 11);
    TestFile f;
    ASSERT_TRUE(f.Open(Path(), kCreate));
    const Bytes a(100, 'A');
    f.Write(a.data(), a.size());
    f.Seek(50, CFile::begin); // back inside the buffer
    f.Write(big.data(), big.size());
    EXPECT_EQ(f.GetPosition(), 50 + big.size());
    EXPECT_EQ(f.GetLength(), 50 + big.size());
    f.Write("z", 1);
    f.Close();
    Bytes want(a.begin(), a.begin() + 50);
    want = Concat(want, big);
    want.push_back('z');
    EXPECT_EQ(Get(), want);
}

TEST_F(QVFileTest, ReadAfterWriteKeepsTheWrittenBytes)
{
    Put(Bytes(100, 'x'));
    TestFile f;
    ASSERT_TRUE(f.Open(Path(), CFile::modeReadWrite));
    f.Write("0123456789", 10);
    std::uint8_t b[5];
    ASSERT_EQ(f.Read(b, 5), 5u); // moves the buffer on past the written bytes
    EXPECT_EQ(Bytes(b, b + 5), Bytes(5, 'x'));
    // The read above moved the buffer on, so the ten digits must have been kept first; going back
    // to 0 shows that they were.
    f.Seek(0, CFile::begin);
    EXPECT_EQ(f.Read8(), '0');
    f.Close();
    Bytes want = B({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    want.resize(100, 'x');
    EXPECT_EQ(Get(), want);
}

TEST_F(QVFileTest, FlushWritesBackAndKeepsBufferAndCursor)
{
    Put(Bytes(8, '.'));
    TestFile f;
    ASSERT_TRUE(f.Open(Path(), CFile::modeReadWrite)); // in place: a flush reaches the file
    f.Write("abcd", 4);
    f.Flush();
    EXPECT_EQ(Get(), B({'a', 'b', 'c', 'd', '.', '.', '.', '.'}));
    EXPECT_EQ(f.GetPosition(), 4u);
    f.Write("ef", 2);
    f.Seek(1, CFile::begin);
    EXPECT_EQ(f.Read8(), 'b');
    // The cursor is now at 2, before the pending "ef" at 4 and 5. The flush must write what was
    // changed, not just what lies up to the cursor.
    f.Flush();
    EXPECT_EQ(Get(), B({'a', 'b', 'c', 'd', 'e', 'f', '.', '.'}));
    f.Close();
}

TEST_F(QVFileTest, SetLengthCutsAndGrows)
{
    TestFile f;
    ASSERT_TRUE(f.Open(Path(), kCreate));
    f.Write("abcdef", 6);
    f.SetLength(3);
    EXPECT_EQ(f.GetLength(), 3u);
    EXPECT_EQ(f.GetPosition(), 3u);
    // Growing fills the gap with zeros, not with the 'd' and 'e' cut off before, and puts the
    // cursor at the new end: the 'z' lands at offset 5.
    f.SetLength(5);
    EXPECT_EQ(f.GetLength(), 5u);
    f.Write8('z');
    f.Close();
    EXPECT_EQ(Get(), B({'a', 'b', 'c', 0, 0, 'z'}));
}

// Needs no file on disk, just a path. A file without items counts as one. The title number is
// currentItem + 1, so index 1 gives "Quartz 2", and it appears when more than one item is
// selected. An item name replaces the whole title, an override just the part before the number.
TEST_F(QVFileTest, ItemCountsAndTitles)
{
    TestFile f;
    f.SetFilePath(u"/data/Quartz.zpdf");
    EXPECT_EQ(f.GetItemCount(true), 1);
    EXPECT_EQ(Utf16ToUtf8(f.GetFileTitle()), "Quartz");

    f.items = {{10, true}, {11, true}, {12, true}};
    f.currentItem = 1;
    EXPECT_EQ(f.GetItemCount(true), 3);
    EXPECT_EQ(f.GetItemCount(false), 3);
    EXPECT_EQ(Utf16ToUtf8(f.GetFileTitle()), "Quartz 2");
    f.currentItemName = u"Second";
    EXPECT_EQ(Utf16ToUtf8(f.GetFileTitle()), "Second");
    f.currentItemName.clear();
    f.titleOverride = u"Override";
    EXPECT_EQ(Utf16ToUtf8(f.GetFileTitle()), "Override 2");

    f.items[0].selected = f.items[2].selected = false; // one selected: the plain title
    EXPECT_EQ(f.GetItemCount(false), 1);
    EXPECT_EQ(Utf16ToUtf8(f.GetFileTitle()), "Override");
}

// Reads one count byte n and lists items n down to 1. The scan is counted before the read, so an
// attempt that throws at the end of the file counts too.
class ScanningFile : public TestFile {
public:
    bool ScanItems() override
    {
        scans++;
        wasOpen = IsOpen();
        items.clear();
        for (int n = Read8(); n > 0; --n) items.push_back({std::uint32_t(n), n % 2 == 1});
        return true;
    }
    int scans = 0;
    bool wasOpen = false;
};

TEST_F(QVFileTest, CountItemsInFileOpensScansAndCloses)
{
    Put(B({4}));
    ScanningFile f;
    EXPECT_EQ(f.CountItemsInFile(Path()), 2); // items 4..1, the odd ones selected
    EXPECT_TRUE(f.wasOpen);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.CountItemsInFile(Path("none.bin")), 0);
    // Still one scan: a file that cannot be opened gives 0 without reaching ScanItems.
    EXPECT_EQ(f.scans, 1);

    Put({}, "empty.bin"); // the scan fails on the end of the file; the file is closed
    EXPECT_THROW(f.CountItemsInFile(Path("empty.bin")), CQVXFileEOF);
    EXPECT_FALSE(f.IsOpen());
}

} // namespace
