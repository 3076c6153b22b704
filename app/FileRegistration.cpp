/*
 * Registers the program's file types with a freedesktop-style desktop and takes them out again.
 * The constructor settles the data folder, the configuration folder and the command for the
 * desktop entry, and the other methods build their paths from these. Register writes the entry,
 * the MIME package and the icon, refreshes the MIME database and edits mimeapps.list last;
 * Unregister starts with that list and then removes the files. IsDefaultHandler and DefaultKinds
 * read the same list back to tell which types open with this program.
 */
#include "app/FileRegistration.h"

#include "framework-core/FileExceptions.h"
#include "framework-core/WholeFile.h"
#include "framework/ProcessUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

// An unset, empty or relative value counts as not given, and the fallback below the home folder is
// used. The fallback has to start with "/", because it is appended as it is.
QString EnvFolder(const char* variable, const QString& fallback)
{
    const QString v = QString::fromLocal8Bit(qgetenv(variable));
    return QDir::isAbsolutePath(v) ? v : QDir::homePath() + fallback;
}

bool WriteWhole(const QString& path, const QByteArray& data, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code ec;
    // Makes the missing parents too; folders that exist already are no error. This form reports
    // through `ec` instead of throwing.
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), ec);
    if (ec) {
        if (error)
            *error =
                QStringLiteral("The folder '%1' cannot be made: %2.").arg(folder, QString::fromStdString(ec.message()));
        return false;
    }
    try {
        WriteWholeFile(path.toStdU16String(), data.constData(), std::size_t(data.size()));
    } catch (const CFileException& e) {
        if (error)
            *error = QStringLiteral("'%1' cannot be written: %2.")
                         .arg(path, QString::fromStdU16String(SystemErrorText(e.cause)));
        return false;
    }
    return true;
}

