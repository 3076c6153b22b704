/*
 * Reduces typed symbols and stored 16-bit values to one canonical element code. Both constructors
 * start from the unknown code and replace it only when the shared normaliser accepts the two
 * characters. The validity test runs that same normaliser and demands that it change nothing, so a
 * change to its rules also changes which stored codes count as valid.
 */
#include "crystallography/AtomType.h"

#include "framework-core/AsciiText.h"

namespace {

// Letters, cases and white space of the classic locale only: an element
// symbol is ASCII, whatever locale the program runs in.
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::uint16_t Pack(char16_t first, char16_t second)
{
    return static_cast<std::uint16_t>((first & 0xFF) << 8 | (second & 0xFF));
}

} // namespace

bool NormalizeAtomTypeChars(char16_t& first, char16_t& second)
{
    // The cases are rewritten before the water test below, so the characters as given are kept:
    // "Ho" stays holmium, while "HO", "hO" and "ho" all become "HO".
    const char16_t given1 = first, given2 = second;
    if (IsLetter(first)) {
        first = AsciiUpper(first);
        second = IsLetter(second) ? AsciiLower(second) : char16_t(0);
    } else {
        // A leading non-letter is dropped and the second character takes its place: a blank
        // followed by c gives C alone.
        first = AsciiUpper(second);
        second = 0;
    }
    if (first == u'O' && second == u'h') second = u'H';
    if (first == u'H' && second == u'o' && !(given1 == u'H' && given2 == u'o')) second = u'O';
    return IsLetter(first) && (second == 0 || IsLetter(second) || IsBlank(second));
}

CAtomType::CAtomType(std::u16string_view text) : code_(kUnknown)
{
    text = TrimAsciiSpace(text);
    if (text.empty() || !IsLetter(text[0])) return;
    char16_t first = text[0];
    char16_t second = text.size() > 1 && IsLetter(text[1]) ? text[1] : char16_t(0);
    if (NormalizeAtomTypeChars(first, second)) code_ = Pack(first, second);
}

CAtomType::CAtomType(std::uint16_t value) : code_(kUnknown)
{
    // The two special codes are kept: 0 is an empty species slot, not an
    // invalid one.
    if (value == kNone || value == kUnknown) {
        code_ = value;
        return;
    }
    char16_t first = char16_t(value >> 8), second = char16_t(value & 0xFF);
    if (NormalizeAtomTypeChars(first, second)) {
        NormalizeAtomTypeChars(first, second);
        code_ = Pack(first, second);
    }
    if (!IsValidCode(code_)) code_ = kUnknown;
}

bool CAtomType::IsValidCode(std::uint16_t code)
{
    if (code == kNone || code == kUnknown) return true;
    const char16_t first = char16_t(code >> 8), second = char16_t(code & 0xFF);
    char16_t f = first, s = second;
    // 0x6665 ("fe") normalises to 0x4665 ("Fe"), so it is refused.
    return NormalizeAtomTypeChars(f, s) && f == first && s == second;
}

std::u16string CAtomType::GetSymbol() const
{
    const char16_t first = char16_t(code_ >> 8), second = char16_t(code_ & 0xFF);
    std::u16string s;
    if (first == 0) return s;
    s.push_back(first);
    if (second != 0 && !IsBlank(second)) s.push_back(second);
    return s;
}
