// Import of a crystal data file as the document does it, recording what it
// reported or let through, and checking that a failed read left the crystal
// it was given as it was.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "AlertRecorder.h"
#include "crystallography/Crystal.h"
#include "framework-core/Report.h"
#include "framework-core/StdioFile.h"
#include "framework-core/TextConvert.h"

namespace fixture {

// What an Import did: its result, the codes of the alerts it reported, the
// code of an exception it let through, and the crystal afterwards.
struct Outcome {
    bool ok = false;
    std::vector<std::uint32_t> reported;
    std::optional<std::uint32_t> thrown;
    CCrystal crystal;
};

// Opens `path` with the reader `File` and imports it into a copy of `start`;
// when the read fails, `unchanged` must still hold for that crystal.
template <class File>
Outcome ImportCrystalFile(const std::filesystem::path& path, const CCrystal& start, bool (*unchanged)(const CCrystal&))
{
    Outcome out;
    {
        AlertRecorder alerts;
        File file;
        EXPECT_TRUE(file.Open(Utf8ToUtf16(path.string()), CFile::modeRead | CFile::shareDenyWrite));
        out.crystal = start;
        try {
            out.ok = file.Import(&out.crystal, nullptr, nullptr, 0);
        } catch (const CQVException& e) {
            out.thrown = e.code;
        }
        out.reported = alerts.codes;
    }
    if (!out.ok) {
        EXPECT_TRUE(unchanged(out.crystal)) << "a failed read changed the crystal";
    }
    return out;
}

// The code a failed import reported or let through.
inline std::uint32_t Failure(const Outcome& o)
{
    if (o.thrown) return *o.thrown;
    return o.reported.empty() ? 0 : o.reported.back();
}

} // namespace fixture
