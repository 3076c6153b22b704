/*
 * Converts one packed ARGB colour between byte channels, floats, hue with lightness and
 * saturation, and stored colour values. GetHSL takes the channels apart and SetHSL rebuilds them
 * through HueToRGB and SetFromFloats, so AdjustColour is a read, a change and a write in that
 * space. Float channels return to bytes through ChannelFromFloat, which truncates, so a round trip
 * can lose a step.
 */
#include "graphics-types/Color.h"

#include <algorithm>
#include <cmath>

namespace QVGraphics {

namespace {

// The limits are tested before the cast because converting an out-of-range float to an integer is
// undefined. 0.5 gives 127.5 and so 127.
std::uint32_t ChannelFromFloat(float v)
{
    const float c = 255.0f * v;
    if (!(c > 0.0f)) return 0; // also NaN
    if (c >= 255.0f) return 255;
    return static_cast<std::uint32_t>(c);
}

float Clamp01(float f)
{
    if (!(f > 0.0f)) return 0.0f;
    return f > 1.0f ? 1.0f : f;
}

} // namespace

CColor CColor::FromCOLORREF(std::uint32_t colorref)
{
    return CColor(0xFF000000u | ((colorref & 0xFFu) << 16) | (colorref & 0xFF00u) | ((colorref >> 16) & 0xFFu));
}

std::uint32_t CColor::ToCOLORREF() const { return ((argb & 0xFFu) << 16) | (argb & 0xFF00u) | ((argb >> 16) & 0xFFu); }

void CColor::SetRGB16(std::uint16_t r, std::uint16_t g, std::uint16_t b)
{
    argb = 0xFF000000u | (std::uint32_t((r >> 8) & 255) << 16) | (std::uint32_t((g >> 8) & 255) << 8) |
           std::uint32_t((b >> 8) & 255);
}

void CColor::Darken(float f)
{
    f = Clamp01(f);
    auto ch = [f](std::uint8_t c) { return ChannelFromFloat(static_cast<float>(c) / 255.0f * (1.0f - f)); };
    argb = (argb & 0xFF000000u) | (ch(GetR()) << 16) | (ch(GetG()) << 8) | ch(GetB());
}

void CColor::Lighten(float f)
{
    f = Clamp01(f);
    auto ch = [f](std::uint8_t c) { return ChannelFromFloat(static_cast<float>(c) / 255.0f * (1.0f - f) + f); };
    argb = (argb & 0xFF000000u) | (ch(GetR()) << 16) | (ch(GetG()) << 8) | ch(GetB());
}

void CColor::GetHSL(float* hue, float* lightness, float* saturation) const
{
    const float r = GetR() / 255.0f, g = GetG() / 255.0f, b = GetB() / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float l = (mx + mn) / 2.0f;
    float h = 0.0f, s = 0.0f;
    // Greys skip this block, which would divide by zero for them, and report hue 0 and saturation
    // 0.
    if (mx != mn) {
        const float d = mx - mn;
        s = l <= 0.5f ? d / (mx + mn) : d / (2.0f - (mx + mn));
        // Red is tested first, so a tie of red and blue gives a negative hue that needs the wrap:
        // 255, 0, 255 gives -1, then -60, then 300.
        if (r == mx) h = (g - b) / d;
        else if (g == mx) h = 2.0f + (b - r) / d;
        else h = 4.0f + (r - g) / d;
        h = NormalizeHue(h * 60.0f);
    }
    if (hue) *hue = h;
    if (lightness) *lightness = l;
    if (saturation) *saturation = s;
}

void CColor::SetHSL(float hue, float lightness, float saturation)
{
    hue = NormalizeHue(hue);
    const float l = Clamp01(lightness), s = Clamp01(saturation);
    // m1 and m2 become the lowest and highest channel, with l midway. Lightness 0.5 and saturation
    // 1 give 0 and 1, and hue 0 then yields pure red.
    const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float m1 = 2.0f * l - m2;
    float r = l, g = l, b = l;
    if (s != 0.0f) {
        r = HueToRGB(m1, m2, hue + 120.0f);
        g = HueToRGB(m1, m2, hue);
        b = HueToRGB(m1, m2, hue - 120.0f);
    }
    SetFromFloats(1.0f, r, g, b);
}

void CColor::SetFromFloats(float a, float r, float g, float b)
{
    argb = (ChannelFromFloat(a) << 24) | (ChannelFromFloat(r) << 16) | (ChannelFromFloat(g) << 8) | ChannelFromFloat(b);
}

bool CColor::operator<(const CColor& o) const
{
    float h1, l1, s1, h2, l2, s2;
    GetHSL(&h1, &l1, &s1);
    o.GetHSL(&h2, &l2, &s2);
    const bool grey1 = s1 == 0.0f, grey2 = s2 == 0.0f;
    if (grey1) return grey2 ? l1 < l2 : true;
    if (grey2) return false;
    if (h1 != h2) return h1 < h2;
    if (l1 != l2) return l1 < l2;
    return s1 < s2;
}

float NormalizeHue(float hue)
{
    const float whole = std::trunc(hue);
    const float fraction = hue - whole;
    float wrapped = std::fmod(std::fabs(whole), 360.0f);
    if (hue < 0.0f) wrapped = -wrapped;
    float h = wrapped + fraction;
    if (h < 0.0f) h += 360.0f;
    // Adding 360 to a tiny negative hue can round to exactly 360, which is outside the range.
    if (h >= 360.0f) h = 0.0f;
    return h;
}

float HueToRGB(float m1, float m2, float hue)
{
    hue = NormalizeHue(hue);
    if (hue < 60.0f) return m1 + (m2 - m1) * hue / 60.0f;
    if (hue < 180.0f) return m2;
    if (hue < 240.0f) return m1 + (m2 - m1) * (240.0f - hue) / 60.0f;
    return m1;
}

std::uint32_t AdjustColour(std::uint32_t colorref, int lightPercent, int saturationPercent)
{
    CColor c = CColor::FromCOLORREF(colorref);
    float h, l, s;
    c.GetHSL(&h, &l, &s);
    // Lightness 0.4 becomes 0.7 at 50 percent and 0.2 at -50. Below -100 it turns negative, and
    // SetHSL clamps it to 0.
    if (lightPercent >= 1) l = (1.0f - l) * static_cast<float>(lightPercent) / 100.0f + l;
    else if (lightPercent < 0) l = static_cast<float>(lightPercent + 100) * l / 100.0f;
    if (saturationPercent < 0) s = static_cast<float>(saturationPercent + 100) * s / 100.0f;
    c.SetHSL(h, l, s);
    return c.ToCOLORREF();
}

} // namespace QVGraphics
