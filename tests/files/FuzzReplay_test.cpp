// Replays every saved fuzz input of the file readers (each target's seed
// corpus and every input that ever crashed it) through the targets' own
// entry functions, so a fault the fuzzer found stays fixed. Run under the
// sanitizers of `make test`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crystallography/ScatteringFactors.h"
#include "crystallography/SpaceGroupFuzz.h"
#include "framework-core/TextConvert.h"
#include "files/ZPCrystalFileFuzz.h"
#include "files/ZPSessionFileFuzz.h"

namespace {

namespace fs = std::filesystem;

using Entry = bool (*)(const std::uint8_t*, std::size_t);

// The saved inputs of a target: "corpus" (the seeds and what the fuzzer
// kept) or "crashes".
std::vector<fs::path> Inputs(const std::string& target, const char* kind)
{
    std::vector<fs::path> files;
    const fs::path dir = fs::path(ZP_SOURCE_DIR) / "fuzz" / kind / target;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    return files;
}

std::vector<std::uint8_t> Load(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Runs every input of both kinds; returns how many of the corpus were read.
// A corpus file named "seed_..." is a sound file and must be read.
int Replay(const std::string& target, Entry entry)
{
    int read = 0;
    for (const fs::path& path : Inputs(target, "corpus")) {
        SCOPED_TRACE(path.string());
        const std::vector<std::uint8_t> bytes = Load(path);
        const bool ok = entry(bytes.data(), bytes.size());
        if (path.filename().string().rfind("seed_", 0) == 0) {
            EXPECT_TRUE(ok);
        }
        read += ok ? 1 : 0;
    }
    for (const fs::path& path : Inputs(target, "crashes")) {
        SCOPED_TRACE(path.string());
        const std::vector<std::uint8_t> bytes = Load(path);
        entry(bytes.data(), bytes.size());
    }
    return read;
}

} // namespace

TEST(FuzzReplay, NativeCrystalFile)
{
    ASSERT_GE(Inputs("native_crystal", "corpus").size(), 7u);
    // The seeds are the sample crystals: at least those are read.
    EXPECT_GE(Replay("native_crystal", &FuzzNativeCrystalFile), 7);
}

TEST(FuzzReplay, LegacyCrystalFile)
{
    ASSERT_GE(Inputs("legacy_crystal", "corpus").size(), 3u);
    EXPECT_GE(Replay("legacy_crystal", &FuzzLegacyCrystalFile), 3);
}

TEST(FuzzReplay, SessionFile)
{
    LoadScatteringFactors(Utf8ToUtf16(std::string(ZP_SOURCE_DIR) + "/resources/ASF.dat"));
    ASSERT_GE(Inputs("session", "corpus").size(), 3u);
    EXPECT_GE(Replay("session", &FuzzSessionFile), 3);
}

TEST(FuzzReplay, SpaceGroupText)
{
    ASSERT_GE(Inputs("space_group", "corpus").size(), 9u);
    // The named seeds are table symbols in each spelling: all of them name a group.
    EXPECT_GE(Replay("space_group", &FuzzSpaceGroupText), 9);
}
