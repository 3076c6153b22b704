// Not under ThreadSanitizer: it takes over the signals and the handler's symbols that
// these tests check, so a crash there is not the crash the program reports.
#include "AlertRecorder.h"
#include "app/AppExceptions.h"
#include "app/CrashReport.h"
#include "framework-core/Report.h"

#include "TestFolder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The crashing functions have external linkage, so the report's backtrace
// can name them.
__attribute__((noinline)) void ZpTestCrashBySegv()
{
    volatile int* bad = reinterpret_cast<volatile int*>(std::uintptr_t(0x10));
    *bad = 1;
}

// Called through pointers the compiler cannot see through, so that the
// return address stays inside the crashing function (after a call known not
// to return it would point at the next function).
void (*volatile gAbort)() = &std::abort;
[[noreturn]] void ThrowLost() { throw std::runtime_error("lost exception"); }
void (*volatile gThrowLost)() = &ThrowLost;

__attribute__((noinline)) void ZpTestCrashByAbort()
{
    gAbort();
    std::fputs("not reached\n", stdout);
}

__attribute__((noinline)) void ZpTestCrashByThrow()
{
    gThrowLost();
    std::fputs("not reached\n", stdout);
}

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child's status when `prepare` could not make its conditions.
constexpr int kNotPrepared = 98;

// Runs `crash` in a child process with the handler writing to `report`;
// the child's end status. A file-size limit other than 0 makes the report's
// writes fail beyond it, as on a full disk; `prepare` runs just before the
// crash.
int CrashInChild(const std::string& report, void (*crash)(), bool onThread, rlim_t fileSizeLimit = 0,
                 bool (*prepare)() = nullptr)
{
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        if (fileSizeLimit != 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit small{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &small);
        }
        // A handler stuck on a lock would be ended by the alarm instead.
        alarm(20);
        CrashReport::InstallCrashHandler(QString::fromStdString(report));
        // Standard output and error are locked at the crash: a handler using
        // them would wait for ever.
        flockfile(stdout);
        flockfile(stderr);
        if (prepare && !prepare()) _exit(kNotPrepared);
        if (onThread) {
            // No handler of the test's above it: the exception escapes.
            std::thread(crash).join();
        } else {
            crash();
        }
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

struct CrashCase {
    const char* name;
    void (*crash)();
    int signal;
    const char* signalLine;
    const char* function;
    const char* extra;
    bool onThread;
};

TEST(CrashReport, AChildThatCrashesLeavesAReport)
{
    const std::string folder = MakeTestFolder("crash");
    ASSERT_FALSE(folder.empty());
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const CrashCase cases[] = {
        {"segv", &ZpTestCrashBySegv, SIGSEGV, "Signal: 11 SIGSEGV", "ZpTestCrashBySegv",
         "Fault address: 0x0000000000000010", false},
        {"abort", &ZpTestCrashByAbort, SIGABRT, "Signal: 6 SIGABRT", "ZpTestCrashByAbort", "Sent by process: ", false},
        {"uncaught", &ZpTestCrashByThrow, SIGABRT, "Signal: 6 SIGABRT", "ZpTestCrashByThrow",
         "Uncaught exception: std::runtime_error: lost exception", true},
    };
    const std::string report = folder + "/" + CrashReport::kFileName;
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = CrashInChild(report, c.crash, c.onThread);
        // The process still ends by its signal.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        const std::string text = ReadAll(report);
        // Each crash replaces the last report.
        EXPECT_EQ(text.find("Zephyrolancia crash report"), 0u);
        EXPECT_EQ(text.find("Zephyrolancia crash report", 1), std::string::npos);
        EXPECT_NE(text.find("\nProgram: Zephyrolancia "), std::string::npos);
        EXPECT_NE(text.find(c.signalLine), std::string::npos) << text;
        EXPECT_NE(text.find(c.extra), std::string::npos) << text;
        const auto trace = text.find("\nBacktrace:\n");
        const auto objects = text.find("\nLoaded objects:\n");
        ASSERT_NE(trace, std::string::npos);
        ASSERT_NE(objects, std::string::npos);
        const std::string backtrace = text.substr(trace, objects - trace);
        EXPECT_NE(backtrace.find(c.function), std::string::npos) << backtrace;
        EXPECT_NE(text.find(exe, objects), std::string::npos) << "the program is not among the loaded objects";
        EXPECT_NE(text.find("libc.so", objects), std::string::npos);
    }
}

