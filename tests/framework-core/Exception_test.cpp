/*
 * Pins down what an exception carries from the place it is raised to the place it is shown: title,
 * message, advice, button texts and a code line built from code, subcode and source line. The
 * texts are made from fields separated by bars and filled in printf style. Further tests cover
 * copying, turning a standard exception into a CQVException, and throwing with a line number.
 */
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

struct TextCase {
    const char* name;
    // Held by value, so each derived exception is cut down to its base part; its texts must
    // survive there as data, since no override of the derived class is left.
    CQVException e;
    const char* title;
    const char* message;
    const char* advice;
    const char* codeLine;
};

TEST(CQVException, TextsTitlesAndCodeLines)
{
    const TextCase cases[] = {
        {"unknown sev2", CQVXUnknown(2, 5, 0), "Message from Zephyrolancia", "An unknown error (   5) has occurred.",
         "", "5001:0005"},
        {"unknown with line", CQVXUnknown(2, 5, 300), "Message from Zephyrolancia",
         "An unknown error (   5) has occurred.", "", "5001:0005:012c"},
        {"sev1 title", CQVXUnknown(1, 0, 0), "Internal Error", "An unknown error (   0) has occurred.", "", "5001:0000"},
        {"sev3 title", CQVXUnknown(3, 12345, 0), "User Action Required", "An unknown error (12345) has occurred.", "",
         "5001:3039"},
        {"sev0 title", CQVXUnknown(0, 0, 0), "Fatal Error", "An unknown error (   0) has occurred.", "", "5001:0000"},
        {"sev4 title", CQVXUnknown(4, 0, 0), "Fatal Error", "An unknown error (   0) has occurred.", "", "5001:0000"},
        {"own title", CQVXOutOfMemory(4, 0, 0), "Out of Memory", "Zephyrolancia has run out of memory.",
         "Zephyrolancia will now quit.", "5068:0000"},
        {"family base without text", CQVXMain(2, 7, 0), "Message from Zephyrolancia",
         "An unknown error (   7) has occurred.", "", "512c:0007"},
        {"printf %s", CQVXFileASFNotOpen(1, 0, 0, u"/x/ASF.dat"), "File Error", "Unable to open ASF data file.",
         "The atomic scattering factors data file '/x/ASF.dat' could not be opened. Please make sure no other application is using it and try again.",
         "525b:0000"},
        {"printf %1.f", CQVXLotsOfRefs(3, 0, 0, 12.6), "Many Reflexions",
         "Do you really want to calculate 13 million reflexions?",
         "You may wish to edit your Preferences to specify a limit on the number of reflexions.", "58d7:0000"},
        {"missing argument", CQVXFloatRange(2, 0, 0, u"1"), "Invalid Data", "Value out of range.",
         "Please enter a value between 1 and . The previous value has been restored.", "52bd:0000"},
        {"mismatched argument", CQVXLotsOfRefs(3, 0, 0, u"many"), "Many Reflexions",
         "Do you really want to calculate 0 million reflexions?",
         "You may wish to edit your Preferences to specify a limit on the number of reflexions.", "58d7:0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(U8(c.e.Title()), c.title);
        EXPECT_EQ(U8(c.e.Message()), c.message);
        EXPECT_EQ(U8(c.e.Advice()), c.advice);
        EXPECT_EQ(U8(c.e.codeLine), c.codeLine);
    }
}

TEST(CQVException, CodeLineKeepsLow16Bits)
{
    CQVException e(2, 0x12345, 0x10001);
    e.code = 70000;
    // The code was changed after construction, so the code line has to be built again. Each group
    // keeps its low 16 bits: 70000 is 0x11170 and gives 1170, 0x12345 gives 2345 and 0x10001 gives
    // 0001.
    e.SetArguments(nullptr);
    EXPECT_EQ(U8(e.codeLine), "1170:2345:0001");
}

TEST(CQVException, ButtonsAndDerivedCodes)
{
    CQVXLotsOfRefs e(3, 0, 0, 2.0);
    EXPECT_EQ(e.code, 22743u);
    EXPECT_EQ(U8(e.fields[CQVException::kButton1]), "Continue");
    EXPECT_EQ(U8(e.fields[CQVException::kButton2]), "Cancel");
    EXPECT_TRUE(dynamic_cast<CQVXZPEngine*>(&e));
    EXPECT_TRUE(dynamic_cast<CQVXProduct*>(&e));
}

TEST(CQVException, CopyKeepsTextFlagsAndSuppressPointer)
{
    bool suppress = false;
    CQVXUnknown e(2, 5, 1);
    e.reported = true;
    e.suppressFlag = &suppress;
    // Copying to the base type must keep the reported mark, or a copy would be shown a second
    // time; the suppress pointer still refers to the same bool.
    CQVException copy = e;
    EXPECT_EQ(copy.Message(), e.Message());
    EXPECT_TRUE(copy.reported);
    EXPECT_EQ(copy.suppressFlag, &suppress);
    EXPECT_EQ(copy.code, 20481u);
}

TEST(CQVException, SplitFields)
{
    struct Case {
        const char16_t* text;
        int count;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {u"a|b|c", 3, {"a", "b", "c"}}, {u"|msg", 3, {"", "msg", ""}}, {u"t|m|", 3, {"t", "m", ""}},
        {u"a||c", 3, {"a", "", "c"}},   {u"a|b|c|d", 2, {"a", "b"}},   {u"", 2, {"", ""}},
    };
    for (const auto& c : cases) {
        // The caller supplies the array, with room for count fields. Missing fields stay empty and
        // surplus ones are dropped, as with four parts read into two.
        std::vector<std::u16string> f(static_cast<std::size_t>(c.count));
        CQVException::SplitFields(c.text, c.count, f.data());
        for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(U8(f[i]), c.want[i]) << U8(c.text) << " field " << i;
    }
}

TEST(CQVException, FromCException)
{
    std::bad_alloc ba;
    // The severity passed in picks the class for a failed allocation: 4 gives the out-of-memory
    // exception, 2 the milder one.
    EXPECT_EQ(CQVException::FromCException(&ba, 4).code, CQVXOutOfMemory::kCode);
    EXPECT_EQ(CQVException::FromCException(&ba, 4).severity, 4u);
    EXPECT_EQ(CQVException::FromCException(&ba, 2).code, CQVXAllocationFailed::kCode);
    std::runtime_error re("x");
    EXPECT_EQ(CQVException::FromCException(&re, 1).code, CQVXUnknown::kCode);
    // An exception that is already a CQVException keeps its own code and line instead of becoming
    // unknown.
    CQVXLotsOfRefs lots(3, 0, 9, 1.0);
    EXPECT_EQ(CQVException::FromCException(&lots, 1).code, CQVXLotsOfRefs::kCode);
    EXPECT_EQ(CQVException::FromCException(&lots, 1).line, 9);
}

TEST(CQVException, ThrowFunctionFillsLine)
{
    try {
        QVThrow<CQVXInvalidMatrix>(1, 0, 42);
        FAIL();
    } catch (CQVException& e) {
        EXPECT_EQ(e.code, CQVXInvalidMatrix::kCode);
        EXPECT_EQ(e.line, 42);
    }
}

} // namespace
