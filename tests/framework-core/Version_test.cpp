/*
 * Checks how version texts, their parts and the packed 32-bit number are turned into each other.
 * The packed form holds major, minor and revision in one byte each; its low byte has the stage in
 * the top two bits and the build in the other six. The stages d, a, b and release rise in that
 * order, so comparing two packed numbers as unsigned compares the versions. Each function has its
 * own table, and the last test sends the program's own version through the same path.
 */
#include "framework-core/TextConvert.h"
#include "framework-core/Version.h"
#include "ZPVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(VersionParse, AcceptedFormsGiveThePackedValue)
{
    struct Case {
        const char16_t* text;
        std::uint32_t packed;
    };
    // "1.2.3b4" gives the low byte 0x80 + 4 = 0x84, and "5.1.0f2" gives 0xC0 + 2 = 0xC2. A missing
    // revision counts as 0, as in "1.2b3".
    const Case cases[] = {
        {u"1.2.3", 0x010203FF},   {u"1.2.3b4", 0x01020384}, {u"1.2b3", 0x01020083},
        {u"5.1", 0x050100FF},     {u"5.0.0a7", 0x05000047}, {u"5.0.0d0", 0x05000000},
        {u"5.1.0f2", 0x050100C2}, {u"5.1.0F2", 0x050100C2}, {u"5.1.0B2", 0x05010082}, // upper-case stage letters
        {u"1.2.3 ", 0x010203FF},  // trailing blank: the second form, a release
        {u"1.2.3b", 0x010203FF},  // a letter without build is a release by the second form
        {u"1.2.3x9", 0x010203C9}, // an unknown letter is a release with that build
        {u"1.2.3f0", 0x010203FF}, // release build 0 is stored as 63
        {u" 7.8", 0x070800FF},    // numbers may be preceded by blanks
    };
    for (const Case& c : cases) {
        std::uint32_t packed = 0xDEADBEEF;
        EXPECT_TRUE(ParseVersionString(c.text, &packed)) << Utf16ToUtf8(c.text);
        EXPECT_EQ(packed, c.packed) << Utf16ToUtf8(c.text);
        // The output pointer may be null, to ask only whether the text is a version.
        EXPECT_TRUE(ParseVersionString(c.text, nullptr));
    }
}

TEST(VersionParse, RejectedTextsStoreNothing)
{
    // Major and minor are both required, with a point between them, and the text must begin with a
    // number.
    for (const char16_t* text : {u"", u"5", u"beta", u"x.1", u"5.", u".5", u"5,1"}) {
        // A recognisable start value, so that any write by a rejected call would show.
        std::uint32_t packed = 0xDEADBEEF;
        EXPECT_FALSE(ParseVersionString(text, &packed)) << Utf16ToUtf8(text);
        EXPECT_EQ(packed, 0xDEADBEEFu);
    }
}

TEST(VersionPack, StageLettersAndBuilds)
{
    EXPECT_EQ(PackVersion(1, 2, 3, u'A', 5), PackVersion(1, 2, 3, u'a', 5));
    EXPECT_EQ(PackVersion(1, 2, 3, u'B', 5), PackVersion(1, 2, 3, u'b', 5));
    // Stage d has both stage bits clear, so the low byte is just the build, 05.
    EXPECT_EQ(PackVersion(1, 2, 3, u'D', 5), 0x01020305u);
    // Any letter other than a, b or d counts as release, and so do a blank and a zero character.
    // Builds 0 and 63 both give FF there, so a release build 63 cannot be told from none.
    for (char16_t release : {u'x', u'f', u' ', u'\0'}) {
        EXPECT_EQ(PackVersion(1, 2, 3, release, 0), 0x010203FFu);
        EXPECT_EQ(PackVersion(1, 2, 3, release, 63), 0x010203FFu);
        EXPECT_EQ(PackVersion(1, 2, 3, release, 2), 0x010203C2u);
    }
    // Builds and minor numbers keep their low bits only.
    EXPECT_EQ(PackVersion(1, 0x102, 3, u'a', 65), 0x01020341u);
}

