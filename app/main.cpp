// The program's executable. Until the application shell arrives it brings up
// what exists and says in one line what it did.
#include <QCoreApplication>

#include <cstdio>

#include "ZPVersion.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Zephyrolancia %s: framework initialised; the main window is not built yet.\n", ZP_VERSION_TEXT);
    return 0;
}
