/*
 * Answers lookups by id from one hash map, which the first call to either function builds from the
 * resource rows, converting each text from UTF-8 to UTF-16; later calls only read it.
 */
#include "framework-core/StringTable.h"

#include "resources/StringTableData.h"
#include "framework-core/TextConvert.h"

#include <unordered_map>

namespace {

const std::unordered_map<std::uint32_t, std::u16string>& Table()
{
    // Built once on first use; C++ makes this initialisation thread-safe.
    static const std::unordered_map<std::uint32_t, std::u16string> table = [] {
        std::unordered_map<std::uint32_t, std::u16string> t;
        t.reserve(kStringRowCount);
        for (std::size_t i = 0; i < kStringRowCount; ++i)
            t.emplace(kStringRows[i].id, Utf8ToUtf16(std::u8string_view(kStringRows[i].text)));
        return t;
    }();
    return table;
}

} // namespace

std::u16string LoadResString(std::uint32_t id)
{
    const auto& t = Table();
    auto it = t.find(id);
    return it == t.end() ? std::u16string() : it->second;
}

// Tells a missing id from a present but empty text, which LoadResString returns alike.
bool HasResString(std::uint32_t id) { return Table().count(id) != 0; }
