#include "app/FileRegistration.h"

#include "app/DocTemplates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace {

QString EnvFolder(const char* variable, const QString& fallback)
{
    const QString v = QString::fromLocal8Bit(qgetenv(variable));
    return QDir::isAbsolutePath(v) ? v : QDir::homePath() + fallback;
}

bool WriteWhole(const QString& path, const QByteArray& data, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error) *error = QStringLiteral("The folder of %1 cannot be made.").arg(path);
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error) *error = QStringLiteral("%1 cannot be written.").arg(path);
        return false;
    }
    return true;
}

const QString kDefaultSection = QStringLiteral("[Default Applications]");

} // namespace

const std::vector<CFileRegistration::Type>& CFileRegistration::Types()
{
    // The templates registered with the desktop, in the templates' order.
    static const std::vector<Type> types = {
        {1001, 1, false, "application/x-zephyrolancia-crystal", "QVDF", 0},
        {1003, 4, false, "application/x-zephyrolancia-crystal5", "QVD5", 0},
        {1036, 16, true, "application/x-zephyrolancia-session", "VeVO", 0},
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
    dataHome_ = perUser ? EnvFolder("XDG_DATA_HOME", QStringLiteral("/.local/share")) : dataHome;
    configHome_ = perUser ? EnvFolder("XDG_CONFIG_HOME", QStringLiteral("/.config")) : configHome;
}

QString CFileRegistration::DesktopPath() const { return dataHome_ + QStringLiteral("/applications/") + QLatin1String(kDesktopId); }
QString CFileRegistration::PackagePath() const { return dataHome_ + QStringLiteral("/mime/packages/zephyrolancia.xml"); }
QString CFileRegistration::IconPath() const { return dataHome_ + QStringLiteral("/icons/hicolor/scalable/apps/zephyrolancia.svg"); }
QString CFileRegistration::MimeAppsPath() const { return configHome_ + QStringLiteral("/mimeapps.list"); }

QString CFileRegistration::DesktopEntryText()
{
    QString types;
    for (const Type& t : Types()) types += QLatin1String(t.mimeType) + QLatin1Char(';');
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Zephyrolancia\n"
                          "Comment=Single-crystal diffraction patterns\n"
                          "Exec=zephyrolancia %F\n"
                          "Icon=zephyrolancia\n"
                          "Terminal=false\n"
                          "Categories=Science;Physics;\n"
                          "MimeType=") +
           types + QStringLiteral("\n");
}

QString CFileRegistration::MimePackageText()
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    for (const Type& t : Types()) {
        const CQVDocTemplate tmpl(t.resourceId);
        QString name;
        tmpl.GetDocString(name, CQVDocTemplate::kRegFileTypeName);
        xml += QStringLiteral("  <mime-type type=\"%1\">\n    <comment>%2</comment>\n")
                   .arg(QLatin1String(t.mimeType), name.toHtmlEscaped());
        xml += QStringLiteral("    <magic priority=\"60\"><match type=\"string\" offset=\"%1\" value=\"%2\"/></magic>\n")
                   .arg(t.magicOffset)
                   .arg(QLatin1String(t.magic));
        for (const QString& ext : tmpl.Extensions())
            xml += QStringLiteral("    <glob pattern=\"*.%1\"/>\n").arg(ext.toHtmlEscaped());
        xml += QStringLiteral("  </mime-type>\n");
    }
    xml += QStringLiteral("</mime-info>\n");
    return xml;
}

bool CFileRegistration::Register(const std::vector<std::int32_t>& claim, QString* error)
{
    if (dataHome_.isEmpty() || configHome_.isEmpty()) {
        if (error) *error = QStringLiteral("No folder to register the file types in.");
        return false;
    }
    if (!WriteWhole(DesktopPath(), DesktopEntryText().toUtf8(), error)) return false;
    if (!WriteWhole(PackagePath(), MimePackageText().toUtf8(), error)) return false;
    QFile logo(QStringLiteral(":/logo/zephyrolancia.svg"));
    if (logo.open(QIODevice::ReadOnly) && !WriteWhole(IconPath(), logo.readAll(), error)) return false;
    RefreshMimeDatabase();
    return EditDefaults(claim, false, error);
}

bool CFileRegistration::Unregister(QString* error)
{
    bool ok = EditDefaults({}, true, error);
    for (const QString& path : {DesktopPath(), PackagePath(), IconPath()})
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            if (error) *error = QStringLiteral("%1 cannot be removed.").arg(path);
            ok = false;
        }
    const QString mime = dataHome_ + QStringLiteral("/mime");
    if (QDir(mime + QStringLiteral("/packages")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // No package left: the database generated from them describes nothing.
        QDir(mime).removeRecursively();
    } else {
        RefreshMimeDatabase();
    }
    RemoveEmptyFolders(QFileInfo(DesktopPath()).absolutePath(), dataHome_);
    RemoveEmptyFolders(QFileInfo(IconPath()).absolutePath(), dataHome_);
    return ok;
}

bool CFileRegistration::RefreshMimeDatabase() const
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (tool.isEmpty()) return false;
    QProcess p;
    p.start(tool, {dataHome_ + QStringLiteral("/mime")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void CFileRegistration::RemoveEmptyFolders(const QString& from, const QString& stop) const
{
    const QString top = QDir::cleanPath(stop);
    QString dir = QDir::cleanPath(from);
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
            if (error) *error = QStringLiteral("%1 cannot be read.").arg(path);
            return false;
        }
        const QString text = QString::fromUtf8(in.readAll());
        lines = text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    }
    const QString ours = QLatin1String(kDesktopId);
    QStringList claimed;
    for (std::int32_t k : claim)
        if (const Type* t = FindType(k)) claimed << QLatin1String(t->mimeType);
    QStringList allTypes;
    for (const Type& t : Types()) allTypes << QLatin1String(t.mimeType);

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
        if (remove || claimed.isEmpty()) return true;
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
        lines << kDefaultSection;
        section = int(lines.size()) - 1;
        sectionEnd = int(lines.size());
    }
    QStringList toAdd = claimed;
    for (int i = sectionEnd - 1; i > section; --i) {
        const int eq = int(lines[i].indexOf(QLatin1Char('=')));
        if (eq < 0) continue;
        const QString type = lines[i].left(eq).trimmed();
        if (!allTypes.contains(type)) continue;
        QStringList ids = lines[i].mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        ids.removeAll(ours);
        if (!remove && claimed.contains(type)) {
            ids.prepend(ours);
            toAdd.removeAll(type);
        }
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
        lines.erase(lines.begin() + section, lines.begin() + sectionEnd);
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    }
    if (lines.isEmpty()) {
        if (existed && !QFile::remove(path)) {
            if (error) *error = QStringLiteral("%1 cannot be removed.").arg(path);
            return false;
        }
        return true;
    }
    return WriteWhole(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), error);
}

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
            inSection = l == kDefaultSection;
            continue;
        }
        if (!inSection) continue;
        const int eq = int(l.indexOf(QLatin1Char('=')));
        if (eq < 0 || l.left(eq).trimmed() != QLatin1String(t->mimeType)) continue;
        const QStringList ids = l.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        return !ids.isEmpty() && ids.first().trimmed() == QLatin1String(kDesktopId);
    }
    return false;
}

std::vector<std::int32_t> CFileRegistration::DefaultKinds() const
{
    std::vector<std::int32_t> kinds;
    for (const Type& t : Types())
        if (IsDefaultHandler(t.kind)) kinds.push_back(t.kind);
    return kinds;
}
