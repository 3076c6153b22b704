// Test label: threads (the code under test runs threads of its own)
#include "framework/Sound.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadResource(const char* name)
{
    std::ifstream in(std::string(ZP_SOURCE_DIR) + "/resources/sounds/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Stands in for the audio device and records what reaches it.
class RecordingOutput : public ISoundOutput {
public:
    struct Log {
        int opens = 0;
        int failOpens = 0;
        std::vector<Bytes> played;
    };
    explicit RecordingOutput(Log& l) : log(l) {}
    bool Open() override
    {
        ++log.opens;
        if (log.failOpens > 0) {
            --log.failOpens;
            return false;
        }
        return true;
    }
    bool Play(const std::uint8_t* samples, std::size_t bytes) override
    {
        log.played.emplace_back(samples, samples + bytes);
        return true;
    }
    Log& log;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { original = SetSoundOutput(std::make_unique<RecordingOutput>(log)); }
    void TearDown() override { SetSoundOutput(std::move(original)); }
    RecordingOutput::Log log;
    std::unique_ptr<ISoundOutput> original;
};

TEST_F(SoundTest, OnlyTheDataChunkReachesTheDevice)
{
    const Bytes file = ReadResource("2000.wav");
    ASSERT_GT(file.size(), 44u);
    ASSERT_TRUE(LoadAndPlaySound(kSoundTick));
    ASSERT_EQ(log.played.size(), 1u);
    EXPECT_EQ(log.played[0], Bytes(file.begin() + 44, file.end()));

    // Again: the sound starts over from its first sample; it is read once.
    ASSERT_TRUE(LoadAndPlaySound(kSoundTick));
    ASSERT_EQ(log.played.size(), 2u);
    EXPECT_EQ(log.played[1], log.played[0]);
    EXPECT_EQ(std::count_if(QVSoundCache().begin(), QVSoundCache().end(),
                            [](const QVSoundRecord& r) { return r.id == kSoundTick; }),
              1);

    const Bytes chime = ReadResource("1000.wav");
    ASSERT_TRUE(LoadAndPlaySound(kSoundChime));
    EXPECT_EQ(log.played.back(), Bytes(chime.begin() + 44, chime.end()));
}

TEST_F(SoundTest, MissingResourceTouchesNoDevice)
{
    EXPECT_FALSE(LoadAndPlaySound(1234));
    EXPECT_EQ(log.opens, 0);
    EXPECT_TRUE(log.played.empty());
}

TEST_F(SoundTest, OtherFormatsAndDamagedFilesAreNotPlayed)
{
    Bytes mono = ReadResource("2000.wav");
    ASSERT_GT(mono.size(), 44u);
    mono[22] = 1; // one channel: the same bytes would play at the wrong speed
    mono[32] = 2; // block align
    mono[28] = 0x88;
    mono[29] = 0x58;
    mono[30] = 0x01; // byte rate 88200
    EXPECT_FALSE(PlayWaveImage(mono));

    Bytes truncated = ReadResource("2000.wav");
    truncated.resize(100);
    EXPECT_FALSE(PlayWaveImage(truncated));
    EXPECT_FALSE(PlayWaveImage(Bytes{}));

    EXPECT_EQ(log.opens, 0);
    EXPECT_TRUE(log.played.empty());
    EXPECT_TRUE(PlayWaveImage(ReadResource("2000.wav")));
}

TEST_F(SoundTest, DeviceThatCannotOpenIsTriedAgainNextTime)
{
    log.failOpens = 1;
    EXPECT_FALSE(LoadAndPlaySound(kSoundTick));
    EXPECT_TRUE(log.played.empty());
    EXPECT_TRUE(LoadAndPlaySound(kSoundTick));
    EXPECT_EQ(log.opens, 2);
    EXPECT_EQ(log.played.size(), 1u);
}

// The real output. Where this machine has no audio device the call fails
// quietly; where it has one, it plays the short tick.
TEST(SoundDevice, NoDeviceMeansFailureAndNothingElse)
{
    testing::internal::CaptureStderr();
    const bool played = LoadAndPlaySound(kSoundTick);
    const std::string said = testing::internal::GetCapturedStderr();
    if (!played) {
        EXPECT_EQ(said, "");
    }
}

// The real output on ALSA's null device (a user configuration that makes it
// the default), so the player thread runs on any machine.
TEST(SoundDevice, PlaysOnTheNullDevice)
{
    const char* tmp = std::getenv("ZP_TEST_TMP");
    const std::filesystem::path home = std::filesystem::path(tmp ? tmp : "/tmp") / "sound-home";
    std::filesystem::create_directories(home);
    std::ofstream(home / ".asoundrc") << "pcm.!default { type null }\n";
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    snd_config_update_free_global(); // read the configuration again

    EXPECT_TRUE(LoadAndPlaySound(kSoundChime));
    EXPECT_TRUE(LoadAndPlaySound(kSoundTick)); // interrupts the chime
    EXPECT_TRUE(LoadAndPlaySound(kSoundTick));

    if (oldHome) ::setenv("HOME", saved.c_str(), 1);
    std::filesystem::remove_all(home);
}

} // namespace
