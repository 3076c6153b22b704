// The typed field readers and writers of CQVFile and the CRC-32 trailer.
#include "files/QVFile.h"

#include "framework-core/Crc32.h"
#include "files/MacRoman.h"
#include "framework-core/Version.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <limits>
#include <vector>

namespace {

// Byte order is spelled out byte by byte, so the file format does not depend
// on the machine's own order.
std::uint16_t Load16(const std::uint8_t* b, bool little)
{
    // The bytes 12 34 (hex) give 0x3412 when little is set and 0x1234 when it is not.
    return little ? std::uint16_t(b[0] | (b[1] << 8)) : std::uint16_t((b[0] << 8) | b[1]);
}

std::uint32_t Load32(const std::uint8_t* b, bool little)
{
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return little ? std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                        (std::uint32_t(b[3]) << 24)
                  : (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
                        std::uint32_t(b[3]);
}

void Store16(std::uint8_t* b, std::uint16_t v, bool little)
{
    b[little ? 0 : 1] = std::uint8_t(v);
    b[little ? 1 : 0] = std::uint8_t(v >> 8);
}

void Store32(std::uint8_t* b, std::uint32_t v, bool little)
{
    // Byte i of the value, counted from the lowest, lands at index i in little-endian order and at
    // 3 - i in big-endian order, so 0x11223344 is stored as 44 33 22 11 or as 11 22 33 44.
    for (int i = 0; i < 4; ++i) b[little ? i : 3 - i] = std::uint8_t(v >> (8 * i));
}

// A colour fraction as a channel byte. The fraction comes from a file, so
// anything outside 0..1 (NaN and infinities too) is brought inside first.
std::uint8_t ChannelFromFraction(float v)
{
    if (!(v > 0.0f)) return 0; // also NaN
    // Infinity has to leave here, because converting it to int below would be undefined.
    if (v >= 1.0f) return 255;
    // The product is truncated, not rounded: 0.5 gives 127.5 and so 127.
    return static_cast<std::uint8_t>(static_cast<int>(255.0f * v));
}

std::uint16_t ClampTo16(std::int32_t v)
{
    // Saturates instead of wrapping: 40000 is stored as 32767, where a bare cast would turn it
    // into a negative edge. Negative values keep their two's complement bits, which ReadRect casts
    // back.
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp<std::int32_t>(
        v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max())));
}

constexpr std::size_t kCrcBlock = 256 * 1024;

} // namespace

// ---------------------------------------------------------------------------
// Readers

void CQVFile::ReadExact(void* destination, std::size_t count)
{
    // Read may return fewer bytes than asked near the end of the file. The typed readers come
    // through here, so none of them decodes a partly filled buffer.
    if (Read(destination, count) != count) QVThrow<CQVXFileEOF>(2, 0, __LINE__);
}

void CQVFile::ReadBytes(std::size_t count, void* destination)
{
    if (destination) {
        ReadExact(destination, count);
    } else if (count > 0) {
        // Seek takes a signed offset, so a larger count would turn negative and move backwards.
        if (count > static_cast<std::uint64_t>(INT64_MAX)) QVThrow<CQVXFileEOF>(2, 0, __LINE__);
        Seek(static_cast<std::int64_t>(count), current);
    }
}

std::uint8_t CQVFile::Read8()
{
    std::uint8_t b = 0;
    ReadExact(&b, 1);
    return b;
}

bool CQVFile::ReadBool() { return Read8() != 0; }

std::uint16_t CQVFile::Read16()
{
    std::uint8_t b[2];
    ReadExact(b, 2);
    return Load16(b, nativeOrder_);
}

std::uint32_t CQVFile::Read32()
{
    std::uint8_t b[4];
    ReadExact(b, 4);
    return Load32(b, nativeOrder_);
}

// Meant for tags: the bytes 43 52 43 4B (hex) read as 0x4352434B in a file of either byte order,
// so they compare directly with a tag constant.
std::uint32_t CQVFile::Read32BE()
{
    std::uint8_t b[4];
    ReadExact(b, 4);
    return Load32(b, false);
}

// The 32 bits are reinterpreted, not converted as a number; Read32 has already put them in the
// right order.
float CQVFile::ReadFloat() { return std::bit_cast<float>(Read32()); }

QVGraphics::CColor CQVFile::ReadColorFloats()
{
    // The reads are separate statements because C++ does not fix the order in which call arguments
    // are evaluated. The file holds red first, while the constructor takes alpha first.
    const float r = ReadFloat();
    const float g = ReadFloat();
    const float b = ReadFloat();
    const float a = ReadFloat();
    return QVGraphics::CColor(ChannelFromFraction(a), ChannelFromFraction(r), ChannelFromFraction(g),
                              ChannelFromFraction(b));
}