TEST(CrashReport, HandlerCallsOnlyAsyncSignalSafeFunctions)
{
    // What the object of the signal-time code calls from outside.
    const std::string object = ZP_BINARY_DIR "/app/CMakeFiles/app.dir/CrashWriter.cpp.o";
    ASSERT_TRUE(QFileInfo(QString::fromStdString(object)).isFile()) << object;
    FILE* pipe = popen(("nm -u --format=just-symbols '" + object + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> called;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        called.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_FALSE(called.empty());
    // POSIX's list, with the two backtrace functions (the unwinder is loaded
    // before any crash) and what the compiler and the sanitizers add.
    const std::set<std::string> safe = {"open",
                                        "open64",
                                        "read",
                                        "write",
                                        "close",
                                        "fsync",
                                        "lseek",
                                        "lseek64",
                                        "getpid",
                                        "clock_gettime",
                                        "sigaction",
                                        "sigemptyset",
                                        "raise",
                                        "backtrace",
                                        "backtrace_symbols_fd",
                                        "memcpy",
                                        "memset",
                                        "memmove",
                                        "strlen",
                                        "mkdir",
                                        "rename",
                                        "unlink",
                                        "__stack_chk_fail",
                                        "_GLOBAL_OFFSET_TABLE_"};
    for (const std::string& name : called) {
        if (name.rfind("__asan_", 0) == 0 || name.rfind("__ubsan_", 0) == 0 || name.rfind("__sanitizer_", 0) == 0 ||
            name.rfind("__tsan_", 0) == 0)
            continue;
        EXPECT_TRUE(safe.count(name)) << "the handler's code calls " << name;
    }
}

// A crash on a full disk (a file-size limit below the report) leaves the last
// report whole, at the report's path and at the fallback, and nothing beside.
TEST(CrashReport, AReportThatCannotBeWrittenWholeKeepsTheLastOne)
{
    const std::string folder = MakeTestFolder("crashfull");
    ASSERT_FALSE(folder.empty());
    const std::string tmp = folder + "/tmp";
    std::filesystem::create_directories(tmp);
    const std::string report = folder + "/" + CrashReport::kFileName;
    const std::string last = "Zephyrolancia crash report\nthe last one\n";
    for (const std::string& path : {report, tmp + "/" + CrashReport::kFileName}) std::ofstream(path) << last;
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const int status = CrashInChild(report, &ZpTestCrashBySegv, false, 512);
    if (oldTmp) ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else ::unsetenv("TMPDIR");
    ASSERT_TRUE(WIFSIGNALED(status));
    for (const std::string& where : {folder, tmp}) {
        EXPECT_EQ(ReadAll(where + "/" + CrashReport::kFileName), last) << where;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(where))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{CrashReport::kFileName}) << where;
    }
}

// Every writev of the process fails (EIO) while write still works: the
// backtrace's named lines are written with writev, the rest of the report
// with write.
bool FailEveryWritev()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_writev, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(CrashReport, ABacktraceWhoseNamesCannotBeWrittenKeepsItsAddresses)
{
    const std::string folder = MakeTestFolder("crashwritev");
    ASSERT_FALSE(folder.empty());
    const std::string report = folder + "/" + CrashReport::kFileName;
    const int status = CrashInChild(report, &ZpTestCrashBySegv, false, 0, &FailEveryWritev);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPrepared) GTEST_SKIP() << "no seccomp filter here";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    const std::string text = ReadAll(report);
    const auto trace = text.find("\nBacktrace:\n");
    const auto objects = text.find("\nLoaded objects:\n");
    ASSERT_NE(trace, std::string::npos) << text;
    ASSERT_NE(objects, std::string::npos) << text;
    const std::string backtrace = text.substr(trace, objects - trace);
    EXPECT_NE(backtrace.find("\n[0x"), std::string::npos) << backtrace;
    EXPECT_EQ(backtrace.find("ZpTestCrashBySegv"), std::string::npos) << "the names were written: " << backtrace;
}

TEST(CrashReport, TheNextStartTellsOnceAboutANewReport)
{
    const std::string folder = MakeTestFolder("crashnotice");
    const QString report = QString::fromStdString(folder) + "/" + CrashReport::kFileName;
    AlertRecorder alerts;
    const std::vector<std::u16string>& advice = alerts.advice;
    EXPECT_FALSE(CrashReport::TellAboutPreviousCrash(report));
    {
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Zephyrolancia crash report\n");
    }
    EXPECT_TRUE(CrashReport::TellAboutPreviousCrash(report));
    EXPECT_FALSE(CrashReport::TellAboutPreviousCrash(report));
    ASSERT_EQ(advice.size(), 1u);
    EXPECT_NE(advice[0].find(report.toStdU16String()), std::u16string::npos);
    // A later crash is told again.
    {
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(CrashReport::TellAboutPreviousCrash(report));
    EXPECT_FALSE(CrashReport::TellAboutPreviousCrash(report)); // dated as late as the report
    EXPECT_EQ(advice.size(), 2u);
    EXPECT_EQ(alerts.codes, std::vector<std::uint32_t>(advice.size(), 20830u));
}

TEST(CrashReport, DefaultPathIsTheProductFolderOfTheDocuments)
{
    const std::string home = MakeTestFolder("crashhome");
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    const QString path = CrashReport::DefaultReportPath();
    ::setenv("HOME", saved.c_str(), 1);
    if (oldConfig) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(path.toStdString(), home + "/Documents/Quorvandelix Software/Zephyrolancia/Zephyrolancia_Crash_Info.dmp");
    // Nothing is made before a crash.
    EXPECT_FALSE(QFileInfo(QFileInfo(path).path()).exists());
}

TEST(CrashReport, TheReportsFoldersAreMadeAtTheCrashElseTheFallbackTakesIt)
{
    const std::string folder = MakeTestFolder("crashfolders");
    ASSERT_FALSE(folder.empty());
    const std::string nested = folder + "/Documents/Quorvandelix Software/Zephyrolancia/" + CrashReport::kFileName;
    int status = CrashInChild(nested, &ZpTestCrashBySegv, false);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(nested).find("Zephyrolancia crash report"), 0u);
    // A folder that cannot be made: the report goes to the temporary folder.
    const std::string blocked = folder + "/file";
    std::ofstream(blocked) << "in the way";
    const std::string tmp = folder + "/tmp";
    std::filesystem::create_directories(tmp);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    status = CrashInChild(blocked + "/sub/" + CrashReport::kFileName, &ZpTestCrashBySegv, false);
    if (oldTmp) ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else ::unsetenv("TMPDIR");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(tmp + "/" + CrashReport::kFileName).find("Zephyrolancia crash report"), 0u);
}

} // namespace
