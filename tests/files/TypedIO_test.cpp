// The field readers and writers against byte fixtures written out by hand, in
// both byte orders.
#include "support/QVFileTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using namespace qvfiletest;

// The file must also be open for going back, because EndChunk() returns to a length field already
// written.
constexpr unsigned kCreate = CFile::modeCreate | CFile::modeReadWrite;

// Pads to eight digits, so the 16-bit 0x1234 reads 0x00001234. Ten characters and a terminator fit
// the 16 bytes of the buffer.
std::string Hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string Text(const std::u16string& s) { return Utf16ToUtf8(s); }

// One value stored in both byte orders. read turns whatever type its reader returns into text, so
// that numbers, colours and strings share one table and one comparison with want.
struct ReaderCase {
    const char* name;
    Bytes little;
    Bytes big;
    std::function<std::string(TestFile&)> read;
    std::string want;
};

std::vector<ReaderCase> ReaderCases()
{
    // Prints the four edges, then the origin and size derived from them: left 3 and right 4660
    // give width 4657, top -2 and bottom 40 give height 42. Eight integers of up to 11 characters,
    // seven separators and the terminator fill the 96 bytes exactly.
    auto rect = [](TestFile& f) {
        QVGraphics::CQVRect r;
        f.ReadRect(r);
        char buf[96];
        std::snprintf(buf, sizeof buf, "%d,%d,%d,%d|%d,%d,%d,%d", r.left, r.top, r.right, r.bottom, r.x, r.y, r.width,
                      r.height);
        return std::string(buf);
    };
    // The rows pin down conversions as well as byte order. Any non-zero bool byte is true. A
    // colour float of 0.5 scales to 127.5 and must give 0x7F, not 0x80; NaN and negatives give 0,
    // values above one give 0xFF. A 16-bit channel keeps its high byte, so 0x00FF becomes 0, and
    // alpha is 0xFF.
    return {
        {"byte", B({0xAB}), B({0xAB}), [](TestFile& f) { return std::to_string(f.Read8()); }, "171"},
        {"bool false", B({0x00}), B({0x00}), [](TestFile& f) { return std::to_string(f.ReadBool()); }, "0"},
        {"bool true", B({0x02}), B({0x02}), [](TestFile& f) { return std::to_string(f.ReadBool()); }, "1"},
        {"16-bit", B({0x34, 0x12}), B({0x12, 0x34}), [](TestFile& f) { return Hex(f.Read16()); }, "0x00001234"},
        {"32-bit", B({0x78, 0x56, 0x34, 0x12}), B({0x12, 0x34, 0x56, 0x78}),
         [](TestFile& f) { return Hex(f.Read32()); }, "0x12345678"},
        {"32-bit big-endian", B({'Q', 'V', 'D', 'F'}), B({'Q', 'V', 'D', 'F'}),
         [](TestFile& f) { return Hex(f.Read32BE()); }, "0x51564446"},
        {"float", B({0x00, 0x00, 0xC0, 0xBF}), B({0xBF, 0xC0, 0x00, 0x00}),
         [](TestFile& f) { return std::to_string(f.ReadFloat()); }, "-1.500000"},
        {"colour as floats", // red 1.0, green 0.5, blue 0.0, alpha 0.2
         B({0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0xCD, 0xCC, 0x4C, 0x3E}),
         B({0x3F, 0x80, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0x4C, 0xCC, 0xCD}),
         [](TestFile& f) { return Hex(f.ReadColorFloats().argb); }, "0x33FF7F00"},
        {"colour as floats out of range", // red NaN, green +infinity, blue -1.0, alpha 2.0
         B({0, 0, 0xC0, 0x7F, 0, 0, 0x80, 0x7F, 0, 0, 0x80, 0xBF, 0, 0, 0, 0x40}),
         B({0x7F, 0xC0, 0, 0, 0x7F, 0x80, 0, 0, 0xBF, 0x80, 0, 0, 0x40, 0, 0, 0}),
         [](TestFile& f) { return Hex(f.ReadColorFloats().argb); }, "0xFF00FF00"},
        {"16-bit colour", B({0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x00}), B({0xFF, 0xFF, 0x80, 0x00, 0x00, 0xFF}),
         [](TestFile& f) { return Hex(f.ReadColor16().argb); }, "0xFFFF8000"},
        {"rectangle", // top -2, left 3, bottom 40, right 0x1234
         B({0xFE, 0xFF, 0x03, 0x00, 0x28, 0x00, 0x34, 0x12}), B({0xFF, 0xFE, 0x00, 0x03, 0x00, 0x28, 0x12, 0x34}), rect,
         "3,-2,4660,40|3,-2,4657,42"},
        {"narrow field, all six used", B({'A', 'B', 'C', 'D', 'E', 'F'}), B({'A', 'B', 'C', 'D', 'E', 'F'}),
         [](TestFile& f) { return Text(f.ReadNarrowField(6)); }, "ABCDEF"},
        {"narrow field, cut at zero", B({'H', 'e', 0, 'x', 'y', 'z'}), B({'H', 'e', 0, 'x', 'y', 'z'}),
         [](TestFile& f) { return Text(f.ReadNarrowField(6)); }, "He"},
        {"narrow field, Mac code page", B({0x80, 0xF8, 'a', 0xDB, 0xBD, 0}), B({0x80, 0xF8, 'a', 0xDB, 0xBD, 0}),
         [](TestFile& f) { return Text(f.ReadNarrowField(6)); }, "\u00c4\u00afa\u20ac\u03a9"},
        {"counted string", B({3, 'F', 'e', 'O'}), B({3, 'F', 'e', 'O'}),
         [](TestFile& f) { return Text(f.ReadCountedString()); }, "FeO"},
        {"counted string, empty", B({0}), B({0}), [](TestFile& f) { return Text(f.ReadCountedString()); }, ""},
        {"wide characters", B({0xC5, 0x00, 0x62, 0x00, 0x22, 0x21}), B({0x00, 0xC5, 0x00, 0x62, 0x21, 0x22}),
         [](TestFile& f) { return Text(f.ReadWideChars(3)); }, "\u00c5b\u2122"},
    };
}

