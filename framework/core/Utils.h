// Shared text and number utilities of the framework (the Qt-free ones).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "FormatArg.h"

class CUtils {
public:
    // printf-style formatting with type-checked arguments. A null format or
    // argument list, or a failure, gives string resource 1072. Returns the
    // number of characters written.
    static int FormatV(const char16_t* format, const FormatArgs* args, std::u16string& out);
    static int FormatV(std::u16string_view format, const FormatArgs& args, std::u16string& out);

    template <class... A>
    static std::u16string Format(std::u16string_view format, A&&... a)
    {
        std::u16string out;
        FormatV(format, MakeFormatArgs(std::forward<A>(a)...), out);
        return out;
    }
};
