#include "framework-core/FormatArg.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

long long FormatArg::AsInteger() const
{
    if (auto p = std::get_if<long long>(&value_)) return *p;
    if (auto p = std::get_if<unsigned long long>(&value_)) return static_cast<long long>(*p);
    if (auto p = std::get_if<double>(&value_)) {
        // Clamp before converting: out-of-range double to integer is undefined.
        if (std::isnan(*p)) return 0;
        if (*p >= 9.2e18) return std::numeric_limits<long long>::max();
        if (*p <= -9.2e18) return std::numeric_limits<long long>::min();
        return static_cast<long long>(*p);
    }
    return 0;
}

double FormatArg::AsDouble() const
{
    if (auto p = std::get_if<long long>(&value_)) return static_cast<double>(*p);
    if (auto p = std::get_if<unsigned long long>(&value_)) return static_cast<double>(*p);
    if (auto p = std::get_if<double>(&value_)) return *p;
    return 0.0;
}

std::u16string FormatArg::AsText() const
{
    if (auto p = std::get_if<std::u16string>(&value_)) return *p;
    // to_chars never looks at the locale: a number carried by %s reads the
    // same as one carried by a numeric conversion (the C library's %g would
    // give a decimal comma under such a user's locale).
    char buf[64];
    std::to_chars_result r{};
    if (auto i = std::get_if<long long>(&value_)) r = std::to_chars(buf, buf + sizeof buf, *i);
    else if (auto u = std::get_if<unsigned long long>(&value_)) r = std::to_chars(buf, buf + sizeof buf, *u);
    else {
        // A zero reads without a sign, as a numeric conversion writes it.
        const double d = std::get<double>(value_);
        r = std::to_chars(buf, buf + sizeof buf, d == 0.0 ? 0.0 : d, std::chars_format::general, 6);
    }
    if (r.ec != std::errc()) return std::u16string();
    return Utf8ToUtf16(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}