// Gives an empty text when the resource cannot be opened, which callers cannot tell from an empty
// resource.
QString ReadResource(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// One argument of an entry's Exec= as the desktop entry format wants it:
// quoted when it holds a reserved character, then escaped as a string value.
// Empty for a text no entry can hold (control characters).
QString ExecArgument(const QString& text)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (const QChar ch : text) {
        // Tab, line feed and carriage return pass, since they can be written as escapes below;
        // other control characters have no written form and make the whole result empty, which
        // Register takes as an error.
        if ((ch.unicode() < 0x20 && ch != u'\t' && ch != u'\n' && ch != u'\r') || ch.unicode() == 0x7F)
            return QString();
        if (reserved.contains(ch) || ch == u'\r') quote = true;
    }
    QString arg;
    for (const QChar ch : text) {
        // Inside quotes these four need a backslash of their own. It is the first of two layers:
        // the path /a b/$c becomes "/a b/\$c" here, and the doubling below turns it into "/a
        // b/\\$c".
        if (quote && (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')) arg += u'\\';
        arg += ch;
    }
    if (quote) arg = u'"' + arg + u'"';
    // A single % would start a field code such as %F.
    arg.replace(u'%', QStringLiteral("%%"));
    // Has to come before the three replacements after it, or the backslashes they put in would be
    // doubled as well.
    arg.replace(u'\\', QStringLiteral("\\\\"));
    arg.replace(u'\n', QStringLiteral("\\n"));
    arg.replace(u'\t', QStringLiteral("\\t"));
    arg.replace(u'\r', QStringLiteral("\\r"));
    return arg;
}

const QString kDefaultSection = QStringLiteral("[Default Applications]");

} // namespace

// The resource ids and kinds repeat the rows of DocTemplateTable that are marked
// registeredByDefault, so a change to one table needs the same change in the other.
const std::vector<CFileRegistration::Type>& CFileRegistration::Types()
{
    // The templates registered with the desktop, in the templates' order.
    static const std::vector<Type> types = {
        {1001, 1, false, "application/x-zephyrolancia-crystal"},
        {1003, 4, false, "application/x-zephyrolancia-crystal5"},
        {1036, 16, true, "application/x-zephyrolancia-session"},
    };
    return types;
}

const CFileRegistration::Type* CFileRegistration::FindType(std::int32_t kind)
{
    for (const Type& t : Types())
        if (t.kind == kind) return &t;
    return nullptr;
}

CFileRegistration::CFileRegistration(bool perUser, const QString& dataHome, const QString& configHome)
{
    // The two folder arguments count only for a system-wide registration; per user they are
    // ignored in favour of the environment.
    dataHome_ = perUser ? EnvFolder("XDG_DATA_HOME", QStringLiteral("/.local/share")) : dataHome;
    configHome_ = perUser ? EnvFolder("XDG_CONFIG_HOME", QStringLiteral("/.config")) : configHome;
    // The user's desktop may not find the program by its name: it was
    // started from a folder that is not on PATH, or another copy comes first.
    exec_ = QStringLiteral("zephyrolancia");
    QString program;
    // A system-wide entry keeps the bare name, and so does a per-user one when the path of the
    // running program cannot be found out.
    if (perUser && GetProcessImagePath(::getpid(), program))
        exec_ = ExecFor(program, QString::fromLocal8Bit(qgetenv("PATH")));
}

QString CFileRegistration::DesktopPath() const
{
    return dataHome_ + QStringLiteral("/applications/") + QLatin1String(kDesktopId);
}
QString CFileRegistration::PackagePath() const
{
    return dataHome_ + QStringLiteral("/mime/packages/zephyrolancia.xml");
}
QString CFileRegistration::IconPath() const
{
    return dataHome_ + QStringLiteral("/icons/hicolor/scalable/apps/zephyrolancia.svg");
}
QString CFileRegistration::MimeAppsPath() const { return configHome_ + QStringLiteral("/mimeapps.list"); }

QString CFileRegistration::DesktopEntryText(const QString& exec)
{
    QStringList lines = ReadResource(QStringLiteral(":/desktop/zephyrolancia.desktop")).split(u'\n');
    // `exec` must already be quoted and escaped as ExecArgument does it, because it goes into the
    // line unchanged. The %F behind it is where the desktop puts the chosen files.
    for (QString& line : lines)
        if (line.startsWith(QLatin1String("Exec="))) line = QStringLiteral("Exec=") + exec + QStringLiteral(" %F");
    return lines.join(u'\n');
}

QString CFileRegistration::MimePackageText() { return ReadResource(QStringLiteral(":/desktop/zephyrolancia.xml")); }

QString CFileRegistration::ExecFor(const QString& program, const QString& searchPath)
{
    const QString name = QStringLiteral("zephyrolancia");
    // Only absolute folders: the desktop starts programs in a folder of its own.
    QStringList folders;
    for (const QString& folder : searchPath.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder)) folders << folder;
    // An empty folder list must not reach findExecutable, which would then search the PATH of the
    // process, relative folders included.
    const QString found = folders.isEmpty() ? QString() : QStandardPaths::findExecutable(name, folders);
    const QString self = QFileInfo(program).canonicalFilePath();
    // The bare name is used only if the search finds this very file, with links resolved on both
    // sides. A program path that does not exist resolves to an empty text, which must not count as
    // a match.
    if (!found.isEmpty() && !self.isEmpty() && QFileInfo(found).canonicalFilePath() == self) return name;
    return ExecArgument(QFileInfo(program).absoluteFilePath());
}

bool CFileRegistration::Register(const std::vector<std::int32_t>& claim, QString* error)
{
    // Both tests come before the first write, so these failures leave nothing behind. A later
    // failure returns at once and leaves the files written up to then in place.
    if (dataHome_.isEmpty() || configHome_.isEmpty()) {
        if (error) *error = QStringLiteral("No folder to register the file types in.");
        return false;
    }
    if (exec_.isEmpty()) {
        if (error) *error = QStringLiteral("The program's path cannot be written in a desktop entry.");
        return false;
    }
    if (!WriteWhole(DesktopPath(), DesktopEntryText(exec_).toUtf8(), error)) return false;
    if (!WriteWhole(PackagePath(), MimePackageText().toUtf8(), error)) return false;
    QFile logo(QStringLiteral(":/logo/zephyrolancia.svg"));
    // A logo that cannot be opened is skipped without an error; one that cannot be written fails
    // the registration.
    if (logo.open(QIODevice::ReadOnly) && !WriteWhole(IconPath(), logo.readAll(), error)) return false;
    if (!RefreshMimeDatabase(error)) return false;
    // Comes last, so that the list names our desktop entry only after the entry has been written.
    return EditDefaults(claim, false, error);
}