class TypedIOTest : public FolderTest {
protected:
    // Opens the fixture read-only (held whole in memory) or with write access
    // (read through the 5 MB buffer).
    void OpenFixture(TestFile& f, const Bytes& bytes, bool buffered)
    {
        Put(bytes);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(f.Open(Path(), buffered ? CFile::modeReadWrite : CFile::modeRead));
    }
};

TEST_F(TypedIOTest, ReadersInBothOrders)
{
    for (const auto& c : ReaderCases()) {
        for (const bool big : {false, true}) {
            for (const bool buffered : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (big ? " big-endian" : " little-endian") +
                             (buffered ? " buffered" : " in memory"));
                const Bytes& field = big ? c.big : c.little;
                TestFile f(big);
                OpenFixture(f, Concat(field, B({0xEE})), buffered); // a byte after the field
                EXPECT_EQ(c.read(f), c.want);
                // The position and the 0xEE marker show that the reader took exactly its own
                // bytes. This matters for the narrow field cut at zero, whose text ends after two
                // characters but which must still consume all six.
                EXPECT_EQ(f.GetPosition(), field.size());
                EXPECT_EQ(f.Read8(), 0xEE);
            }
        }
    }
}

TEST_F(TypedIOTest, EveryShortReadRaisesEndOfFile)
{
    for (const auto& c : ReaderCases()) {
        for (const bool big : {false, true}) {
            const Bytes& field = big ? c.big : c.little;
            // Cuts run from an empty file to one byte short. For the counted string 3, F, e, O a
            // cut at 0 loses the count itself and cuts at 1 to 3 lose text. A narrow field must
            // fail even when its terminating zero is still there.
            for (std::size_t cut = 0; cut < field.size(); ++cut) {
                for (const bool buffered : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + (big ? " big-endian" : " little-endian") + " cut at " +
                                 std::to_string(cut) + (buffered ? " buffered" : " in memory"));
                    TestFile f(big);
                    OpenFixture(f, Bytes(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(cut)), buffered);
                    EXPECT_THROW(c.read(f), CQVXFileEOF);
                }
            }
        }
    }
}

