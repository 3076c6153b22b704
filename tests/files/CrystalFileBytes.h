// Byte-level builders for crystal data file fixtures: every field is laid
// out here by hand, in the order and width the formats give, so a test never
// depends on a writer of ours.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "ByteBuilder.h"
#include "framework-core/Crc32.h"

namespace fixture {

using bytes::Bytes;
using bytes::Out;

// One chunk of a native file: its tag and its payload in the file's order.
struct Chunk {
    std::string tag;
    Bytes payload;
};

// A native crystal data file: 32-byte header, the chunks, "FMAP" listing
// every chunk and itself, and optionally the "CRCK" trailer.
struct NativeFile {
    std::string magic = "QVDF";
    std::string creator = "Quorvandelix";
    char platform = 'W';
    int level = 9;
    std::string version = "7.0.3";
    bool trailer = true;
    std::vector<Chunk> chunks;

    bool big() const { return level < 9; }
    Out out() const { return Out(big()); }

    Bytes Build() const
    {
        Out o(big());
        o.tag(magic).fixed(creator, 12).u8(static_cast<unsigned char>(platform)).u8(static_cast<unsigned>(level));
        o.fixed(version, 10).u32(0);
        std::vector<std::uint32_t> offsets;
        for (const Chunk& c : chunks) {
            offsets.push_back(static_cast<std::uint32_t>(o.b.size()));
            o.tag(c.tag).raw(c.payload);
        }
        const auto map = static_cast<std::uint32_t>(o.b.size());
        offsets.push_back(map);
        o.tag("FMAP").u16(static_cast<unsigned>(offsets.size()));
        for (std::uint32_t off : offsets) o.u32(off);
        Out at(big());
        at.u32(map);
        std::memcpy(o.b.data() + 28, at.b.data(), 4);
        if (trailer) Seal(o);
        return o.b;
    }

    // Appends "CRCK" and the CRC of every byte before it.
    static void Seal(Out& o)
    {
        const std::uint32_t crc = CQVCrc32::Compute(o.b.data(), o.b.size());
        o.tag("CRCK").u32(crc);
    }
};

// Writes bytes into a fresh file under the test's temporary folder.
inline std::filesystem::path WriteTemp(const Bytes& bytes, const std::string& name)
{
    // One folder per test program, removed when the program ends.
    struct Folder {
        std::filesystem::path path;
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder{[] {
        const char* env = std::getenv("ZP_TEST_TMP");
        return std::filesystem::path(env ? env : "/tmp") / ("crystal-files-" + std::to_string(::getpid()));
    }()};
    const std::filesystem::path& dir = folder.path;
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace fixture
