// The program's sounds: WAVE resources played on the default ALSA output,
// opened on first use as 16-bit PCM, 2 channels, 44,100 samples per second.
// Only the samples of a sound's data chunk reach the device, and only when
// its format chunk says they are in that format. Playback runs on a player
// thread, so the call returns at once; a new sound stops the one playing and
// starts from its beginning. Where no audio device exists the call reports
// failure and nothing else happens (ALSA's own messages are kept quiet).
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "framework-core/WaveFile.h"

// The program's sound resources.
enum : unsigned { kSoundChime = 1000, kSoundTick = 2000 };

// Loads the sound (once; it stays cached for the run) and starts playing it.
// True when it was started; false when the resource is missing or not in the
// device's format, or the device cannot be opened.
bool LoadAndPlaySound(unsigned resourceId);

// Plays a whole WAVE file held in memory: its format is checked and its data
// chunk handed to the device, which keeps its own copy of the samples.
// LoadAndPlaySound goes through it.
bool PlayWaveImage(const std::vector<std::uint8_t>& file);

// One sound loaded so far: its resource id and its file.
struct QVSoundRecord {
    unsigned id = 0;
    std::vector<std::uint8_t> file;
    CWaveFile wave;
};
// The process-wide cache of the sounds loaded so far; records are never
// removed during the run (user-interface thread).
std::list<QVSoundRecord>& QVSoundCache();

// The output the sounds go to.
class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;
    // Opens the device as 16-bit PCM, 2 channels, 44,100 Hz; true when open.
    // Called before each sound until it succeeds.
    virtual bool Open() = 0;
    // Stops what is playing and starts these interleaved sample frames (the
    // output copies what it still needs once the call returns).
    virtual bool Play(const std::uint8_t* samples, std::size_t bytes) = 0;
};

// Replaces the process-wide output (the ALSA one by default); returns the old one.
std::unique_ptr<ISoundOutput> SetSoundOutput(std::unique_ptr<ISoundOutput> output);