TEST_F(TypedIOTest, ReadBytesFillsOrSkips)
{
    TestFile f;
    OpenFixture(f, B({1, 2, 3, 4, 5, 6}), false);
    std::uint8_t b[2] = {};
    f.ReadBytes(2, b);
    EXPECT_EQ(Bytes(b, b + 2), B({1, 2}));
    // A null destination skips: the position goes from 2 to 5 with nothing stored. One byte then
    // remains, so asking for two must fail.
    f.ReadBytes(3, nullptr);
    EXPECT_EQ(f.GetPosition(), 5u);
    EXPECT_THROW(f.ReadBytes(2, b), CQVXFileEOF);
}

TEST_F(TypedIOTest, WideCharacterCountBeyondTheFileIsEndOfFile)
{
    TestFile f;
    OpenFixture(f, B({'a', 0, 'b', 0}), false);
    EXPECT_THROW(f.ReadWideChars(0x7FFFFFFF), CQVXFileEOF); // refused before any allocation
    EXPECT_THROW(f.ReadWideChars(3), CQVXFileEOF);
    // Both refusals must have left the position at 0, because this read still finds both
    // characters.
    EXPECT_EQ(Text(f.ReadWideChars(2)), "ab");
}

struct WriterCase {
    const char* name;
    std::function<void(TestFile&)> write;
    Bytes little;
    Bytes big;
};

