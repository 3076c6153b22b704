/*
 * Checks the Mac Roman conversions in both directions. Fixed pairs pin single characters, a sweep
 * over the 256 byte values shows that each conversion undoes the other, and a last case covers
 * characters that have no Mac Roman byte.
 */
#include "files/MacRoman.h"
#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(MacRoman, KnownCharacters)
{
    struct Case {
        unsigned char byte;
        char16_t ch;
    };
    const Case cases[] = {{'A', u'A'},       {0x7F, 0x7F},      {0x80, u'\u00c4'}, {0xA5, u'\u2022'}, {0xB5, u'\u00b5'},
                          {0xBD, u'\u03a9'}, {0xC9, u'\u2026'}, {0xD0, u'\u2013'}, {0xDB, u'\u20ac'}, {0xE1, u'\u00b7'},
                          {0xF0, u'\uf8ff'}, {0xF8, u'\u00af'}, {0xFF, u'\u02c7'}};
    for (const auto& c : cases) {
        const std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(MacRomanToUtf16(byte), std::u16string(1, c.ch)) << int(c.byte);
        EXPECT_EQ(Utf16ToMacRoman(std::u16string(1, c.ch)), byte) << int(c.byte);
    }
}

TEST(MacRoman, EveryByteRoundTripsAndCharactersAreDistinct)
{
    std::set<char16_t> seen;
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::u16string ch = MacRomanToUtf16(byte);
        ASSERT_EQ(ch.size(), 1u);
        // A false second means that two bytes gave the same character, and such a character could
        // not be turned back into both.
        EXPECT_TRUE(seen.insert(ch[0]).second) << b;
        EXPECT_EQ(Utf16ToMacRoman(ch), byte) << b;
    }
}

TEST(MacRoman, UnmappedCharactersBecomeOneQuestionMarkEach)
{
    // U+1F600 takes two UTF-16 units, a surrogate pair, yet must give one question mark, so six
    // units become five bytes.
    EXPECT_EQ(Utf16ToMacRoman(u"a\u00e9\u4e2d\U0001F600b"), "a\x8e??b");
}

} // namespace
