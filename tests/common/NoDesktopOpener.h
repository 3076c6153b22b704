// Keeps the desktop's opener (xdg-open) out of reach while it exists, so
// that what the program opens goes through Qt's hand-over, where a test's
// URL handlers (QDesktopServices::setUrlHandler) take it, and never to a
// real browser or reader.
#pragma once
#include <QByteArray>

#include <cstdlib>

class NoDesktopOpener {
public:
    NoDesktopOpener() : path_(qgetenv("PATH")), had_(qEnvironmentVariableIsSet("PATH"))
    {
        ::setenv("PATH", "/nonexistent", 1);
    }
    ~NoDesktopOpener()
    {
        if (had_) ::setenv("PATH", path_.constData(), 1);
        else ::unsetenv("PATH");
    }
    NoDesktopOpener(const NoDesktopOpener&) = delete;
    NoDesktopOpener& operator=(const NoDesktopOpener&) = delete;

private:
    QByteArray path_;
    bool had_;
};
