// The program's executable. Until the application shell arrives it brings up
// what exists and says in one line what it did.
#include <QApplication>
#include <QScreen>

#include <cstdio>

#include "graphics/DrawingValues.h"
#include "framework/FrameworkStatics.h"
#include "framework/Message.h"
#include "platform/PlatformInit.h"
#include "ZPVersion.h"

int main(int argc, char** argv)
{
    // The framework's process-wide objects, in their fixed order, before the application object.
    if (!InitFrameworkStatics()) return 1;
    // SIGXFSZ ignored and the window-system platform chosen, before Qt starts.
    QVPrepareProcess(argc, argv);
    QApplication app(argc, argv);

    // The named messages were registered by the static initialisers, in order.
    const int named = QVNamedMessageCount();
    const CQVRegisteredMessage* const* messages = QVNamedMessages();
    const unsigned first = named > 0 ? messages[0]->sync : 0;
    const unsigned last = named > 0 ? messages[named - 1]->async : 0;

    // The user-interface thread's message queue and the window stacking order.
    const bool platform = QVPlatformInit();

    // Both drawing resolutions start as the screen's.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        QVGraphics::ScreenResolution = QVGraphics::OutputResolution = qRound(screen->logicalDotsPerInchX());

    std::printf("Zephyrolancia %s: %d named messages registered (ids 0x%04X-0x%04X), %s, screen at %d dpi; "
                "the main window is not built yet.\n",
                ZP_VERSION_TEXT, named, first, last,
                platform ? "message queue and window tracking started" : "platform layer not started",
                QVGraphics::ScreenResolution);
    return 0;
}
