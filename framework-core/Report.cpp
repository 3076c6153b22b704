/*
 * Decides how an exception is shown and whether the interrupted work goes on. Report calls
 * ShowAlert, which writes one line or calls the installed handler, and then turns severity and
 * answer into go on or stop. The handler and the beep share one lock, while the quiet and echo
 * flags are atomics.
 */
#include "framework-core/Report.h"

#include "framework-core/AlertSubject.h"
#include "framework-core/ErrorLine.h"
#include "framework-core/Exception.h"
#include "framework-core/TextConvert.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex gHandlerLock;
AlertHandler gHandler;
std::function<void()> gBeep;
std::atomic<bool> gQuiet{true}; // true until the command line says otherwise
std::atomic<bool> gEcho{false};

void Beep()
{
    // Copied under the lock but called outside it, so a beep that installs another beep does not
    // deadlock on the non-recursive mutex.
    std::function<void()> beep;
    {
        std::lock_guard lock(gHandlerLock);
        beep = gBeep;
    }
    if (beep) {
        try {
            beep();
            return;
        } catch (...) {
        }
    }
    WriteErrorBell();
}

} // namespace

int AlertKindForSeverity(unsigned severity)
{
    switch (severity) {
    case 2: return kAlertInformation;
    case 3: return kAlertWarning;
    default: return kAlertError;
    }
}

void SetAlertHandler(AlertHandler handler)
{
    std::lock_guard lock(gHandlerLock);
    gHandler = std::move(handler);
}

void SetAlertBeep(std::function<void()> beep)
{
    std::lock_guard lock(gHandlerLock);
    gBeep = std::move(beep);
}

bool QuietMode() { return gQuiet.load(); }
void SetQuietMode(bool quiet) { gQuiet.store(quiet); }
bool AlertEcho() { return gEcho.load(); }
void SetAlertEcho(bool echo) { gEcho.store(echo); }

void WriteQuietAlert(const std::u16string& codeLine, const std::u16string& message, const std::u16string& advice)
{
    WriteErrorLineAsIs("Zephyrolancia : [" + Utf16ToUtf8(codeLine) + "] : " + Utf16ToUtf8(message) + " (" +
                       Utf16ToUtf8(advice) + ")");
}

void ShowAlert(CQVException& e, int& answer)
{
    answer = kAnswerFirst;
    if (e.severity == 0) return;
    CAlertSubject::NameIn(e);
    AlertHandler handler;
    {
        std::lock_guard lock(gHandlerLock);
        handler = gHandler;
    }
    // Tested before the suppress flag, so that flag silences only the box and its echo, not the
    // quiet line.
    if (QuietMode() || !handler) {
        WriteQuietAlert(e.codeLine, e.Message(), e.Advice());
        return;
    }
    if (e.suppressFlag && *e.suppressFlag) return;
    if (AlertEcho()) WriteQuietAlert(e.codeLine, e.Message(), e.Advice());
    answer = handler(AlertKindForSeverity(e.severity), e);
}

bool CQVException::Report()
{
    // A repeated call shows nothing and returns true, whatever the first call returned.
    if (reported) return true;
    try {
        int answer = kAnswerFirst;
        ShowAlert(*this, answer);
        bool goOn = true;
        // Severities 1 and 4 stop whatever button was chosen; 3 goes on only with the first
        // button, which is also the quiet mode answer.
        if (severity == 1 || severity == 4) goOn = false;
        else if (severity == 3) goOn = answer == kAnswerFirst;
        reported = true;
        return goOn;
    } catch (...) {
        Beep();
        reported = true;
        return false;
    }
}
