// The crash report: when the process dies of a fatal signal, or an exception
// escapes every handler, a text report is written to
// "Zephyrolancia_Crash_Info.dmp" in the product's folder below the user's
// documents (else the temporary folder): the signal, the fault address, the
// backtrace and the loaded objects. The handler runs on a stack of its own
// and uses async-signal-safe calls only; the path is fixed at installation.
// The process then dies of the signal as it would have without the handler.
#pragma once
#include <QString>

namespace CrashReport {

inline constexpr char kFileName[] = "Zephyrolancia_Crash_Info.dmp";

// The report's path: "<documents>/Quorvandelix Software/Zephyrolancia/"
// (the folders are made when a report is written), else the temporary
// folder; empty when neither can be had.
QString DefaultReportPath();
// The report's place when its own folder cannot be written: the temporary folder.
QString FallbackReportPath();

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and
// SIGTRAP and the terminate handler, writing to DefaultReportPath().
void InstallCrashHandler();
// The same, writing to `reportPath` (tests choose their own).
void InstallCrashHandler(const QString& reportPath);
// The path the handler writes to; empty before installation.
QString ReportPath();

// At start-up: when a report is there (in its folder, else in the temporary
// folder) that the user has not been told of,
// tells the user (20830, information) and remembers that it was told.
// True when it told.
bool TellAboutPreviousCrash();
// The same for the report at `reportPath`.
bool TellAboutPreviousCrash(const QString& reportPath);

} // namespace CrashReport
