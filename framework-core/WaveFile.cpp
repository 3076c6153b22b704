/*
 * Reads a RIFF WAVE image held in memory and records its format and where its samples lie, without
 * copying them. Parse walks the chunks into a local object and hands it to the caller only after
 * the last check. The recorded offset counts from the start of the bytes given, so the caller
 * needs those bytes to reach the samples.
 */
#include "framework-core/WaveFile.h"

#include <cstring>

namespace {

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
std::uint32_t Get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
bool IsTag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

bool Fail(WaveError* error, WaveError e)
{
    if (error) *error = e;
    return false;
}

} // namespace

bool CWaveFile::Parse(const std::uint8_t* bytes, std::size_t size, CWaveFile& out, WaveError* error)
{
    if (error) *error = WaveError::kNone;
    if (!bytes || size < 12 || !IsTag(bytes, "RIFF")) return Fail(error, WaveError::kNotRiff);
    if (!IsTag(bytes + 8, "WAVE")) return Fail(error, WaveError::kNotWave);
    // The RIFF size counts everything after its own field; bytes beyond it are not the file's.
    const std::uint64_t riffEnd = std::uint64_t{Get32(bytes + 4)} + 8;
    // The sum was taken in 64 bits, so a size field near 0xFFFFFFFF cannot wrap round to a small
    // end that would pass here.
    if (riffEnd > size) return Fail(error, WaveError::kTruncated);
    const std::size_t end = static_cast<std::size_t>(riffEnd);

    CWaveFile wave;
    bool haveFormat = false, haveData = false;
    std::size_t pos = 12;
    while (end - pos >= 8) {
        const std::uint8_t* chunk = bytes + pos;
        const std::uint32_t chunkSize = Get32(chunk + 4);
        const std::size_t body = pos + 8;
        if (chunkSize > end - body) return Fail(error, WaveError::kTruncated);
        if (IsTag(chunk, "fmt ") && !haveFormat) {
            if (chunkSize < 16) return Fail(error, WaveError::kBadFormat);
            const std::uint8_t* f = bytes + body;
            wave.format.formatTag = Get16(f);
            wave.format.channels = Get16(f + 2);
            wave.format.sampleRate = Get32(f + 4);
            wave.format.byteRate = Get32(f + 8);
            wave.format.blockAlign = Get16(f + 12);
            wave.format.bitsPerSample = Get16(f + 14);
            haveFormat = true;
        } else if (IsTag(chunk, "data") && !haveData) {
            wave.dataOffset = body;
            wave.dataSize = chunkSize;
            haveData = true;
        }
        // Chunks are padded to an even size; the pad byte of the last one may be missing.
        pos = body + chunkSize;
        if ((chunkSize & 1u) && pos < end) ++pos;
    }
    // Tested after the walk, so the format and data chunks may come in either order.
    if (!haveFormat) return Fail(error, WaveError::kNoFormat);
    const WaveFormat& f = wave.format;
    if (f.channels == 0 || f.bitsPerSample == 0 || f.blockAlign == 0 || f.sampleRate == 0)
        return Fail(error, WaveError::kBadFormat);
    // A PCM sample is rounded up to whole bytes: 2 channels of 12 bits need 2 * ((12 + 7) / 8) = 4
    // bytes a block. Other format tags skip this test.
    if (f.formatTag == WaveFormat::kPcm &&
        (f.blockAlign != f.channels * ((f.bitsPerSample + 7u) / 8u) || f.byteRate != f.sampleRate * f.blockAlign))
        return Fail(error, WaveError::kBadFormat);
    if (!haveData) return Fail(error, WaveError::kNoData);
    out = wave;
    return true;
}

bool CWaveFile::IsCdFormat() const
{
    // The last two values follow from the others (2 channels of 2 bytes make 4, times 44100 makes
    // 176400), but the fields are public and Parse need not have filled them.
    return format.formatTag == WaveFormat::kPcm && format.channels == 2 && format.sampleRate == 44100 &&
           format.bitsPerSample == 16 && format.blockAlign == 4 && format.byteRate == 176400;
}