TEST(VersionOrder, DevelopmentAlphaBetaRelease)
{
    // Oldest first: a plain unsigned comparison orders them.
    const std::vector<std::uint32_t> ordered = {
        PackVersion(4, 9, 9, u' ', 0),  PackVersion(5, 0, 0, u'd', 0),  PackVersion(5, 0, 0, u'd', 12),
        PackVersion(5, 0, 0, u'a', 1),  PackVersion(5, 0, 0, u'a', 30), PackVersion(5, 0, 0, u'b', 1),
        PackVersion(5, 0, 0, u'b', 15), PackVersion(5, 0, 0, u'f', 1),  PackVersion(5, 0, 0, u'f', 62),
        PackVersion(5, 0, 0, u' ', 0),  PackVersion(5, 0, 1, u'd', 0),  PackVersion(5, 1, 0, u'd', 0),
    };
    // A release without a build is stored as 63, which places it after builds 1 to 62 of the same
    // version. Development build 0 of the next revision comes right after it.
    EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end()));
    // is_sorted accepts equal neighbours; this makes the order strict.
    EXPECT_EQ(std::adjacent_find(ordered.begin(), ordered.end()), ordered.end());
}

TEST(VersionUnpack, FieldsAndNullOutputs)
{
    int major = -1, minor = -1, revision = -1, build = -1;
    char16_t stage = u'?';
    // BF is 10 in the stage bits and 63 in the build bits.
    UnpackVersion(0x050000BF, &major, &minor, &revision, &stage, &build);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(revision, 0);
    EXPECT_EQ(stage, u'b');
    EXPECT_EQ(build, 63); // 63 is an ordinary build number below release

    UnpackVersion(0x050100FF, nullptr, nullptr, nullptr, &stage, &build);
    // The low byte FF comes back as a blank and build 0, the reverse of what packing does.
    EXPECT_EQ(stage, u' ');
    EXPECT_EQ(build, 0);
    UnpackVersion(0x05010047, nullptr, nullptr, nullptr, &stage, &build);
    EXPECT_EQ(stage, u'a');
    EXPECT_EQ(build, 7);
    // Each output may be left out independently of the others.
    UnpackVersion(0x05010007, nullptr, nullptr, nullptr, &stage, nullptr);
    EXPECT_EQ(stage, u'd');
    UnpackVersion(0x050100FF, nullptr, nullptr, nullptr, nullptr, nullptr); // must not crash
}

TEST(VersionFormat, EveryForm)
{
    struct Case {
        int major, minor, revision;
        char16_t stage;
        int build;
        const char16_t* text;
    };
    // A release without a build is written with no ending, but d0 keeps its zero. Blank, tab, zero
    // character and either case of f all mean release, and upper-case stage letters come out in
    // lower case.
    const Case cases[] = {
        {5, 1, 0, u' ', 0, u"5.1.0"},   {5, 1, 0, u' ', 2, u"5.1.0f2"},       {5, 1, 0, u'f', 0, u"5.1.0"},
        {5, 1, 0, u'F', 2, u"5.1.0f2"}, {5, 0, 0, u'b', 15, u"5.0.0b15"},     {5, 0, 0, u'B', 15, u"5.0.0b15"},
        {5, 0, 0, u'd', 0, u"5.0.0d0"}, {12, 34, 56, u'a', 7, u"12.34.56a7"}, {5, 1, 0, u'\t', 0, u"5.1.0"},
        {5, 1, 0, u'\0', 0, u"5.1.0"},  {5, 1, 0, u'\0', 3, u"5.1.0f3"},
    };
    for (const Case& c : cases) {
        // Old text in the output has to be replaced, not added to.
        std::u16string out = u"old";
        FormatVersion(c.major, c.minor, c.revision, c.stage, c.build, out);
        EXPECT_EQ(out, c.text);
    }
}

