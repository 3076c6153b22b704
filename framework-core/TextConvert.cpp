/*
 * Converts between UTF-8 bytes and UTF-16 strings, one code point at a time, through one worker
 * for each direction, FromBytes and ToBytes. The public functions only pick a flag: plain text
 * loses malformed input to U+FFFD, while paths keep each undecodable byte as a lone surrogate that
 * the reverse call turns back. Both workers must agree on kEscapeBase for that round trip to hold.
 */
#include "framework-core/TextConvert.h"

#include <cstdint>

namespace {

// Decodes one code point; malformed sequences become U+FFFD and consume one byte.
char32_t DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t& i)
{
    const unsigned char c = s[i];
    auto cont = [&](std::size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
    if (c < 0x80) {
        i += 1;
        return c;
    }
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so the lead byte must be at least
    // 0xC2.
    if ((c & 0xE0) == 0xC0 && c >= 0xC2 && cont(1)) {
        char32_t cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
        i += 2;
        return cp;
    }
    if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        char32_t cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
        // Overlong forms and encoded surrogates are refused. For paths this matters: ED B2 80
        // would decode to U+DC80, the escape for byte 0x80, and come back as one byte instead of
        // three.
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
            i += 3;
            return cp;
        }
    }
    if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        char32_t cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            i += 4;
            return cp;
        }
    }
    i += 1;
    return 0xFFFD;
}

constexpr char16_t kEscapeBase = 0xDC00;

std::u16string FromBytes(const unsigned char* s, std::size_t n, bool escapeBytes = false)
{
    std::u16string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        const std::size_t at = i;
        char32_t cp = DecodeUtf8(s, n, i);
        // A real U+FFFD in the input takes three bytes, so an advance of one marks a byte that
        // failed to decode; 0xFF, for example, becomes U+DCFF.
        if (escapeBytes && cp == 0xFFFD && i == at + 1 && s[at] >= 0x80) {
            out.push_back(static_cast<char16_t>(kEscapeBase + s[at]));
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // U+1F600 leaves 0xF600 after the subtraction: 0x3D goes into the high surrogate
            // 0xD83D and 0x200 into the low one 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    return FromBytes(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

std::u16string Utf8ToUtf16(std::u8string_view utf8)
{
    return FromBytes(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

namespace {

std::string ToBytes(std::u16string_view s, bool unescapeBytes)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // Pairs are tested before escapes, because the low half of a real pair can lie in
        // U+DC80..U+DCFF too and must not become a single byte.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (unescapeBytes && cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
            out.push_back(static_cast<char>(cp - kEscapeBase));
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // lone surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view s) { return ToBytes(s, false); }

std::u16string PathFromBytes(std::string_view bytes)
{
    return FromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true);
}

std::string PathToBytes(std::u16string_view path) { return ToBytes(path, true); }
