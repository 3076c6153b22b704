// Byte-level builder for file fixtures: numbers appended in a chosen byte
// order, tags, fixed-width and wide text, and the colour encodings of the
// binary formats, so that a test lays every field out by hand and never
// depends on a writer of ours.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace bytes {

using Bytes = std::vector<std::uint8_t>;

// Appends fields in one byte order (big-endian unless told otherwise).
class Out {
public:
    explicit Out(bool bigEndian = true) : big_(bigEndian) {}

    Out& u8(unsigned v)
    {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Out& u16(unsigned v) { return put(v & 0xFFFFu, 2); }
    Out& s16(int v) { return put(static_cast<std::uint16_t>(v), 2); }
    Out& u32(std::uint32_t v) { return put(v, 4); }
    Out& s32(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4); }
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
    // Text as it is, without a terminator.
    Out& text(std::string_view t)
    {
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    // Text padded with zero bytes to the width.
    Out& fixed(std::string_view t, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i) b.push_back(i < t.size() ? static_cast<std::uint8_t>(t[i]) : 0);
        return *this;
    }
    // UTF-16 code units, each a 16-bit field.
    Out& wide(std::u16string_view t)
    {
        for (char16_t c : t) u16(c);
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
    // Booleans as 0xFF and 0x00.
    Out& bools(std::initializer_list<bool> vs)
    {
        for (bool v : vs) u8(v ? 0xFF : 0x00);
        return *this;
    }
    // Colour as four float fractions of 255 (red, green, blue, alpha).
    Out& color16(std::uint32_t argb)
    {
        return f32(float(((argb >> 16) & 0xFF) / 255.0))
            .f32(float(((argb >> 8) & 0xFF) / 255.0))
            .f32(float((argb & 0xFF) / 255.0))
            .f32(float((argb >> 24) / 255.0));
    }
    // Colour as three 16-bit channels, each the byte times 256.
    Out& color6(std::uint32_t argb)
    {
        return u16(((argb >> 16) & 0xFF) * 256).u16(((argb >> 8) & 0xFF) * 256).u16((argb & 0xFF) * 256);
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

} // namespace bytes
