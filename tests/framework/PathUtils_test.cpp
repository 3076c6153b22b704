/*
 * Checks the dialog filter, path, link and URL helpers against tables of inputs, and registry
 * copying against a settings store on disk. The tests that touch files build their own tree in a
 * temporary folder, whose path becomes part of the expected results. The folder token and registry
 * tests also point environment variables at such a folder, and do so before the first lookup that
 * depends on them. Many output strings are filled with a marker beforehand, so that a helper that
 * clears its output can be told from one that leaves it alone.
 */
#include "framework/PathUtils.h"
#include "framework/RegistryUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// A real NUL cannot be written in the literal, because fromUtf8 on a plain char pointer stops at
// the first one. "A~B~~" becomes the five characters A, NUL, B, NUL, NUL. A filter written this
// way cannot contain a tilde of its own.
QString Nul(const char* text)
{
    // '~' stands for the '\0' separators of a dialog filter.
    return QString::fromUtf8(text).replace(u'~', QChar(0));
}

TEST(FilterHelpers, PipeTextAndEntries)
{
    QString pipe;
    // Each NUL turns into a bar, and the double NUL ends the list, which is why the "ignored" text
    // further down never reaches the output. A null string still yields the closing "||" and
    // replaces what the previous call left in pipe.
    FilterToPipeText(Nul("A~B~~"), pipe);
    EXPECT_EQ(pipe, "A|B||");
    FilterToPipeText(QString(), pipe);
    EXPECT_EQ(pipe, "||");
    FilterToPipeText(Nul("A~B~~ignored~"), pipe);
    EXPECT_EQ(pipe, "A|B||");

    const QString dialog = Nul("Crystal~*.cif~Text~*.txt;*.LST~All files~*.*~~");
    QString out = "stale";
    // Entries are pairs of description and pattern, counted from 1, so index 2 picks the Text
    // pair. Its "*.LST" comes back in lower case.
    EXPECT_TRUE(GetFilterExtension(dialog, 1, out));
    EXPECT_EQ(out, "*.cif");
    EXPECT_TRUE(GetFilterExtension(dialog, 2, out));
    EXPECT_EQ(out, "*.txt;*.lst");
    EXPECT_FALSE(GetFilterExtension(dialog, 3, out)); // "*.*" gives nothing
    EXPECT_EQ(out, "");
    // The call before has already emptied out, so it needs a new marker for the next check to
    // prove anything.
    out = "stale";
    EXPECT_FALSE(GetFilterExtension(dialog, 4, out)); // beyond the last entry
    EXPECT_EQ(out, "");
    // Index 0 is refused because counting starts at 1, and an empty filter has no first entry
    // either.
    EXPECT_FALSE(GetFilterExtension(dialog, 0, out));
    EXPECT_FALSE(GetFilterExtension(QString(), 1, out));
}

