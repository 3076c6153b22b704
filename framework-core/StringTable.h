// The program's string table: texts by resource id (see resources/strings/).
#pragma once
#include <cstdint>
#include <string>

// The text of a string resource; empty when the id has none.
std::u16string LoadResString(std::uint32_t id);
bool HasResString(std::uint32_t id);
