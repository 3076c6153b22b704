// The text file template over the document's file class, as the listing
// writers use it.
#include "support/QVFileTestSupport.h"

namespace {

using namespace qvfiletest;

// A minimal listing that writes through both Printf and the raw stream. The Read and Write
// overrides would hide the block versions of the base class, so using declarations bring those
// back.
class TestListing : public CQVStdioFile<CZeltaFile> {
public:
    TestListing() : CQVStdioFile<CZeltaFile>(17) {}
    using CQVFile::Read;
    using CQVFile::Write;
    bool CanOpen() const override { return false; }
    bool CanSave() const override { return true; }
    void Read() override {}
    void Write() override
    {
        Printf(u"Cell\n%8.4f%8.4f\n", 4.9134, 5.4052);
        std::fputs("\n", GetStream());
    }
    bool Import(CCrystal*, CPlotSettings*, CWindowState*, int) override { return false; }
    bool Export(const CCrystal*, const CPlotSettings*, const CWindowState*, int) override
    {
        // Write uses the stream without a check of its own, so an export without an open file has
        // to stop here.
        if (!GetStream()) QVThrow<CQVXFileNotOpen>(2, 0, __LINE__);
        Write();
        Flush();
        return true;
    }
};

using TextFileTest = FolderTest;

TEST_F(TextFileTest, ListingIsWrittenAsTextWithCrLf)
{
    TestListing f;
    EXPECT_EQ(f.GetFileType(), 17);
    EXPECT_THROW(f.Export(nullptr, nullptr, nullptr, 0), CQVXFileNotOpen);
    ASSERT_TRUE(f.Open(Path("quartz.txt"), CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(f.GetMode(), "wtS");
    EXPECT_EQ(Utf16ToUtf8(f.GetFileTitle()), "quartz");
    EXPECT_TRUE(f.Export(nullptr, nullptr, nullptr, 0));
    // "Cell" with CR LF is 6 bytes, the two fields of width 8 are 16, and their line end and the
    // empty line add 2 each: 26.
    EXPECT_EQ(f.GetLength(), 26u); // flushed: the bytes on disk, with CR LF
    f.Close();
    f.Close(); // closing a closed file does nothing
    const std::string text = "Cell\r\n  4.9134  5.4052\r\n\r\n";
    EXPECT_EQ(Get("quartz.txt"), Bytes(text.begin(), text.end()));
}

TEST_F(TextFileTest, UnfinishedListingLeavesOldFile)
{
    Put(B({'o', 'l', 'd'}), "quartz.txt");
    {
        TestListing f;
        ASSERT_TRUE(f.Open(Path("quartz.txt"), CFile::modeCreate | CFile::modeWrite));
        // Neither Flush nor Close follows, so leaving the scope must discard the text and any
        // partial file.
        f.Write();
    }
    EXPECT_EQ(Get("quartz.txt"), B({'o', 'l', 'd'}));
    EXPECT_EQ(EntryCount(), 1u);
}

} // namespace
