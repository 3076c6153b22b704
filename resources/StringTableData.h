// The raw rows of the program's string table (texts in UTF-8).
#pragma once
#include <cstddef>
#include <cstdint>

struct StringRow {
    std::uint32_t id;
    const char8_t* text;
};

extern const StringRow kStringRows[];
extern const std::size_t kStringRowCount;
