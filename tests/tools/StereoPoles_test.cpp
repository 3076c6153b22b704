// The pole list as the editor changes it, and the picker's texts.
#include <gtest/gtest.h>

#include "crystallography/Crystal.h"
#include "tools/StereoPoles.h"

namespace {

// Checks the functions behind a list of stereogram poles: applying one edit to one pole, spreading
// the same edit over a crystal's symmetry equivalents, and turning the list into picker texts that
// can be parsed back. Two small builders supply poles and crystals, and each test starts from its
// own list, so the tests share no state. Several expectations go by index, so they hold the order
// of the list as well as its contents.
StereoPole P(int h, int k, int l, bool dir = false, std::uint32_t colour = 0xFF0000FFu)
{
    StereoPole p;
    p.h = h;
    p.k = k;
    p.l = l;
    p.isDirection = dir;
    p.color = colour;
    p.showTrace = true;
    return p;
}

// The cell goes in before the symbol is parsed, as Parse takes the same lengths, and the
// orientation is updated last. A symbol that fails to parse is reported here, yet the crystal is
// still returned.
CCrystal Crystal(const char16_t* symbol, float a, float b, float c, float al, float be, float ga)
{
    CCrystal x;
    x.SetCell(a, b, c, al, be, ga);
    EXPECT_TRUE(x.spaceGroup.Parse(symbol, 0, 0, a, b, c));
    x.UpdateOrientation(true);
    return x;
}

} // namespace

TEST(StereoPoles, ShowAppendsAndSortsButUpdatesInPlace)
{
    StereoPoleList poles;
    ApplyPoleEdit(poles, P(1, 1, 1), PoleEdit::kShow);
    ApplyPoleEdit(poles, P(0, 0, 1), PoleEdit::kShow);
    ApplyPoleEdit(poles, P(0, 0, 1, true), PoleEdit::kShow);
    ASSERT_EQ(poles.size(), 3u);
    EXPECT_EQ(poles[2].h, 1); // (111) sorted after both |h| = 0 poles
    // An existing pole keeps its place and takes the new flags and colour.
    StereoPole changed = P(1, 1, 1, false, 0xFF00FF00u);
    changed.showLabel = false;
    // Order goes by the size of h, not its sign: |-2| = 2 puts this pole last, at index 3. A
    // signed sort would put it first and push (111) off index 2.
    ApplyPoleEdit(poles, P(-2, 0, 0), PoleEdit::kShow);
    ApplyPoleEdit(poles, changed, PoleEdit::kShow);
    ASSERT_EQ(poles.size(), 4u);
    EXPECT_EQ(poles[2], changed);
    EXPECT_EQ(poles[3].h, -2);
}

TEST(StereoPoles, HideAndDeleteTouchOnlyTheSamePole)
{
    // (100) is stored twice and the direction [100] has the same indices, so matching must go by
    // indices and kind together, and deleting must take out both copies.
    StereoPoleList poles = {P(1, 0, 0), P(1, 0, 0, true), P(0, 1, 0), P(1, 0, 0)};
    ApplyPoleEdit(poles, P(1, 0, 0, false, 0xFFFFFFFFu), PoleEdit::kHide);
    EXPECT_FALSE(poles[0].showPole);
    EXPECT_FALSE(poles[0].showTrace);
    EXPECT_TRUE(poles[0].showLabel);
    EXPECT_EQ(poles[0].color, 0xFF0000FFu); // colour kept
    EXPECT_TRUE(poles[1].showPole);         // the direction is another pole
    ApplyPoleEdit(poles, P(1, 0, 0), PoleEdit::kDelete);
    ASSERT_EQ(poles.size(), 2u); // both records of (100) gone, order kept
    EXPECT_TRUE(poles[0].isDirection);
    EXPECT_EQ(poles[1].k, 1);
    ApplyPoleEdit(poles, P(5, 5, 5), PoleEdit::kHide); // absent stays absent
    EXPECT_EQ(poles.size(), 2u);
}

