// The test build compiles each Qt layer's library in batches of files, and
// which files share a batch changes as files come and go: a name two files of
// one layer each define for themselves is a redefinition waiting for the
// batch that holds both.
#include "support/FileLocalNames.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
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

TEST(FileLocalNames, FindsWhatAFileTakesInFromElsewhere)
{
    std::vector<std::string> usings;
    for (const FileScopeUsing& u : FileScopeUsings(ReadSourceText(R"(using namespace QVGraphics;
        using namespace std::literals;
        using QVGraphics::Edges;
        using ::ToolGeometry::kDegreesToRadians;
        namespace Pattern { using namespace Lanes; using Other::Name; }
        namespace { using namespace Hidden; }
        using enum Mode;
        using Alias = QVGraphics::Edges;
        void F() { using namespace Inside; using Inside::X; }
        class C : public QObject { using QObject::QObject; };
        // using namespace InComment;
    )"))) {
        usings.push_back(u.name + (u.directive ? "" : " from " + u.from) + ":" + std::to_string(u.line));
    }
    EXPECT_EQ(usings, (Names{"namespace QVGraphics:1", "namespace std::literals:2", "Edges from QVGraphics::Edges:3",
                             "kDegreesToRadians from ToolGeometry::kDegreesToRadians:4", "Pattern::namespace Lanes:5",
                             "Pattern::Name from Other::Name:5", "namespace Hidden:6", "enum Mode:7"}));
}

// Every pair of files of a batched layer that define one name for themselves,
// or take one name in from different places, or one defines a name that the
// other takes in. And a using-directive at namespace scope: it reaches the
// files after it in a batch, where the namespace's names meet theirs
// ("reference to 'Edges' is ambiguous") in the batched build only, and no
// list of names read here can see that meeting, so a batched layer has none.
TEST(FileLocalNames, FilesOfABatchedLayerKeepTheirNamesApart)
{
    std::istringstream layers(ZP_BATCHED_LAYERS);
    int scanned = 0;
    for (std::string layer; std::getline(layers, layer, ',');) {
        struct Place {
            std::string at, origin; // a file's own name has that file as its origin
        };
        std::map<std::string, std::vector<Place>> where;
        for (const auto& file : SourceFilesOf(std::filesystem::path(ZP_SOURCE_DIR) / layer)) {
            ++scanned;
            const std::string name = layer + "/" + file.filename().string();
            const SourceText source = ReadSourceText(ReadWholeFile(file));
            for (const FileLocalName& n : FileLocalNames(source))
                where[n.name].push_back({name + ":" + std::to_string(n.line), name});
            for (const FileScopeUsing& u : FileScopeUsings(source)) {
                const std::string at = name + ":" + std::to_string(u.line);
                if (!u.directive) {
                    where[u.name].push_back({at + " (using " + u.from + ")", u.from});
                    continue;
                }
                ADD_FAILURE() << at << ": takes in " << u.from << " whole at namespace scope (using " << u.name
                              << "), which reaches every file after it in its batch (ZP_UNITY_QT): qualify the "
                                 "names, declare the few it uses (using "
                              << u.from << "::Name;), or take it in inside a function";
            }
        }
        for (const auto& [name, places] : where) {
            std::set<std::string> origins;
            for (const Place& p : places) origins.insert(p.origin);
            if (origins.size() < 2) continue;
            std::string list;
            for (const Place& p : places) list += (list.empty() ? "" : " and ") + p.at;
            ADD_FAILURE() << name << " is defined for itself, or taken in, by " << list
                          << ": rename one apart, or share one helper in a header";
        }
    }
    EXPECT_GT(scanned, 100) << "the layers' sources were not found under " << ZP_SOURCE_DIR;
}
