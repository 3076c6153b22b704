// Replays every saved fuzz input (the seed corpus and every input that ever
// crashed a target) through the targets' own entry functions, so a fault the
// fuzzer found stays fixed. Run under the sanitizers of `make test`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZPCrystalFileFuzz.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const std::string& target)
{
    std::vector<fs::path> files;
    for (const char* kind : {"corpus", "crashes"}) {
        const fs::path dir = fs::path(ZP_SOURCE_DIR) / "fuzz" / kind / target;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    }
    return files;
}

std::vector<std::uint8_t> Load(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Runs every input; returns how many were read as crystals.
int Replay(const std::string& target, bool (*entry)(const std::uint8_t*, std::size_t))
{
    int read = 0;
    for (const fs::path& path : Inputs(target)) {
        SCOPED_TRACE(path.string());
        const std::vector<std::uint8_t> bytes = Load(path);
        read += entry(bytes.data(), bytes.size()) ? 1 : 0;
    }
    return read;
}

} // namespace

TEST(FuzzReplay, NativeCrystalFile)
{
    ASSERT_GE(Inputs("native_crystal").size(), 7u);
    // The seeds are the sample crystals: at least those are read.
    EXPECT_GE(Replay("native_crystal", &FuzzNativeCrystalFile), 7);
}

TEST(FuzzReplay, LegacyCrystalFile)
{
    ASSERT_GE(Inputs("legacy_crystal").size(), 3u);
    EXPECT_GE(Replay("legacy_crystal", &FuzzLegacyCrystalFile), 3);
}
