// From process start to the first pattern on screen: the built program is
// started on an X server of the benchmark's own (Xvfb) with each bundled
// sample, and reports on standard error when its imaging pane has painted
// the opened crystal for the first time (ZEPHYROLANCIA_REPORT_FIRST_PAINT),
// measured from the kernel's record of the process start. The time is that
// report; the benchmark's own spawning and waiting are not counted.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const kSamples[] = {"Quartz.qvdf", "CaTschermak.qvdf", "Corundum.qvdf", "Kyanite.qvdf",
                                "NaCl.qvd5",   "Rutile.qvdf",      "Silicon.qvdf"};

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stderrFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int devnull = open("/dev/null", O_RDWR);
    posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrFd >= 0 ? stderrFd : devnull, STDERR_FILENO);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(devnull);
    return pid;
}

// The X server, started once and stopped by its process id at exit.
struct XServer {
    pid_t pid = -1;
    std::string display;
    std::string folder;
    XServer()
    {
        char tmpl[] = "/tmp/zp-bench-startup-XXXXXX";
        if (mkdtemp(tmpl)) folder = tmpl;
        for (int n = 131; n < 400; ++n) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
                continue;
            display = ":" + std::to_string(n);
            pid = Spawn({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, -1);
            for (int i = 0; i < 100 && pid > 0; ++i) {
                if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return;
                usleep(100000);
            }
            break;
        }
        display.clear();
    }
    ~XServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

XServer& Server()
{
    static XServer server;
    return server;
}

// Starts the program on a sample; the seconds from its start to its first
// pattern, or a negative value when it reported none within 20 s.
double FirstPatternSeconds(const std::string& sample)
{
    XServer& x = Server();
    int fds[2];
    if (pipe(fds) != 0) return -1.0;
    const std::string config = x.folder + "/config", run = x.folder + "/run";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    const pid_t pid = Spawn({ZP_PROGRAM, sample},
                            {"DISPLAY=" + x.display, "QT_QPA_PLATFORM=xcb", "ZEPHYROLANCIA_REPORT_FIRST_PAINT=1",
                             "XDG_CONFIG_HOME=" + config, "XDG_RUNTIME_DIR=" + run},
                            fds[1]);
    close(fds[1]);
    double seconds = -1.0;
    std::string text;
    char buffer[512];
    pollfd p{fds[0], POLLIN, 0};
    while (pid > 0 && seconds < 0.0 && poll(&p, 1, 20000) > 0) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, std::size_t(n));
        const auto at = text.find("first pattern painted ");
        if (at != std::string::npos && text.find(" s after", at) != std::string::npos)
            seconds = std::strtod(text.c_str() + at + 22, nullptr);
    }
    close(fds[0]);
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return seconds;
}

void BM_StartToFirstPattern(benchmark::State& state)
{
    if (Server().display.empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    const std::string sample = std::string(ZP_SOURCE_DIR "/resources/samples/") + kSamples[state.range(0)];
    state.SetLabel(kSamples[state.range(0)]);
    for (auto _ : state) {
        const double s = FirstPatternSeconds(sample);
        if (s < 0.0) {
            state.SkipWithError("the program reported no first pattern");
            return;
        }
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_StartToFirstPattern)->DenseRange(0, 6)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
