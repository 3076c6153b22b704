#include "app/CloseSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gCloseUnderWay = 0;

void OnCloseSignal(int signal)
{
    if (gCloseUnderWay) {
        // The default action, once this handler returns (the signal is
        // blocked until then).
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    gCloseUnderWay = 1;
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

CCloseSignals::CCloseSignals(std::function<bool()> close, QObject* parent) : QObject(parent), close_(std::move(close))
{
    if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "zephyrolancia: the program cannot close itself on SIGTERM: %s\n",
                     gPipe[0] >= 0 ? "already handled" : std::strerror(errno));
        return;
    }
    gCloseUnderWay = 0;
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CCloseSignals::OnSignal);
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

CCloseSignals::~CCloseSignals()
{
    if (!notifier_) return;
    for (int s : kSignals) std::signal(s, SIG_DFL);
    delete notifier_;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void CCloseSignals::OnSignal()
{
    char bytes[16];
    while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (!close_ || !close_()) gCloseUnderWay = 0;
}
