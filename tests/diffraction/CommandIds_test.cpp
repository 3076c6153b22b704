// Every command id has one name, in resources/menus/CommandIds.h: the menu
// table names its ids, no other source file gives one of those numbers a
// name of its own, and the program's code writes none as a bare number (a
// table row or an argument). (That each item reaches a handler or is greyed
// by its rule is the menu walk's test.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const fs::path kSource = ZP_SOURCE_DIR;

// name -> value of the one header.
std::map<std::string, unsigned> HeaderIds()
{
    const std::string header = ReadAll(kSource / "resources/menus/CommandIds.h");
    const std::regex entry(R"(\b(k\w+) = (\d+),)");
    std::map<std::string, unsigned> ids;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), entry); it != std::sregex_iterator(); ++it)
        ids[(*it)[1]] = unsigned(std::stoul((*it)[2]));
    return ids;
}

// Every command id: the named values and every id of a First..Last range.
std::set<unsigned> AllIds()
{
    const auto ids = HeaderIds();
    std::set<unsigned> all;
    for (const auto& [name, value] : ids) {
        all.insert(value);
        const std::size_t first = name.rfind("First");
        if (first == std::string::npos || first + 5 != name.size()) continue;
        const auto last = ids.find(name.substr(0, first) + "Last");
        if (last == ids.end()) continue;
        for (unsigned v = value; v <= last->second; ++v) all.insert(v);
    }
    return all;
}

// The program's sources (not the tests): each layer folder and resources/.
template <class Visit>
int ForEachProgramSource(Visit visit)
{
    int files = 0;
    for (const char* folder : {"app", "crystallography", "diffraction", "files", "framework", "framework-core",
                               "graphics", "graphics-types", "platform", "records", "resources", "toolkit", "tools"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
            const fs::path& path = entry.path();
            const std::string ext = path.extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".inc")) continue;
            ++files;
            visit(fs::relative(path, kSource), ReadAll(path));
        }
    }
    return files;
}

} // namespace

TEST(CommandIds, EachIdHasOneName)
{
    const auto ids = HeaderIds();
    ASSERT_GT(ids.size(), 150u);
    std::map<unsigned, std::string> byValue;
    for (const auto& [name, value] : ids) {
        const auto [it, fresh] = byValue.emplace(value, name);
        EXPECT_TRUE(fresh) << value << " is both " << it->second << " and " << name;
    }
}

TEST(CommandIds, TheMenuTableNamesItsIds)
{
    const auto ids = HeaderIds();
    const std::string table = ReadAll(kSource / "resources/menus/MainMenu.inc");
    const std::regex row(R"(\{(\d), ([^,]+), u8")");
    int rows = 0;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it) {
        ++rows;
        const std::string id = (*it)[2];
        if (id == "0") continue; // a menu title or a separator
        ASSERT_EQ(id.rfind("Cmd::", 0), 0u) << "a bare id in the menu table: " << id;
        EXPECT_EQ(ids.count(id.substr(5)), 1u) << id << " is not in CommandIds.h";
    }
    EXPECT_GT(rows, 150);
}

TEST(CommandIds, NoOtherFileNamesACommandId)
{
    std::set<unsigned> values;
    for (const auto& [name, value] : HeaderIds()) values.insert(value);
    // A constant or enumerator set to a bare five-digit number ("kName = <id>"
    // or "kName{<id>}"); lines without five digits in a row are skipped unread.
    const std::regex definition(R"(\b(k\w+)\s*(?:=\s*|\{)(\d{5})\b)");
    const std::regex fiveDigits(R"(\d{5})");
    const fs::path header = fs::path("resources/menus/CommandIds.h");
    int files = 0;
    for (const char* folder : {"app", "crystallography", "diffraction", "files", "framework", "framework-core", "graphics",
                               "graphics-types", "platform", "records", "resources", "toolkit", "tools", "tests"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
            const fs::path& path = entry.path();
            const std::string ext = path.extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".inc")) continue;
            if (fs::relative(path, kSource) == header) continue;
            ++files;
            std::istringstream text(ReadAll(path));
            for (std::string line; std::getline(text, line);) {
                if (!std::regex_search(line, fiveDigits)) continue;
                for (auto it = std::sregex_iterator(line.begin(), line.end(), definition); it != std::sregex_iterator();
                     ++it) {
                    const unsigned value = unsigned(std::stoul((*it)[2]));
                    EXPECT_EQ(values.count(value), 0u) << fs::relative(path, kSource).string() << " names command "
                                                       << value << " " << (*it)[1] << ": use its name in CommandIds.h";
                }
            }
        }
    }
    EXPECT_GT(files, 300);
}

TEST(CommandIds, TheProgramWritesNoIdAsANumber)
{
    const std::set<unsigned> ids = AllIds();
    ASSERT_TRUE(ids.count(34970)); // a theme of the view options
    ASSERT_TRUE(ids.count(34580)); // inside the tilt presets' range
    // A decimal number of five digits standing alone (not part of a name, a
    // hexadecimal number or a decimal fraction), outside line comments.
    const std::regex number(R"((^|[^\w.])(\d{5})(?![\w.]))");
    const int files = ForEachProgramSource([&](const fs::path& path, const std::string& source) {
        // The header defines the names; a string table's rows are keyed by
        // string ids, and a command's prompt shares its command's number.
        if (path == fs::path("resources/menus/CommandIds.h") || path.parent_path() == fs::path("resources/strings"))
            return;
        std::istringstream text(source);
        int lineNumber = 0;
        for (std::string line; std::getline(text, line);) {
            ++lineNumber;
            line = line.substr(0, line.find("//"));
            for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it) {
                const unsigned value = unsigned(std::stoul((*it)[2]));
                EXPECT_EQ(ids.count(value), 0u) << path.string() << ":" << lineNumber << " writes command " << value
                                                << " as a number: name it in CommandIds.h";
            }
        }
    });
    EXPECT_GT(files, 300);
}