QVGraphics::CColor CQVFile::ReadColor16()
{
    const std::uint16_t r = Read16();
    const std::uint16_t g = Read16();
    const std::uint16_t b = Read16();
    QVGraphics::CColor color;
    color.SetRGB16(r, g, b);
    return color;
}

void CQVFile::ReadRect(QVGraphics::CQVRect& rect)
{
    QVGraphics::Edges e;
    // The cast to a signed type restores negative edges: 0xFFFF becomes -1, not 65535.
    e.top = static_cast<std::int16_t>(Read16());
    e.left = static_cast<std::int16_t>(Read16());
    e.bottom = static_cast<std::int16_t>(Read16());
    e.right = static_cast<std::int16_t>(Read16());
    rect.SetRECT(e);
}

std::u16string CQVFile::ReadNarrowField(std::size_t width)
{
    scratch_.resize(width);
    ReadExact(scratch_.data(), width);
    // Without a zero byte find gives npos, and substr then keeps the whole field. All width bytes
    // are consumed in either case, so the next read starts behind the field.
    const std::size_t end = scratch_.find('\0');
    return MacRomanToUtf16(std::string_view(scratch_).substr(0, end));
}

std::u16string CQVFile::ReadCountedString() { return ReadNarrowField(Read8()); }

std::u16string CQVFile::ReadWideChars(std::size_t count)
{
    // The count comes from the file: more units than the file still holds
    // is the end of the file, found before anything is allocated.
    const std::uint64_t length = GetLength();
    const std::uint64_t position = GetPosition();
    const std::uint64_t left = length > position ? length - position : 0;
    // Halving the remainder avoids the overflow that doubling a huge count could cause. With 7
    // bytes left, at most 3 units are accepted.
    if (count > left / 2) QVThrow<CQVXFileEOF>(2, 0, __LINE__);
    std::vector<std::uint8_t> bytes(count * 2);
    ReadExact(bytes.data(), bytes.size());
    std::u16string text(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(Load16(&bytes[2 * i], nativeOrder_));
    return text;
}

std::u16string CQVFile::ReadVersionField(std::size_t width)
{
    std::u16string text = ReadNarrowField(width);
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    text.erase(0, first);
    std::uint32_t packed = 0;
    if (!ParseVersionString(text, &packed)) QVThrow<CQVXFileBadVersion>(2, 0, __LINE__);
    // Assigned only after a successful parse, so a bad version text leaves the earlier value in
    // place.
    version = packed;
    return text;
}

// ---------------------------------------------------------------------------
// Writers

void CQVFile::Write8(std::uint8_t value) { Write(&value, 1); }

void CQVFile::Write16(std::uint16_t value)
{
    std::uint8_t b[2];
    Store16(b, value, nativeOrder_);
    Write(b, 2);
}

void CQVFile::Write32(std::uint32_t value)
{
    std::uint8_t b[4];
    Store32(b, value, nativeOrder_);
    Write(b, 4);
}

void CQVFile::Write32BE(std::uint32_t value)
{
    std::uint8_t b[4];
    Store32(b, value, false);
    Write(b, 4);
}

void CQVFile::WriteFloat(float value) { Write32(std::bit_cast<std::uint32_t>(value)); }

void CQVFile::WriteColorFloats(QVGraphics::CColor color)
{
    WriteFloat(static_cast<float>(color.GetR() / 255.0));
    WriteFloat(static_cast<float>(color.GetG() / 255.0));
    WriteFloat(static_cast<float>(color.GetB() / 255.0));
    WriteFloat(static_cast<float>(color.GetA() / 255.0));
}

void CQVFile::WriteColor16(QVGraphics::CColor color)
{
    // 255 becomes 0xFF00, which still fits in 16 bits. The channel sits in the high byte, the one
    // ReadColor16 takes its colour from.
    Write16(static_cast<std::uint16_t>(color.GetR() * 256));
    Write16(static_cast<std::uint16_t>(color.GetG() * 256));
    Write16(static_cast<std::uint16_t>(color.GetB() * 256));
}

void CQVFile::WriteRect(const QVGraphics::CQVRect& rect)
{
    Write16(ClampTo16(rect.top));
    Write16(ClampTo16(rect.left));
    Write16(ClampTo16(rect.bottom));
    Write16(ClampTo16(rect.right));
}

void CQVFile::WriteNarrowField(std::size_t width, std::u16string_view text)
{
    scratch_ = Utf16ToMacRoman(text);
    // The text counts only up to its first zero byte, which is also where ReadNarrowField stops.
    // Without one, find gives npos and the full size is used.
    const std::size_t length = std::min(scratch_.find('\0'), scratch_.size());
    if (length > width) QVThrow<CQVXFileStringTooLong>(2, 0, __LINE__);
    // One byte more than width is written, so even a text of exactly width bytes keeps a
    // terminator. A reader has to consume width + 1 bytes to stay in step.
    scratch_.resize(width + 1, '\0');
    // Clears what followed an embedded zero. With width 4, the bytes of "ab", a zero and "cd" have
    // length 2 and go out as 61 62 00 00 00 (hex).
    std::fill(scratch_.begin() + static_cast<std::ptrdiff_t>(length), scratch_.end(), '\0');
    Write(scratch_.data(), scratch_.size());
}

std::size_t CQVFile::WriteWideChars(std::u16string_view text)
{
    std::vector<std::uint8_t> bytes(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) Store16(&bytes[2 * i], text[i], nativeOrder_);
    if (!bytes.empty()) Write(bytes.data(), bytes.size());
    return text.size();
}

// The caller must already have written a 32-bit placeholder at the given position, followed by the
// payload. With the field at 100 and 20 bytes of payload the end is 124, and 124 - 100 - 4 stores
// 20.
void CQVFile::EndChunk(std::uint64_t lengthFieldPosition)
{
    const std::uint64_t end = GetPosition();
    // A position before the end of the field would make the unsigned subtraction below wrap to a
    // huge length.
    if (end < lengthFieldPosition + 4) ThrowError(EINVAL, __LINE__);
    const std::uint64_t length = end - lengthFieldPosition - 4;
    if (length > 0xFFFFFFFFu) ThrowError(EFBIG, __LINE__); // the field cannot hold it
    Seek(static_cast<std::int64_t>(lengthFieldPosition), begin);
    Write32(static_cast<std::uint32_t>(length));
    // Going back to the end lets the next write continue behind the payload instead of overwriting
    // its start.
    Seek(static_cast<std::int64_t>(end), begin);
}

// ---------------------------------------------------------------------------
// The CRC-32 trailer

std::uint32_t CQVFile::ComputeCRC(bool skipTrailer)
{
    std::uint64_t length = GetLength();
    if (skipTrailer) length = length >= kChecksumTrailerSize ? length - kChecksumTrailerSize : 0;
    // The view already holds the whole file, so neither the file position nor the cursor is
    // touched.
    if (isView_) return CQVCrc32::Compute(window_.get(), static_cast<std::size_t>(length));

    const std::uint64_t position = GetPosition();
    WriteBackWindow(); // bytes still in the buffer belong to the file
    std::vector<std::uint8_t> block;
    // The write buffer doubles as the read block here and loses its contents, which is why it is
    // written back first and placed again afterwards.
    std::uint8_t* buffer = window_.get();
    std::size_t bufferSize = static_cast<std::size_t>(windowSize_);
    if (!buffer) {
        block.resize(kCrcBlock);
        buffer = block.data();
        bufferSize = block.size();
    }
    std::uint32_t reg = CQVCrc32::kInitial;
    // The CFile calls are qualified to go past the overrides, which would work through the window
    // being overwritten.
    CFile::Seek(0, begin);
    for (std::uint64_t left = length; left > 0;) {
        const std::size_t n = CFile::Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(left, bufferSize)));
        // If the file ends earlier than its reported length, the CRC covers the bytes that were
        // read.
        if (n == 0) break;
        reg = CQVCrc32::Update(reg, buffer, n);
        left -= n;
    }
    CFile::Seek(static_cast<std::int64_t>(position), begin);
    // This follows the seek, so that the window is placed with the file back at the caller's
    // position.
    if (window_) PlaceWindow();
    return CQVCrc32::Finish(reg);
}

bool CQVFile::VerifyChecksum()
{
    const std::uint64_t length = GetLength();
    if (length < kChecksumTrailerSize) return true; // too short to hold a trailer
    // The position is not restored afterwards, so callers seek before they read on.
    Seek(static_cast<std::int64_t>(length - kChecksumTrailerSize), begin);
    if (Read32BE() != kChecksumTag) return true;
    // The tag is big-endian in every file, but the CRC follows the file's own order, as
    // WriteChecksum stores it.
    const std::uint32_t stored = Read32();
    return stored == ComputeCRC(true);
}

void CQVFile::WriteChecksum()
{
    Flush();
    // Computed before the trailer is appended, so it covers just the bytes that VerifyChecksum
    // checks when it skips the last 8.
    const std::uint32_t crc = ComputeCRC(false);
    // The trailer has to be last in the file, wherever the cursor was left.
    Seek(0, end);
    Write32BE(kChecksumTag);
    Write32(crc);
}
