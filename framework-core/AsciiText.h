// Character classes, cases and trimming of the classic locale (ASCII), for
// texts whose meaning must not change with the locale the program runs in:
// element and space-group symbols, data files, names of messages.
#pragma once
#include <string_view>

// ' ', '\t', '\n', '\v', '\f' or '\r'.
template <class Char>
constexpr bool IsAsciiSpace(Char c)
{
    return c == Char(' ') || (c >= Char('\t') && c <= Char('\r'));
}

template <class Char>
constexpr Char AsciiUpper(Char c)
{
    return c >= Char('a') && c <= Char('z') ? Char(c - Char('a') + Char('A')) : c;
}

template <class Char>
constexpr Char AsciiLower(Char c)
{
    return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}

// The text without the white space (IsAsciiSpace) at its ends.
template <class Char>
constexpr std::basic_string_view<Char> TrimAsciiSpace(std::basic_string_view<Char> s)
{
    while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}
