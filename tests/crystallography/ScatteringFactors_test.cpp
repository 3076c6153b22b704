/*
 * Checks the loading of the scattering factor table from text, the lookup of elements in it and
 * the table of atomic masses. LoadScatteringFactors replaces one shared table and has three
 * outcomes: true with entries, false when the source yields none, and an exception when a line is
 * damaged. After either failure the table must be empty, so the failure tests load a good table
 * first. FindScatteringFactor returns a position in that table or -1, and a position holds only
 * until the next load.
 */
#include "crystallography/ScatteringFactors.h"

#include "framework-core/FileExceptions.h"
#include "framework-core/Report.h"
#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A fresh folder of its own under the test area.
class TempFolder {
public:
    // The process number and the test name keep tests that run side by side apart. Whatever an
    // earlier run left under the same name is removed first.
    TempFolder()
    {
        const char* base = std::getenv("ZP_TEST_TMP");
        path_ = fs::path(base ? base : fs::temp_directory_path().string()) /
                ("asf-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }

    std::u16string Write(const std::string& name, const std::string& bytes) const
    {
        const fs::path p = path_ / name;
        // Binary mode keeps the line ends exactly as given. The stream is a temporary and closes
        // at the end of this statement, so the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return Utf8ToUtf16(p.string());
    }

private:
    fs::path path_;
};

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

struct Expected {
    const char* symbol;
    std::int32_t z;
    // The order is that of a data line: a1, b1, a2, b2 and so on to b4, then c. Element 2 * i is
    // therefore the a of term i, and element 8 is c.
    float coefficients[9];
    float neutron;
};

// Floats are compared exactly, so the parser has to give the same value as the compiler does for
// the literal; 4E-1 must equal 0.4f. The name must be empty and the reserved number 0, so this
// suits entries that carry neither.
void ExpectEntry(const ASFRec& rec, const Expected& e)
{
    EXPECT_EQ(U8(rec.Symbol()), e.symbol);
    EXPECT_EQ(rec.Z, e.z);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rec.gauss[i].a, e.coefficients[2 * i]) << "a" << i + 1;
        EXPECT_EQ(rec.gauss[i].b, e.coefficients[2 * i + 1]) << "b" << i + 1;
    }
    EXPECT_EQ(rec.c, e.coefficients[8]);
    EXPECT_EQ(rec.neutronLength, e.neutron);
    EXPECT_EQ(rec.reservedFloat, 0.0f);
    EXPECT_TRUE(rec.name.empty());
}

TEST(LoadScatteringFactors, LinesKeptAndSkipped)
{
    TempFolder tmp;
    struct Line {
        std::string text;
        bool kept;
    };
    // A line counts as data if it starts with a capital letter after trimming; comments, empty
    // lines and other starts are passed over without an error. The Se line is 225 characters long
    // with its trailing blanks and is still accepted.
    const Line lines[] = {
        {"! comment", false},
        {"// comment", false},
        {"x", false},
        {"", false},
        {"h 1 1 2 3 4 5 6 7 8 9 0.5", false}, // lower case
        {"1 H 1 2 3 4 5 6 7 8 9 0.5", false}, // a digit
        {"! Å, in a comment, is text", false},
        {"Fe 26 1 2 3 4 5 6 7 8 9 0.5", true},              // the example
        {"  \tNa 11 1.5 2 3 4 5 6 7 8 9 -0.25  ", true},    // trimmed
        {"Ge +32 +1 -2 3e0 4E-1 .5 6. 7 8 9 -3.739", true}, // signs, exponents
        {"O2- 8 1 2 3 4 5 6 7 8 9 1", true},                // charges are kept in the symbol
        {"Se 34 1 2 3 4 5 6 7 8 9 1" + std::string(200, ' '), true},
        {"Br 35 1 2 3 4 5 6 7 8 9 1", true},
        {"! the last line may be a comment without a line end", false},
    };
    std::string file;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        file += lines[i].text;
        // Line ends rotate through CR LF, LF and CR, so that all three occur in one file. The last
        // line gets none.
        if (i + 1 < std::size(lines)) file += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
    }
    ASSERT_TRUE(LoadScatteringFactors(tmp.Write("lines.dat", file)));
    const auto& table = GetScatteringFactorTable();
    const Expected expected[] = {
        {"Fe", 26, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0.5f},
        {"Na", 11, {1.5f, 2, 3, 4, 5, 6, 7, 8, 9}, -0.25f},
        {"Ge", 32, {1, -2, 3, 0.4f, 0.5f, 6, 7, 8, 9}, -3.739f},
        {"O2-", 8, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
        {"Se", 34, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
        {"Br", 35, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
    };
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected[i].symbol);
        ExpectEntry(table[i], expected[i]);
    }
    // The same lines as bytes in memory give the same table.
    EXPECT_EQ(ParseScatteringFactorTable(file, u"lines.dat").size(), std::size(expected));
}

