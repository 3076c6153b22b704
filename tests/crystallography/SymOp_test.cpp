#include "crystallography/SymOp.h"

#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

std::u16string U(const char* s) { return Utf8ToUtf16(std::string_view(s)); }

SymOpEntry Entry(const char* text)
{
    SymOpEntry e;
    e.text = U(text);
    return e;
}

SymOpMatrix Matrix(std::initializer_list<float> r, std::initializer_list<float> t)
{
    SymOpMatrix m;
    auto it = r.begin();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.r[i][j] = *it++;
    auto jt = t.begin();
    for (int i = 0; i < 3; ++i) m.t[i] = *jt++;
    return m;
}

TEST(SymOpCode, FormatsInFixedColumns)
{
    struct Case {
        SymOpCode code;
        const char* text;
    };
    const Case cases[] = {
        {0x000204, "   +x       +y       +z  "},
        {0x014205, "   -x    1/2+y       -z  "},
        {0x400344, "1/2+x       -y    1/2+z  "},
        {0x030604, "   -y       +x-y     +z  "},
        {0x170052, "1/6-x+y     +x    2/3+y  "},
        // Nibbles above 7 are clamped to 7.
        {0x0F0F0F, "   -x+y     -x+y     -x+y"},
        {0xF0F0F0, "5/6+x    5/6+x    5/6+x  "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(FormatOperatorCode(c.code)), c.text) << std::hex << c.code;
        if ((c.code & 0x888888) == 0) {
            EXPECT_EQ(ParseOperatorCode(U(c.text)), c.code) << std::hex << c.code;
        }
    }
    // An entry keeps its text and gains one only when it has none.
    SymOpEntry e;
    e.code = 0x010305;
    EXPECT_EQ(Utf16ToUtf8(FormatOperatorCode(e)), "   -x       -y       -z  ");
    SymOpEntry kept = Entry("  1/2-x       +y       +z");
    kept.code = 0x010305;
    EXPECT_EQ(Utf16ToUtf8(FormatOperatorCode(kept)), "  1/2-x       +y       +z");
    // A known code is taken as it is, an unknown one is read from the text.
    EXPECT_EQ(ParseOperatorCode(kept), 0x010305u);
    kept.code = kNoOpCode;
    EXPECT_EQ(ParseOperatorCode(kept), 0x410204u);
}

TEST(SymOpCode, ReadsBothLayoutsAndReportsUnknownTerms)
{
    // Right-aligned fields (from matrices) and left-aligned ones read alike;
    // eighths have no translation index and give none.
    EXPECT_EQ(ParseOperatorCode(U("  1/2-x       +y       +z")), 0x410204u);
    EXPECT_EQ(ParseOperatorCode(U("1/2-x       +y       +z  ")), 0x410204u);
    EXPECT_EQ(ParseOperatorCode(U("  1/8+x    3/4-y    1/3+z")), 0x006334u);
    EXPECT_EQ(Utf16ToUtf8(GetOperatorRow(U("  1/2-x       +y       +z"), 0)), "1/2-x");
    EXPECT_EQ(Utf16ToUtf8(GetOperatorRow(U("  1/2-x       +y       +z"), 2)), "+z");
    EXPECT_EQ(GetOperatorRow(U("  1/2-x       +y       +z"), 3), u"");

    // A term no code holds is reported, not read as +x.
    const char* unknown[] = {"   +x+z       +y       +z", "   +x       +y", "  1/2+q       +y       +z",
                             "   +y-x       +x       +z"};
    for (const char* text : unknown) {
        SymOpCode code = 0;
        EXPECT_FALSE(TryParseOperatorCode(U(text), code)) << text;
        EXPECT_THROW(ParseOperatorCode(U(text)), CQVXSymOpTerm) << text;
    }
    try {
        ParseOperatorCode(U("   +x+z       +y       +z"));
        FAIL();
    } catch (const CQVXSymOpTerm& e) {
        EXPECT_EQ(e.code, 22790u);
        EXPECT_NE(Utf16ToUtf8(e.Advice()).find("+x+z       +y       +z"), std::string::npos);
    }
}

