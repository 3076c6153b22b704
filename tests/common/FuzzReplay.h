// The saved inputs of the fuzz targets (fuzz/corpus/<target> and
// fuzz/crashes/<target>) and their replay through a target's entry function.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz_replay {

namespace fs = std::filesystem;

using Entry = bool (*)(const std::uint8_t*, std::size_t);

// The saved inputs of a target: "corpus" (the seeds and what the fuzzer
// kept) or "crashes".
inline std::vector<fs::path> Inputs(const std::string& target, const char* kind)
{
    std::vector<fs::path> files;
    const fs::path dir = fs::path(ZP_SOURCE_DIR) / "fuzz" / kind / target;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    return files;
}

inline std::vector<std::uint8_t> Load(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Runs every input of both kinds; returns how many of the corpus were read.
// A corpus file named "seed_..." is a sound file and must be read; an input
// that once crashed the target need only run through it.
inline int Replay(const std::string& target, Entry entry)
{
    int read = 0;
    for (const bool corpus : {true, false}) {
        for (const fs::path& path : Inputs(target, corpus ? "corpus" : "crashes")) {
            SCOPED_TRACE(path.string());
            const std::vector<std::uint8_t> bytes = Load(path);
            const bool ok = entry(bytes.data(), bytes.size());
            if (!corpus) continue;
            if (path.filename().string().rfind("seed_", 0) == 0) {
                EXPECT_TRUE(ok);
            }
            read += ok ? 1 : 0;
        }
    }
    return read;
}

} // namespace fuzz_replay

using fuzz_replay::Inputs;
using fuzz_replay::Replay;
