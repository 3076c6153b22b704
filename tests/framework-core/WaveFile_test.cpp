/*
 * Exercises CWaveFile::Parse on sound files read from the source tree and on byte images built in
 * memory. The helpers nest: the Put functions append little-endian fields, FormatBody makes a
 * format body from them, Chunk wraps a body in its tag and size, and Riff joins chunks into a
 * file. Tests either check the fields Parse fills in, or damage a valid image and expect a
 * particular WaveError with the output left alone.
 */
#include "framework-core/WaveFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Shifting out the low byte first fixes the order in the file whatever the host's own byte order:
// 44100 (0xAC44) becomes 44 AC 00 00.
void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// The size field counts the body alone, not the 8 header bytes or the pad. A 3-byte body therefore
// records 3 but takes 8 + 3 + 1 = 12 bytes, and a reader must skip the pad to find the next tag.
Bytes Chunk(const char* tag, const Bytes& body, bool pad = true)
{
    Bytes c;
    PutTag(c, tag);
    Put32(c, static_cast<std::uint32_t>(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) c.push_back(0);
    return c;
}

Bytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    Bytes f;
    // Bytes per frame: 2 channels of 16 bits give 4, so the byte rate at 44100 is 176400.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    Put16(f, tag);
    Put16(f, channels);
    Put32(f, rate);
    Put32(f, rate * align);
    Put16(f, align);
    Put16(f, bits);
    return f;
}

// sizeAdjust changes only the recorded size, never the bytes present, so a file can claim more or
// less than it holds.
Bytes Riff(const std::vector<Bytes>& chunks, std::int64_t sizeAdjust = 0)
{
    Bytes body;
    PutTag(body, "WAVE");
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes file;
    PutTag(file, "RIFF");
    Put32(file, static_cast<std::uint32_t>(static_cast<std::int64_t>(body.size()) + sizeAdjust));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

const Bytes kSamples = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}; // three stereo 16-bit frames

