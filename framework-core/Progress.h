// Scoped progress: a status entry with a value within a range. The fraction
// shown is (value - min) / (max - min); a value at its minimum shows a moving
// bar.
#pragma once
#include <type_traits>

#include "framework-core/Status.h"

template <class T>
class CProgress;

template <>
class CProgress<int> : public CStatus {
public:
    template <class... A>
    requires(!(std::is_same_v<std::decay_t<A>, FormatArgs> || ...))
        CProgress(unsigned stringId, int value, int min, int max, A&&... args)
        : CProgress(stringId, value, min, max, MakeFormatArgs(std::forward<A>(args)...))
    {}
    CProgress(unsigned stringId, int value, int min, int max, const FormatArgs& args);
};

template <>
class CProgress<float> : public CStatus {
public:
    template <class... A>
    requires(!(std::is_same_v<std::decay_t<A>, FormatArgs> || ...))
        CProgress(std::u16string_view format, float value, float min, float max, A&&... args)
        : CProgress(format, value, min, max, MakeFormatArgs(std::forward<A>(args)...))
    {}
    CProgress(std::u16string_view format, float value, float min, float max, const FormatArgs& args);
};
