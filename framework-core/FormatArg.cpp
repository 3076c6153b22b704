#include "framework-core/FormatArg.h"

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
    char buf[64];
    if (auto i = std::get_if<long long>(&value_)) std::snprintf(buf, sizeof buf, "%lld", *i);
    else if (auto u = std::get_if<unsigned long long>(&value_)) std::snprintf(buf, sizeof buf, "%llu", *u);
    else std::snprintf(buf, sizeof buf, "%g", std::get<double>(value_));
    return Utf8ToUtf16(std::string_view(buf));
}
