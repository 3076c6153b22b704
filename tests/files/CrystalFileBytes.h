// Byte-level builders for crystal data file fixtures: every field is laid
// out here by hand, in the order and width the formats give, so a test never
// depends on a writer of ours.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "Crc32.h"

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

// Appends numbers in one byte order.
class Out {
public:
    explicit Out(bool bigEndian) : big_(bigEndian) {}

    Out& u8(unsigned v)
    {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Out& u16(unsigned v) { return put(v & 0xFFFFu, 2); }
    Out& s16(int v) { return put(static_cast<std::uint16_t>(v), 2); }
    Out& u32(std::uint32_t v) { return put(v, 4); }
    Out& f32(float v)
    {
        std::uint32_t w;
        std::memcpy(&w, &v, 4);
        return put(w, 4);
    }
    Out& f32s(std::initializer_list<float> vs)
    {
        for (float v : vs) f32(v);
        return *this;
    }
    // Four characters as they read ("CELL"), whatever the byte order.
    Out& tag(std::string_view t)
    {
        b.insert(b.end(), t.begin(), t.begin() + 4);
        return *this;
    }
    // Text padded with zero bytes to the width.
    Out& fixed(std::string_view t, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i) b.push_back(i < t.size() ? static_cast<std::uint8_t>(t[i]) : 0);
        return *this;
    }
    Out& raw(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Out& zeros(std::size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    bool big() const { return big_; }

    Bytes b;

private:
    Out& put(std::uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i) {
            const int shift = big_ ? 8 * (n - 1 - i) : 8 * i;
            b.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        return *this;
    }
    bool big_;
};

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
    const char* env = std::getenv("ZP_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(env ? env : "/tmp") /
                                ("crystal-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace fixture
