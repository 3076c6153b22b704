// The Mac OS Roman code page of the narrow text fields in the program's binary
// files: bytes below 0x80 are ASCII, the upper half is the table in MacRoman.cpp.
#pragma once
#include <string>
#include <string_view>

std::u16string MacRomanToUtf16(std::string_view bytes);
// Characters the code page lacks become '?' (one per character).
std::string Utf16ToMacRoman(std::u16string_view text);
