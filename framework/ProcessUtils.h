// Utilities that reach outside the program: the image path of a process, a
// function of a shared library looked up by name, the operating system's
// name, starting another program, and handing a file or an address to the
// desktop's default handler.
#pragma once
#include <QString>
#include <QStringList>

#include <functional>

class QUrl;

// The full path of the executable that process `pid` runs (/proc/<pid>/exe).
// False, with `out` empty, when it cannot be read (no such process, or one of
// another user).
bool GetProcessImagePath(qint64 pid, QString& out);

// The address of a function in a shared library loaded by name (the library
// stays loaded); null when either cannot be found.
void* GetProcAddress(const char16_t* functionName, const char16_t* libraryName);

// The running system's name for the update check and the about box: the
// distribution's pretty name from os-release ("Debian GNU/Linux 12
// (bookworm)"), else its plain name, else string 1119 ("Unknown").
void GetOSVersionName(QString& out);
// The same from the given os-release files, the first readable one winning.
void GetOSVersionName(QString& out, const QStringList& osReleaseFiles);

// Starts the program with the arguments, each arriving as one argument
// whatever blanks or quotes it holds; the program is not waited for. False
// when the program file does not exist or could not be started; else `pid`,
// when given, is the new process.
bool LaunchProgram(const QString& programPath, const QStringList& arguments = {}, qint64* pid = nullptr);
// Whether process `pid` runs (one that has ended and waits to be reaped does not).
bool IsProcessRunning(qint64 pid);

// Opens an address ("https://...") or a file or folder path with the
// desktop's default handler. On failure, with `report` set, an alert is shown
// at once (nothing is thrown): 21582 for an address no program opened, 21581
// for a path (or a file address) that names nothing or that no program opened. True when the
// handler took it. The desktop's opener may tell only later that no program
// could open it: then, from the event loop, that alert (with `report`) and
// `failedLater`.
bool OpenURLOrPath(const QString& text, bool report, std::function<void()> failedLater = {});
// Opens an address given as parts, with the alert on failure; false when no
// address text can be built from them.
bool OpenUrl(const QUrl& url);
