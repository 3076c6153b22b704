/*
 * Checks the text formatting of CUtils::FormatV, the conversion between UTF-8 and UTF-16, and the
 * CRC-32. FormatV receives its arguments with their types, so a conversion that does not match its
 * argument has a defined result, and its output must not follow the process locale. The formatting
 * tests run tables of format, arguments and expected UTF-8 text. The last one switches the whole
 * process to a decimal comma and has to restore the old locale before it reports.
 */
#include "framework-core/Crc32.h"
#include "framework-core/TextConvert.h"
#include "framework-core/Utils.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

TEST(CUtilsFormat, MatchesPrintf)
{
    struct Case {
        std::u16string fmt;
        FormatArgs args;
        const char* want;
    };
    // With no digits after the point, exact ties go to the even number: 2.5 gives "2" and 3.5
    // gives "4". %c accepts a character code or a text, of which it takes the first character, and
    // * takes its width from the argument list.
    const Case cases[] = {
        {u"%d items", MakeFormatArgs(42), "42 items"},
        {u"%4ld|%-4d|%04x", MakeFormatArgs(5L, 7, 255u), "   5|7   |00ff"},
        {u"%1.f", MakeFormatArgs(2.5), "2"},
        {u"%1.f", MakeFormatArgs(3.5), "4"},
        {u"%.3f %e", MakeFormatArgs(1.0 / 3.0, 1500.0), "0.333 1.500000e+03"},
        {u"[%s] [%5s] [%-5s] [%.2s]", MakeFormatArgs(u"ab", u"ab", u"ab", u"abc"), "[ab] [   ab] [ab   ] [ab]"},
        {u"%c%c", MakeFormatArgs(65, u"Bx"), "AB"},
        {u"100%%", {}, "100%"},
        {u"%*d", MakeFormatArgs(5, 3), "    3"},
        {u"%d", MakeFormatArgs(2.9), "2"},            // a double for %d: truncated, not undefined
        {u"%f", MakeFormatArgs(2), "2.000000"},       // an int for %f: widened
        {u"%s", MakeFormatArgs(12), "12"},            // a number for %s: its text
        {u"%d and %d", MakeFormatArgs(1), "1 and 0"}, // a missing argument
        {u"\u00c5 %s", MakeFormatArgs("\xc3\xa9"), "\xc3\x85 \xc3\xa9"},
    };
    for (const auto& c : cases) {
        std::u16string out;
        int n = CUtils::FormatV(c.fmt, c.args, out);
        EXPECT_EQ(Utf16ToUtf8(out), c.want) << Utf16ToUtf8(c.fmt);
        // The return value counts UTF-16 units. The last row gives 3, although its UTF-8 text has
        // five bytes.
        EXPECT_EQ(n, static_cast<int>(out.size()));
    }
}

// A number that reads as zero is written without a sign, in every
// conversion and width; anything that reads otherwise keeps its sign.
TEST(CUtilsFormat, ANumberThatReadsAsZeroHasNoSign)
{
    struct Case {
        const char16_t* fmt;
        double value;
        const char* want;
    };
    // What counts is the printed text, not the value: -0.00002 rounds to zeros at four decimals
    // and loses its sign, while -0.00005 prints as -0.0001 and keeps it. The width is still filled
    // after the sign is gone, and an explicit + stays.
    const Case cases[] = {
        {u"%8.4f", -0.0, "  0.0000"},
        {u"%8.4f", -0.00002, "  0.0000"},
        {u"%8.4f", -0.00005, " -0.0001"},
        {u"%.0f", -0.4, "0"},
        {u"%+.2f", -0.001, "+0.00"},
        {u"%-7.3f|", -0.0004, "0.000  |"},
        {u"%12.4e", -0.0, "  0.0000e+00"},
        {u"%12.4e", -1e-30, " -1.0000e-30"},
        {u"%g", -0.0, "0"},
        {u"%g", -1e-300, "-1e-300"},
        {u"%a", -0.0, "0x0p+0"},
        {u"%s", -0.0, "0"},
        {u"%.2f", -std::numeric_limits<double>::infinity(), "-inf"},
        {u"%5.1f", -0.04, "  0.0"},
        {u"%5.1f", -0.05, " -0.1"},
    };
    for (const Case& c : cases) {
        std::u16string out;
        CUtils::FormatV(c.fmt, MakeFormatArgs(c.value), out);
        EXPECT_EQ(Utf16ToUtf8(out), c.want) << Utf16ToUtf8(c.fmt) << " of " << c.value;
    }
    // Integers never carry a lone sign; a long text is treated alike.
    std::u16string out;
    CUtils::FormatV(u"%d %600.1f", MakeFormatArgs(-0, -0.01), out);
    // 597 blanks and "0.0" make up the full width of 600.
    EXPECT_EQ(Utf16ToUtf8(out), "0 " + std::string(597, ' ') + "0.0");
}

