// The string table for the Qt layers: LoadResString's text as a QString.
#pragma once
#include "framework-core/StringTable.h"

#include <QString>
#include <cstdint>

// The text of a string resource; empty when the id has none.
inline QString Res(std::uint32_t id) { return QString::fromStdU16String(LoadResString(id)); }
