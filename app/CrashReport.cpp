/*
 * Sets the process up to leave a report when it crashes, and at a later start tells the user of it
 * once. Installation fixes the paths and the program line as plain bytes in CrashWriter, since the
 * signal handler cannot build Qt strings. An escaped exception is noted there first, and the abort
 * that follows raises SIGABRT, so both kinds of crash end in the same handler. Whether a report
 * was told is kept on disk, by comparing the dates of the report and of a marker beside it.
 */
#include "app/CrashReport.h"

#include "app/AppExceptions.h"
#include "app/CrashWriter.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/TextConvert.h"
#include "framework-core/Version.h"
#include "framework-core/WholeFile.h"
#include "platform/ResString.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#include <execinfo.h>
#include <signal.h>

namespace CrashReport {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Room for the handler even when the crash was a stack overflow.
constexpr std::size_t kAltStackSize = 256 * 1024;
alignas(16) char gAltStack[kAltStackSize];

QString gReportPath;

// The marker shares the report's folder and base name: "Zephyrolancia_Crash_Info.dmp" gives
// "Zephyrolancia_Crash_Info.seen".
QString SeenMarkerPath(const QString& report)
{
    const QFileInfo info(report);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".seen"));
}

// A name that cannot be demangled is returned as it came. The demangler allocates its result with
// malloc, hence the free, which accepts null.
std::string Demangled(const char* name)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = status == 0 && plain ? plain : name;
    std::free(plain);
    return text;
}

[[noreturn]] void OnTerminate()
{
    // The stack has not been unwound: the backtrace of the abort below still
    // shows where the exception was thrown.
    if (std::exception_ptr current = std::current_exception()) {
        // Rethrowing is how the type behind the pointer is found; the last catch takes whatever is
        // left, so nothing leaves this function.
        try {
            std::rethrow_exception(current);
        } catch (const CQVException& e) {
            const std::string what = Utf16ToUtf8(e.Message());
            CrashWriter::NoteUncaughtException(Demangled(typeid(e).name()).c_str(), what.c_str());
        } catch (const std::exception& e) {
            CrashWriter::NoteUncaughtException(Demangled(typeid(e).name()).c_str(), e.what());
        } catch (...) {
            // A thrown value of no known class still has a type: `throw 5` is noted as "int".
            const std::type_info* type = abi::__cxa_current_exception_type();
            CrashWriter::NoteUncaughtException(type ? Demangled(type->name()).c_str() : "unknown", "");
        }
    } else {
        CrashWriter::NoteUncaughtException("none", "terminate called without an active exception");
    }
    // Raises SIGABRT, whose handler writes the report with the exception noted above.
    std::abort();
}

} // namespace

QString DefaultReportPath()
{
    const QString subfolder = Res(1063);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && !subfolder.isEmpty())
        return QDir(QDir(documents).filePath(subfolder)).filePath(QString::fromLatin1(kFileName));
    return FallbackReportPath();
}

QString FallbackReportPath()
{
    const QString temp = QDir::tempPath();
    // Empty tells the callers that there is no second place to write to or look in.
    if (temp.isEmpty() || !QFileInfo(temp).isDir()) return {};
    return QDir(temp).filePath(QString::fromLatin1(kFileName));
}

void InstallCrashHandler() { InstallCrashHandler(DefaultReportPath()); }

void InstallCrashHandler(const QString& reportPath)
{
    gReportPath = reportPath;
    // The encoded temporaries last only for this call; SetReportPath copies them into fixed
    // buffers, and a path too long for its buffer is left empty and so skipped.
    CrashWriter::SetReportPath(QFile::encodeName(reportPath).constData(),
                               QFile::encodeName(FallbackReportPath()).constData());
    std::u16string product, legal, version;
    std::uint32_t packed = 0;
    GetVersionInfoStrings(product, legal, version, packed);
    CrashWriter::SetProgramLine(Utf16ToUtf8(product + u" " + version).c_str());

    // The first backtrace loads the unwinder; it must not happen in the handler.
    void* frames[4];
    backtrace(frames, 4);

    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = kAltStackSize;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &CrashWriter::CrashSignalHandler;
    // SA_SIGINFO hands over the fault address and registers, SA_ONSTACK switches to gAltStack, and
    // SA_RESETHAND restores the default action on entry.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
    std::set_terminate(&OnTerminate);
}

QString ReportPath() { return gReportPath; }

bool TellAboutPreviousCrash()
{
    // Works before installation too, when gReportPath is still empty.
    const QString report = gReportPath.isEmpty() ? DefaultReportPath() : gReportPath;
    return TellAboutPreviousCrash(QFileInfo(report).isFile() ? report : FallbackReportPath());
}

bool TellAboutPreviousCrash(const QString& report)
{
    if (report.isEmpty()) return false;
    const QFileInfo info(report);
    if (!info.isFile()) return false;
    const QString marker = SeenMarkerPath(report);
    const QFileInfo seen(marker);
    // A marker of 10:05 silences a report of 10:00; a new crash at 11:00 replaces the report and
    // is told again.
    if (seen.isFile() && seen.lastModified() >= info.lastModified()) return false;
    CQVXCrashReportFound(2, 0, __LINE__, QDir::toNativeSeparators(report).toStdU16String()).Report();
    try {
        WriteWholeFile(marker.toStdU16String(), nullptr, 0);
        // The marker must not look older than the report it answers (one
        // dated by a clock ahead of ours); Qt dates only an open file.
        QFile file(marker);
        // With the clock at 11:00 and a report dated 12:00, the marker gets 12:00, which passes
        // the check above at the next start.
        if (file.open(QIODevice::Append))
            file.setFileTime(std::max(QDateTime::currentDateTime(), info.lastModified()),
                             QFileDevice::FileModificationTime);
    } catch (const CFileException&) {
        // Without a marker the report is told again at the next start.
    }
    return true;
}

} // namespace CrashReport
