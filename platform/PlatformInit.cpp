/*
 * Two start-up steps on either side of the application object's creation. QVPrepareProcess comes
 * first, because Qt reads QT_QPA_PLATFORM while that object is constructed; QVPlatformInit needs
 * the finished object and its thread.
 */
#include "platform/PlatformInit.h"

#include "platform/SessionBus.h"
#include "platform/ThreadQueue.h"
#include "platform/WindowWalk.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <cstring>

bool QVPlatformInit()
{
    QCoreApplication* app = QCoreApplication::instance();
    // A call from a thread other than the application's also returns false, before anything is set
    // up.
    if (!app || QThread::currentThread() != app->thread()) return false;
    if (!CQVThreadQueue::Of(app->thread())) new CQVThreadQueue(app); // lives as long as the application
    QVTrackWindowOrder();
    CSessionBus::KeepFromStartingOne();
    return true;
}

namespace {

bool PlatformChosenOnCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-platform") == 0 || std::strcmp(a, "--platform") == 0) return true;
        // The lengths 10 and 11 take in the "=", so "-platform=xcb" matches but "-platformtheme"
        // does not.
        if (std::strncmp(a, "-platform=", 10) == 0 || std::strncmp(a, "--platform=", 11) == 0) return true;
    }
    return false;
}

} // namespace

void QVPrepareProcess(int argc, char** argv)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);

    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    // An empty QT_QPA_PLATFORM counts as no choice, so the setenv below must overwrite; an empty
    // DISPLAY counts as no display.
    if ((chosen && *chosen) || !display || !*display || PlatformChosenOnCommandLine(argc, argv)) return;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}
