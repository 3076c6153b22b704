/*
 * Connects the program to the Linux system around it: it reads /proc and os-release files, loads
 * shared libraries, starts detached programs and hands targets to the desktop opener. Opening a
 * target takes the longest path: the text is sorted into address or file path, turned into one
 * QUrl, checked locally and only then passed on. The same alert code serves an immediate failure
 * and one learned later.
 */
#include "framework/ProcessUtils.h"

#include "framework-core/Exception.h"
#include "framework/PathUtils.h"
#include "platform/DesktopOpener.h"
#include "platform/ResString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kUnknownSystemString = 1119;

// One value of an os-release file: unquoted, or in single or double quotes,
// where a backslash escapes the next character.
QString OsReleaseValue(QStringView raw)
{
    raw = raw.trimmed();
    if (raw.isEmpty()) return QString();
    const QChar quote = raw.front();
    if (quote != u'"' && quote != u'\'') return raw.toString();
    QString out;
    for (qsizetype i = 1; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == quote) break;
        // Only double quotes honour the backslash: "a\"b" yields a"b, while in single quotes it is
        // copied like other characters. A backslash at the very end has nothing to escape and is
        // kept.
        if (c == u'\\' && quote == u'"' && i + 1 < raw.size()) {
            out += raw[++i];
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

bool GetProcessImagePath(qint64 pid, QString& out)
{
    out.clear();
    if (pid <= 0) return false;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
    // readlink adds no terminator, so the count alone marks the end. A count equal to PATH_MAX may
    // mean a cut-off path and is treated as failure.
    if (n <= 0 || n >= PATH_MAX) return false;
    out = QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n)));
    return true;
}

void* GetProcAddress(const char16_t* functionName, const char16_t* libraryName)
{
    if (!functionName || !libraryName) return nullptr;
    const QByteArray library = QFile::encodeName(QString::fromUtf16(libraryName));
    // The handle is never closed, because unloading the library could leave the returned address
    // pointing at unmapped code.
    void* handle = ::dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    return ::dlsym(handle, QString::fromUtf16(functionName).toUtf8().constData());
}

void GetOSVersionName(QString& out)
{
    GetOSVersionName(out, {QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")});
}

void GetOSVersionName(QString& out, const QStringList& osReleaseFiles)
{
    for (const QString& name : osReleaseFiles) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QString pretty, plain;
        const QString text = QString::fromUtf8(file.read(64 * 1024));
        for (QStringView line : QStringView(text).split(u'\n')) {
            line = line.trimmed();
            if (line.startsWith(u'#')) continue;
            // Splits at the first equals sign, so a value may hold more of them; a line without
            // one, or with nothing before it, is skipped. A repeated key overwrites the earlier
            // value.
            const qsizetype eq = line.indexOf(u'=');
            if (eq <= 0) continue;
            const QStringView key = line.left(eq);
            if (key == u"PRETTY_NAME") pretty = OsReleaseValue(line.mid(eq + 1));
            else if (key == u"NAME") plain = OsReleaseValue(line.mid(eq + 1));
        }
        out = !pretty.isEmpty() ? pretty : plain;
        if (!out.isEmpty()) return;
        break; // the first readable file decides
    }
    out = Res(kUnknownSystemString);
}

bool LaunchProgram(const QString& programPath, const QStringList& arguments, qint64* pid)
{
    try {
        // A bare name is looked up in the current directory, not along PATH; passing on the
        // absolute path keeps startDetached from searching PATH for it.
        const QFileInfo info(programPath);
        if (programPath.isEmpty() || !info.exists()) return false;
        // An argument list, never a command line: nothing is split or unquoted on the way.
        return QProcess::startDetached(info.absoluteFilePath(), arguments, QString(), pid);
    } catch (...) {
        return false;
    }
}

bool IsProcessRunning(qint64 pid)
{
    if (pid <= 0) return false;
    // Field 3 of /proc/<pid>/stat, after the name in parentheses: "Z" ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.read(4096);
    // The name may itself hold parentheses, so the last one counts: in "42 (a) b) S 1" it is at
    // index 8 and the state S at index 10.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) != 'Z' && text.at(close + 2) != 'X';
}

namespace {

void ReportOpenFailure(bool isUrl, unsigned error, const QString& text)
{
    const std::u16string shown = text.toStdU16String();
    if (isUrl) {
        CQVXBadURL e(2, error, __LINE__, shown);
        e.Report();
    } else {
        CQVXBadPath e(2, error, __LINE__, shown);
        e.Report();
    }
}

} // namespace

bool OpenURLOrPath(const QString& text, bool report, std::function<void()> failedLater)
{
    bool isUrl = false;
    QUrl target;
    const QUrl asUrl(text, QUrl::StrictMode);
    // A one-letter scheme, as in "c:/dir", is taken for a path rather than an address. Text that
    // PathToFileURL refuses falls through to the path branch as well.
    if (asUrl.isValid() && asUrl.scheme().size() > 1 && !QDir::isAbsolutePath(text)) {
        QString urlText;
        if (PathToFileURL(text, urlText)) {
            isUrl = true;
            target = QUrl(urlText, QUrl::StrictMode);
        }
    }
    if (!isUrl) {
        QString path = text;
        CanonicalizePath(path);
        if (!path.isEmpty()) target = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    }

    // Stays 0 when the target passes the checks but the opener does not take it; the alert then
    // carries no errno value.
    unsigned error = 0;
    if (!target.isValid() || target.isEmpty()) {
        error = EINVAL;
    } else if (target.isLocalFile() && !QFileInfo::exists(target.toLocalFile())) {
        error = ENOENT;
    } else {
        // The opener may learn only later that nothing could open it.
        auto later = [report, isUrl, text, failedLater = std::move(failedLater)] {
            if (report) ReportOpenFailure(isUrl, 0, text);
            if (failedLater) failedLater();
        };
        if (CDesktopOpener::Open(target, nullptr, std::move(later))) return true;
    }
    // A file address naming no file is a bad path, not one no program opens.
    if (report) ReportOpenFailure(isUrl && error != ENOENT, error, text);
    return false;
}

bool OpenUrl(const QUrl& url)
{
    QString text;
    if (!BuildUrlText(url, text)) return false;
    return OpenURLOrPath(text, true);
}