TEST(SymOpMatrix, ParsesAndFormats)
{
    const SymOpMatrix m = ParseOperatorMatrix(U("  1/2-x  1/3+x-y       +z"));
    EXPECT_EQ(m.r[0][0], -1);
    EXPECT_EQ(m.r[1][0], 1);
    EXPECT_EQ(m.r[1][1], -1);
    EXPECT_EQ(m.r[2][2], 1);
    EXPECT_FLOAT_EQ(m.t[0], 0.5f);
    EXPECT_FLOAT_EQ(m.t[1], 1.0f / 3.0f);
    EXPECT_EQ(m.t[2], 0.0f);
    // Eighths are read as numbers even though no code holds them.
    EXPECT_FLOAT_EQ(ParseOperatorMatrix(U("  3/8+x       +y       +z")).t[0], 0.375f);

    struct Case {
        SymOpMatrix m;
        const char* text;
        SymOpCode code;
    };
    const Case cases[] = {
        {Matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}), "     +x       +y       +z", 0x000204},
        {Matrix({-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0.5f, 0}), "     -x    1/2+y       -z", 0x014205},
        // Negative translations and those of a whole cell or more are reduced into [0, 1).
        {Matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, {-0.25f, -1.25f, 1.5f}), "  3/4+x    3/4+y    1/2+z", 0x606244},
        {Matrix({1, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 1.0f / 6.0f}), "   +x-y       +x    1/6+z", 0x060014},
        // Eighths print but give no translation in the code.
        {Matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.125f, 0, 0}), "  1/8+x       +y       +z", 0x000204},
        // A fraction outside the table gives nothing.
        {Matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.1f, 0, 0}), "     +x       +y       +z", 0x000204},
    };
    for (const auto& c : cases) {
        const SymOpEntry e = FormatOperatorMatrix(c.m);
        EXPECT_EQ(Utf16ToUtf8(e.text), c.text);
        EXPECT_EQ(e.code, c.code) << c.text;
    }
    // A matrix no code can hold keeps its text but no code.
    const SymOpEntry odd = FormatOperatorMatrix(Matrix({1, 0, 1, 0, 1, 0, 0, 0, 1}, {0, 0, 0}));
    EXPECT_EQ(Utf16ToUtf8(odd.text), "   +x+z       +y       +z");
    EXPECT_EQ(odd.code, kNoOpCode);

    // Every code survives code -> text -> matrix -> text -> code.
    for (SymOpCode code : {0x000204u, 0x014205u, 0x410204u, 0x070154u, 0x637452u, 0x1263A7u & 0x777777u}) {
        const SymOpEntry e = FormatOperatorMatrix(ParseOperatorMatrix(FormatOperatorCode(code)));
        EXPECT_EQ(e.code, code) << std::hex << code;
    }
}

// The exact form: a code decodes to what its text reads as, every nibble
// value included (those above 7 clamp as when formatting), and the float
// matrix of a text is the exact one's image with fractions divided as written.
TEST(SymOpMatrix, ExactFormAgreesWithText)
{
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const SymOpCode code = (kIdentityOpCode & ~(0xFFu << (16 - 8 * row))) | (byte << (16 - 8 * row));
            const SymOpIntMatrix decoded = DecodeOperatorCode(code);
            const SymOpIntMatrix read = ParseOperatorIntMatrix(FormatOperatorCode(code));
            EXPECT_EQ(std::memcmp(&decoded, &read, sizeof read), 0) << std::hex << code;
        }
    }
    struct Case {
        const char* text;
        std::int32_t t[3];
        float f[3];
    };
    const Case cases[] = {
        {"1/3+x    2/3-y    5/6+z", {840, 1680, 2100}, {1.0f / 3.0f, 2.0f / 3.0f, 5.0f / 6.0f}},
        {"1/8-x    3/8+y    7/8-z", {315, 945, 2205}, {1.0f / 8.0f, 3.0f / 8.0f, 7.0f / 8.0f}},
        // A sign before the fraction belongs to it; a translation is kept as written.
        {" -1/2+x    5/9+y    3/2+z", {-1260, 1400, 3780}, {-0.5f, 5.0f / 9.0f, 1.5f}},
    };
    for (const Case& c : cases) {
        const SymOpIntMatrix m = ParseOperatorIntMatrix(U(c.text));
        const SymOpMatrix f = ParseOperatorMatrix(U(c.text));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m.t[i], c.t[i]) << c.text << " " << i;
            EXPECT_EQ(f.t[i], c.f[i]) << c.text << " " << i; // exactly
        }
        const SymOpMatrix image = ToFloatMatrix(m);
        EXPECT_EQ(std::memcmp(&f, &image, sizeof f), 0) << c.text;
    }
    std::int32_t v[4][3];
    ASSERT_EQ(GetCentringVectors(u'R', v), 3);
    EXPECT_EQ(v[1][0], 1680);
    EXPECT_EQ(v[2][2], 1680);
    EXPECT_EQ(GetCentringVectors(u'F', v), 4);
    EXPECT_EQ(GetCentringVectors(u'P', v), 1);
    EXPECT_EQ(GetCentringVectors(u'Q', v), 1);
}

