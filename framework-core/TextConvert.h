// Conversions between the design's UTF-16 texts and UTF-8.
#pragma once
#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view utf8);
std::u16string Utf8ToUtf16(std::u8string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
