// The RIFF WAVE files that hold the program's sounds: the format chunk is read
// and checked, and the sample bytes are located in the data chunk, so that
// only samples ever reach the audio device (never the RIFF header or other
// chunks). Every chunk size is checked against the bytes present.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct WaveFormat {
    static constexpr std::uint16_t kPcm = 1;

    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    bool operator==(const WaveFormat&) const = default;
};

enum class WaveError {
    kNone = 0,
    kNotRiff,   // no "RIFF" header
    kNotWave,   // a RIFF file of another form than "WAVE"
    kTruncated, // a size runs past the end of the bytes
    kNoFormat,  // no "fmt " chunk
    kBadFormat, // a format chunk that is too short or inconsistent
    kNoData,    // no "data" chunk
};

class CWaveFile {
public:
    // Parses the bytes of a whole file. On failure `error` (when not null)
    // says why and `out` is left unchanged.
    static bool Parse(const std::uint8_t* bytes, std::size_t size, CWaveFile& out, WaveError* error = nullptr);
    static bool Parse(const std::vector<std::uint8_t>& bytes, CWaveFile& out, WaveError* error = nullptr)
    {
        return Parse(bytes.data(), bytes.size(), out, error);
    }

    // 16-bit PCM, 2 channels, 44,100 samples per second: the format the
    // program's output device is opened with.
    bool IsCdFormat() const;
    // Whole sample frames in the data chunk.
    std::size_t FrameCount() const { return format.blockAlign ? dataSize / format.blockAlign : 0; }

    WaveFormat format;
    std::size_t dataOffset = 0; // of the first sample byte within the file
    std::size_t dataSize = 0;   // bytes of the data chunk
};
