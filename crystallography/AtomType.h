// The element code of an atom species: the symbol's first letter in upper
// case in the high byte, its second letter in lower case (or 0) in the low
// byte. 0 is "no type", 0x3F3F ("??") an unknown or invalid one. The
// pseudo-elements "OH" (hydroxide) and "HO" (water) keep both letters upper
// case, apart from "Ho" (holmium).
#pragma once
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

class CAtomType {
public:
    static constexpr std::uint16_t kNone = 0;
    static constexpr std::uint16_t kUnknown = 0x3F3F;

    CAtomType() = default;
    // From a symbol typed or read: the leading letters of the trimmed text
    // ("Fe3+" is Fe, "O2-" is O); "??" when the text does not begin with a
    // letter that forms a symbol.
    explicit CAtomType(std::u16string_view text);
    // From a stored code, normalised; "??" for a code that names no symbol.
    explicit CAtomType(std::uint16_t value);

    std::uint16_t Code() const { return code_; }
    // The one- or two-letter symbol; empty for "no type".
    std::u16string GetSymbol() const;
    void GetSymbolText(std::u16string& out) const { out = GetSymbol(); }
    // True for 0, "??" and every code that normalisation leaves unchanged.
    bool IsValid() const { return IsValidCode(code_); }
    static bool IsValidCode(std::uint16_t code);

    friend bool operator==(CAtomType, CAtomType) = default;
    friend auto operator<=>(CAtomType, CAtomType) = default;

private:
    std::uint16_t code_ = kNone;
};
static_assert(sizeof(CAtomType) == 2);

// Normalises two characters in place (classic-locale letters and cases) and
// says whether they form a symbol.
bool NormalizeAtomTypeChars(char16_t& first, char16_t& second);