TEST(LoadScatteringFactors, DamagedTableIsRefusedNamingFileAndLine)
{
    TempFolder tmp;
    const std::string good = "! elements\nC 6 1 0 1 0 1 0 1 0 2 6.646\n";
    struct Case {
        const char* what;
        std::string bytes; // after `good`
        int line;
    };
    // A data line holds 12 fields and must be closed by a line end. Without one it may have been
    // cut: -0.2 reads as a number but could be the start of -0.25, so it is refused. Entries are
    // unique by element and not by spelling, which is why C4+ clashes with C. Comment lines are
    // also checked, for length, NUL bytes and valid UTF-8.
    const Case cases[] = {
        {"a field short", "Fe 26 1 2 3 4 5 6 7 8 9\n", 3},
        {"cut inside the last line", "Fe 26 1 2 3 4 5 6 7 8 9 0.5\nNa 11 1 2 3 4 5 6 7 8 9 -0.2", 4},
        {"cut inside a number", "Fe 26 1 2 3 4 5 6 7 8 9 0.", 3},
        {"a symbol of more than 9 characters", "Abcdefghijk 5 1 2 3 4 5 6 7 8 9 1\n", 3},
        {"a decimal comma", "Cu 29 1,5 2 3 4 5 6 7 8 9 1\n", 3},
        {"out of range", "Zn 30 1e999 2 3 4 5 6 7 8 9 1\n", 3},
        {"not a number", "Ga 31 nan 2 3 4 5 6 7 8 9 1\n", 3},
        {"infinite", "Ge 32 1 2 3 4 5 6 7 8 inf 1\n", 3},
        {"text after a number", "Ge 32 1 2 3 4 5 6 7 8 9 -3.739xyz\n", 3},
        {"a thirteenth field", "Ge 32 1 2 3 4 5 6 7 8 9 1 7\n", 3},
        {"Z beyond 32 bits", "As 99999999999 1 2 3 4 5 6 7 8 9 1\n", 3},
        {"Z 0", "As 0 1 2 3 4 5 6 7 8 9 1\n", 3},
        {"Z 119", "As 119 1 2 3 4 5 6 7 8 9 1\n", 3},
        {"Z negative", "As -33 1 2 3 4 5 6 7 8 9 1\n", 3},
        {"an overlong line", "Se 34 1 2 3 4 5 6 7 8 9 1" + std::string(300, ' ') + "\n", 3},
        {"an overlong comment", "!" + std::string(300, '-') + "\n", 3},
        {"a second entry of an element", "N 7 1 0 1 0 1 0 1 0 2 1\n! fine\nC 6 1 0 1 0 1 0 1 0 2 6.646\n", 5},
        {"an ion of an element already there", "C4+ 6 1 0 1 0 1 0 1 0 2 6.646\n", 3},
        {"a NUL byte", std::string("! com\0ment\n", 11), 3},
        {"a control byte in a data line", "Fe 26 1 2 3 4\x01 5 6 7 8 9 0.5\n", 3},
        {"bytes that are not UTF-8", "! \xff\xfe\n", 3},
        {"a cut UTF-8 sequence", "! \xc3\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loaded anew for each case, because the failure before it emptied the table. Without this
        // the check for an empty table would prove nothing.
        ASSERT_TRUE(LoadScatteringFactors(tmp.Write("good.dat", good)));
        const std::u16string path = tmp.Write("ASF.dat", good + c.bytes);
        try {
            LoadScatteringFactors(path);
            ADD_FAILURE() << "a damaged table was accepted";
        } catch (const CQVXFileASFDamaged& e) {
            const std::string advice = U8(e.fields[CQVException::kAdvice]);
            EXPECT_NE(advice.find(U8(path)), std::string::npos) << advice;
            EXPECT_NE(advice.find("at line " + std::to_string(c.line) + ":"), std::string::npos) << advice;
            // The program ends without its table: an error alert, as for a missing table.
            EXPECT_EQ(AlertKindForSeverity(e.severity), kAlertError);
        }
        EXPECT_TRUE(GetScatteringFactorTable().empty()); // nothing of it, nor of the old table
    }

    // Random bytes, and a file too large to be a table.
    std::string noise(4096, '\0');
    // A fixed seed gives the same bytes in each run. The unsigned arithmetic wraps at 32 bits by
    // definition, and the top byte is used because the low bits of such a generator repeat
    // quickly.
    std::uint32_t x = 12345;
    for (char& ch : noise) {
        x = x * 1103515245u + 12345u;
        ch = static_cast<char>(x >> 24);
    }
    EXPECT_THROW(ParseScatteringFactorTable(noise, u"noise"), CQVXFileASFDamaged);
    std::string huge;
    while (huge.size() <= (1u << 20)) huge += "! padding padding padding padding padding padding\n";
    // The text is made of proper comment lines followed by a sound table, so only its size, above
    // 1 MiB, can be the reason for refusing it.
    EXPECT_THROW(ParseScatteringFactorTable(huge + good, u"huge"), CQVXFileASFDamaged);
}

TEST(LoadScatteringFactors, FindsEachElementsEntry)
{
    TempFolder tmp;
    // The entry for oxygen is written as an ion and stands at position 0; holmium stands at
    // position 1.
    ASSERT_TRUE(LoadScatteringFactors(tmp.Write("ions.dat", "O2- 8 1 0 1 0 1 0 1 0 6 1\n"
                                                            "Ho 67 1 0 1 0 1 0 1 0 1 8.01\n")));
    EXPECT_EQ(FindScatteringFactor(CAtomType(u"O")), 0); // charges are ignored
    EXPECT_EQ(FindScatteringFactor(CAtomType(u"Ho")), 1);
    EXPECT_EQ(FindScatteringFactor(CAtomType(u"HO")), -1); // water is not holmium
    EXPECT_EQ(FindScatteringFactor(CAtomType(u"Xx")), -1);
}

TEST(LoadScatteringFactors, NothingLoadedIsFailure)
{
    TempFolder tmp;
    const std::u16string good = tmp.Write("good.dat", "C 6 1 0 1 0 1 0 1 0 2 6.646\n");
    struct Case {
        const char* name;
        std::u16string path;
    };
    // None of these is damage: the source cannot be read or holds no data line, and the call
    // returns false without throwing. The line starting with fe is skipped for its small letter,
    // which leaves that file without entries.
    const Case cases[] = {
        {"missing file", tmp.Write("x", "") + u".missing"},
        {"empty file", tmp.Write("empty.dat", "")},
        {"comments only", tmp.Write("comments.dat", "! one\n// two\n")},
        {"no data line", tmp.Write("bad.dat", "fe 26 1 2 3 4 5 6 7 8 9 1\n")},
        {"a folder", Utf8ToUtf16(fs::path(U8(good)).parent_path().string())},
        {"empty path", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be repeated for each case, since the previous one has emptied the table.
        ASSERT_TRUE(LoadScatteringFactors(good));
        EXPECT_FALSE(LoadScatteringFactors(c.path));
        EXPECT_TRUE(GetScatteringFactorTable().empty()); // the old table is gone too
    }
}

// The table as the program ships it.
TEST(LoadScatteringFactors, ShippedTableCoversTheElements)
{
    ASSERT_TRUE(LoadScatteringFactors());
    const auto& table = GetScatteringFactorTable();

    // The form factor at s = 0 is the neutral atom's electron count.
    for (const ASFRec& rec : table) {
        SCOPED_TRACE(U8(rec.Symbol()));
        // Each Gaussian term equals its a at s = 0, so the sum is the four a values plus c. For Fe
        // this gives 25.9904, within the allowed 0.26 of 26.
        float f0 = rec.c;
        for (const auto& g : rec.gauss) f0 += g.a;
        EXPECT_NEAR(f0, float(rec.Z), 0.01f * float(rec.Z));
        EXPECT_EQ(CAtomType(rec.Symbol()).GetSymbol(), rec.Symbol()) << "a plain element symbol";
    }

    // Every element of the mass list has coefficients, except the two
    // pseudo-elements and the elements beyond Cf, for which none are published.
    const std::set<std::string> without = {"HO", "OH", "Es", "Fm", "Md", "No", "Lw"};
    for (const auto& [type, mass] : GetAtomicMassTable()) {
        const std::string symbol = U8(type.GetSymbol());
        SCOPED_TRACE(symbol);
        if (without.count(symbol)) {
            EXPECT_EQ(FindScatteringFactor(type), -1);
        } else EXPECT_GE(FindScatteringFactor(type), 0);
    }
    EXPECT_EQ(table.size(), 99u); // H to Cf, and D

    // Spot checks against the published values.
    ExpectEntry(table[FindScatteringFactor(CAtomType(u"Fe"))],
                {"Fe", 26, {11.7695f, 4.7611f, 7.3573f, 0.3072f, 3.5222f, 15.3535f, 2.3045f, 76.8805f, 1.0369f}, 9.45f});
    // D is hydrogen to X-rays, with one electron and the same a values. Neutrons scatter from the
    // nucleus, so the two lengths differ, even in sign, and D needs an entry of its own.
    const ASFRec& h = table[FindScatteringFactor(CAtomType(u"H"))];
    const ASFRec& d = table[FindScatteringFactor(CAtomType(u"D"))];
    EXPECT_EQ(d.Z, 1);
    EXPECT_EQ(d.neutronLength, 6.671f);
    EXPECT_EQ(h.neutronLength, -3.739f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.gauss[i].a, h.gauss[i].a);
}

TEST(ASFRec, SetSymbolKeepsNineExaminedCharactersWithoutSpaces)
{
    struct Case {
        std::u16string_view text;
        const char* symbol;
    };
    // The limit applies to the characters read, not to those kept. In the spaced text the first
    // nine are A to E with four blanks between them, so F is never reached and five letters
    // remain. A NUL ends the symbol early.
    const Case cases[] = {
        {u"Fe", "Fe"},
        {u" F e ", "Fe"},
        {u"ABCDEFGHIJK", "ABCDEFGHI"},
        {u"A B C D E F", "ABCDE"},
        {std::u16string_view(u"Ab\0cd", 5), "Ab"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        ASFRec rec;
        // Set first so that a shorter or empty symbol has to replace earlier characters
        // completely.
        rec.SetSymbol(u"Old");
        rec.SetSymbol(c.text);
        EXPECT_EQ(U8(rec.Symbol()), c.symbol);
        // The character after the symbol must be 0, even when all nine places are used.
        EXPECT_EQ(rec.symbol[rec.symbolLength], 0);
    }
    const ASFRec rec(u"Cl", 17, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9.577f, u"chlorine", 0.5f);
    // A second entry is built without a name or reserved number because ExpectEntry requires both
    // to be blank; the two lines after it check them on the first.
    ExpectEntry(ASFRec(u"Cl", 17, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9.577f, u"", 0.0f),
                {"Cl", 17, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9.577f});
    EXPECT_EQ(rec.name, u"chlorine");
    EXPECT_EQ(rec.reservedFloat, 0.5f);
}

TEST(GetAtomicMassTable, Masses)
{
    const auto& masses = GetAtomicMassTable();
    // Equal addresses show that one table is shared between calls and not built again for each.
    EXPECT_EQ(&masses, &GetAtomicMassTable());
    EXPECT_EQ(masses.size(), 106u);
    struct Case {
        const char16_t* symbol;
        float mass;
    };
    // Case separates the keys: HO is water with 18.016, while Ho is holmium with 164.9.
    const Case cases[] = {
        {u"D", 2.0141f}, {u"H", 1.0078f}, {u"HO", 18.016f}, {u"OH", 17.008f}, {u"Ho", 164.9f},
        {u"Cr", 52.0f},  {u"C", 12.01f},  {u"O", 16.0f},    {u"Lw", 257.0f},  {u"U", 238.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.symbol));
        const auto it = masses.find(CAtomType(std::u16string_view(c.symbol)));
        // Has to end the test on failure, because the next line reads through the iterator.
        ASSERT_NE(it, masses.end());
        EXPECT_EQ(it->second, c.mass);
    }
    EXPECT_EQ(masses.count(CAtomType(u"Xx")), 0u);
    // Every key is a normalised code.
    for (const auto& [type, mass] : masses) EXPECT_TRUE(type.IsValid()) << std::hex << type.Code();
}

} // namespace
