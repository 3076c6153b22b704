/*
 * Checks the packing of an atom type into a 16-bit code, first character in the high byte, second
 * in the low byte: Na is 0x4E61, a lone C 0x4300. Text and stored codes must come out in one
 * normal form, and a symbol must lead back to its code. Input without a usable symbol gives
 * 0x3F3F, two question marks, while 0 stays a separate type with an empty symbol.
 */
#include "crystallography/AtomType.h"

#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

namespace {

TEST(CAtomType, FromText)
{
    struct Case {
        const char16_t* text;
        std::uint16_t code;
    };
    // Case decides between Ho (0x486F) and HO, ho or hO (0x484F). Blanks around the symbol and a
    // charge or number after it are dropped, but a leading digit is not skipped: 1H gives 0x3F3F.
    const Case cases[] = {
        {u"na", 0x4E61},      {u"NA", 0x4E61}, {u"Na", 0x4E61},   {u"Ho", 0x486F},  {u"HO", 0x484F},
        {u"ho", 0x484F},      {u"hO", 0x484F}, {u"oh", 0x4F48},   {u"OH", 0x4F48},  {u"1H", 0x3F3F},
        {u" C ", 0x4300},     {u"O", 0x4F00},  {u"Fe3+", 0x4665}, {u"O2-", 0x4F00}, {u"Cl1", 0x436C},
        {u"\tSi\n", 0x5369},  {u"", 0x3F3F},   {u"   ", 0x3F3F},  {u"+Fe", 0x3F3F}, {u"\u00C5", 0x3F3F},
        {u"C\u00E9", 0x4300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        EXPECT_EQ(CAtomType(std::u16string_view(c.text)).Code(), c.code);
    }
}

TEST(CAtomType, FromStoredCode)
{
    struct Case {
        std::uint16_t value, code;
    };
    // Unlike in text, a non-letter in front is skipped: 0x3141 (1A) gives 0x4100.
    const Case cases[] = {
        {0x4E61, 0x4E61}, {0x4E41, 0x4E61}, {0x6E61, 0x4E61}, {0x004F, 0x4F00}, {0x4F20, 0x4F00},
        {0x486F, 0x486F}, {0x484F, 0x484F}, {0x4F68, 0x4F48}, {0x3F3F, 0x3F3F}, {0x0000, 0x0000},
        {0x3141, 0x4100}, {0x2020, 0x3F3F}, {0xC3A9, 0x3F3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        EXPECT_EQ(CAtomType(c.value).Code(), c.code);
    }
}

TEST(CAtomType, Validity)
{
    struct Case {
        std::uint16_t code;
        bool valid;
    };
    // A missing second letter must be 0, so 0x4320, padded with a space, is refused.
    const Case cases[] = {
        {0x0000, true}, {0x3F3F, true}, {0x4E61, true}, {0x4E41, false}, {0x6E61, false}, {0x4F48, true},
        {0x484F, true}, {0x486F, true}, {0x4300, true}, {0x4320, false}, {0x004F, false}, {0x4F68, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        EXPECT_EQ(CAtomType::IsValidCode(c.code), c.valid);
    }
}

TEST(CAtomType, Symbols)
{
    struct Case {
        std::uint16_t code;
        const char16_t* symbol;
    };
    const Case cases[] = {{0x4300, u"C"}, {0x4F48, u"OH"}, {0x4E61, u"Na"}, {0x3F3F, u"??"}, {0x0000, u""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        const CAtomType t(c.code);
        EXPECT_EQ(t.GetSymbol(), c.symbol);
        // Filled beforehand, so that text left in place shows, above all for code 0.
        std::u16string out = u"old";
        t.GetSymbolText(out);
        EXPECT_EQ(out, c.symbol);
        // The symbol names the same type again.
        if (c.code != 0) {
            // Code 0 cannot make this round trip: empty text reads as 0x3F3F.
            EXPECT_EQ(CAtomType(std::u16string_view(c.symbol)), t);
        }
    }
}

TEST(NormalizeAtomTypeChars, CasesAndPseudoElements)
{
    struct Case {
        char16_t first, second, first2, second2;
        bool symbol;
    };
    // The second character moves up even when it is no letter either: 1 and 2 become 2 and 0, with
    // false returned.
    const Case cases[] = {
        {u'n', u'A', u'N', u'a', true}, {u'H', u'o', u'H', u'o', true},
        {u'h', u'o', u'H', u'O', true}, {u'O', u'H', u'O', u'H', true},
        {u'c', u' ', u'C', 0, true},    {u'1', u'h', u'H', 0, true},
        {u'1', u'2', u'2', 0, false},   {0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << char(c.first) << char(c.second));
        char16_t f = c.first, s = c.second;
        EXPECT_EQ(NormalizeAtomTypeChars(f, s), c.symbol);
        EXPECT_EQ(f, c.first2);
        EXPECT_EQ(s, c.second2);
    }
}

} // namespace