TEST(WaveFile, ProgramSoundResourcesParse)
{
    for (const char* name : {"1000.wav", "2000.wav"}) {
        std::ifstream in(std::string(ZP_SOURCE_DIR) + "/resources/sounds/" + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CWaveFile wave;
        // Starts as an error so that the check for kNone proves a successful parse writes the
        // result.
        WaveError error = WaveError::kNotRiff;
        ASSERT_TRUE(CWaveFile::Parse(bytes, wave, &error)) << name;
        EXPECT_EQ(error, WaveError::kNone);
        EXPECT_TRUE(wave.IsCdFormat()) << name;
        // The samples follow the 44-byte header and run to the end of the file.
        EXPECT_EQ(wave.dataOffset, 44u);
        EXPECT_EQ(wave.dataOffset + wave.dataSize, bytes.size());
        EXPECT_GT(wave.FrameCount(), 1000u);
    }
}

TEST(WaveFile, SamplesAreLocatedPastOtherChunks)
{
    // A list chunk of odd size (padded) before the format, and one between format and data.
    const Bytes file = Riff({Chunk("LIST", {'I', 'N', 'F'}), Chunk("fmt ", FormatBody(1, 2, 44100, 16)),
                             Chunk("fact", {0, 0, 0, 0}), Chunk("data", kSamples)});
    CWaveFile wave;
    ASSERT_TRUE(CWaveFile::Parse(file, wave));
    EXPECT_TRUE(wave.IsCdFormat());
    EXPECT_EQ(wave.dataSize, kSamples.size());
    EXPECT_EQ(wave.FrameCount(), 3u);
    // Here the samples begin at 12 + 12 (LIST) + 24 (format) + 12 (fact) + 8 = 68, not at the
    // usual 44.
    EXPECT_EQ(Bytes(file.begin() + wave.dataOffset, file.begin() + wave.dataOffset + wave.dataSize), kSamples);
}

TEST(WaveFile, OtherFormatsParseButAreNotTheDeviceFormat)
{
    struct Case {
        std::uint16_t tag, channels;
        std::uint32_t rate;
        std::uint16_t bits;
    };
    // Each case departs from 1, 2, 44100, 16. The last has 8-byte frames, so the 12 sample bytes
    // are one and a half frames and must still parse.
    for (const Case& c : {Case{1, 1, 44100, 16}, Case{1, 2, 22050, 16}, Case{1, 2, 44100, 8}, Case{3, 2, 44100, 32}}) {
        CWaveFile wave;
        ASSERT_TRUE(CWaveFile::Parse(
            Riff({Chunk("fmt ", FormatBody(c.tag, c.channels, c.rate, c.bits)), Chunk("data", kSamples)}), wave));
        EXPECT_FALSE(wave.IsCdFormat()) << c.tag << " " << c.channels << " " << c.rate << " " << c.bits;
    }
}

TEST(WaveFile, DamagedFilesAreRefused)
{
    const Bytes fmt = Chunk("fmt ", FormatBody(1, 2, 44100, 16));
    const Bytes data = Chunk("data", kSamples);
    Bytes notWave = Riff({fmt, data});
    // Offset 8 is the first letter of the WAVE tag, after the RIFF tag and its size.
    notWave[8] = 'A';
    Bytes dataTooLong = Riff({fmt, data});
    // The file is 56 bytes, so 56 - 12 - 4 = 40, the low byte of the data chunk's size, which was
    // 12.
    dataTooLong[dataTooLong.size() - kSamples.size() - 4] = 0xFF; // data size 255
    Bytes hugeChunk = Riff({fmt, data});
    // The first chunk's size sits at 16, after the 12-byte file header and the chunk's tag. Adding
    // so large a size to a 32-bit offset would wrap round.
    for (int i = 0; i < 4; ++i) hugeChunk[16 + i] = 0xFF; // fmt size 0xFFFFFFFF
    Bytes badAlign = FormatBody(1, 2, 44100, 16);
    // Byte 12 of the body is the low byte of the block align, 4 for this format.
    badAlign[12] = 3;
    // The block align comes out as 0 too and agrees with the channel count, so only the zero
    // itself is left to refuse.
    Bytes zeroChannels = FormatBody(1, 0, 44100, 16);

    struct Case {
        const char* what;
        Bytes file;
        WaveError error;
    };
    const Case cases[] = {
        {"empty", {}, WaveError::kNotRiff},
        {"not riff", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, WaveError::kNotRiff},
        {"not wave", notWave, WaveError::kNotWave},
        {"riff size past the end", Riff({fmt, data}, 2), WaveError::kTruncated},
        {"data past the end", dataTooLong, WaveError::kTruncated},
        {"chunk size wraps", hugeChunk, WaveError::kTruncated},
        {"no format", Riff({data}), WaveError::kNoFormat},
        {"short format", Riff({Chunk("fmt ", Bytes(14, 1)), data}), WaveError::kBadFormat},
        {"inconsistent block align", Riff({Chunk("fmt ", badAlign), data}), WaveError::kBadFormat},
        {"no channels", Riff({Chunk("fmt ", zeroChannels), data}), WaveError::kBadFormat},
        {"no data", Riff({fmt}), WaveError::kNoData},
        // The RIFF size ends the walk: a data chunk after it is not the file's.
        {"data outside the riff size", Riff({fmt, data}, -static_cast<std::int64_t>(data.size())), WaveError::kNoData},
    };
    for (const Case& c : cases) {
        CWaveFile wave;
        // A marker value: a refused parse must leave the caller's object as it was.
        wave.dataSize = 77;
        WaveError error = WaveError::kNone;
        EXPECT_FALSE(CWaveFile::Parse(c.file, wave, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(wave.dataSize, 77u) << c.what; // untouched
    }
    CWaveFile wave;
    EXPECT_FALSE(CWaveFile::Parse(nullptr, 100, wave));
}

TEST(WaveFile, LastChunkMayLackItsPadByte)
{
    const Bytes odd = {1, 2, 3, 4, 5};
    // Without the pad the file is 12 + 24 + 8 + 5 = 49 bytes, so stepping over a pad here would
    // pass the end.
    const Bytes file = Riff({Chunk("fmt ", FormatBody(1, 1, 8000, 8)), Chunk("data", odd, false)});
    CWaveFile wave;
    ASSERT_TRUE(CWaveFile::Parse(file, wave));
    EXPECT_EQ(wave.dataSize, 5u);
    EXPECT_EQ(wave.dataOffset + 5, file.size());
}

} // namespace
