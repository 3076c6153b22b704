// The drawing code's one colour type: 32-bit ARGB (blue in bits 0-7, green
// 8-15, red 16-23, alpha 24-31) with conversions to and from hue, lightness
// and saturation, and to and from the 0x00BBGGRR form of stored colours.
#pragma once
#include <cstdint>

namespace QVGraphics {

class CColor {
public:
    CColor() = default; // opaque black
    explicit CColor(std::uint32_t argbValue) : argb(argbValue) {}
    CColor(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
        : argb((std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b)
    {}

    // From a 0x00BBGGRR colour, opaque; and back, dropping alpha.
    static CColor FromCOLORREF(std::uint32_t colorref);
    std::uint32_t ToCOLORREF() const;
    // The desktop's colour of a Win32 system-colour index (COLOR_WINDOW, ...),
    // opaque. Defined in graphics/ (it reads the application palette).
    static CColor FromThemeSysColor(int index);

    std::uint8_t GetA() const { return std::uint8_t(argb >> 24); }
    std::uint8_t GetR() const { return std::uint8_t(argb >> 16); }
    std::uint8_t GetG() const { return std::uint8_t(argb >> 8); }
    std::uint8_t GetB() const { return std::uint8_t(argb); }
    std::uint32_t GetValue() const { return argb; }

    // Opaque colour from the high bytes of three 16-bit channels.
    void SetRGB16(std::uint16_t r, std::uint16_t g, std::uint16_t b);
    // Moves each colour channel towards black (Darken) or white (Lighten) by
    // the fraction f, clamped to 0..1; alpha is kept.
    void Darken(float f);
    void Lighten(float f);
    // Hue in degrees [0, 360), lightness and saturation in 0..1; null
    // pointers are skipped.
    void GetHSL(float* hue, float* lightness, float* saturation) const;
    // Replaces the colour with an opaque one.
    void SetHSL(float hue, float lightness, float saturation);
    // Each channel is trunc(255 * v), clamped to 0..255.
    void SetFromFloats(float a, float r, float g, float b);

    bool operator==(const CColor& o) const { return argb == o.argb; }
    // Greys first, dark to light, then the colours by hue, lightness, saturation.
    bool operator<(const CColor& o) const;

    std::uint32_t argb = 0xFF000000u;
};

// Brings a hue into [0, 360): the integer part of |hue| modulo 360 with the
// hue's sign, plus its fraction, then wrapped.
float NormalizeHue(float hue);
// One channel of the HSL to RGB conversion.
float HueToRGB(float m1, float m2, float hue);
// Moves a 0x00BBGGRR colour's lightness towards white (lightPercent >= 1) or
// black (below 0) and lowers its saturation (saturationPercent below 0).
std::uint32_t AdjustColour(std::uint32_t colorref, int lightPercent, int saturationPercent);

} // namespace QVGraphics