TEST(SymOpText, NormalizesFreeForm)
{
    struct Case {
        const char* input;
        const char* text;
        SymOpCode code;
    };
    const Case cases[] = {
        {"-x+1/2, y, z", "1/2-x       +y       +z  ", 0x410204},
        {"-x+0.5 y z", "1/2-x       +y       +z  ", 0x410204},
        {"X, Y, Z", "   +x       +y       +z  ", 0x000204},
        {"1/2+x,\t-y ,z+1/2", "1/2+x       -y    1/2+z  ", 0x400344},
        {"x-y, x, z+1/6", "   +x-y     +x    1/6+z  ", 0x060014},
        // A negative translation becomes its non-negative representative.
        {"x-1/4, y, z", "3/4+x       +y       +z  ", 0x600204},
        {"x-0.25 y z", "3/4+x       +y       +z  ", 0x600204},
        {"x+5/4, y-5/4, z", "1/4+x    3/4+y       +z  ", 0x206204},
        // Fractions in lowest terms, so that the code holds what the text says.
        {"x+2/6, y+6/8, -z+6/4", "1/3+x    3/4+y    1/2-z  ", 0x306245},
        {"x-2/4, y+3/6, z-4/6", "1/2+x    1/2+y    1/3+z  ", 0x404234},
        {"x+0.3333 y-0.6667 z+0.1667", "1/3+x    1/3+y    1/6+z  ", 0x303214},
        // Only the decimals count: 1.5 is 1/2, 0.05 no translation at all.
        {"x+1.5 y+0.05 z", "1/2+x       +y       +z  ", 0x400204},
        // Two terms are written in axis order.
        {"y-x, -y, z", "   -x+y     -y       +z  ", 0x070304},
    };
    for (const auto& c : cases) {
        const std::u16string text = NormalizeOperatorText(U(c.input));
        EXPECT_EQ(Utf16ToUtf8(text), c.text) << c.input;
        EXPECT_EQ(text.size(), 25u) << c.input;
        EXPECT_EQ(ParseOperatorCode(text), c.code) << c.input;
    }
    // The first row of "x-y, x, z+1/6" is term 6.
    EXPECT_EQ(ParseOperatorCode(NormalizeOperatorText(u"x-y, x, z+1/6")) >> 16, 0x06u);
    // Terms no code holds survive normalisation and are reported when packed.
    EXPECT_THROW(ParseOperatorCode(NormalizeOperatorText(u"x+z, y, z")), CQVXSymOpTerm);
    EXPECT_THROW(ParseOperatorCode(NormalizeOperatorText(u"x, y")), CQVXSymOpTerm);
}

TEST(SymOpCentring, Vectors)
{
    struct Case {
        char16_t letter;
        int count;
        float second[3];
    };
    const Case cases[] = {
        {u'P', 1, {0, 0, 0}},
        {u'A', 2, {0, 0.5f, 0.5f}},
        {u'B', 2, {0.5f, 0, 0.5f}},
        {u'C', 2, {0.5f, 0.5f, 0}},
        {u'I', 2, {0.5f, 0.5f, 0.5f}},
        {u'F', 4, {0, 0.5f, 0.5f}},
        {u'R', 3, {2.0f / 3, 1.0f / 3, 1.0f / 3}},
        {u'Q', 1, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const CentringVectors v = GetCentringVectors(c.letter);
        EXPECT_EQ(v.count, c.count);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(v.v[0][a], 0.0f);
            if (c.count > 1) {
                EXPECT_FLOAT_EQ(v.v[1][a], c.second[a]);
            }
        }
    }
}

