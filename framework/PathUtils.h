// Path, link, URL, folder-token and file-dialog filter helpers. Paths use '/'.
// A path that a preference stores is written relative to a well-known user
// folder as "<" token ">" + relative path, and expanded again when read.
#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

// A path's bytes as the program carries them, and back (see PathFromBytes):
// names that are not UTF-8 keep their bytes, so they open again.
QString PathFromNative(const QByteArray& bytes);
QByteArray PathToNative(const QString& path);

// Appends the files below `path` (a folder is walked, hidden entries skipped;
// symbolic links give way to their targets and are not walked).
void CollectFolderFiles(const QString& path, QStringList& list);

// Canonical form: "." and ".." steps and doubled separators removed.
void CanonicalizePath(QString& path);
void NormalizePath(QString& path);
void GetCanonicalPath(const QString& path, QString& out);
void CanonicalizeDialogPath(QString& path);
// Linux has no short names: the path stays as it is.
void GetLongPath(QString& path);
// The last component without its extension (a leading dot is not one).
void GetFileTitleNoExt(QString& path);

// Deletes a file or a folder tree for good (links are removed, not followed).
bool DeleteFileTree(const QString& path);
// A symbolic link gives its target; false only for a link that cannot be
// resolved (out is then the path itself).
bool ResolveShortcut(const QString& path, QString& out);

bool PathToFileURL(const QString& path, QString& out);
bool URLToPath(const QString& url, QString& out);
// scheme://host[:port]/path?query#fragment, the port only when it is not the
// scheme's default; false (out emptied) without a scheme.
bool BuildUrlText(const QUrl& url, QString& out);

bool MakeFolderTokenPath(const QString& path, bool containedOnly, QString& out);
bool ExpandFolderToken(QString& out, const QString& stored);
void MakeStoredPath(const QString& path, QString& out);

// File-dialog filters: texts separated by '\0' and ended by an empty text,
// alternating a description and a pattern list ("*.cif;*.txt").
void FilterToPipeText(const QString& filter, QString& out);
bool GetFilterExtension(const QString& filter, int entry, QString& out);
// True when a whole pattern of the filter ("*.cif") accepts the extension,
// given as "cif", ".cif", "*.cif" or a file name; "*.*" accepts everything.
bool FilterMatchesExtension(const QString& extension, const QString& filter, bool filterIsPipeText);