TEST(VersionNormalize, CanonicalFormOrUnchanged)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    // Text that parses is written again in full form, so "1.2b3" gains its missing revision and
    // "5.1.0f0" loses an ending that says nothing. Text that does not parse stays as it is.
    const Case cases[] = {
        {u"5.1.0F2", u"5.1.0f2"},
        {u"5.1", u"5.1.0"},
        {u"1.2b3", u"1.2.0b3"},
        {u"5.1.0f0", u"5.1.0"},
        {u"5.1.0 ", u"5.1.0"},
        {u"junk", u"junk"},
        {u"", u""},
        {u"5.0.0B15", u"5.0.0b15"},
    };
    for (const Case& c : cases) {
        std::u16string s = c.in;
        NormalizeVersionString(s);
        EXPECT_EQ(s, c.out) << Utf16ToUtf8(c.in);
    }
}

TEST(VersionResource, FourNumbers)
{
    struct Case {
        const char16_t* text;
        std::uint32_t packed;
        const char16_t* out;
    };
    // The fourth number is the stage times 100 plus the build: 205 is b5 and 112 is a12. 302 is
    // release build 2, 300 a release without a build, and 402 is taken as release too.
    const Case cases[] = {
        {u"5, 1, 0, 302", 0x050100C2, u"5.1.0f2"},  {u"5, 1, 0, 300", 0x050100FF, u"5.1.0"},
        {u"5, 1, 0, 205", 0x05010085, u"5.1.0b5"},  {u"5, 1, 0, 0", 0x05010000, u"5.1.0d0"},
        {u"5, 1, 0, 112", 0x0501004C, u"5.1.0a12"}, {u"5,1,0,402", 0x050100C2, u"5.1.0f2"},
    };
    for (const Case& c : cases) {
        std::uint32_t packed = 0;
        std::u16string text;
        ASSERT_TRUE(ParseResourceVersion(c.text, &packed, text)) << Utf16ToUtf8(c.text);
        EXPECT_EQ(packed, c.packed) << Utf16ToUtf8(c.text);
        EXPECT_EQ(text, c.out);
    }
    // All four numbers are needed, separated by commas. On failure neither the number nor the text
    // is touched.
    for (const char16_t* bad : {u"5, 1, 0", u"5.1.0.302", u"", u"five, 1, 0, 302"}) {
        std::uint32_t packed = 0xDEADBEEF;
        std::u16string text = u"keep";
        EXPECT_FALSE(ParseResourceVersion(bad, &packed, text)) << Utf16ToUtf8(bad);
        EXPECT_EQ(packed, 0xDEADBEEFu);
        EXPECT_EQ(text, u"keep");
    }
}

TEST(VersionProgram, FromTheProjectVersion)
{
    std::u16string name, legal, text;
    std::uint32_t packed = 0;
    ASSERT_TRUE(GetVersionInfoStrings(name, legal, text, packed));
    EXPECT_EQ(name, u"Zephyrolancia");
    EXPECT_NE(legal.find(u"Quorvandelix Software"), std::u16string::npos);
    // Compared with the build's own macros, so this test needs no change when the version is
    // raised.
    EXPECT_EQ(packed >> 24, unsigned(ZP_VERSION_MAJOR));
    EXPECT_EQ((packed >> 16) & 0xFF, unsigned(ZP_VERSION_MINOR));
    EXPECT_EQ((packed >> 8) & 0xFF, unsigned(ZP_VERSION_PATCH));
    // The text reads back as the same number.
    std::uint32_t again = 0;
    ASSERT_TRUE(ParseVersionString(text, &again));
    EXPECT_EQ(again, packed);
    // Only without a tweak is the text expected to equal the project's version text exactly.
    if (std::string(ZP_VERSION_TWEAK_TEXT).empty()) {
        EXPECT_EQ(Utf16ToUtf8(text), ZP_VERSION_TEXT);
    }
}

} // namespace
