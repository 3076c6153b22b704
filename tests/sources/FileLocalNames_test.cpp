// The test build compiles each Qt layer's library in batches of files, and
// which files share a batch changes as files come and go: a name two files of
// one layer each define for themselves is a redefinition waiting for the
// batch that holds both.
#include "support/FileLocalNames.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> NamesIn(const char* source)
{
    std::vector<std::string> names;
    for (const FileLocalName& n : FileLocalNames(ReadSourceText(source))) names.push_back(n.name);
    return names;
}

using Names = std::vector<std::string>;

} // namespace

TEST(FileLocalNames, FindsWhatAFileDefinesForItself)
{
    const struct {
        const char* what;
        const char* source;
        Names names;
    } kCases[] = {
        {"the anonymous namespace",
         R"(
            namespace {
            // namespace { int InComment; }
            const char* kText = "namespace { int InString; }";
            std::function<void()> gHook;
            bool Fits(int a, int b) { return a < b; }
            class Helper : public Base { void Member(); int field; };
            struct Forward;
            using Alias = std::map<int, int>;
            typedef int Plain;
            enum Mode { kOne, kTwo = 2 };
            enum class Scoped { kInside };
            constexpr std::uint32_t kMask = 0xff'ff;
            int gTable[3] = {1, 2, 3};
            template <typename T>
            T Twice(T v) { return v + v; }
            __attribute__((always_inline)) inline int Inlined() { return 1; }
            } // namespace
         )",
         {"kText", "gHook", "Fits", "Helper", "Forward", "Alias", "Plain", "kOne", "kTwo", "Mode", "Scoped", "kMask",
          "gTable", "Twice", "Inlined"}},
        {"static and constant at namespace scope",
         R"(
            static int Counter() { static int n = 0; return ++n; }
            static std::mutex gLock;
            static struct sigaction gOld;
            constexpr int kLimit = 4;
            const QColor kGrey{128, 128, 128};
            struct Local { int x; };
         )",
         {"Counter", "gLock", "gOld", "kLimit", "kGrey", "Local"}},
        {"inside a named namespace", "namespace Pattern { namespace { int Lanes() { return 8; } } }", {"Pattern::Lanes"}},
        {"a macro left defined", "#define KEPT(x) x\n#define GONE 1\nint a = GONE;\n#undef GONE\n", {"#define KEPT"}},
        {"names shared with the program, or no name",
         R"(
            #include "a/Header.h"
            using namespace std::literals;
            void CFoo::Paint() { static QColor c; }
            CFoo::CFoo() : x_(1) {}
            const QString& CFoo::Name() const { return name_; }
            int ExternalFunction(int v) { return v; }
            extern const int kElsewhere;
            template <>
            struct std::hash<CFoo> { std::size_t operator()(const CFoo&) const; };
            bool operator==(const A& a, const A& b) { return a.v == b.v; }
            Q_DECLARE_METATYPE(CFoo)
            static_assert(sizeof(int) == 4);
            extern "C" { void Callback(); }
         )",
         {}},
    };
    for (const auto& c : kCases) EXPECT_EQ(NamesIn(c.source), c.names) << c.what;
}

// Every pair of files of a batched layer that define one name for themselves.
TEST(FileLocalNames, NoNameIsDefinedByTwoFilesOfABatchedLayer)
{
    std::istringstream layers(ZP_BATCHED_LAYERS);
    int scanned = 0;
    for (std::string layer; std::getline(layers, layer, ',');) {
        std::map<std::string, std::vector<std::string>> where;
        for (const auto& file : SourceFilesOf(std::filesystem::path(ZP_SOURCE_DIR) / layer)) {
            ++scanned;
            for (const FileLocalName& n : FileLocalNames(ReadSourceText(ReadWholeFile(file)))) {
                where[n.name].push_back(layer + "/" + file.filename().string() + ":" + std::to_string(n.line));
            }
        }
        for (const auto& [name, files] : where) {
            if (files.size() < 2) continue;
            std::string list;
            for (const std::string& f : files) list += (list.empty() ? "" : " and ") + f;
            ADD_FAILURE() << name << " is defined for itself by " << list
                          << ": rename one apart, or share one helper in a header";
        }
    }
    EXPECT_GT(scanned, 100) << "the layers' sources were not found under " << ZP_SOURCE_DIR;
}
