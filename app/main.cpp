// The program's executable.
#include "app/ZeltaApp.h"
#include "framework/FrameworkStatics.h"
#include "platform/PlatformInit.h"

int main(int argc, char** argv)
{
    // The framework's process-wide objects, in their fixed order, before the application object.
    if (!InitFrameworkStatics()) return 1;
    // SIGXFSZ ignored and the window-system platform chosen, before Qt starts.
    QVPrepareProcess(argc, argv);
    CZeltaApp app(argc, argv);
    if (!app.InitInstance()) {
        app.ExitInstance();
        return 1;
    }
    const int rc = app.exec();
    app.ExitInstance();
    return rc;
}
