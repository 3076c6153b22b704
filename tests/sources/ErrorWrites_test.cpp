// The program says what went wrong on standard error in one form, whole lines
// that threads cannot interleave, through one writer (framework-core/ErrorLine).
// A raw write anywhere else in the program's layers fails here, named by file
// and line.
#include "support/StandardErrorWrites.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The files that may write to standard error themselves, and why.
const std::map<std::string, std::string> kAllowed = {
    {"framework-core/ErrorLine.cpp", "the writer itself"},
};

std::vector<std::string> WritesIn(const char* source)
{
    std::vector<std::string> writes;
    for (const StandardErrorWrite& w : StandardErrorWrites(ReadSourceText(source)))
        writes.push_back(w.what + ":" + std::to_string(w.line));
    return writes;
}

} // namespace

TEST(ErrorWrites, FindsEveryRawWrite)
{
    const struct {
        const char* source;
        std::vector<std::string> writes;
    } kCases[] = {
        {"std::fprintf(stderr, \"%s\\n\", text);", {"stderr:1"}},
        {"fputs(text, stderr);\nstd::fflush(stderr);", {"stderr:1", "stderr:2"}},
        {"std::cerr << x;\nstd::clog << y;", {"cerr:1", "clog:2"}},
        {"qWarning() << a;\nqCritical(\"b\");\nqDebug(\"c\");\nqInfo() << d;",
         {"qWarning:1", "qCritical:2", "qDebug:3", "qInfo:4"}},
        {"qCWarning(category) << e;", {"qCWarning:1"}},
        {"perror(\"open\");", {"perror:1"}},
        {"::write(2, buffer, n);\nwrite(STDERR_FILENO, b, n);", {"write(2:1", "STDERR_FILENO:2"}},
        {"dprintf(2, \"%d\", n);", {"dprintf(2:1"}},
        {"qErrnoWarning(\"open\");", {"qErrnoWarning:1"}},
        // err.h and error.h print the program's name and the text themselves.
        {"warnx(\"%s\", s);\nerr(1, \"open\");\nerrx(2, \"x\");\nif (a) warn(\"y\");",
         {"warnx:1", "err:2", "errx:3", "warn:4"}},
        {"vwarnx(f, ap);\nreturn ::verr(1, f, ap);\nerror(1, errno, \"x\");\nerror_at_line(0, 0, f, 1, \"y\");",
         {"vwarnx:1", "verr:2", "error:3", "error_at_line:4"}},
        {"psignal(sig, \"child\");", {"psignal:1"}},
        // A macro's body writes wherever the macro is used.
        {"#define SAY(x) std::fputs(x, stderr)\n#define LOUD \\\n    qWarning() << 1\nint n = 2;\n#define STR(x) #x",
         {"stderr:1", "qWarning:3"}},
        // Members and variables of those names write nothing.
        {"CQVXFileCantRead error(2, 0, __LINE__);\nfile.error();\nreply->error();\nQFile::error(x);\nint err = 0;", {}},
        // Words in comments and texts, and other descriptors, write nothing.
        {"// std::cerr and stderr\n/* qWarning() */\nconst char* s = \"stderr\";\nwrite(fd, b, 2);", {}},
        {"WriteErrorLine(u8\"no stderr here\");\nstd::fprintf(stdout, \"%d\", 2);", {}},
    };
    for (const auto& c : kCases) EXPECT_EQ(WritesIn(c.source), c.writes) << c.source;
}

TEST(ErrorWrites, NoLayerWritesToStandardErrorButThroughTheWriter)
{
    std::istringstream layers(ZP_PROGRAM_LAYERS);
    int scanned = 0;
    for (std::string layer; std::getline(layers, layer, ',');) {
        for (const auto& file : SourceFilesOf(std::filesystem::path(ZP_SOURCE_DIR) / layer, {".cpp", ".h"})) {
            ++scanned;
            const std::string name = layer + "/" + file.filename().string();
            if (kAllowed.count(name)) continue;
            for (const StandardErrorWrite& w : StandardErrorWrites(ReadSourceText(ReadWholeFile(file)))) {
                ADD_FAILURE() << name << ":" << w.line << ": writes to standard error itself (" << w.what
                              << "): say it with WriteErrorLine (framework-core/ErrorLine.h)";
            }
        }
    }
    EXPECT_GT(scanned, 300) << "the layers' sources were not found under " << ZP_SOURCE_DIR;
}