bool CFileRegistration::Unregister(QString* error)
{
    // Unlike Register, this goes on after a failure and removes what it can; the result is false
    // if one of the steps that set `ok` failed.
    bool ok = EditDefaults({}, true, error);
    for (const QString& path : {DesktopPath(), PackagePath(), IconPath()})
        if (QFile f(path); f.exists() && !f.remove()) {
            if (error) *error = QStringLiteral("'%1' cannot be removed: %2.").arg(path, f.errorString());
            ok = false;
        }
    const QString mime = dataHome_ + QStringLiteral("/mime");
    // Hidden files count as packages left, so the folder has to be truly empty before the
    // generated database goes.
    if (QDir(mime + QStringLiteral("/packages")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // No package left: the database generated from them describes nothing.
        QDir(mime).removeRecursively();
    } else if (!RefreshMimeDatabase(ok ? error : nullptr)) {
        ok = false;
    }
    RemoveEmptyFolders(QFileInfo(DesktopPath()).absolutePath(), dataHome_);
    RemoveEmptyFolders(QFileInfo(IconPath()).absolutePath(), dataHome_);
    return ok;
}

bool CFileRegistration::RefreshMimeDatabase(QString* error) const
{
    // Without the tool nobody reads the database either.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    // A missing tool counts as success, so registration also works on a system without it.
    if (tool.isEmpty()) return true;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, {dataHome_ + QStringLiteral("/mime")});
    // Waits up to 30 seconds. A tool that does not start, runs longer, crashes or returns a code
    // other than 0 counts as failed, and its merged output becomes part of the message.
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
    if (error)
        *error = QStringLiteral("update-mime-database %1 failed: %2")
                     .arg(dataHome_ + QStringLiteral("/mime"), QString::fromLocal8Bit(p.readAll()).trimmed());
    return false;
}

void CFileRegistration::RemoveEmptyFolders(const QString& from, const QString& stop) const
{
    const QString top = QDir::cleanPath(stop);
    QString dir = QDir::cleanPath(from);
    // The slash behind `top` keeps a sibling such as /x/share2 from passing as a folder inside
    // /x/share. The walk goes up one parent at a time and ends below `stop`, which is itself never
    // removed.
    while (dir.startsWith(top + QLatin1Char('/')) && dir != top) {
        if (!QDir().rmdir(dir)) break; // not empty
        dir = QFileInfo(dir).absolutePath();
    }
}

