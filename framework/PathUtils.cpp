/*
 * Converts paths between native bytes, cleaned text, file URLs and a stored form that starts with
 * a folder token, and reads file dialog filters. MakeStoredPath writes the token form and
 * ExpandFolderToken reads it back through the same table, so a stored path follows the folder when
 * its location differs. The filter functions first bring a filter with null separators into pipe
 * text and then search that. Results go to reference parameters; some failures clear them and
 * others leave them untouched, so the returned bool decides.
 */
#include "framework/PathUtils.h"

#include "framework-core/TextConvert.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

struct FolderToken {
    const char* name;
    QString (*folder)();
};

QString Documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }
QString Profile() { return QDir::homePath(); }
QString SharedDocuments() { return QStandardPaths::writableLocation(QStandardPaths::PublicShareLocation); }

// In the order in which they are tried.
const FolderToken kTokens[] = {
    {"CSIDL_PERSONAL", Documents},
    {"CSIDL_MYDOCUMENTS", Documents},
    {"CSIDL_PROFILE", Profile},
    {"CSIDL_COMMON_DOCUMENTS", SharedDocuments},
};

} // namespace

QString PathFromNative(const QByteArray& bytes)
{
    return QString::fromStdU16String(PathFromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

QByteArray PathToNative(const QString& path) { return QByteArray::fromStdString(PathToBytes(path.toStdU16String())); }

// Walks depth first in name order. Hidden entries inside a folder are skipped, but the path passed
// in is not tested for that. A link to a folder is listed by its target and not entered, so a loop
// of links cannot recurse for ever.
void CollectFolderFiles(const QString& path, QStringList& list)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir dir(path);
        const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                        QDir::Name);
        for (const QFileInfo& e : entries) {
            if (e.isHidden()) continue;
            CollectFolderFiles(e.filePath(), list);
        }
        return;
    }
    QString resolved;
    // The result can be ignored: for a broken link the output is the link's own path, which is
    // then listed.
    ResolveShortcut(path, resolved);
    list.append(resolved);
}

void GetLongPath(QString&) {}

void CanonicalizePath(QString& path)
{
    GetLongPath(path);
    if (!path.isEmpty()) path = QDir::cleanPath(path);
}

void NormalizePath(QString& path)
{
    QString copy = path;
    CanonicalizePath(copy);
    path = copy;
}

void GetCanonicalPath(const QString& path, QString& out)
{
    out = path;
    CanonicalizePath(out);
}

void CanonicalizeDialogPath(QString& path)
{
    if (!path.isEmpty()) path = QDir::cleanPath(path);
}

// Trailing slashes go first, so a folder path gives the folder's name. "/data/run.tar.gz" becomes
// "run.tar", and ".profile" stays whole because a dot in first place starts no extension.
void GetFileTitleNoExt(QString& path)
{
    QString last = path;
    while (last.size() > 1 && last.endsWith(u'/')) last.chop(1);
    last = last.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot > 0) last.truncate(dot);
    path = last;
}

bool DeleteFileTree(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link needs the second test to be deletable. A link to
    // a folder is removed as a file below, which leaves the folder's contents alone.
    if (path.isEmpty() || (!info.exists() && !info.isSymLink())) return false;
    if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool ResolveShortcut(const QString& path, QString& out)
{
    const QFileInfo info(path);
    if (!info.isSymLink()) {
        out = path;
        return true;
    }
    const QString target = info.canonicalFilePath(); // empty for a dangling or looping link
    if (target.isEmpty()) {
        out = path;
        return false;
    }
    out = target;
    return true;
}

bool PathToFileURL(const QString& path, QString& out)
{
    if (path.isEmpty()) {
        out.clear();
        return false;
    }
    const QUrl asUrl(path, QUrl::StrictMode);
    // A scheme must have at least two letters, so that the drive letter of "C:/a" is not taken for
    // one.
    if (asUrl.isValid() && asUrl.scheme().size() > 1 && !QDir::isAbsolutePath(path)) {
        out = path; // already a URL
        return true;
    }
    if (!QDir::isAbsolutePath(path)) {
        out.clear();
        return false;
    }
    out = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    return true;
}

bool URLToPath(const QString& url, QString& out)
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0 || !u.isLocalFile())
        return false;
    const QString local = u.toLocalFile();
    if (local.isEmpty()) return false;
    out = local;
    return true;
}

bool BuildUrlText(const QUrl& url, QString& out)
{
    const QString scheme = url.scheme();
    if (scheme.isEmpty()) {
        out.clear();
        return false;
    }
    int defaultPort = -1;
    if (scheme == QLatin1String("http")) defaultPort = 80;
    else if (scheme == QLatin1String("https")) defaultPort = 443;
    else if (scheme == QLatin1String("ftp")) defaultPort = 21;
    out = scheme + QStringLiteral("://");
    const QString host = url.host(QUrl::FullyEncoded);
    if (!host.isEmpty()) {
        out += host;
        // Gives the default when the URL names no port, so port 80 on http is left out whether
        // written or not, while 8080 is kept. For other schemes the default is -1, and any
        // explicit port is written.
        const int port = url.port(defaultPort);
        if (port != defaultPort) {
            out += u':';
            if (port != 0) out += QString::number(port); // "%.0d" prints nothing for 0
        }
        out += u'/';
    }
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty()) {
        if (!host.isEmpty() && path.startsWith(u'/')) path.remove(0, 1); // the '/' is already there
        out += path;
        if (url.hasQuery()) out += u'?' + url.query(QUrl::FullyEncoded);
        if (url.hasFragment()) out += u'#' + url.fragment(QUrl::FullyEncoded);
    }
    return true;
}

