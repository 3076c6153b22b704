// The part of the crash report that runs inside the fatal-signal handler.
// Everything here uses async-signal-safe calls only (a test checks the
// functions this file calls): no allocation, no stdio, no locks. What the
// report needs besides the signal (its path, the program's name and
// version, an uncaught exception's text) is copied into fixed buffers before
// any crash, outside the handler.
#pragma once
#include <csignal>

namespace CrashWriter {

// Copies the report's path and the one to use when that cannot be written
// (a path too long for the buffer is not used), and the program's line; not
// for use inside a handler. The report's folders are made when it is written.
void SetReportPath(const char* path, const char* fallback);
void SetProgramLine(const char* text);
// The uncaught exception's class and text, noted by the terminate handler
// before it aborts.
void NoteUncaughtException(const char* type, const char* what);

// Writes the report for the signal, at its path or else at the fallback;
// false when neither took a whole report (any earlier report stays as it was).
bool WriteReport(int signal, const siginfo_t* info, const void* context);

// The fatal-signal handler: writes the report once, then lets the signal's
// default action end the process.
extern "C" void CrashSignalHandler(int signal, siginfo_t* info, void* context);

} // namespace CrashWriter