TEST(StereoPoles, SymmetryEquivalentsInTheirCounts)
{
    struct Case {
        const char* name;
        const char16_t* symbol;
        float a, b, c, al, be, ga;
        StereoPole pole;
        size_t count;
    };
    // A pole and its opposite count as two, so <100> gives 6 for three axes and [001] in P6/mmm
    // gives 2. A general pole gives the full order of the point group: 48, 24 or 4. One lying on a
    // mirror maps to itself there and gives half: [123] is at right angles to the a axis, hence 12
    // and not 24.
    const Case cases[] = {
        {"Pm-3m <100>", u"P m -3 m", 4, 4, 4, 90, 90, 90, P(1, 0, 0, true), 6},
        {"Pm-3m <110>", u"P m -3 m", 4, 4, 4, 90, 90, 90, P(1, 1, 0, true), 12},
        {"Pm-3m <111>", u"P m -3 m", 4, 4, 4, 90, 90, 90, P(1, 1, 1, true), 8},
        {"Pm-3m general", u"P m -3 m", 4, 4, 4, 90, 90, 90, P(1, 2, 3, true), 48},
        {"Pm-3m {100}", u"P m -3 m", 4, 4, 4, 90, 90, 90, P(1, 0, 0), 6},
        {"P6/mmm [100]", u"P 6/m m m", 3, 3, 5, 90, 90, 120, P(1, 0, 0, true), 6},
        {"P6/mmm [001]", u"P 6/m m m", 3, 3, 5, 90, 90, 120, P(0, 0, 1, true), 2},
        {"P6/mmm (100)", u"P 6/m m m", 3, 3, 5, 90, 90, 120, P(1, 0, 0), 6},
        {"P6/mmm [123] on a mirror", u"P 6/m m m", 3, 3, 5, 90, 90, 120, P(1, 2, 3, true), 12},
        {"P6/mmm general", u"P 6/m m m", 3, 3, 5, 90, 90, 120, P(1, 3, 5, true), 24},
        {"P2/m [010]", u"P 1 2/m 1", 5, 6, 7, 90, 100, 90, P(0, 1, 0, true), 2},
        {"P2/m (100)", u"P 1 2/m 1", 5, 6, 7, 90, 100, 90, P(1, 0, 0), 2},
        {"P2/m general", u"P 1 2/m 1", 5, 6, 7, 90, 100, 90, P(1, 2, 3), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CCrystal x = Crystal(c.symbol, c.a, c.b, c.c, c.al, c.be, c.ga);
        StereoPoleList poles;
        ApplyPoleEditWithSymmetry(poles, c.pole, PoleEdit::kShow, x);
        EXPECT_EQ(poles.size(), c.count);
        // The count alone would pass if a duplicate stood in for a missing equivalent, so each
        // pair is compared as well.
        for (size_t i = 0; i < poles.size(); ++i)
            for (size_t j = i + 1; j < poles.size(); ++j) EXPECT_FALSE(IsSamePole(poles[i], poles[j]));
    }
}

TEST(StereoPoles, SymmetryShowAndHideInACubicCrystal)
{
    const CCrystal x = Crystal(u"P m -3 m", 4, 4, 4, 90, 90, 90);
    // The list already holds (100), so showing the family must update that record and add five,
    // giving 6 and not 7.
    StereoPoleList poles = {P(1, 0, 0)};
    ApplyPoleEditWithSymmetry(poles, P(1, 0, 0), PoleEdit::kShow, x);
    ASSERT_EQ(poles.size(), 6u); // one record for each of the six
    for (const StereoPole& p : poles) EXPECT_EQ(std::abs(p.h) + std::abs(p.k) + std::abs(p.l), 1);
    // Hiding the family hides each one present and adds none.
    poles.erase(poles.begin());
    ApplyPoleEditWithSymmetry(poles, P(1, 0, 0), PoleEdit::kHide, x);
    ASSERT_EQ(poles.size(), 5u);
    for (const StereoPole& p : poles) {
        EXPECT_FALSE(p.showPole);
        EXPECT_FALSE(p.showTrace);
    }
}

TEST(StereoPoles, PickerTexts)
{
    const StereoPoleList poles = {P(-1, 2, 12, true), P(0, 0, 1)};
    EXPECT_EQ(PickerFieldWidth({}), 2);
    EXPECT_EQ(PickerFieldWidth({P(9, 0, 0)}), 2);
    // The longest numbers here, -1 and 12, take two characters and the width is 3; a 9 takes one
    // and gives 2, which is also the width for an empty list.
    EXPECT_EQ(PickerFieldWidth(poles), 3);
    EXPECT_EQ(FormatPickerItem(poles[0], 3), "[ -1   2  12]");
    // A plane has blanks where a direction has its brackets, so both texts are 13 characters long
    // and their columns line up.
    EXPECT_EQ(FormatPickerItem(poles[1], 3), "   0   0   1 ");

    struct Parse {
        const char* text;
        bool ok;
        int h, k, l;
        bool dir;
    };
    const Parse parses[] = {
        {"[ -1   2  12]", true, -1, 2, 12, true},
        {"   0   0   1 ", true, 0, 0, 1, false},
        {"(0 0 1)", true, 0, 0, 1, false},
        {"(1 2)", false, 0, 0, 0, false},
    };
    for (const Parse& p : parses) {
        SCOPED_TRACE(p.text);
        int h = 0, k = 0, l = 0;
        bool dir = false;
        ASSERT_EQ(ParsePickerText(p.text, h, k, l, dir), p.ok);
        if (!p.ok) continue;
        EXPECT_EQ(h, p.h);
        EXPECT_EQ(k, p.k);
        EXPECT_EQ(l, p.l);
        EXPECT_EQ(dir, p.dir);
    }
}

TEST(StereoPoles, PickerSeparatorsAndItsCap)
{
    StereoPoleList poles = {P(0, 0, 1), P(0, 0, -1), P(0, 1, 1), P(1, 0, 0)};
    // Starts at -1 so that the 0 expected below can come only from the call.
    int omitted = -1;
    std::vector<PickerItem> items = BuildPickerItems(poles, &omitted);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(omitted, 0);
    const bool separators[] = {false, false, true, false};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(items[i].separatorBefore, separators[i]) << i;

    poles.clear();
    // 130 poles split into 101 items and 29 omitted.
    for (int i = 1; i <= 130; ++i) poles.push_back(P(i, 0, 0));
    items = BuildPickerItems(poles, &omitted);
    EXPECT_EQ(items.size(), static_cast<size_t>(kPickerMaxItems));
    EXPECT_EQ(omitted, 29); // what the menu cannot hold is counted, not dropped silently
}