SymOpList List(std::initializer_list<const char*> texts)
{
    SymOpList list;
    for (const char* t : texts) list.push_back(Entry(t));
    return list;
}

std::vector<SymOpCode> Codes(const SymOpList& list)
{
    std::vector<SymOpCode> codes;
    for (const auto& e : list) codes.push_back(ParseOperatorCode(e.text));
    return codes;
}

TEST(SymOpCentring, ExpandAndReduce)
{
    // C 1 2/m 1 and its C-centred copies reduce to its four operators.
    const SymOpList c2m = List({"   +x       +y       +z  ", "   -x       +y       -z  ", "   -x       -y       -z  ",
                                "   +x       -y       +z  "});
    SymOpList full = c2m;
    ExpandCentring(u'C', full);
    ASSERT_EQ(full.size(), 8u);
    EXPECT_EQ(Codes(full)[4], 0x404204u); // x+1/2, y+1/2, z
    EXPECT_EQ(Codes(full)[7], 0x404304u);
    SymOpList reduced = full;
    ReduceByCentring(u'C', reduced);
    EXPECT_EQ(Codes(reduced), Codes(c2m));

    // Copies already listed later are not added again.
    SymOpList partial = List({"   +x       +y       +z  ", "1/2+x    1/2+y       +z  "});
    ExpandCentring(u'C', partial);
    EXPECT_EQ(Codes(partial), (std::vector<SymOpCode>{0x000204, 0x404204, 0x000204}));

    // R centring: sums that land a hair either side of a whole number match.
    SymOpList r3 = List({"   +x       +y       +z  ", "   -y       +x-y     +z  ", "   -x+y     -x       +z  "});
    SymOpList rFull = r3;
    ExpandCentring(u'R', rFull);
    ASSERT_EQ(rFull.size(), 9u);
    SymOpList twice = rFull;
    ExpandCentring(u'R', twice);
    ReduceByCentring(u'R', twice);
    EXPECT_EQ(Codes(twice), Codes(r3));

    // A translation that is exactly a centring vector is the lattice's.
    SymOpList shifted = List({"1/2+x    1/2+y    1/2+z  ", "1/2-x    1/2-y    1/2-z  "});
    ReduceByCentring(u'I', shifted);
    EXPECT_EQ(Codes(shifted), (std::vector<SymOpCode>{0x000204, 0x010305}));
    // So is one written with a whole cell more, as free-form text may hold it.
    SymOpList whole = List({"1  +x    1/2+y    1/2+z  ", "   -x    1/2-y    3/2-z  "});
    ReduceByCentring(u'A', whole);
    EXPECT_EQ(Codes(whole), (std::vector<SymOpCode>{0x000204, 0x010305}));
    // Operators are compared as they are listed: without the 1/5 no text
    // holds, the second is the A-centred copy of the first.
    SymOpList untabled = List({"   +x       +y    1/2-z  ", "   +x    1/2+y    1/5-z  "});
    ReduceByCentring(u'A', untabled);
    EXPECT_EQ(Codes(untabled), (std::vector<SymOpCode>{0x000245}));

    // A primitive letter changes nothing.
    SymOpList p = c2m;
    ExpandCentring(u'P', p);
    ReduceByCentring(u'P', p);
    EXPECT_EQ(Codes(p), Codes(c2m));
}

TEST(SymOpCentring, EnsureIdentityAndSameRotation)
{
    SymOpList list = List({"   -x       -y       -z  "});
    EnsureIdentity(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(ParseOperatorCode(list[1]), kIdentityOpCode);
    // A pure translation is not the identity.
    SymOpList shifted = List({"1/2+x       +y       +z  "});
    EnsureIdentity(shifted);
    EXPECT_EQ(shifted.size(), 2u);
    EnsureIdentity(list);
    EXPECT_EQ(list.size(), 2u);

    SymOpMatrix a = ParseOperatorMatrix(u"   -x       +y       -z  ");
    SymOpMatrix b = ParseOperatorMatrix(u"1/2-x    1/2+y       -z  ");
    EXPECT_TRUE(SameRotation(a, b));
    b.r[1][1] += 0.002f;
    EXPECT_FALSE(SameRotation(a, b));
}

} // namespace
