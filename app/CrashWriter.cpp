#include "app/CrashWriter.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

namespace CrashWriter {
namespace {

constexpr std::size_t kPathSize = 4096;
constexpr std::size_t kLineSize = 512;
constexpr int kMaxFrames = 128;

char gPath[kPathSize];
char gFallback[kPathSize];
char gProgram[kLineSize];
char gExceptionType[kLineSize];
char gExceptionWhat[kLineSize];
// Taken by the first fatal signal, with one exchange: a second thread's
// crash meanwhile cannot start a second report.
std::atomic_flag gEntered;

// Copies with the terminator; false when the text had to be cut.
bool CopyText(char* out, std::size_t size, const char* text)
{
    std::size_t i = 0;
    for (; text && text[i] && i + 1 < size; ++i) out[i] = text[i];
    out[i] = '\0';
    return !text || !text[i];
}

// A small output buffer over a descriptor; its owner flushes it (no
// destructor: nothing here may need the unwinder).
class Out {
public:
    explicit Out(int fd) : fd_(fd) {}
    void Text(const char* text)
    {
        for (; *text; ++text) Char(*text);
    }
    void Bytes(const char* data, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) Char(data[i]);
    }
    void Char(char c)
    {
        if (used_ == sizeof(buffer_)) Flush();
        buffer_[used_++] = c;
    }
    void Decimal(long long value)
    {
        char digits[24];
        int n = 0;
        unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0) Char('-');
        while (n) Char(digits[--n]);
    }
    void Padded(long long value, int width)
    {
        long long limit = 1;
        for (int i = 1; i < width; ++i) limit *= 10;
        for (; width > 1 && value < limit; limit /= 10, --width) Char('0');
        Decimal(value);
    }
    void Hex(std::uintptr_t value)
    {
        Text("0x");
        for (int shift = int(sizeof(value) * 8) - 4; shift >= 0; shift -= 4)
            Char("0123456789abcdef"[(value >> shift) & 0xF]);
    }
    void Flush()
    {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t n = write(fd_, buffer_ + done, used_ - done);
            if (n <= 0) {
                failed_ = true;
                break;
            }
            done += std::size_t(n);
        }
        used_ = 0;
    }
    // A write failed (a full disk): the report is not whole.
    bool Failed() const { return failed_; }

private:
    int fd_;
    char buffer_[1024];
    std::size_t used_ = 0;
    bool failed_ = false;
};

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGABRT: return "SIGABRT (aborted)";
    case SIGTRAP: return "SIGTRAP (trap)";
    default: return "signal";
    }
}

// Days since 1970-01-01 as a civil date (proleptic Gregorian).
void CivilDate(long long days, long long& year, int& month, int& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

void WriteTime(Out& out)
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        out.Text("unknown");
        return;
    }
    const long long seconds = now.tv_sec;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    long long year = 0;
    int month = 0, day = 0;
    CivilDate(days, year, month, day);
    out.Padded(year, 4);
    out.Char('-');
    out.Padded(month, 2);
    out.Char('-');
    out.Padded(day, 2);
    out.Char(' ');
    out.Padded(rest / 3600, 2);
    out.Char(':');
    out.Padded(rest / 60 % 60, 2);
    out.Char(':');
    out.Padded(rest % 60, 2);
    out.Text(" UTC");
}

std::uintptr_t InstructionAddress(const void* context)
{
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// The executable mappings of /proc/self/maps, a line each.
void WriteLoadedObjects(Out& out)
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.Text("(not readable)\n");
        return;
    }
    char chunk[2048];
    char line[kLineSize];
    std::size_t used = 0;
    bool cut = false;
    auto emit = [&] {
        // "start-end perms offset dev inode path": perms' third letter is 'x'.
        std::size_t i = 0;
        while (i < used && line[i] != ' ') ++i;
        if (i + 3 < used && line[i + 3] == 'x') {
            out.Bytes(line, used);
            if (cut) out.Text("...");
            out.Char('\n');
        }
        used = 0;
        cut = false;
    };
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n <= 0) break;
        for (ssize_t k = 0; k < n; ++k) {
            if (chunk[k] == '\n') {
                emit();
            } else if (used < sizeof(line)) {
                line[used++] = chunk[k];
            } else {
                cut = true;
            }
        }
    }
    if (used) emit();
    close(fd);
}

// backtrace_symbols_fd tells of no failed write: a frame whose line did not
// move the report's offset is written again as its bare address, through
// `out`, which notes a failed write.
void WriteFrames(Out& out, int fd, void* const* frames, int count)
{
    for (int i = 0; i < count; ++i) {
        const off_t before = lseek(fd, 0, SEEK_CUR);
        backtrace_symbols_fd(frames + i, 1, fd);
        if (before < 0 || lseek(fd, 0, SEEK_CUR) != before) continue;
        out.Char('[');
        out.Hex(std::uintptr_t(frames[i]));
        out.Text("]\n");
        out.Flush();
    }
}

