// Number parsing, text clean-up, line reading and the log front end.
#include "framework-core/TextConvert.h"
#include "framework-core/Utils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// Gives failure messages readable text, as gtest shows UTF-16 strings poorly.
std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// The value is computed in single precision and then widened, so the expected numbers go through
// float as well. Strict mode refuses malformed text, while lenient mode takes the part it can use.
TEST(ParseNumber, TableOfInputs)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::u16string text;
        bool strict;
        bool ok;
        double value;
    };
    // A fraction is read with integer parts, so "1.5/2" is 1/2. Lenient "1/2/3" stops after the
    // second number and gives 0.5, and "/3" has an empty numerator, which counts as 0. A comma is
    // refused in both modes.
    const Case cases[] = {
        {u"", true, true, 0.0},
        {u"1/3", true, true, static_cast<double>(1.0f / 3.0f)},
        {u" -1 / 2 ", true, true, -0.5},
        {u"1e3", true, true, 1000.0},
        {u"1E-2", true, true, static_cast<double>(0.01f)},
        {u"0.1", true, true, static_cast<double>(0.1f)}, // rounded to single precision
        {u"1 000", true, true, 1000.0},
        {u"\t+5\r\n", true, true, 5.0},
        {u".5", true, true, 0.5},
        {u"1,5", true, false, 0.0},
        {u"1,5", false, false, 0.0},
        {u"abc", false, false, 0.0},
        {u"/3", true, false, 0.0},
        {u"/3", false, true, 0.0},
        {u"1/2/3", true, false, 0.0},
        {u"1/2/3", false, true, 0.5},
        {u"1//2", true, false, 0.0},
        {u"1//2", false, true, 0.5},
        {u"1.5/2", true, true, 0.5}, // the numerator's leading integer
        {u"1/", true, true, 1.0},    // an empty denominator is 1
        {u"-3/4", true, true, -0.75},
        {u"1E", true, false, 0.0},
        {u"1E", false, true, 1.0},
        {u"+-5", true, false, 0.0},
        {u"+-5", false, true, 0.0},
        {u"E5", false, true, 0.0},
        {u"1/0", true, true, inf},
        {u"-1/0", true, true, -inf},
        {u"1e999", true, true, inf},
        {u"-1e999", true, true, -inf},
        {u"3.4028235e38", true, true, static_cast<double>(FLT_MAX)},
        {u"99999999999/1", true, true, static_cast<double>(2147483647.0f)}, // saturated, never overflowed
    };
    for (const auto& c : cases) {
        // Starts at a value that no row expects. The rejected rows want 0.0, so a failed parse has
        // to store zero rather than leave the variable alone.
        double v = 42.0;
        const bool ok = CUtils::ParseNumber(c.text, c.strict, v);
        EXPECT_EQ(ok, c.ok) << U8(c.text) << " strict=" << c.strict;
        EXPECT_EQ(v, c.value) << U8(c.text) << " strict=" << c.strict;
    }
    // Kept out of the table because NaN is unequal to itself and would fail EXPECT_EQ.
    double v = 1.0;
    EXPECT_TRUE(CUtils::ParseNumber(u"0/0", true, v));
    EXPECT_TRUE(std::isnan(v));
}