std::vector<WriterCase> WriterCases()
{
    // The cases capture this by copy, since they are called after this function has returned.
    auto rect = [](int l, int t, int r, int b) {
        QVGraphics::CQVRect q(QVGraphics::Edges{l, t, r, b});
        return q;
    };
    // The writers are not exact mirrors of the readers. WriteNarrowField(n) puts out n + 1 bytes,
    // padded with zeros, so width 10 gives 11; characters outside the Mac code page become '?'. A
    // 16-bit colour has no alpha, and 0x12 is written as 0x1200. Rectangle edges go out as top,
    // left, bottom, right, limited to 16 bits: 40000 becomes 0x7FFF and -40000 becomes 0x8000.
    return {
        {"byte", [](TestFile& f) { f.Write8(0xAB); }, B({0xAB}), B({0xAB})},
        {"16-bit", [](TestFile& f) { f.Write16(0x1234); }, B({0x34, 0x12}), B({0x12, 0x34})},
        {"32-bit", [](TestFile& f) { f.Write32(0x12345678); }, B({0x78, 0x56, 0x34, 0x12}), B({0x12, 0x34, 0x56, 0x78})},
        {"32-bit big-endian", [](TestFile& f) { f.Write32BE(0x43524354); }, B({'C', 'R', 'C', 'T'}),
         B({'C', 'R', 'C', 'T'})},
        {"float", [](TestFile& f) { f.WriteFloat(-1.5f); }, B({0x00, 0x00, 0xC0, 0xBF}), B({0xBF, 0xC0, 0x00, 0x00})},
        {"colour as floats", // alpha 0x80, red 0xFF, green 0x40, blue 0: 1.0, 64/255, 0.0, 128/255
         [](TestFile& f) { f.WriteColorFloats(QVGraphics::CColor(0x80FF4000u)); },
         B({0, 0, 0x80, 0x3F, 0x81, 0x80, 0x80, 0x3E, 0, 0, 0, 0, 0x81, 0x80, 0x00, 0x3F}),
         B({0x3F, 0x80, 0, 0, 0x3E, 0x80, 0x80, 0x81, 0, 0, 0, 0, 0x3F, 0x00, 0x80, 0x81})},
        {"16-bit colour", [](TestFile& f) { f.WriteColor16(QVGraphics::CColor(0x7F123456u)); },
         B({0x00, 0x12, 0x00, 0x34, 0x00, 0x56}), B({0x12, 0x00, 0x34, 0x00, 0x56, 0x00})},
        {"rectangle", [=](TestFile& f) { f.WriteRect(rect(3, -2, 0x1234, 40)); },
         B({0xFE, 0xFF, 0x03, 0x00, 0x28, 0x00, 0x34, 0x12}), B({0xFF, 0xFE, 0x00, 0x03, 0x00, 0x28, 0x12, 0x34})},
        {"rectangle beyond 16 bits", [=](TestFile& f) { f.WriteRect(rect(40000, -40000, 1, 2)); },
         B({0x00, 0x80, 0xFF, 0x7F, 0x02, 0x00, 0x01, 0x00}), B({0x80, 0x00, 0x7F, 0xFF, 0x00, 0x02, 0x00, 0x01})},
        {"narrow field, full width", [](TestFile& f) { f.WriteNarrowField(10, u"0123456789"); },
         B({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0}),
         B({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0})},
        {"narrow field, Mac code page", [](TestFile& f) { f.WriteNarrowField(6, u"\u00c4\u00afa\u03a9\u4e2d"); },
         B({0x80, 0xF8, 'a', 0xBD, '?', 0, 0}), B({0x80, 0xF8, 'a', 0xBD, '?', 0, 0})},
        {"wide characters", [](TestFile& f) { EXPECT_EQ(f.WriteWideChars(u"\u00c5b\u2122"), 3u); },
         B({0xC5, 0x00, 0x62, 0x00, 0x22, 0x21}), B({0x00, 0xC5, 0x00, 0x62, 0x21, 0x22})},
        {"chunk with its length written back",
         [](TestFile& f) {
             f.Write32BE(0x54455354); // "TEST"
             // EndChunk() needs the position of the length field, so it is taken after the tag and
             // before the placeholder. Here it is 4.
             const std::uint64_t at = f.GetPosition();
             f.Write32(0);
             f.WriteWideChars(u"hi");
             f.Write8(9);
             // The writer stands at 13 and the payload began at 8, so the field at 4 receives 5.
             // The position must then return to 13, or the next byte would land inside the chunk.
             f.EndChunk(at);
             f.Write8(0x77); // the writer carries on after the chunk
         },
         B({'T', 'E', 'S', 'T', 5, 0, 0, 0, 'h', 0, 'i', 0, 9, 0x77}),
         B({'T', 'E', 'S', 'T', 0, 0, 0, 5, 0, 'h', 0, 'i', 9, 0x77})},
        {"section holding a chunk",
         [](TestFile& f) {
             f.Write32BE(0x5345435F); // "SEC_"
             const std::uint64_t outer = f.GetPosition();
             f.Write32(0);
             f.Write32BE(0x53554231); // "SUB1"
             const std::uint64_t inner = f.GetPosition();
             f.Write32(0);
             f.Write16(0xAABB);
             // The inner chunk has to be closed before anything follows it: now it gets 18 - 16 =
             // 2, after the closing tag it would get 6. The outer length covers the inner tag,
             // length and data and the closing tag: 4 + 4 + 2 + 4 = 14.
             f.EndChunk(inner);
             f.Write32BE(0x5F534543); // "_SEC"
             f.EndChunk(outer);
         },
         B({'S', 'E', 'C', '_', 14, 0, 0, 0, 'S', 'U', 'B', '1', 2, 0, 0, 0, 0xBB, 0xAA, '_', 'S', 'E', 'C'}),
         B({'S', 'E', 'C', '_', 0, 0, 0, 14, 'S', 'U', 'B', '1', 0, 0, 0, 2, 0xAA, 0xBB, '_', 'S', 'E', 'C'})},
    };
}

TEST_F(TypedIOTest, WritersInBothOrders)
{
    for (const auto& c : WriterCases()) {
        for (const bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (big ? " big-endian" : " little-endian"));
            TestFile f(big);
            ASSERT_TRUE(f.Open(Path(), kCreate));
            c.write(f);
            f.Close();
            EXPECT_EQ(Get(), big ? c.big : c.little);
        }
    }
}

