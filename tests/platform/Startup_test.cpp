// What the process is given before the application object exists: the
// window-system platform and the disposition of SIGXFSZ.
#include "platform/PlatformInit.h"

#include "framework-core/StdioFile.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
public:
    // A null value clears the variable. The name is kept as a pointer and must outlive the object;
    // the uses here pass string literals.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // Copied before the change below, since setenv may invalidate the text that getenv points
        // to.
        if (const char* old = std::getenv(name)) saved_ = std::string(old);
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        // An unset variable and an empty one are told apart: no saved string means it was unset,
        // and it is unset again.
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(Startup, PlatformIsXcbWhenADisplayIsThereAndNothingWasChosen)
{
    const struct {
        const char* name;
        const char* platform; // QT_QPA_PLATFORM before
        const char* display;
        const char* wayland;
        std::vector<std::string> args;
        const char* expected; // QT_QPA_PLATFORM after; null: unset
    } cases[] = {
        {"X11 session", nullptr, ":0", nullptr, {}, "xcb"},
        {"Wayland session with Xwayland", nullptr, ":1", "wayland-0", {}, "xcb"},
        {"empty choice counts as none", "", ":0", "wayland-0", {}, "xcb"},
        {"Wayland only", nullptr, nullptr, "wayland-0", {}, nullptr},
        {"no display at all", nullptr, nullptr, nullptr, {}, nullptr},
        {"user chose by variable", "wayland", ":0", "wayland-0", {}, "wayland"},
        {"user chose offscreen", "offscreen", ":0", nullptr, {}, "offscreen"},
        {"user chose on the command line", nullptr, ":0", "wayland-0", {"-platform", "wayland"}, nullptr},
        {"long form on the command line", nullptr, ":0", nullptr, {"--platform", "offscreen"}, nullptr},
        {"other arguments choose nothing", nullptr, ":0", nullptr, {"Quartz.qvdf", "-style", "fusion"}, "xcb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three guards replace whatever session the tests run in. At the end of each round
        // they also undo what QVPrepareProcess put into the environment.
        const ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
        const ScopedEnv display("DISPLAY", c.display);
        const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        // argv needs writable characters, so the arguments are copied. The vector must not change
        // size once pointers into its strings are taken.
        std::vector<std::string> args = c.args;
        std::vector<char*> argv;
        char name[] = "zephyrolancia";
        argv.push_back(name);
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The closing null is not counted: a program name and three arguments make five entries,
        // so argc is 4.
        QVPrepareProcess(static_cast<int>(argv.size() - 1), argv.data());
        const char* after = std::getenv("QT_QPA_PLATFORM");
        if (c.expected) {
            ASSERT_NE(after, nullptr);
            EXPECT_STREQ(after, c.expected);
        } else {
            EXPECT_EQ(after, nullptr);
        }
    }
}

// The default action of SIGXFSZ ends the process. After QVPrepareProcess the same write must come
// back as an error that can be caught.
TEST(Startup, WritePastTheFileSizeLimitIsAnErrorNotTheEnd)
{
    const std::string folder = MakeTestFolder("startup");
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/big.txt";
    // In a child, whose limits and signal dispositions die with it. Exit codes:
    // 0 the write failed with EFBIG, 1 it succeeded, 2 another error.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The default disposition first, as a shell would hand it over.
        std::signal(SIGXFSZ, SIG_DFL);
        char name[] = "zephyrolancia";
        char* argv[] = {name, nullptr};
        // Must come before the write, as it changes what the signal does to this process.
        QVPrepareProcess(1, argv);
        rlimit small{};
        ::getrlimit(RLIMIT_FSIZE, &small);
        // One block of 16384 bytes is four times this limit, so the write has to cross it.
        small.rlim_cur = 4096;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(3);
        // Stands when nothing is thrown, meaning that the write got through.
        int code = 1;
        try {
            CFile file;
            if (!file.Open(Utf8ToUtf16(path), CFile::modeCreate | CFile::modeWrite)) ::_exit(2);
            const std::string block(16384, 'x');
            file.Write(block.data(), block.size());
            // Closed inside the try block, so an error that shows up only on closing counts as
            // well.
            file.Close();
        } catch (const CFileException& e) {
            code = e.cause == EFBIG ? 0 : 2;
        }
        ::_exit(code);
    }
    int status = 0;
    // waitpid can be interrupted by a signal before the child has ended; it is then called again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Fatal and first, because the exit status has no meaning for a child that a signal ended.
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded, 2: another error, 3: no limit";
    std::filesystem::remove_all(folder);
}

} // namespace
