/*
 * Tests the crystal model as a plain value: what an empty crystal holds, how Clear and Reset
 * differ, how sites and positions are allocated, how labels are cut, and whether copies stand
 * alone. ExpectEmpty spells out the empty state and FilledCrystal builds a crystal that departs
 * from it in many fields, so the clearing and copying tests run from one to the other.
 * CCrystal::defaultSite is shared by the whole process, so a test that edits it has to put it
 * back.
 */
#include "crystallography/Crystal.h"

#include "framework-core/TextConvert.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>

namespace {

void ExpectEmpty(const CCrystal& x)
{
    // Empty is status 1, not 0; FilledCrystal sets 0, so a Clear that skipped this field would
    // show.
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(x.SiteCount(), 0);
    EXPECT_EQ(x.PositionCount(), 0);
    EXPECT_EQ(x.ReflexionCount(), 0);
    EXPECT_FALSE(x.applyDisplacementFactors);
    // Even an empty crystal has a real space group, row 0 of the table, so lookups by index stay
    // valid.
    EXPECT_TRUE(x.spaceGroup.IsInTable());
    EXPECT_EQ(x.spaceGroup.GetTableIndex(), 0);
    EXPECT_EQ(x.originShift, (Vector3{0, 0, 0}));
    for (float v : {x.a, x.b, x.c, x.aStar, x.bStar, x.cStar, x.alpha, x.beta, x.gamma, x.alphaStar, x.betaStar,
                    x.gammaStar, x.volume, x.density, x.maxIntensity})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(x.strongestReflexion, 0);
    // Direction and matrices do not go to zero: the direction keeps unit length and the matrices
    // are identities.
    EXPECT_EQ(x.viewDirection, (Vector3{0, 0, 1}));
    EXPECT_EQ(x.G, kIdentity3);
    EXPECT_EQ(x.GStar, kIdentity3);
    EXPECT_EQ(x.U, kIdentity3);
    EXPECT_EQ(x.UGStar, kIdentity3);
    EXPECT_EQ(x.rotationAngles, (Vector3{0, 0, 0}));
    EXPECT_EQ(x.layer, 0);
    EXPECT_TRUE(x.vectorMarks.empty());
    EXPECT_TRUE(x.angleMarks.empty());
}

// A crystal with something in every part of the model.
CCrystal FilledCrystal()
{
    CCrystal x;
    x.status = 0;
    x.sites = AllocSites(2);
    x.sites[0].species[0].type = CAtomType(u"Na");
    x.sites[0].species[0].occupancy = 1.0f;
    SetSiteLabel(x.sites[0].label, u"Na1");
    x.sites[1].species[0].type = CAtomType(u"Cl");
    x.sites[1].x = 0.5f;
    x.positions = AllocPositions(8);
    x.positions[3] = {0.5f, 0.5f, 0.0f};
    x.reflexions.resize(3);
    x.reflexions[1].h = 2;
    x.reflexions[1].intensity = 42.0f;
    x.applyDisplacementFactors = true;
    x.spaceGroup = CSpaceGroup(225);
    x.originShift = {0.25f, 0.0f, 0.0f};
    x.a = x.b = x.c = 5.64f;
    x.alpha = x.beta = x.gamma = 90.0f;
    x.volume = 179.4f;
    x.maxIntensity = 42.0f;
    // Index of the record given intensity 42 above, in step with maxIntensity.
    x.strongestReflexion = 1;
    x.viewDirection = {1, 1, 0};
    // A quarter turn about the third axis, matching the 90 in rotationAngles.
    x.U = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    x.rotationAngles = {0, 0, 90};
    x.layer = 2;
    x.vectorMarks.push_back({0, 1});
    x.angleMarks.push_back({0, 1, -1});
    return x;
}

TEST(CCrystal, NewCrystalIsEmpty) { ExpectEmpty(CCrystal()); }

TEST(CCrystal, ClearEmptiesEverything)
{
    CCrystal x = FilledCrystal();
    // A Clear that took an empty reflexion list to mean an empty crystal would leave the sites
    // behind and fail here.
    x.reflexions.clear(); // sites but no reflexions
    const auto* markStorage = x.vectorMarks.data();
    x.Clear();
    ExpectEmpty(x);
    // Emptying the marks keeps their storage for the next measurements.
    EXPECT_GE(x.vectorMarks.capacity(), 1u);
    // Capacity alone could come from a new allocation; the same address shows that the buffer was
    // kept.
    EXPECT_EQ(x.vectorMarks.data(), markStorage);
}

// Reset empties the model as Clear does but keeps both mark lists, so a caller that wants the
// marks gone needs Clear.
TEST(CCrystal, ResetLeavesTheMarks)
{
    CCrystal x = FilledCrystal();
    x.Reset();
    EXPECT_EQ(x.SiteCount(), 0);
    EXPECT_EQ(x.spaceGroup.GetTableIndex(), 0);
    EXPECT_EQ(x.vectorMarks.size(), 1u);
    EXPECT_EQ(x.angleMarks.size(), 1u);
}

TEST(CCrystal, ChangeLayerClamps)
{
    struct Case {
        std::int32_t start, delta, expected;
    };
    // The layer stays within 0 to 3: 1 + 5 gives 3 and 0 - 1 gives 0. In the last case 3 + INT_MAX
    // does not fit in 32 bits; a sum that wrapped would turn negative and clamp to 0 instead of 3.
    const Case cases[] = {{3, 1, 3}, {0, -1, 0},      {1, 5, 3},       {2, -1, 1},
                          {1, 1, 2}, {0, INT_MAX, 3}, {3, INT_MIN, 0}, {3, INT_MAX, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.delta);
        CCrystal x;
        x.layer = c.start;
        x.ChangeLayer(c.delta);
        EXPECT_EQ(x.layer, c.expected);
    }
}

TEST(AllocSites, CountsAndDefaults)
{
    // Sets the shared default site first, so the values expected below do not hang on which tests
    // ran earlier.
    InitDefaultSite();
    EXPECT_TRUE(AllocSites(0).empty());
    // A negative count must give an empty list; converted straight to an unsigned size it would
    // become enormous.
    EXPECT_TRUE(AllocSites(-1).empty());
    EXPECT_TRUE(AllocPositions(0).empty());
    EXPECT_TRUE(AllocPositions(-1).empty());

    const auto sites = AllocSites(2);
    ASSERT_EQ(sites.size(), 2u);
    for (const auto& s : sites) {
        for (const auto& sp : s.species) {
            EXPECT_EQ(sp.type.Code(), 0);
            EXPECT_EQ(sp.asfIndex, 0);
            EXPECT_EQ(sp.occupancy, 0.0f);
        }
        EXPECT_EQ(s.label.text[0], 0);
        EXPECT_EQ(s.label.length, 0);
        EXPECT_EQ(s.label.reserved, 0u);
        EXPECT_EQ(s.x, 0.0f);
        EXPECT_EQ(s.displacementType, 0);
        EXPECT_EQ(s.B, 0.1f);
        EXPECT_EQ(s.U11, 1.0f);
        EXPECT_EQ(s.U22, 1.0f);
        EXPECT_EQ(s.U33, 1.0f);
        EXPECT_EQ(s.U12, 0.0f);
        EXPECT_EQ(s.b11, 0.0f);
        // The first position starts at 1 although the site has no positions yet, so positionCount
        // is what tells an unexpanded site.
        EXPECT_EQ(s.firstPosition, 1);
        EXPECT_EQ(s.fileWord, 0);
        EXPECT_EQ(s.positionCount, 0);
        EXPECT_FALSE(s.included);
    }
    const auto positions = AllocPositions(3);
    ASSERT_EQ(positions.size(), 3u);
    for (const auto& p : positions) EXPECT_EQ(p.x + p.y + p.z, 0.0f);
}

TEST(AllocSites, SizeBeyond32BitsFailsWithoutAllocating)
{
    // Even at 12 bytes a record, INT_MAX records come to about 24 GiB, which a 64-bit allocator
    // might grant, so the refusal has to come from the size check.
    EXPECT_THROW(AllocSites(INT_MAX), std::bad_alloc);
    EXPECT_THROW(AllocPositions(INT_MAX), std::bad_alloc);
}

TEST(SiteRec, ResetCopiesTheDefaultSiteWhole)
{
    // Restored in the last line. The checks between are EXPECT, not ASSERT, because an early
    // return would leave the edited default to later tests.
    CCrystal::SiteRec saved = CCrystal::defaultSite;
    SetSiteLabel(CCrystal::defaultSite.label, u"Def");
    // A copy made field by field could easily miss the reserved word; 7 makes that visible.
    CCrystal::defaultSite.label.reserved = 7;
    CCrystal::defaultSite.B = 2.5f;

    CCrystal::SiteRec s;
    s.x = 0.3f;
    s.Reset();
    EXPECT_EQ(Utf16ToUtf8(s.label.text), "Def");
    EXPECT_EQ(s.label.length, 3);
    EXPECT_EQ(s.label.reserved, 7u);
    EXPECT_EQ(s.B, 2.5f);
    EXPECT_EQ(s.x, 0.0f);

    InitDefaultSite();
    EXPECT_EQ(CCrystal::defaultSite.B, 0.1f);
    EXPECT_EQ(CCrystal::defaultSite.label.length, 0);
    CCrystal::defaultSite = saved;
}

TEST(SetSiteLabel, KeepsSixNonSpaceCharacters)
{
    struct Case {
        const char16_t* source;
        const char16_t* label;
    };
    // White space is dropped before counting, so "Na 1 a b c d" still fills six places. The limit
    // is in UTF-16 units: the emoji takes two, so it fits after ABCD (4 + 2) but not after ABCDE
    // (5 + 2), where half a surrogate pair would remain.
    const Case cases[] = {
        {nullptr, u""},
        {u"", u""},
        {u"Fe1", u"Fe1"},
        {u" O 2 ", u"O2"},
        {u"ABCDEFGHI", u"ABCDEF"},
        {u"\tC\n1\r\v\fx", u"C1x"},
        {u"Na 1 a b c d", u"Na1abc"},
        // A character outside the BMP is kept whole or not at all.
        {u"ABCD\U0001F600", u"ABCD\U0001F600"},
        {u"ABCDE\U0001F600", u"ABCDE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source ? Utf16ToUtf8(c.source) : "null");
        CCrystal::SiteLabel label;
        // Fills all six places first, so a shorter label that left old characters or an old length
        // behind would fail.
        SetSiteLabel(label, u"zzzzzz");
        SetSiteLabel(label, c.source);
        const std::u16string expected(c.label);
        EXPECT_EQ(std::u16string(label.text), expected);
        EXPECT_EQ(label.length, static_cast<std::int32_t>(expected.size()));
        EXPECT_EQ(label.text[7], 0);
    }
}

TEST(SetSiteLabel, OwnTextIsReterminated)
{
    CCrystal::SiteLabel label;
    SetSiteLabel(label, u"Abc");
    // Source and destination are the same buffer here, and the recorded length decides how much is
    // read: the text still holds "Abc", yet only "A" survives.
    label.length = 1;
    SetSiteLabel(label, label.text);
    EXPECT_EQ(std::u16string(label.text), u"A");
    EXPECT_EQ(label.length, 1);
}

TEST(CopyCrystal, CopyIsWholeAndIndependent)
{
    const CCrystal source = FilledCrystal();
    CCrystal dest;
    // The destination starts with more sites and marks than the source, so the copy has to replace
    // and shrink, not append.
    dest.sites = AllocSites(5);
    dest.vectorMarks.push_back({7, 8});
    dest.vectorMarks.push_back({9, 10});
    CopyCrystal(source, dest);

    EXPECT_EQ(dest.status, 0);
    ASSERT_EQ(dest.SiteCount(), 2);
    EXPECT_EQ(Utf16ToUtf8(dest.sites[0].label.text), "Na1");
    EXPECT_EQ(dest.sites[1].species[0].type, CAtomType(u"Cl"));
    ASSERT_EQ(dest.PositionCount(), 8);
    EXPECT_EQ(dest.positions[3].y, 0.5f);
    ASSERT_EQ(dest.ReflexionCount(), 3);
    EXPECT_EQ(dest.reflexions[1].h, 2);
    EXPECT_EQ(dest.spaceGroup.GetNumber(), 225);
    EXPECT_TRUE(dest.spaceGroup.IsSameAs(source.spaceGroup));
    EXPECT_EQ(dest.originShift, source.originShift);
    EXPECT_EQ(dest.a, 5.64f);
    EXPECT_EQ(dest.viewDirection, source.viewDirection);
    EXPECT_EQ(dest.U, source.U);
    EXPECT_EQ(dest.rotationAngles, source.rotationAngles);
    EXPECT_EQ(dest.layer, 2);
    // ASSERT, since the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(dest.vectorMarks.size(), 1u);
    EXPECT_EQ(dest.vectorMarks[0].second, 1);
    ASSERT_EQ(dest.angleMarks.size(), 1u);
    EXPECT_EQ(dest.angleMarks[0].third, -1);

    // Separate storage: changing one leaves the other alone.
    EXPECT_NE(dest.sites.data(), source.sites.data());
    EXPECT_NE(dest.vectorMarks.data(), source.vectorMarks.data());
    dest.vectorMarks[0].first = 99;
    dest.angleMarks.push_back({1, 2, 3});
    dest.sites[0].x = 0.9f;
    dest.reflexions[1].h = -5;
    dest.spaceGroup = CSpaceGroup(14);
    EXPECT_EQ(source.vectorMarks[0].first, 0);
    EXPECT_EQ(source.angleMarks.size(), 1u);
    EXPECT_EQ(source.sites[0].x, 0.0f);
    EXPECT_EQ(source.reflexions[1].h, 2);
    EXPECT_EQ(source.spaceGroup.GetNumber(), 225);
}

TEST(CopyCrystal, ValueSemanticsOfCopyAndAssignment)
{
    CCrystal a = FilledCrystal();
    CCrystal b(a);
    CCrystal c;
    c = a;
    // Emptying the original after both kinds of copy shows that neither b nor c shares its
    // storage.
    a.Clear();
    for (const CCrystal* x : {&b, &c}) {
        EXPECT_EQ(x->SiteCount(), 2);
        EXPECT_EQ(x->vectorMarks.size(), 1u);
        EXPECT_EQ(x->spaceGroup.GetNumber(), 225);
    }
    ExpectEmpty(a);
    // A copy that emptied its destination first would lose the source here.
    CopyCrystal(b, b); // copying onto itself changes nothing
    EXPECT_EQ(b.SiteCount(), 2);
}

TEST(ReflexionRec, NewRecordIsZero)
{
    // Declared without braces, so the zeros must come from the record's own initialisation.
    const CCrystal::ReflexionRec r;
    EXPECT_EQ(r.status, 0);
    // The bitwise OR is zero only when all three indices are zero; a sum could cancel, as in 1 and
    // -1.
    EXPECT_EQ(r.h | r.k | r.l, 0);
    EXPECT_EQ(r.dStar, 0.0f);
    EXPECT_EQ(r.intensity, 0.0f);
    EXPECT_EQ(r.fReal, 0.0f);
    EXPECT_EQ(r.fImag, 0.0f);
    for (std::uint32_t w : r.screenPoint) EXPECT_EQ(w, 0u);
    EXPECT_EQ(r.displayedIntensity, 0.0f);
    EXPECT_EQ(r.intensityFactor, 0.0f);
    EXPECT_FALSE(r.selected);
    EXPECT_FALSE(r.visible);
}

} // namespace
