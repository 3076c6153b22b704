/*
 * Hands out message ids from two tables kept in step under one lock: a map from the lowercased
 * name to its id, and a list from the id back to the spelling first registered. Entries are not
 * removed, so an id stays valid until the process ends.
 */
#include "platform/MessageAtoms.h"

#include "framework-core/AsciiText.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct AtomTable {
    std::mutex lock;
    std::unordered_map<std::u16string, unsigned> ids; // folded name -> id
    std::vector<std::u16string> names;                // id - 0xC000 -> name as first registered
};

AtomTable& Table()
{
    static AtomTable table;
    return table;
}

std::u16string AsciiLowered(std::u16string_view name)
{
    std::u16string s(name);
    for (char16_t& c : s) c = AsciiLower(c);
    return s;
}

} // namespace

unsigned QVRegisterMessageName(std::u16string_view name)
{
    if (name.empty()) return 0;
    AtomTable& t = Table();
    std::u16string key = AsciiLowered(name);
    std::lock_guard<std::mutex> guard(t.lock);
    if (auto it = t.ids.find(key); it != t.ids.end()) return it->second;
    // The count of names gives the next id: with two registered, the third gets 0xC002 and sits at
    // index 2.
    const unsigned id = kFirstRegisteredMessage + static_cast<unsigned>(t.names.size());
    if (id > kLastRegisteredMessage) return 0;
    t.ids.emplace(std::move(key), id);
    t.names.emplace_back(name);
    return id;
}

std::u16string QVRegisteredMessageName(unsigned id)
{
    AtomTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (id < kFirstRegisteredMessage || id - kFirstRegisteredMessage >= t.names.size()) return {};
    return t.names[id - kFirstRegisteredMessage];
}
