// The flag word that steers the text engine: font style, markup, alignment,
// sub- and superscript, trimming, single line, suppression and halo. Bits not
// named here pass through unchanged.
#pragma once
#include <cstdint>

namespace QVGraphics {

using TextStyle = std::uint32_t;

namespace Style {
constexpr TextStyle kBold = 0x1;
constexpr TextStyle kItalic = 0x2;
constexpr TextStyle kUnderline = 0x4;
constexpr TextStyle kStrikeout = 0x8;
constexpr TextStyle kFontStyleMask = 0xF;
constexpr TextStyle kOverbar = 0x10;
constexpr TextStyle kArrows = 0x20;
constexpr TextStyle kAlignRight = 0x100;
constexpr TextStyle kCenterH = 0x200;
constexpr TextStyle kCenterV = 0x400;
constexpr TextStyle kAlignBottom = 0x800;
constexpr TextStyle kSubscript = 0x2000;
constexpr TextStyle kSuperscript = 0x4000;
constexpr TextStyle kTrimChar = 0x8000;
constexpr TextStyle kTrimWord = 0x10000;
constexpr TextStyle kTrimPath = 0x20000;
constexpr TextStyle kTrimMask = 0x38000;
constexpr TextStyle kSingleLine = 0x40000;
constexpr TextStyle kSuppressed = 0x10000000;
constexpr TextStyle kHalo = 0x20000000;
} // namespace Style

} // namespace QVGraphics
