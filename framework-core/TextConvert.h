// Conversions between the design's UTF-16 texts and UTF-8.
#pragma once
#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view utf8);
std::u16string Utf8ToUtf16(std::u8string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// File-system paths are bytes. A path is carried as UTF-16 whose bytes that are
// not UTF-8 each become one lone low surrogate U+DC80..U+DCFF, and turn back
// into the same bytes, so that every path that exists can be opened again.
std::u16string PathFromBytes(std::string_view bytes);
std::string PathToBytes(std::u16string_view path);