// mimeapps.list: each default is a list of desktop ids, the first preferred.
// Ours goes first for a claimed type and the previous ones stay behind it, so
// removing ours gives the type back to them.
bool CFileRegistration::EditDefaults(const std::vector<std::int32_t>& claim, bool remove, QString* error) const
{
    const QString path = MimeAppsPath();
    QStringList lines;
    QFile in(path);
    const bool existed = in.exists();
    if (existed) {
        if (!in.open(QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("'%1' cannot be read: %2.").arg(path, in.errorString());
            return false;
        }
        const QString text = QString::fromUtf8(in.readAll());
        lines = text.split(QLatin1Char('\n'));
        // The line end that closes the file leaves an empty last piece. It is dropped here and put
        // back by the final write, so the file does not grow by a line with each edit.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    }
    const QString ours = QLatin1String(kDesktopId);
    QStringList claimed;
    // Kinds without an entry in Types are passed over.
    for (std::int32_t k : claim)
        if (const Type* t = FindType(k)) claimed << QLatin1String(t->mimeType);
    QStringList allTypes;
    for (const Type& t : Types()) allTypes << QLatin1String(t.mimeType);

    // `section` is the index of the header line and `sectionEnd` the index just past the section.
    // With the header at 0, two entries and another header at 3, they are 0 and 3; the last
    // section ends at the number of lines.
    int section = -1, sectionEnd = int(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QString l = lines[i].trimmed();
        if (section < 0 && l == kDefaultSection) section = i;
        else if (section >= 0 && l.startsWith(QLatin1Char('[')) && i > section) {
            sectionEnd = i;
            break;
        }
    }
    if (section < 0) {
        // Without the section there is nothing to take out, so the file is left as it is.
        if (remove || claimed.isEmpty()) return true;
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
        lines << kDefaultSection;
        section = int(lines.size()) - 1;
        sectionEnd = int(lines.size());
    }
    QStringList toAdd = claimed;
    // Goes from the end to the start, so removing a line does not shift those still to be visited.
    // `sectionEnd` shrinks along with it.
    for (int i = sectionEnd - 1; i > section; --i) {
        const int eq = int(lines[i].indexOf(QLatin1Char('=')));
        if (eq < 0) continue;
        const QString type = lines[i].left(eq).trimmed();
        // Lines for types that are not ours stay exactly as they were.
        if (!allTypes.contains(type)) continue;
        QStringList ids = lines[i].mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // Ours is taken out first in every case, so putting it in front cannot list it twice.
        // Claiming turns "type=other.desktop;" into the same line with our id before
        // other.desktop, and removing restores it. A type of ours that is not claimed loses our id
        // on Register too.
        ids.removeAll(ours);
        if (!remove && claimed.contains(type)) {
            ids.prepend(ours);
            // The type has its line now; what remains in `toAdd` after the loop had none and gets
            // a new one.
            toAdd.removeAll(type);
        }
        // A line without ids would name no program, so it goes.
        if (ids.isEmpty()) {
            lines.removeAt(i);
            --sectionEnd;
        } else {
            lines[i] = type + QLatin1Char('=') + ids.join(QLatin1Char(';')) + QLatin1Char(';');
        }
    }
    for (const QString& type : toAdd) lines.insert(sectionEnd++, type + QLatin1Char('=') + ours + QLatin1Char(';'));
    // A section left empty goes, and with it a file that holds nothing else.
    bool sectionEmpty = true;
    for (int i = section + 1; i < sectionEnd; ++i)
        if (!lines[i].trimmed().isEmpty()) sectionEmpty = false;
    if (sectionEmpty) {
        // The range runs from the header up to the next section, so blank lines inside go as well.
        // Blank lines left at the end of the file are trimmed next, which lets a file that held
        // only this section become empty.
        lines.erase(lines.begin() + section, lines.begin() + sectionEnd);
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    }
    if (lines.isEmpty()) {
        // A file that never existed needs no removal, and the edit still counts as done.
        if (existed && !in.remove()) {
            if (error) *error = QStringLiteral("'%1' cannot be removed: %2.").arg(path, in.errorString());
            return false;
        }
        return true;
    }
    return WriteWhole(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), error);
}

// Looks only at the mimeapps.list in this object's configuration folder, so a default set
// elsewhere is not seen. A missing or unreadable file and an unknown kind give false.
bool CFileRegistration::IsDefaultHandler(std::int32_t kind) const
{
    const Type* t = FindType(kind);
    if (!t) return false;
    QFile in(MimeAppsPath());
    if (!in.open(QIODevice::ReadOnly)) return false;
    bool inSection = false;
    for (const QString& raw : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
        const QString l = raw.trimmed();
        if (l.startsWith(QLatin1Char('['))) {
            // Worked out anew at each header, so entries for the same type in other sections are
            // not taken for defaults.
            inSection = l == kDefaultSection;
            continue;
        }
        if (!inSection) continue;
        const int eq = int(l.indexOf(QLatin1Char('=')));
        if (eq < 0 || l.left(eq).trimmed() != QLatin1String(t->mimeType)) continue;
        const QStringList ids = l.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // The first line found for the type decides, and our id has to stand first in it: behind
        // another program's id it does not make us the default.
        return !ids.isEmpty() && ids.first().trimmed() == QLatin1String(kDesktopId);
    }
    return false;
}

std::vector<std::int32_t> CFileRegistration::DefaultKinds() const
{
    std::vector<std::int32_t> kinds;
    // The kinds come out in the order of Types, and the list file is read again for each of them.
    for (const Type& t : Types())
        if (IsDefaultHandler(t.kind)) kinds.push_back(t.kind);
    return kinds;
}
