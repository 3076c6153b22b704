// Packed version numbers: the program's own and those stored in the files it
// reads, so that "which is older" is a single unsigned comparison.
//
//   bits 31-24 major, 23-16 minor, 15-8 revision,
//   bits 7-6 stage (0 development 'd', 1 alpha 'a', 2 beta 'b', 3 release),
//   bits 5-0 build; a release without a build number holds 63.
//
// Text forms: "1.2.3" (release), "1.2.3f2" (release build 2), "5.0.0b15"
// (beta 15); a version resource writes "5, 1, 0, 302", whose fourth number is
// stage * 100 + build.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Packs the fields. The stage letter is taken without regard to case: 'a'
// alpha, 'b' beta, 'd' development; any other letter (' ', 'f', '\0', ...)
// means a release, whose build 0 is stored as 63. Fields keep their low bits.
std::uint32_t PackVersion(int major, int minor, int revision, char16_t stage, int build);

// The fields of a packed version; a null output is skipped. A release gives
// the letter ' ', and build 0 when it holds 63.
void UnpackVersion(std::uint32_t packed, int* major, int* minor, int* revision, char16_t* stage, int* build);

// "major.minor.revision" for a release without a build, else the numbers
// followed by the letter and the build ('f' for a release with a build); the
// text is lower case.
void FormatVersion(int major, int minor, int revision, char16_t stage, int build, std::u16string& out);

// Reads "1.2.3b4", "1.2.3", "1.2b3" or "1.2" (tried in that order). True, and
// the packed value stored when `packed` is not null, for an accepted text;
// false and nothing stored otherwise.
bool ParseVersionString(std::u16string_view text, std::uint32_t* packed);

// Parses the text and writes it back in its canonical form ("5.1.0F2" becomes
// "5.1.0f2", "5.1" becomes "5.1.0"); a text that does not parse is left alone.
void NormalizeVersionString(std::u16string& text);

// Reads the four-number form of a version resource ("5, 1, 0, 302"). True with
// the packed value (when `packed` is not null) and the text form ("5.1.0f2");
// false, with neither output touched, when the text does not hold four numbers.
bool ParseResourceVersion(std::u16string_view text, std::uint32_t* packed, std::u16string& versionText);

// The program's own product name, legal notice, version text and packed
// version, from the version numbers that the build generates from the
// project's version (ZPVersion.h). True when all were found and the version
// parsed.
bool GetVersionInfoStrings(std::u16string& productName, std::u16string& legalCopyright, std::u16string& versionText,
                           std::uint32_t& packed);