// Makes the folders above the file, as far as they are missing.
void MakeParents(const char* path)
{
    char folder[kPathSize];
    if (!CopyText(folder, sizeof(folder), path)) return;
    for (std::size_t i = 1; folder[i]; ++i) {
        if (folder[i] != '/') continue;
        folder[i] = '\0';
        mkdir(folder, 0700);
        folder[i] = '/';
    }
}

// The name the report is written under before it is whole: the path, a dot,
// the process's number and ".new". False when it does not fit.
bool NewReportPath(char* out, std::size_t size, const char* path)
{
    if (!CopyText(out, size, path)) return false;
    char digits[24];
    int n = 0;
    for (long long pid = getpid(); n == 0 || pid > 0; pid /= 10) digits[n++] = char('0' + pid % 10);
    std::size_t at = 0;
    while (out[at]) ++at;
    if (at + 1 + std::size_t(n) + 4 >= size) return false;
    out[at++] = '.';
    while (n) out[at++] = digits[--n];
    return CopyText(out + at, size - at, ".new");
}

// Writes the report to `fd`; false when a write failed.
bool WriteReportBody(int fd, int signal, const siginfo_t* info, const void* context);

// The report goes to a file beside `path`, renamed over it once whole: a
// crash on a full disk leaves the last report as it was.
bool WriteReportAt(const char* path, int signal, const siginfo_t* info, const void* context)
{
    char fresh[kPathSize + 32];
    if (!path[0] || !NewReportPath(fresh, sizeof(fresh), path)) return false;
    MakeParents(path);
    const int fd = open(fresh, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool whole = WriteReportBody(fd, signal, info, context);
    whole = fsync(fd) == 0 && whole;
    whole = close(fd) == 0 && whole;
    if (whole && rename(fresh, path) == 0) return true;
    unlink(fresh);
    return false;
}

} // namespace

void SetReportPath(const char* path, const char* fallback)
{
    if (!CopyText(gPath, sizeof(gPath), path)) gPath[0] = '\0';
    if (!CopyText(gFallback, sizeof(gFallback), fallback)) gFallback[0] = '\0';
}

void SetProgramLine(const char* text) { CopyText(gProgram, sizeof(gProgram), text); }

void NoteUncaughtException(const char* type, const char* what)
{
    CopyText(gExceptionType, sizeof(gExceptionType), type ? type : "");
    CopyText(gExceptionWhat, sizeof(gExceptionWhat), what ? what : "");
}

namespace {

bool WriteReportBody(int fd, int signal, const siginfo_t* info, const void* context)
{
    Out out(fd);
    {
        out.Text("Zephyrolancia crash report\n");
        out.Text("Program: ");
        out.Text(gProgram[0] ? gProgram : "Zephyrolancia");
        out.Text("\nProcess: ");
        out.Decimal(getpid());
        out.Text("\nTime: ");
        WriteTime(out);
        out.Text("\nSignal: ");
        out.Decimal(signal);
        out.Char(' ');
        out.Text(SignalName(signal));
        if (info) {
            out.Text("\nSignal code: ");
            out.Decimal(info->si_code);
        }
        if (info && info->si_code <= 0) {
            // Sent (kill, raise, abort): no fault, but a sender.
            out.Text("\nSent by process: ");
            out.Decimal(info->si_pid);
        } else {
            out.Text("\nFault address: ");
            out.Hex(info ? std::uintptr_t(info->si_addr) : 0);
        }
        out.Text("\nInstruction address: ");
        out.Hex(InstructionAddress(context));
        if (gExceptionType[0] || gExceptionWhat[0]) {
            out.Text("\nUncaught exception: ");
            out.Text(gExceptionType);
            if (gExceptionWhat[0]) {
                out.Text(": ");
                out.Text(gExceptionWhat);
            }
        }
        out.Text("\n\nBacktrace:\n");
        out.Flush();
        void* frames[kMaxFrames];
        const int count = backtrace(frames, kMaxFrames);
        WriteFrames(out, fd, frames, count);
        out.Text("\nLoaded objects:\n");
        WriteLoadedObjects(out);
        out.Flush();
    }
    return !out.Failed();
}

} // namespace

bool WriteReport(int signal, const siginfo_t* info, const void* context)
{
    return WriteReportAt(gPath, signal, info, context) || WriteReportAt(gFallback, signal, info, context);
}

extern "C" void CrashSignalHandler(int signal, siginfo_t* info, void* context)
{
    if (!gEntered.test_and_set()) WriteReport(signal, info, context);
    // The default action ends the process once the handler returns (the
    // signal is blocked until then).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

} // namespace CrashWriter