TEST(CUtilsFormat, NullOrBrokenFormatGivesErrorText)
{
    // Stands in place of the whole output: for "bad %" not even the leading "bad " is kept.
    const std::string err =
        "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2 Error formatting output string. \xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2";
    std::u16string out;
    FormatArgs args;
    // This overload takes the arguments by pointer, and either pointer may be null.
    const int n = CUtils::FormatV(nullptr, &args, out);
    EXPECT_EQ(n, static_cast<int>(out.size()));
    EXPECT_EQ(Utf16ToUtf8(out), err);
    CUtils::FormatV(u"x", nullptr, out);
    EXPECT_EQ(Utf16ToUtf8(out), err);
    CUtils::FormatV(u"bad %", args, out);
    EXPECT_EQ(Utf16ToUtf8(out), err);
    CUtils::FormatV(u"bad %y", args, out);
    EXPECT_EQ(Utf16ToUtf8(out), err);
}

TEST(TextConvert, RoundTripsAndRepairs)
{
    // Characters of one, two, three and four bytes; the last one needs a surrogate pair in UTF-16.
    const std::string s = "A\xc3\x85\xe2\x80\xa2\xf0\x9f\x98\x80";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
    EXPECT_EQ(Utf8ToUtf16(std::string("\xff")), std::u16string(1, u'\uFFFD'));
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(Crc32, CheckValueAndIncremental)
{
    // Not the value zlib's crc32 gives for these digits, 0xCBF43926, so that function cannot
    // replace this class.
    EXPECT_EQ(CQVCrc32::Compute("123456789", 9), 0xFC891918u);
    // Update passes on the raw register, and only Finish turns it into the checksum. Any split of
    // the data must give the same result as one Compute call.
    std::uint32_t reg = CQVCrc32::Update(CQVCrc32::kInitial, "1234", 4);
    reg = CQVCrc32::Update(reg, "56789", 5);
    EXPECT_EQ(CQVCrc32::Finish(reg), 0xFC891918u);
    EXPECT_EQ(CQVCrc32::Compute("", 0), 0u);
}

} // namespace

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <vector>

namespace {

// Switches the process to a locale whose decimal separator is a comma, as Qt
// does at start-up for such a user; builds one with localedef when none is
// installed. Returns false when the machine cannot provide one.
bool UseCommaLocale(std::string& saved)
{
    // Copied at once, because a later setlocale call may overwrite the string it points to.
    saved = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name)) return true;
    const auto dir = std::filesystem::temp_directory_path() / "zp-locale-test";
    std::filesystem::create_directories(dir);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // localedef can return an error status for mere warnings and still write the locale, so the
    // existence of the output decides.
    if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8")) return false;
    // glibc looks for locales in LOCPATH, so it must be set before the next setlocale call. It
    // stays set for the rest of the process.
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(CUtilsFormat, NumbersIgnoreTheProcessLocale)
{
    std::string saved;
    if (!UseCommaLocale(saved)) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    char probe[16];
    // Proves that the C library itself now writes a comma; without this the test could pass
    // without testing anything.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale switch did not take";

    // Whatever conversion carries the number.
    const struct {
        const char16_t* format;
        FormatArgs args;
        const char* expected;
    } cases[] = {
        {u"%.2f %e %g", MakeFormatArgs(2.5, 1500.0, 0.25), "2.50 1.500000e+03 0.25"},
        {u"%s|%S", MakeFormatArgs(0.5, -2.25), "0.5|-2.25"},
        {u"%s %s", MakeFormatArgs(1e-7, 123456789.0), "1e-07 1.23457e+08"},
        {u"[%8s][%-6s][%.2s]", MakeFormatArgs(3.5, 0.125, 0.75), "[     3.5][0.125 ][0.]"},
        {u"%s %s %d %u", MakeFormatArgs(1234567, 4000000000u, 1234567, 1234567u), "1234567 4000000000 1234567 1234567"},
    };
    // Results are gathered under the comma locale but compared only after it has been restored, so
    // failure messages are printed under the usual one.
    std::vector<std::string> got;
    for (const auto& c : cases) {
        std::u16string out;
        CUtils::FormatV(c.format, c.args, out);
        got.push_back(Utf16ToUtf8(out));
    }
    double parsed = 0;
    // Reading has to ignore the locale too, or the point in "0.5" would not be taken as the
    // decimal separator.
    const bool ok = CUtils::ParseNumber(u"0.5", true, parsed);
    std::setlocale(LC_ALL, saved.c_str());
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].expected) << "case " << i;
    EXPECT_TRUE(ok);
    EXPECT_EQ(parsed, 0.5);
}

} // namespace