TEST(FilterHelpers, WholePatternsMatchExtensions)
{
    struct Case {
        const char* ext;
        const char* filter; // pipe form
        bool match;
    };
    // The extension may come bare, with a dot, as a pattern or as a whole file name, and case does
    // not matter. It has to equal a complete pattern: "if" is contained in "*.cif" but is no
    // match. An empty extension matches only where "*.*" is offered, and an empty filter matches
    // nothing.
    const Case cases[] = {
        {".CIF", "Crystal files|*.cif||", true},
        {"cif", "Crystal files|*.cif;*.txt||", true},
        {"*.txt", "Crystal files|*.cif;*.txt||", true},
        {"quartz.Cif", "Crystal files|*.cif||", true},
        {"archive.tar.gz", "Archives|*.tar.gz||", true},
        {"tal", "Crystal files|*.cif||", false}, // a word inside a description
        {"crystal", "Crystal files|*.cif||", false},
        {"if", "Crystal files|*.cif||", false}, // part of a pattern
        {"ci", "Crystal files|*.cif||", false},
        {"png", "*.BMP;*.DIB;*.PNG", true}, // a codec's bare pattern list
        {"xyz", "Anything|*.*||", true},
        {"", "Anything|*.*||", true},
        {"", "Crystal files|*.cif||", false},
        {"cif", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterMatchesExtension(c.ext, c.filter, true), c.match) << c.ext << " in " << c.filter;
    // With false as the last argument the filter is read in its NUL-separated form instead of the
    // pipe form.
    EXPECT_TRUE(FilterMatchesExtension(".cif", Nul("Crystal~*.cif~~"), false));
    EXPECT_FALSE(FilterMatchesExtension(".txt", Nul("Crystal~*.cif~~"), false));
}

TEST(PathHelpers, CanonicalFormsAndTitles)
{
    struct Case {
        const char* in;
        const char* canonical;
        const char* title;
    };
    // In the first row ".." cancels "b" and "." vanishes. The title loses only the last extension,
    // so "archive.tar.gz" gives "archive.tar", and the leading dot of ".bashrc" does not start an
    // extension. A trailing slash is dropped before the title is taken.
    const Case cases[] = {
        {"/a/b/../c/./d.txt", "/a/c/d.txt", "d"},
        {"/a//b/", "/a/b", "b"},
        {"/a/b/archive.tar.gz", "/a/b/archive.tar.gz", "archive.tar"},
        {"/home/u/.bashrc", "/home/u/.bashrc", ".bashrc"},
        {"relative/../x", "x", "x"},
    };
    for (const Case& c : cases) {
        // Both helpers rewrite their argument in place, so each gets a fresh copy of the input.
        QString p = c.in;
        CanonicalizePath(p);
        EXPECT_EQ(p, c.canonical) << c.in;
        QString t = c.in;
        GetFileTitleNoExt(t);
        EXPECT_EQ(t, c.title) << c.in;
    }
}

TEST(PathHelpers, FilesLinksAndDeletion)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    QDir().mkpath(root + "/walk/sub");
    QDir().mkpath(root + "/elsewhere");
    for (const QString& f :
         {root + "/walk/a.cif", root + "/walk/sub/b.cif", root + "/walk/.hidden", root + "/elsewhere/target.cif"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(root + "/elsewhere/target.cif", root + "/walk/link.cif"));
    ASSERT_TRUE(QFile::link(root + "/elsewhere", root + "/walk/folderlink"));
    // Making a symbolic link does not require its target to exist, which is how the dangling one
    // comes about.
    ASSERT_TRUE(QFile::link(root + "/missing", root + "/dangling"));

    QStringList files;
    CollectFolderFiles(root + "/walk", files);
    // Both lists are sorted so that the order in which the folder is read does not matter.
    files.sort();
    // The link to the folder adds "/elsewhere" itself as one entry. The target file is listed
    // because link.cif points to it, not because the folder was entered.
    QStringList expected{root + "/elsewhere", root + "/elsewhere/target.cif", root + "/walk/a.cif",
                         root + "/walk/sub/b.cif"};
    expected.sort();
    EXPECT_EQ(files, expected); // links resolved, not walked; hidden skipped

    QString out;
    EXPECT_TRUE(ResolveShortcut(root + "/walk/a.cif", out));
    EXPECT_EQ(out, root + "/walk/a.cif");
    // A link without a target reports failure, yet out still receives the path that was passed in.
    EXPECT_FALSE(ResolveShortcut(root + "/dangling", out));
    EXPECT_EQ(out, root + "/dangling");

    EXPECT_TRUE(DeleteFileTree(root + "/walk")); // the links go, their targets stay
    EXPECT_FALSE(QFileInfo::exists(root + "/walk"));
    EXPECT_TRUE(QFileInfo::exists(root + "/elsewhere/target.cif"));
    // Nothing is left to delete the second time, and that counts as a failure.
    EXPECT_FALSE(DeleteFileTree(root + "/walk"));
}

TEST(PathHelpers, FileUrls)
{
    QString out;
    // The blank and the '#' must be escaped; a bare '#' would start the fragment and cut the file
    // name short.
    EXPECT_TRUE(PathToFileURL("/tmp/a b#c.cif", out));
    EXPECT_EQ(out, "file:///tmp/a%20b%23c.cif");
    QString path = "untouched";
    EXPECT_TRUE(URLToPath(out, path));
    EXPECT_EQ(path, "/tmp/a b#c.cif");
    EXPECT_TRUE(PathToFileURL("https://example.org/x", out)); // already a URL
    EXPECT_EQ(out, "https://example.org/x");
    path = "untouched";
    // Neither a web address nor a plain path is a file URL. Both calls leave the output as it was,
    // unlike BuildUrlText below, which empties it on failure.
    EXPECT_FALSE(URLToPath("https://example.org/x", path));
    EXPECT_FALSE(URLToPath("/tmp/plain", path));
    EXPECT_EQ(path, "untouched");

    struct Case {
        const char* url;
        const char* text;
    };
    // Port 80 is dropped for http, while 8080 is kept. Port 0 leaves the colon with no number
    // after it.
    const Case cases[] = {
        {"http://host:80/index.html?q=1#top", "http://host/index.html?q=1#top"},
        {"http://host:8080/a", "http://host:8080/a"},
        {"http://host:0/a", "http://host:/a"},
        {"https://host/", "https://host/"},
        {"file:///tmp/x", "file:///tmp/x"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(BuildUrlText(QUrl(c.url), out)) << c.url;
        EXPECT_EQ(out, c.text) << c.url;
    }
    out = "x";
    EXPECT_FALSE(BuildUrlText(QUrl("no-scheme"), out));
    EXPECT_EQ(out, "");
}

TEST(PathHelpers, FolderTokens)
{
    // The documents folder is found through HOME and the user's folder settings under
    // XDG_CONFIG_HOME, so both are redirected before it is asked for. The assertion on docs stops
    // the test if the real home folder would still be used.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::setenv("HOME", tmp.path().toUtf8().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp.path() + "/.config").toUtf8().constData(), 1);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(docs.startsWith(tmp.path())) << docs.toStdString();

    QString stored;
    // The stored form is the token, then "./" and the path below the documents folder. The "./" in
    // the input is cancelled first, so expanding gives back the canonical path and not the
    // original spelling.
    EXPECT_TRUE(MakeFolderTokenPath(docs + "/crystals/./quartz.cif", true, stored));
    EXPECT_EQ(stored, "<CSIDL_PERSONAL>./crystals/quartz.cif");
    QString back;
    EXPECT_TRUE(ExpandFolderToken(back, stored));
    EXPECT_EQ(back, docs + "/crystals/quartz.cif");

    MakeStoredPath("/opt/data/x.cif", stored); // outside every folder: relative to the first
    EXPECT_TRUE(stored.startsWith("<CSIDL_PERSONAL>..")) << stored.toStdString();
    EXPECT_TRUE(ExpandFolderToken(back, stored));
    EXPECT_EQ(back, "/opt/data/x.cif");
    EXPECT_FALSE(MakeFolderTokenPath("relative/x", false, stored));

    // A path without a token is only made canonical.
    EXPECT_TRUE(ExpandFolderToken(back, "/a/./b/../c"));
    EXPECT_EQ(back, "/a/c");
    EXPECT_FALSE(ExpandFolderToken(back, "<CSIDL_PERSONAL>")); // no rest
    EXPECT_FALSE(ExpandFolderToken(back, "<CSIDL_DESKTOP>./x"));
    EXPECT_TRUE(ExpandFolderToken(back, "<CSIDL_Profile>./x")); // the name ignores case
    EXPECT_EQ(back, tmp.path() + "/x");
}

TEST(RegistryHelpers, CopyKeyCopiesTheWholeTree)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::setenv("XDG_CONFIG_HOME", tmp.path().toUtf8().constData(), 1);
    const QString prefs = "Software\\Quorvandelix Software\\Zelta\\Preferences";
    CRegistryKey src;
    ASSERT_TRUE(src.Create(RegRoot::CurrentUser, prefs));
    ASSERT_TRUE(src.SetValue("PrefsVersion", RegValue::Dword(5)));
    ASSERT_TRUE(src.SetValue("Recent", RegValue::MultiSz({"a", "b"})));
    CRegistryKey inner;
    // One call creates both levels, Palettes and Help.
    ASSERT_TRUE(inner.CreateSubKey(src, "Palettes\\Help"));
    ASSERT_TRUE(inner.SetValue("HelpWinRect", RegValue::Binary(QByteArray(16, '\x01'))));

    // Into its own subtree: the copy takes what was there before it began.
    CRegistryKey backup;
    // The target lies inside the source, so a copy that read keys while writing them would keep
    // finding its own output.
    ASSERT_TRUE(backup.CreateSubKey(src, "Backup"));
    ASSERT_TRUE(CopyRegistryKey(src, backup));
    CRegistryKey check;
    ASSERT_TRUE(check.Open(RegRoot::CurrentUser, prefs + "\\Backup\\Palettes\\Help", true));
    QByteArray rect;
    EXPECT_TRUE(check.QueryBinary("HelpWinRect", rect));
    EXPECT_EQ(rect, QByteArray(16, '\x01'));
    ASSERT_TRUE(check.Open(RegRoot::CurrentUser, prefs + "\\Backup", true));
    quint32 version = 0;
    EXPECT_TRUE(check.QueryDword("PrefsVersion", version));
    EXPECT_EQ(version, 5u);
    // Backup existed, still empty, when the copy began, so one nested Backup may appear in the
    // result. A third level would mean that the copy had copied itself.
    EXPECT_FALSE(check.Open(RegRoot::CurrentUser, prefs + "\\Backup\\Backup\\Backup", true));

    CRegistryKey readOnly;
    // The last argument opens the key for reading only, and copying into such a key has to fail.
    ASSERT_TRUE(readOnly.Open(RegRoot::CurrentUser, prefs, true));
    EXPECT_FALSE(CopyRegistryKey(src, readOnly));
}

} // namespace