// With documents in "/home/u/Documents", the path "/home/u/Documents/a.txt" becomes
// "<CSIDL_PERSONAL>./a.txt". With containedOnly, "/home/u/b.txt" falls through to
// "<CSIDL_PROFILE>./b.txt"; without it the first known folder is taken and the result climbs:
// "<CSIDL_PERSONAL>../b.txt".
bool MakeFolderTokenPath(const QString& path, bool containedOnly, QString& out)
{
    out = path;
    const QString clean = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(clean)) {
        out.clear();
        return false;
    }
    // The order matters: the documents folder usually lies inside the home folder and has to be
    // tried before it to win.
    for (const FolderToken& t : kTokens) {
        const QString folder = t.folder();
        if (folder.isEmpty()) continue;
        if (containedOnly && !clean.startsWith(folder)) continue;
        QString rel = QDir(folder).relativeFilePath(clean);
        if (rel == QLatin1String(".")) rel.clear();
        // The folder itself is written as ".", since ExpandFolderToken rejects a token with
        // nothing after it.
        if (!rel.startsWith(QLatin1String("..")))
            rel = rel.isEmpty() ? QStringLiteral(".") : QStringLiteral("./") + rel;
        out = u'<' + QLatin1String(t.name) + u'>' + rel;
        return true;
    }
    out.clear();
    return false;
}

bool ExpandFolderToken(QString& out, const QString& stored)
{
    if (!stored.startsWith(QLatin1String("<CSIDL"))) {
        GetCanonicalPath(stored, out);
        return true;
    }
    const QStringList parts = stored.split(QRegularExpression(QStringLiteral("[<>]")), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts[0].isEmpty() || parts[1].isEmpty()) return false;
    // Cut from the original text instead of taken from parts, because the split would lose any
    // further angle bracket in a file name.
    const QString rest = stored.mid(stored.indexOf(u'>') + 1);
    for (const FolderToken& t : kTokens) {
        if (parts[0].compare(QLatin1String(t.name), Qt::CaseInsensitive) != 0) continue;
        const QString folder = t.folder();
        if (folder.isEmpty()) continue;
        out = QDir::cleanPath(folder + u'/' + rest);
        return true;
    }
    return false;
}

// Prefers a folder that contains the path, then a climbing path from the first known folder, then
// the path as given, which is where relative paths end up. path and out must be different strings,
// because a failed attempt clears out.
void MakeStoredPath(const QString& path, QString& out)
{
    if (MakeFolderTokenPath(path, true, out)) return;
    if (MakeFolderTokenPath(path, false, out)) return;
    out = path;
}

// The parts "Text" and "*.txt", each ended by a null character, become "Text|*.txt||". An empty
// part ends the list, so whatever follows two nulls in a row is ignored.
void FilterToPipeText(const QString& filter, QString& out)
{
    out.clear();
    qsizetype start = 0;
    while (start < filter.size()) {
        const qsizetype end = filter.indexOf(QChar(0), start);
        const QString text = filter.mid(start, end < 0 ? -1 : end - start);
        if (text.isEmpty()) break;
        out += text + u'|';
        if (end < 0) break;
        start = end + 1;
    }
    out += u'|';
    if (out.size() == 1) out += u'|'; // an empty filter
}

// Entries count from 1. From "Text|*.txt||" entry 1 gives "*.txt", and a pattern such as "*.a;*.b"
// is returned whole. A missing entry or "*.*" gives an empty text and false.
bool GetFilterExtension(const QString& filter, int entry, QString& out)
{
    out.clear();
    QString text;
    FilterToPipeText(filter, text);
    if (entry < 1 || text == QLatin1String("||")) return false;
    text = text.toLower();
    for (int i = 1; i <= entry && !text.isEmpty(); ++i) {
        const qsizetype pos = text.indexOf(QLatin1String("|*."));
        if (pos < 0) break;
        // Drops the leading bar as well, so the next search cannot find the same pattern again.
        text.remove(0, pos + 1);
        if (i == entry) out = text.left(text.indexOf(u'|'));
    }
    if (out == QLatin1String("*.*")) out.clear();
    return !out.isEmpty();
}

bool FilterMatchesExtension(const QString& extension, const QString& filter, bool filterIsPipeText)
{
    QString pipe = filter;
    if (!filterIsPipeText) FilterToPipeText(filter, pipe);
    // This comes before the test for an empty extension, so a filter for all files also accepts
    // names without one.
    if (pipe.contains(QLatin1String("*.*"))) return true;
    if (extension.isEmpty() || pipe.isEmpty()) return false;
    QString ext = extension.toLower();
    // "*.TXT", ".txt" and "txt" all end up as "txt".
    ext.remove(u'*');
    while (ext.startsWith(u'.')) ext.remove(0, 1);
    if (ext.isEmpty()) return false;
    // Only whole "*.ext" patterns count: words of the descriptions do not.
    for (const QString& item : pipe.split(QRegularExpression(QStringLiteral("[;|]")), Qt::SkipEmptyParts)) {
        const QString pattern = item.trimmed().toLower();
        if (!pattern.startsWith(QLatin1String("*.")) || pattern.size() < 3) continue;
        const QString pext = pattern.mid(2);
        // The suffix test lets "tar.gz" match the pattern "*.gz"; the added dot keeps "targz" from
        // matching.
        if (ext == pext || ext.endsWith(u'.' + pext)) return true;
    }
    return false;
}
