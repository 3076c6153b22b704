#include "app/CloseSignals.h"
#include "framework-core/ErrorLine.h"

#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

int gPipe[2] = {-1, -1};
// The object whose notifier reads the pipe (none: the pipe may still be
// open for a close that outlived its object).
bool gInstalled = false;
// One bit per signal received since the close under way began (none: no close).
std::atomic<unsigned> gReceived{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "used in a signal handler");
std::atomic<bool> gRepeatEndsAtOnce{true};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");

void OnCloseSignal(int signal)
{
    const unsigned bit = 1u << unsigned(signal);
    if (gReceived.fetch_or(bit) & bit) {
        // A repeat: the default action, once this handler returns (the
        // signal is blocked until then); else the first's close goes on.
        if (!gRepeatEndsAtOnce.load()) return;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

CCloseSignals::CCloseSignals(std::function<Outcome()> close, QObject* parent)
    : QObject(parent), close_(std::move(close))
{
    if (gInstalled || (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)) {
        WriteErrorLine(std::string("the program cannot close itself on SIGTERM: ") +
                       (gInstalled ? "already handled" : std::strerror(errno)));
        return;
    }
    gInstalled = true;
    gReceived = 0;
    // What a close that ended with its object left in the pipe is no signal for this one.
    char bytes[16];
    while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CCloseSignals::OnSignal);
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    // One handler at a time: a repeat is told from a first by the bits alone.
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

CCloseSignals::~CCloseSignals()
{
    if (!notifier_) return;
    delete notifier_;
    gInstalled = false;
    // A close under way goes on ending the process after this object: the
    // handler stays, so that another signal still leaves the ending to it
    // (and a repeat still ends it at once). Its pipe stays open for it, read
    // by nobody; a full pipe only drops the byte.
    if (gReceived.load() != 0) return;
    for (int s : kSignals) std::signal(s, SIG_DFL);
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

bool CCloseSignals::Received() { return gReceived.load() != 0; }

void CCloseSignals::SetRepeatEndsAtOnce(bool atOnce) { gRepeatEndsAtOnce = atOnce; }

void CCloseSignals::OnSignal()
{
    char bytes[16];
    while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
    // Not from here: a modal loop run inside the notifier's activation has
    // been seen to return at once, unshown.
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, &CCloseSignals::RunClose);
}

void CCloseSignals::RunClose()
{
    queued_ = false;
    switch (close_ ? close_() : Outcome::kClosed) {
    case Outcome::kClosed: break;
    case Outcome::kKept: gReceived = 0; break;
    case Outcome::kLater:
        queued_ = true;
        QTimer::singleShot(kRetryMs, this, &CCloseSignals::RunClose);
        break;
    }
}