TEST(FindCharNotInSet, FirstOutsider)
{
    struct Case {
        std::u16string text, set;
        int want;
    };
    // The result is a zero-based index, 2 for the letter in "12a3", or -1 when every character is
    // allowed. An empty text has no outsider, and an empty set makes the first character one.
    const Case cases[] = {
        {u"123", u"0123456789", -1},    {u"12a3", u"0123456789", 2}, {u"", u"0123456789", -1}, {u"x", u"", 0},
        {u"-12+", u"+-0123456789", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(CUtils::FindCharNotInSet(c.text, c.set), c.want) << U8(c.text);
}

// With true the decimal point goes too when only zeros follow it; with false one zero stays, so
// "100.000" becomes "100" or "100.0".
TEST(TrimTrailingZeros, Table)
{
    struct Case {
        std::u16string in;
        std::u16string dropped, kept;
    };
    // A leading "0." loses its zero, giving ".25", but "-0.5" keeps it. A text that shrinks to
    // nothing but a point becomes "0".
    const Case cases[] = {
        {u"12.5000", u"12.5", u"12.5"},
        {u"100.000", u"100", u"100.0"},
        {u"0.2500", u".25", u".25"},
        {u"0.000", u"0", u"0"},
        {u".", u"0", u"0"},
        {u"1.0", u"1", u"1.0"},
        {u"-0.500", u"-0.5", u"-0.5"},
        {u"100", u"100", u"100"}, // no decimal point: the zeros are the value
        {u"000", u"000", u"000"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        std::u16string a = c.in, b = c.in;
        CUtils::TrimTrailingZeros(a, true);
        CUtils::TrimTrailingZeros(b, false);
        EXPECT_EQ(U8(a), U8(c.dropped)) << U8(c.in);
        EXPECT_EQ(U8(b), U8(c.kept)) << U8(c.in);
    }
}

TEST(FormatMillerIndex, ClosesOverbarSpans)
{
    struct Case {
        std::u16string in, want;
    };
    const Case cases[] = {
        {u"1 \u00AF2 3", u"1 \u00AF2\u00AF 3"},
        {u"\u00AF1 \u00AF1 0", u"\u00AF1\u00AF \u00AF1\u00AF 0"},
        {u"1 2 \u00AF3", u"1 2 \u00AF3\u00AF"},
        {u"\u00AF12 3", u"\u00AF12\u00AF 3"},
        {u"1 2 3", u"1 2 3"},
        {u"1 2 \u00AF", u"1 2 \u00AF"},       // a macron at the end stays open
        {u"\u00AF\u00AF1", u"\u00AF\u00AF1"}, // an empty span
        {u"", u""},
    };
    for (const auto& c : cases) {
        std::u16string s = c.in;
        CUtils::FormatMillerIndex(s);
        EXPECT_EQ(U8(s), U8(c.want)) << U8(c.in);
    }
}

TEST(ReplaceSpecialCharacters, EveryCharacterOfTheTable)
{
    std::u16string s = u"\u00C5\u2022\u00A9\u00B0\u201C\u201D\u00AE\u2018\u2019\u2122 \u00C5\u00C5 x";
    CUtils::ReplaceSpecialCharacters(s);
    EXPECT_EQ(U8(s), "A*(C)deg\"\"(R)''(TM) AA x");
}

TEST(ViewDirectionPresets, LookupAndUnknownId)
{
    float uvw[3], second[3];
    bool normal = false;
    EXPECT_TRUE(CUtils::GetViewDirectionPreset(33070, uvw, normal, second));
    EXPECT_FALSE(normal);
    EXPECT_EQ(uvw[0], 0.0f);
    EXPECT_EQ(uvw[1], 1.0f);
    EXPECT_EQ(uvw[2], 1.0f);
    EXPECT_EQ(second[0], 1.0f);
    EXPECT_EQ(second[1], 0.0f);
    EXPECT_EQ(second[2], 0.0f);
    EXPECT_TRUE(CUtils::GetViewDirectionPreset(33079, uvw, normal, second));
    EXPECT_TRUE(normal);
    EXPECT_EQ(uvw[0], 1.0f);
    EXPECT_EQ(uvw[1], 0.0f);
    EXPECT_EQ(uvw[2], 1.0f);
    EXPECT_EQ(second[1], 1.0f);
    // Reset so that the unknown id can be seen to set it to true. The vectors still hold the
    // values of the preset before, so the zeros below must have been written by the failed call.
    normal = false;
    EXPECT_FALSE(CUtils::GetViewDirectionPreset(33082, uvw, normal, second));
    EXPECT_TRUE(normal);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(uvw[i], 0.0f);
        EXPECT_EQ(second[i], 0.0f);
    }
}

// Reads every line of a stream that holds `bytes`.
std::vector<std::pair<int, std::string>> ReadAll(const std::string& bytes)
{
    // The temporary file has no name to clean up and vanishes at fclose.
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    std::vector<std::pair<int, std::string>> lines;
    if (!f) return lines;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    char buf[256];
    // Bounds the loop, so a reader that never reports the end fails the comparison instead of
    // hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
        const int n = ReadTextLine(f, buf);
        // The end marker is stored before the loop stops, which is why each expected list closes
        // with {-1, ""}.
        lines.emplace_back(n, std::string(buf));
        if (n < 0) break;
    }
    std::fclose(f);
    return lines;
}

TEST(ReadTextLine, LineEndsAndLimits)
{
    using Lines = std::vector<std::pair<int, std::string>>;
    struct Case {
        std::string bytes;
        Lines want;
    };
    const std::string longLine(300, 'x');
    // CR LF, a single CR and a single LF each end one line, and so does a zero byte. Of the 300
    // characters only 255 fit beside the terminator in the 256-byte buffer; the other 45 are
    // dropped, and the next call starts at "z".
    const Case cases[] = {
        {"", {{-1, ""}}},
        {"a\r\nb\rc\n\nd", {{1, "a"}, {1, "b"}, {1, "c"}, {0, ""}, {1, "d"}, {-1, ""}}},
        {"last\r", {{4, "last"}, {-1, ""}}},
        {std::string("x\0y\n", 4), {{1, "x"}, {1, "y"}, {-1, ""}}},
        {longLine + "\nz", {{255, std::string(255, 'x')}, {1, "z"}, {-1, ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadAll(c.bytes), c.want);

    char buf[256] = "junk";
    EXPECT_EQ(ReadTextLine(nullptr, buf), -1);
    // Even without a stream the buffer is cleared, so a caller cannot take old text for a line.
    EXPECT_EQ(buf[0], '\0');
}

TEST(LogResourceString, ReachesTheSinkOnlyWhenThereIsOne)
{
    struct Got {
        std::string text;
        bool hasColour;
        std::uint32_t argb;
    };
    std::vector<Got> got;
    // Removes any sink set earlier in the process, so the first call really has nowhere to go.
    SetLogSink({});
    LogResourceString(21083, "ASF.dat"); // no log window: nothing happens
    SetLogSink([&](const std::u16string& t, bool c, std::uint32_t argb) { got.push_back({U8(t), c, argb}); });
    LogResourceString(21083, "ASF.dat");
    LogResourceStringColor(21083, 0xFF00FF00u, u"x.dat");
    LogResourceString(999999); // no such resource: nothing sent
    // The sink refers to got on this test's stack. It is removed before the first fatal check,
    // which could leave the function early.
    SetLogSink({});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].text.find("'ASF.dat' could not be opened"), std::string::npos) << got[0].text;
    EXPECT_FALSE(got[0].hasColour);
    EXPECT_NE(got[1].text.find("'x.dat'"), std::string::npos);
    EXPECT_TRUE(got[1].hasColour);
    EXPECT_EQ(got[1].argb, 0xFF00FF00u);
}

} // namespace
