// The program's executable.
#include "app/CommandLineInfo.h"
#include "app/CrashReport.h"
#include "app/ZeltaApp.h"
#include "framework-core/LargePages.h"
#include "framework/FrameworkStatics.h"
#include "platform/PlatformInit.h"

#include "ZPVersion.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// "--help" and "--version" are answered before anything starts, so they work
// without a display.
bool AnswerHelpOrVersion(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) break;
        if (a[0] != '-') continue;
        std::string name(a + (a[1] == '-' ? 2 : 1));
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name == "help" || name == "h" || name == "?") {
            const char* slash = std::strrchr(argv[0], '/');
            std::fputs(qPrintable(CommandLineUsage(QString::fromLocal8Bit(slash ? slash + 1 : argv[0]))), stdout);
            return true;
        }
        if (name == "version") {
            std::printf("Zephyrolancia %s\n", ZP_VERSION_TEXT);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (AnswerHelpOrVersion(argc, argv)) return 0;
    // Every change of mode gives back and takes again buffers of megabytes;
    // they stay on pages the process has touched.
    KeepFreedBuffersOnTheHeap();
    // The framework's process-wide objects, in their fixed order, before the application object.
    if (!InitFrameworkStatics()) return 1;
    // SIGXFSZ ignored and the window-system platform chosen, before Qt starts.
    QVPrepareProcess(argc, argv);
    CZeltaApp app(argc, argv);
    // A fatal signal leaves a report behind, which the next start mentions.
    CrashReport::InstallCrashHandler();
    if (!app.InitInstance()) {
        app.ExitInstance();
        // A start that handed its files to a running instance, or a print run, ends well.
        if (app.HandedOver() || app.EndedOnPurpose()) return 0;
        return app.UsageError() ? 2 : 1;
    }
    CrashReport::TellAboutPreviousCrash();
    // A signal during that report ends the run as one during start-up does.
    const int rc = app.ExitRequested() ? 1 : app.exec();
    app.ExitInstance();
    return rc;
}
