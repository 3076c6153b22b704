// The "CRCK" trailer: CRC-32 (0x04C11DB7, most significant bit first, initial
// value 0xFFFFFFFF, final complement). The payload "123456789" has the
// published check value 0xFC891918, so the fixtures can be written by hand.
#include "support/QVFileTestSupport.h"

namespace {

using namespace qvfiletest;

const Bytes kPayload = B({'1', '2', '3', '4', '5', '6', '7', '8', '9'});
const Bytes kTrailerLittle = B({'C', 'R', 'C', 'K', 0x18, 0x19, 0x89, 0xFC});
const Bytes kTrailerBig = B({'C', 'R', 'C', 'K', 0xFC, 0x89, 0x19, 0x18});

class ChecksumTest : public FolderTest {
protected:
    bool Verify(const Bytes& bytes, bool big, bool buffered = false)
    {
        Put(bytes);
        TestFile f(big);
        EXPECT_TRUE(f.Open(Path(), buffered ? CFile::modeReadWrite : CFile::modeRead));
        return f.VerifyChecksum();
    }
};

TEST_F(ChecksumTest, CheckValueOverTheFile)
{
    for (const bool buffered : {false, true}) {
        Put(kPayload);
        TestFile f;
        ASSERT_TRUE(f.Open(Path(), buffered ? CFile::modeReadWrite : CFile::modeRead));
        f.Seek(4, CFile::begin);
        EXPECT_EQ(f.ComputeCRC(false), 0xFC891918u) << buffered;
        EXPECT_EQ(f.GetPosition(), 4u) << "the position is kept";
        EXPECT_EQ(f.Read8(), '5');
    }
}

TEST_F(ChecksumTest, GoodTrailerPassesInBothOrders)
{
    EXPECT_TRUE(Verify(Concat(kPayload, kTrailerLittle), false));
    EXPECT_TRUE(Verify(Concat(kPayload, kTrailerBig), true));
    EXPECT_TRUE(Verify(Concat(kPayload, kTrailerBig), true, true));
    // The trailer of an empty payload: CRC-32 of nothing is 0.
    EXPECT_TRUE(Verify(B({'C', 'R', 'C', 'K', 0, 0, 0, 0}), false));
    // The stored CRC is in the file's order: the other order does not match.
    EXPECT_FALSE(Verify(Concat(kPayload, kTrailerBig), false));
}

TEST_F(ChecksumTest, OneFlippedByteFails)
{
    const Bytes good = Concat(kPayload, kTrailerBig);
    for (std::size_t i = 0; i < good.size(); ++i) {
        if (i >= kPayload.size() && i < kPayload.size() + 4) continue; // the tag itself: below
        Bytes bad = good;
        bad[i] ^= 0x01;
        EXPECT_FALSE(Verify(bad, true)) << "byte " << i;
    }
    // A damaged tag is no trailer at all, and such a file is accepted.
    Bytes noTag = good;
    noTag[kPayload.size()] = 'c';
    EXPECT_TRUE(Verify(noTag, true));
}

TEST_F(ChecksumTest, FileWithoutTrailerOrShorterThanOnePasses)
{
    EXPECT_TRUE(Verify(kPayload, true));
    for (std::size_t n = 0; n < 8; ++n) {
        const Bytes shortFile(kTrailerBig.begin(), kTrailerBig.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_TRUE(Verify(shortFile, true)) << n << " bytes";
    }
}

TEST_F(ChecksumTest, WriteChecksumAppendsTrailer)
{
    for (const bool big : {false, true}) {
        TestFile f(big);
        ASSERT_TRUE(f.Open(Path(), CFile::modeCreate | CFile::modeReadWrite));
        f.Write(kPayload.data(), 4); // some of it still in the write buffer
        f.Seek(0, CFile::end);
        f.Write(kPayload.data() + 4, kPayload.size() - 4);
        f.WriteChecksum();
        EXPECT_TRUE(f.VerifyChecksum());
        f.Close();
        EXPECT_EQ(Get(), Concat(kPayload, big ? kTrailerBig : kTrailerLittle)) << big;
    }
}

} // namespace
