// Command ids named for failure messages as the code names them: "kShowLabels"
// from resources/menus/CommandIds.h, read once; an id inside a First..Last
// range without a name of its own as "kTiltPresetFirst + 3"; any other id as
// its number.
#pragma once
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>

inline std::string CommandName(unsigned id)
{
    static const std::map<unsigned, std::string> names = [] {
        std::ifstream in(ZP_SOURCE_DIR "/resources/menus/CommandIds.h", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string header = text.str();
        const auto isBound = [](const std::string& name) { return name.ends_with("First") || name.ends_with("Last"); };
        const std::regex entry(R"(\b(k\w+) = (\d+),)");
        std::map<unsigned, std::string> byId;
        for (auto it = std::sregex_iterator(header.begin(), header.end(), entry); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            std::string& slot = byId[unsigned(std::stoul((*it)[2]))];
            // A range's bound names its first or last member only where no other name does.
            if (slot.empty() || (isBound(slot) && !isBound(name))) slot = name;
        }
        return byId;
    }();
    const auto found = names.find(id);
    if (found != names.end()) return found->second;
    const auto below = names.lower_bound(id);
    if (below != names.begin() && std::prev(below)->second.ends_with("First")) {
        const auto& [first, name] = *std::prev(below);
        return name + " + " + std::to_string(id - first);
    }
    return std::to_string(id);
}
