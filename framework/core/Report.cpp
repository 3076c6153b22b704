/*
 * Settles how a reported exception is answered. Report handles the cases that need no alert itself
 * and passes the rest to ShowAlert, which calls the plugged-in handler or prints one line and
 * answers 1.
 */
#include "Report.h"

#include "Exception.h"
#include "TextConvert.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::mutex gHandlerLock;
AlertHandler gHandler;
std::atomic<bool> gQuiet{true}; // true until the command line says otherwise

} // namespace

void SetAlertHandler(AlertHandler handler)
{
    std::lock_guard lock(gHandlerLock);
    gHandler = std::move(handler);
}

bool QuietMode() { return gQuiet.load(); }
void SetQuietMode(bool quiet) { gQuiet.store(quiet); }

int ShowAlert(CQVException& e)
{
    // Copied under the lock but called after its release, so a handler that itself calls
    // SetAlertHandler does not deadlock.
    AlertHandler handler;
    {
        std::lock_guard lock(gHandlerLock);
        handler = gHandler;
    }
    if (QuietMode() || !handler) {
        std::fprintf(stderr, "Zephyrolancia : [%s] : %s (%s)\n", Utf16ToUtf8(e.codeLine).c_str(),
                     Utf16ToUtf8(e.Message()).c_str(), Utf16ToUtf8(e.Advice()).c_str());
        return 1;
    }
    return handler(e);
}

bool CQVException::Report()
{
    if (reported) return true;
    if (severity == 0) return true;
    if (suppressFlag && *suppressFlag) {
        reported = true;
        return severity == 2 || severity == 3;
    }
    const int answer = ShowAlert(*this);
    // Set even when no alert could be shown, so a second Report returns true at once.
    reported = true;
    if (answer < 0) {
        std::fputc('\a', stderr);
        return false;
    }
    switch (severity) {
    case 2: return true;
    case 3: return answer == 1;
    default: return false;
    }
}
