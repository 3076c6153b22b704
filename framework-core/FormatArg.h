// Type-safe stand-in for printf's variable arguments: each argument keeps its
// type, and the formatter converts it to what the conversion asks for, so a
// mismatched argument prints something defined instead of undefined behaviour.
#pragma once
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "framework-core/TextConvert.h"

class FormatArg {
public:
    using Value = std::variant<long long, unsigned long long, double, std::u16string>;

    template <std::signed_integral T>
    FormatArg(T v) : value_(static_cast<long long>(v))
    {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) FormatArg(T v) : value_(static_cast<unsigned long long>(v)) {}
    FormatArg(bool v) : value_(static_cast<long long>(v)) {}
    template <std::floating_point T>
    FormatArg(T v) : value_(static_cast<double>(v))
    {}
    FormatArg(std::u16string v) : value_(std::move(v)) {}
    FormatArg(std::u16string_view v) : value_(std::u16string(v)) {}
    FormatArg(const char16_t* v) : value_(std::u16string(v ? v : u"(null)")) {}
    FormatArg(std::string_view utf8) : value_(Utf8ToUtf16(utf8)) {}
    FormatArg(const std::string& utf8) : value_(Utf8ToUtf16(utf8)) {}
    FormatArg(const char* utf8) : value_(Utf8ToUtf16(std::string_view(utf8 ? utf8 : "(null)"))) {}

    const Value& value() const { return value_; }
    long long AsInteger() const;
    double AsDouble() const;
    std::u16string AsText() const;

private:
    Value value_;
};

using FormatArgs = std::vector<FormatArg>;

template <class... A>
FormatArgs MakeFormatArgs(A&&... a)
{
    FormatArgs args;
    args.reserve(sizeof...(A));
    (args.emplace_back(std::forward<A>(a)), ...);
    return args;
}