TEST_F(TypedIOTest, TooLongNarrowFieldWritesNothing)
{
    TestFile f;
    ASSERT_TRUE(f.Open(Path(), kCreate));
    EXPECT_THROW(f.WriteNarrowField(10, u"0123456789A"), CQVXFileStringTooLong);
    // Two characters of one byte each exceed a width of 1. The zero position below shows that the
    // length is checked before anything is written.
    EXPECT_THROW(f.WriteNarrowField(1, u"\u00c4\u00c4"), CQVXFileStringTooLong);
    EXPECT_EQ(f.GetPosition(), 0u);
    f.Close();
    EXPECT_TRUE(Get().empty());
}

TEST_F(TypedIOTest, ColourFloatsKeepEveryChannelValue)
{
    TestFile w;
    ASSERT_TRUE(w.Open(Path(), kCreate));
    // v, 255 - v and v ^ 0x5A each run through all 256 values. Scaling the stored float back may
    // land just under v, and a reader that simply dropped the fraction would then return v - 1.
    for (int v = 0; v < 256; ++v)
        w.WriteColorFloats(
            QVGraphics::CColor(std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v), std::uint8_t(v ^ 0x5A)));
    w.Close();
    TestFile r;
    ASSERT_TRUE(r.Open(Path(), CFile::modeRead));
    for (int v = 0; v < 256; ++v) {
        const QVGraphics::CColor c = r.ReadColorFloats();
        ASSERT_EQ(c.argb,
                  QVGraphics::CColor(std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v), std::uint8_t(v ^ 0x5A)).argb)
            << v;
    }
}

TEST_F(TypedIOTest, ChunkLargerThanTheBufferGetsItsLength)
{
    // The window cannot hold both the end of this payload and the length field at offset 4, so
    // EndChunk() has to reach back outside it. The length is 0x500000 + 1000 = 0x005003E8.
    const std::size_t payload = CQVFile::kWindowSize + 1000;
    TestFile f(true);
    ASSERT_TRUE(f.Open(Path(), kCreate));
    f.Write32BE(0x50494354); // "PICT"
    const std::uint64_t at = f.GetPosition();
    f.Write32(0);
    const Bytes data(payload, 0x5C);
    for (std::size_t done = 0; done < payload; done += 1000)
        f.Write(data.data() + done, std::min<std::size_t>(1000, payload - done));
    f.EndChunk(at);
    EXPECT_EQ(f.GetPosition(), 8 + payload);
    f.Close();
    const Bytes got = Get();
    ASSERT_EQ(got.size(), 8 + payload);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), B({'P', 'I', 'C', 'T', 0x00, 0x50, 0x03, 0xE8}));
    EXPECT_EQ(got.back(), 0x5C);
}

TEST(PointSetters, KeepFloatAndRoundHalfAwayFromZero)
{
    struct Case {
        float v;
        int rounded;
    };
    // Halves separate the rounding rules: -2.5 must give -3 where floor(v + 0.5) gives -2, and 2.5
    // must give 3 where rounding to even gives 2. The y setter receives the negated value, so each
    // magnitude is tried with both signs.
    const Case cases[] = {{2.5f, 3}, {-2.5f, -3}, {0.49f, 0}, {-0.5f, -1}, {7.0f, 7}, {-1.2f, -1}};
    for (const auto& c : cases) {
        QVGraphics::CQVPoint p;
        SetFloatPointX(p, c.v);
        SetFloatPointY(p, -c.v);
        EXPECT_EQ(p.fx, c.v);
        EXPECT_EQ(p.fy, -c.v);
        EXPECT_EQ(p.x, c.rounded) << c.v;
        EXPECT_EQ(p.x2, c.rounded) << c.v;
        EXPECT_EQ(p.y, -c.rounded) << c.v;
        EXPECT_EQ(p.y2, -c.rounded) << c.v;
    }
}

} // namespace
