// Colour conversions: HSL both ways, shading, ordering and stored forms.
#include "graphics-types/Color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using QVGraphics::CColor;

namespace {

// The largest difference over red, green and blue. Alpha is left out, so a test that cares about
// it checks it separately.
int MaxChannelDiff(CColor a, CColor b)
{
    return std::max({std::abs(a.GetR() - b.GetR()), std::abs(a.GetG() - b.GetG()), std::abs(a.GetB() - b.GetB())});
}

TEST(CColor, DefaultsAndStoredForms)
{
    EXPECT_EQ(CColor().argb, 0xFF000000u);
    // A COLORREF keeps red in its lowest byte: 0x00332211 is red 0x11, green 0x22, blue 0x33.
    // Coming in, the colour is made opaque; going out, the alpha 0x80 is dropped.
    EXPECT_EQ(CColor::FromCOLORREF(0x00332211u).argb, 0xFF112233u);
    EXPECT_EQ(CColor(0x80112233u).ToCOLORREF(), 0x00332211u);
    CColor c(0x12345678u);
    // Each 16-bit channel keeps its high byte, so 0x00FF becomes 0, and the old alpha 0x12 is
    // replaced by 0xFF.
    c.SetRGB16(0xFFFF, 0x8000, 0x00FF);
    EXPECT_EQ(c.argb, 0xFFFF8000u);
}

TEST(CColor, DarkenAndLighten)
{
    // Both start from 0x80FF8000 and keep its alpha. At 0.5, green 128 darkens to 64 (0x40) and
    // lightens to 128 + 127 / 2 = 191.5, cut to 191 (0xBF).
    const struct {
        float f;
        std::uint32_t dark, light;
    } cases[] = {
        {1.0f, 0x80000000u, 0x80FFFFFFu},
        {2.0f, 0x80000000u, 0x80FFFFFFu},  // above 1 acts as 1
        {-1.0f, 0x80FF8000u, 0x80FF8000u}, // below 0 acts as 0
        {0.5f, 0x807F4000u, 0x80FFBF7Fu},
    };
    for (const auto& c : cases) {
        CColor d(0x80FF8000u), l(0x80FF8000u);
        d.Darken(c.f);
        l.Lighten(c.f);
        EXPECT_EQ(d.argb, c.dark) << c.f;
        EXPECT_EQ(l.argb, c.light) << c.f;
    }
}

TEST(CColor, GetHSLOfKnownColours)
{
    const struct {
        std::uint32_t argb;
        float h, l, s;
    } cases[] = {
        {0xFFFF0000u, 0, 0.5f, 1},         {0xFF00FF00u, 120, 0.5f, 1}, {0xFF0000FFu, 240, 0.5f, 1},
        {0xFF808080u, 0, 128 / 255.0f, 0}, {0xFFFF00FFu, 300, 0.5f, 1}, {0xFFFFFFFFu, 0, 1, 0},
    };
    for (const auto& c : cases) {
        // -1 lies outside the range of all three values, so an output that was never written
        // fails. Note the order: lightness comes before saturation.
        float h = -1, l = -1, s = -1;
        CColor(c.argb).GetHSL(&h, &l, &s);
        EXPECT_FLOAT_EQ(h, c.h) << std::hex << c.argb;
        EXPECT_FLOAT_EQ(l, c.l) << std::hex << c.argb;
        EXPECT_FLOAT_EQ(s, c.s) << std::hex << c.argb;
    }
    float l = -1;
    CColor(0xFF0000FFu).GetHSL(nullptr, &l, nullptr); // null outputs are skipped
    EXPECT_FLOAT_EQ(l, 0.5f);
}

TEST(CColor, SetHSLWrapsTheHueAndIsOpaque)
{
    const struct {
        float a, b;
    } sameHue[] = {{-120, 240}, {720, 0}, {360, 0}, {-0.5f, 359.5f}, {480.25f, 120.25f}};
    for (const auto& h : sameHue) {
        // Starting from alpha 0 shows that SetHSL itself makes the colour opaque.
        CColor x(0x00000000u), y(0x00000000u);
        x.SetHSL(h.a, 0.4f, 0.7f);
        y.SetHSL(h.b, 0.4f, 0.7f);
        EXPECT_EQ(x.argb, y.argb) << h.a;
        EXPECT_EQ(x.GetA(), 255);
    }
    CColor red;
    red.SetHSL(0, 0.5f, 1);
    EXPECT_EQ(red.argb, 0xFFFF0000u);
    CColor grey(0x10000000u);
    grey.SetHSL(200, 0.5f, 0); // saturation 0: lightness on every channel
    // 0.5 * 255 = 127.5 is truncated to 127 (0x7F), and the hue of 200 has no effect.
    EXPECT_EQ(grey.argb, 0xFF7F7F7Fu);
    CColor clamped;
    clamped.SetHSL(0, 2.0f, -1.0f);
    // Lightness 2 is limited to 1 and saturation -1 to 0, which gives white.
    EXPECT_EQ(clamped.argb, 0xFFFFFFFFu);
}

TEST(CColor, HSLRoundTripsWithinTruncation)
{
    int worst = 0;
    // The steps divide 255, so every channel reaches both 0 and 255: 16 * 18 * 6 = 1728 colours.
    for (std::uint32_t r = 0; r < 256; r += 17)
        for (std::uint32_t g = 0; g < 256; g += 15)
            for (std::uint32_t b = 0; b < 256; b += 51) {
                const CColor c(0xFF000000u | (r << 16) | (g << 8) | b);
                float h, l, s;
                c.GetHSL(&h, &l, &s);
                ASSERT_GE(h, 0.0f);
                // The hue range is half open; 360 itself must come out as 0.
                ASSERT_LT(h, 360.0f);
                CColor back;
                back.SetHSL(h, l, s);
                worst = std::max(worst, MaxChannelDiff(c, back));
            }
    EXPECT_LE(worst, 1);
}

TEST(AdjustColour, LightnessAndSaturation)
{
    for (std::uint32_t ref : {0x00000000u, 0x00FFFFFFu, 0x003366CCu, 0x0000FF80u, 0x00808080u}) {
        const std::uint32_t same = QVGraphics::AdjustColour(ref, 0, 0);
        EXPECT_LE(MaxChannelDiff(CColor::FromCOLORREF(ref), CColor::FromCOLORREF(same)), 1) << std::hex << ref;
        // The result is a COLORREF again, so its top byte stays 0 and carries no alpha.
        EXPECT_EQ(same >> 24, 0u);
    }
    EXPECT_EQ(QVGraphics::AdjustColour(0x003366CCu, 100, 0), 0x00FFFFFFu);
    EXPECT_EQ(QVGraphics::AdjustColour(0x003366CCu, -100, 0), 0x00000000u);
    float h0, l0, s0, h1, l1, s1;
    CColor::FromCOLORREF(0x003366CCu).GetHSL(&h0, &l0, &s0);
    CColor::FromCOLORREF(QVGraphics::AdjustColour(0x003366CCu, 0, -50)).GetHSL(&h1, &l1, &s1);
    // -50 takes away half the saturation and leaves the lightness alone; the tolerance covers the
    // rounding to 8-bit channels.
    EXPECT_NEAR(s1, s0 / 2, 0.01f);
    EXPECT_NEAR(l1, l0, 0.01f);
    CColor::FromCOLORREF(QVGraphics::AdjustColour(0x003366CCu, 0, 50)).GetHSL(&h1, &l1, &s1);
    EXPECT_NEAR(s1, s0, 0.01f); // saturation is never raised
}

TEST(CColor, OrderingGreysFirstThenHues)
{
    std::vector<CColor> colours = {CColor(0xFF0000FFu), CColor(0xFFFFFFFFu), CColor(0xFF00FF00u), CColor(0xFF000000u),
                                   CColor(0xFF808080u), CColor(0xFFFF0000u), CColor(0xFF800000u)};
    std::sort(colours.begin(), colours.end());
    // Greys come first by lightness, then colours by hue: red 0, green 120, blue 240. Within red,
    // the darker 0xFF800000 precedes 0xFFFF0000.
    const std::vector<std::uint32_t> want = {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu, 0xFF800000u,
                                             0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    ASSERT_EQ(colours.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(colours[i].argb, want[i]) << i;
    EXPECT_FALSE(CColor(0xFFFF0000u) < CColor(0xFFFFFFFFu)); // a colour never precedes a grey
}

TEST(HueHelpers, NormalizeAndChannel)
{
    const struct {
        float in, want;
    } hues[] = {{0, 0}, {359.5f, 359.5f}, {360, 0}, {-120, 240}, {725.5f, 5.5f}, {-0.25f, 359.75f}};
    for (const auto& c : hues) EXPECT_FLOAT_EQ(QVGraphics::NormalizeHue(c.in), c.want) << c.in;
    // The channel rises up to 60 degrees (30 / 60 = 0.5), stays at the upper value, falls from 180
    // to 240 ((240 - 210) / 60 = 0.5) and then stays at the lower one.
    EXPECT_FLOAT_EQ(QVGraphics::HueToRGB(0.0f, 1.0f, 30), 0.5f);
    EXPECT_FLOAT_EQ(QVGraphics::HueToRGB(0.0f, 1.0f, 100), 1.0f);
    EXPECT_FLOAT_EQ(QVGraphics::HueToRGB(0.0f, 1.0f, 210), 0.5f);
    EXPECT_FLOAT_EQ(QVGraphics::HueToRGB(0.0f, 1.0f, 300), 0.0f);
}

} // namespace
