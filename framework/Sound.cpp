/*
 * Plays WAVE sounds through a replaceable output whose default feeds ALSA from its own thread. A
 * resource is read and parsed once, kept in the cache, and its samples are handed to the output on
 * each request. The caller and the player thread meet at a mutex-guarded buffer and a generation
 * counter: raising the counter both wakes an idle player and interrupts a busy one. Open must have
 * succeeded before Play is accepted, since it creates the device handle and the thread.
 */
#include "framework/Sound.h"

#include "framework-core/DataFiles.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kFrameBytes = 4;        // 16 bits x 2 channels
// At 44,100 frames per second, 1024 frames last about 23 ms, so once the device's buffer is full
// the player looks for a newer sound at about that pace.
constexpr std::size_t kFramesPerWrite = 1024; // a new sound interrupts between writes
constexpr unsigned kLatencyUs = 200000;
constexpr std::uintmax_t kMaxSoundFileBytes = 64u << 20;

// ALSA reports its failures (no card, no configuration) on standard error
// by default; a missing device is an ordinary condition here.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The default ALSA device, fed by a player thread of its own.
class CAlsaOutput : public ISoundOutput {
public:
    CAlsaOutput() = default;
    CAlsaOutput(const CAlsaOutput&) = delete;
    CAlsaOutput& operator=(const CAlsaOutput&) = delete;
    ~CAlsaOutput() override
    {
        // The thread uses pcm_, so it must be joined before the device is closed. Setting quit_
        // under the lock keeps the wake-up from falling between the player's test and its wait.
        if (thread_.joinable()) {
            {
                std::lock_guard lock(lock_);
                quit_ = true;
            }
            changed_.notify_one();
            thread_.join();
        }
        if (pcm_) snd_pcm_close(pcm_);
    }

    bool Open() override
    {
        if (pcm_) return true;
        snd_lib_error_set_handler(&QuietAlsa);
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 1, kLatencyUs) < 0) {
            snd_pcm_close(pcm);
            return false;
        }
        // Set before the thread starts, because Run reads it without a lock. If the thread cannot
        // be created, it is cleared again so that a later Open starts afresh.
        pcm_ = pcm;
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (...) {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return false;
        }
        return true;
    }

    bool Play(const std::uint8_t* samples, std::size_t bytes) override
    {
        if (!pcm_) return false;
        {
            std::lock_guard lock(lock_);
            // Drops an incomplete last frame: 10 bytes give 8, two whole frames. A sound not yet
            // fetched by the player is overwritten, so of two quick calls only the later may be
            // heard.
            next_.assign(samples, samples + bytes / kFrameBytes * kFrameBytes);
            ++generation_;
        }
        changed_.notify_one();
        return true;
    }

private:
    void Run()
    {
        std::uint64_t playing = 0;
        std::vector<std::uint8_t> sound;
        for (;;) {
            {
                std::unique_lock lock(lock_);
                // Comparing generations rather than relying on the notification means that a Play
                // made while the thread was busy writing is still noticed, and a spurious wake-up
                // is ignored.
                changed_.wait(lock, [&] { return quit_ || generation_ != playing; });
                if (quit_) return;
                playing = generation_;
                sound.swap(next_);
            }
            // What is still playing stops; the new sound starts from its beginning.
            snd_pcm_drop(pcm_);
            // snd_pcm_drop leaves the stream stopped; it must be prepared again before it accepts
            // writes.
            snd_pcm_prepare(pcm_);
            const std::size_t frames = sound.size() / kFrameBytes;
            std::size_t done = 0;
            while (done < frames) {
                {
                    std::lock_guard lock(lock_);
                    if (quit_ || generation_ != playing) break;
                }
                const std::size_t count = std::min(frames - done, kFramesPerWrite);
                snd_pcm_sframes_t n = snd_pcm_writei(pcm_, sound.data() + done * kFrameBytes, count);
                if (n < 0) {
                    // Tries to bring the stream back after an underrun or a suspend; on success
                    // the same frames are written again, as `done` has not moved.
                    if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) break;
                    continue;
                }
                done += static_cast<std::size_t>(n);
            }
            // The tail in the device's buffer plays out by itself.
        }
    }

    snd_pcm_t* pcm_ = nullptr; // used by the player thread once it runs
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> next_;
    std::uint64_t generation_ = 0;
    bool quit_ = false;
};

std::unique_ptr<ISoundOutput>& Output()
{
    static std::unique_ptr<ISoundOutput> output = std::make_unique<CAlsaOutput>();
    return output;
}

// The resource "sounds/<id>.wav" in the program's data folders.
bool ReadSoundResource(unsigned id, std::vector<std::uint8_t>& bytes)
{
    const std::string name = std::to_string(id) + ".wav";
    for (const std::filesystem::path& folder : DataFileFolders()) {
        const std::filesystem::path path = folder / "sounds" / name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        // The first folder that holds the file decides: when the file is too large or cannot be
        // read, later folders are not tried.
        if (ec || size > kMaxSoundFileBytes) return false;
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        bytes.resize(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<std::size_t>(in.gcount()) == bytes.size();
    }
    return false;
}

bool PlayParsed(const std::vector<std::uint8_t>& file, const CWaveFile& wave)
{
    // The device plays these samples only: the header and other chunks are not sound.
    if (!wave.IsCdFormat()) return false;
    ISoundOutput* output = Output().get();
    if (!output || !output->Open()) return false;
    return output->Play(file.data() + wave.dataOffset, wave.dataSize);
}

} // namespace

std::list<QVSoundRecord>& QVSoundCache()
{
    static std::list<QVSoundRecord> cache;
    return cache;
}

std::unique_ptr<ISoundOutput> SetSoundOutput(std::unique_ptr<ISoundOutput> output)
{
    std::unique_ptr<ISoundOutput> old = std::move(Output());
    Output() = std::move(output);
    return old;
}

bool PlayWaveImage(const std::vector<std::uint8_t>& file)
{
    CWaveFile wave;
    return CWaveFile::Parse(file, wave) && PlayParsed(file, wave);
}

bool LoadAndPlaySound(unsigned resourceId)
{
    std::list<QVSoundRecord>& cache = QVSoundCache();
    auto it = std::find_if(cache.begin(), cache.end(),
                           [resourceId](const QVSoundRecord& r) { return r.id == resourceId; });
    if (it == cache.end()) {
        QVSoundRecord record;
        record.id = resourceId;
        // Only a sound that was read and parsed is cached; after a failure the next request
        // searches the folders again.
        if (!ReadSoundResource(resourceId, record.file) || !CWaveFile::Parse(record.file, record.wave)) return false;
        cache.push_back(std::move(record));
        it = std::prev(cache.end());
    }
    return PlayParsed(it->file, it->wave);
}
