/*
 * Pushes a status entry with its value and range as floats; the integer form first loads its
 * format by number.
 */
#include "framework-core/Progress.h"

CProgress<int>::CProgress(unsigned stringId, int value, int min, int max, const FormatArgs& args)
{
    Push(LoadFormat(stringId), &args, static_cast<float>(value), static_cast<float>(min), static_cast<float>(max));
}

CProgress<float>::CProgress(std::u16string_view format, float value, float min, float max, const FormatArgs& args)
{
    Push(format, &args, value, min, max);
}
