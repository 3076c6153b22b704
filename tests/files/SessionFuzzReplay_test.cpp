// Replays every saved input of the session fuzz target (its seed corpus and
// every input that ever crashed it) through the target's own entry function.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScatteringFactors.h"
#include "TextConvert.h"
#include "ZPSessionFileFuzz.h"

namespace {

namespace fs = std::filesystem;

// A missing folder gives an empty list, so there need not be a crashes folder. For the corpus the
// caller demands at least three inputs. Names starting with a dot are skipped.
std::vector<fs::path> Inputs(const char* kind)
{
    std::vector<fs::path> files;
    const fs::path dir = fs::path(ZP_SOURCE_DIR) / "fuzz" / kind / "session";
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    return files;
}

std::vector<std::uint8_t> Load(const fs::path& path)
{
    // Binary mode keeps the bytes as saved, and a file that cannot be opened yields an empty
    // vector, not an error.
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(SessionFuzzReplay, SeedsAreReadAndCrashesStayFixed)
{
    LoadScatteringFactors(Utf8ToUtf16(std::string(ZP_SOURCE_DIR) + "/resources/ASF.dat"));
    const std::vector<fs::path> seeds = Inputs("corpus");
    ASSERT_GE(seeds.size(), 3u);
    for (const fs::path& path : seeds) {
        SCOPED_TRACE(path.string());
        const std::vector<std::uint8_t> bytes = Load(path);
        // Every seed is a sound session.
        if (path.filename().string().rfind("seed_", 0) == 0) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test on the name.
            EXPECT_TRUE(FuzzSessionFile(bytes.data(), bytes.size()));
        } else {
            FuzzSessionFile(bytes.data(), bytes.size());
        }
    }
    for (const fs::path& path : Inputs("crashes")) {
        SCOPED_TRACE(path.string());
        const std::vector<std::uint8_t> bytes = Load(path);
        // The result is ignored, since an input may be accepted or refused; what counts is that
        // the call returns.
        FuzzSessionFile(bytes.data(), bytes.size());
    }
}
