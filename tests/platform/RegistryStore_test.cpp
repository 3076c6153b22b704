/*
 * Exercises a settings store that keeps the text of one registry root in one file. Keys are
 * created and changed through CRegistryKey, whole-store reads, changes and removal go through
 * CRegistryStore, and CRegistryTree parses and writes the text. The fixture points two XDG
 * variables into a fresh folder, so tests can compare what the store reports with the bytes on
 * disk. Those variables belong to the process: they must be set before a path is asked for, and
 * forked children inherit them. Besides plain use, the tests cover a killed writer, damaged text,
 * size limits, removal and writers running at once.
 */
#include "platform/RegistryStore.h"
#include "framework-core/Report.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// SetUp overwrites both variables with paths below its own new folder, so what one test stores is
// not found by the next.
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder's path is the base of both roots: the user's store goes below config, the
        // machine's below etc.
        const std::string tmpl = MakeTestFolder("registry");
        // With an empty name the paths below would become /config and /etc at the top of the file
        // system. The fatal check leaves SetUp before the variables are set.
        ASSERT_FALSE(tmpl.empty());
        dir = QString::fromStdString(tmpl);
        ::setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (tmpl + "/etc:/nonexistent").c_str(), 1);
    }
    void TearDown() override
    {
        // The hook belongs to the class and not to one store object, so it would outlast the test
        // that set it.
        CRegistryStore::SetBeforeRenameHook(nullptr);
        QDir(dir).removeRecursively();
    }
    // Reads the bytes from disk, past the store and its cache. A file that is absent or cannot be
    // opened gives an empty array, the same as an empty file.
    static QByteArray FileText(RegRoot root)
    {
        QFile f(CRegistryStore::FileFor(root));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the store's file without going through the store, which is how damaged text gets
    // there. ASSERT_TRUE returns without a value, so the helper must be void, and a failure ends
    // the helper but not the calling test.
    static void WriteFile(RegRoot root, const QByteArray& text)
    {
        const QString path = CRegistryStore::FileFor(root);
        // Sections 0 to -2 are the path without its last part: /a/b/c.txt gives /a/b. QFile
        // creates a file but not its folders, so they come first.
        QDir().mkpath(path.section(u'/', 0, -2));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QString dir;
    // Four keys deep and with a space in one name, so creating it in an empty store has to make
    // the parents too.
    const QString prefs = QStringLiteral("Software\\Quorvandelix Software\\Zelta\\Preferences");
};

// The user's root follows XDG_CONFIG_HOME and the machine's root follows XDG_CONFIG_DIRS.
TEST_F(RegistryStoreTest, RootsLiveUnderTheXdgFolders)
{
    EXPECT_EQ(CRegistryStore::FileFor(RegRoot::CurrentUser),
              dir + "/config/zephyrolancia/registry/HKEY_CURRENT_USER.txt");
    // The variable lists two folders parted by a colon; the path is built on the first.
    EXPECT_EQ(CRegistryStore::FileFor(RegRoot::LocalMachine), dir + "/etc/zephyrolancia/registry/HKEY_LOCAL_MACHINE.txt");
    ::setenv("XDG_CONFIG_DIRS", "", 1);
    // An empty list counts as unset, and the XDG default /etc/xdg takes its place. The variable
    // changed after SetUp, so the path must be worked out afresh at the call.
    EXPECT_EQ(CRegistryStore::FileFor(RegRoot::LocalMachine), "/etc/xdg/zephyrolancia/registry/HKEY_LOCAL_MACHINE.txt");
}

// The table pairs the value types with their edges: zero and the largest number, an empty text, an
// empty list, a list with an empty item, no bytes, and a value whose name is empty.
TEST_F(RegistryStoreTest, EveryValueTypeRoundTrips)
{
    QByteArray allBytes;
    // The 256 byte values in order, so the hex form meets 00 as well as bytes above 7F, which can
    // be negative as a char.
    for (int i = 0; i < 256; ++i) allBytes.append(static_cast<char>(i));
    // Quotes, backslashes and line breaks would end or split a value if written as they are. The
    // %u0041 must come back as these six characters and not as the letter A.
    QString awkward = QStringLiteral("quote \" backslash \\ newline \n tab \t cr \r bell \a é ∑ 😀 [x] %u0041");
    // Half a surrogate pair has no valid UTF-8 form, and a file that is not UTF-8 counts as
    // damaged, so plain encoding could not carry it.
    awkward += QChar(0xD800); // a lone surrogate survives as well
    const std::pair<QString, RegValue> values[] = {
        {"PrefsVersion", RegValue::Dword(5)},
        {"AllBits", RegValue::Dword(0xDEADBEEF)},
        {"Big", RegValue::Qword(0xFFFFFFFFFFFFFFFFull)},
        {"Small", RegValue::Qword(0)},
        {"Text", RegValue::Sz(awkward)},
        {"Empty", RegValue::Sz(QString())},
        {"Path", RegValue::ExpandSz("%HOME%/Documents")},
        {"List", RegValue::MultiSz({"a", "", "b,c", "\"q\""})},
        {"NoItems", RegValue::MultiSz({})},
        {"Bytes", RegValue::Binary(allBytes)},
        {"NoBytes", RegValue::Binary(QByteArray())},
        {"", RegValue::Sz("the default value")},
        {"name with \"quotes\" = and ; semicolon", RegValue::Dword(1)},
    };
    CRegistryKey key;
    ASSERT_TRUE(key.Create(RegRoot::CurrentUser, prefs));
    for (const auto& [name, value] : values) ASSERT_TRUE(key.SetValue(name, value)) << name.toStdString();

    // Parse the file itself, not the cache.
    CRegistryTree tree;
    int fault = -1;
    ASSERT_TRUE(CRegistryTree::Parse(FileText(RegRoot::CurrentUser), &tree, &fault)) << fault;
    for (const auto& [name, value] : values) {
        RegValue back;
        ASSERT_TRUE(tree.GetValue(prefs, name, &back)) << name.toStdString();
        EXPECT_TRUE(back == value) << name.toStdString();
    }
    // Fixes the written form as well: eight hex digits, so 5 becomes 00000005. A round trip alone
    // would not notice a changed format.
    EXPECT_TRUE(FileText(RegRoot::CurrentUser).contains("\"PrefsVersion\"=dword:00000005\n"));

    // Names compare without case; typed queries check the type.
    quint32 dw = 0;
    EXPECT_TRUE(key.QueryDword("prefsversion", dw));
    EXPECT_EQ(dw, 5u);
    QString text;
    EXPECT_TRUE(key.QueryString("PATH", text));
    EXPECT_EQ(text, "%HOME%/Documents");
    EXPECT_FALSE(key.QueryDword("Path", dw)); // a text is not a number
    EXPECT_FALSE(key.QueryDword("Missing", dw));
    // The code belongs to the failed query just above, so it is read before the key is used again.
    EXPECT_EQ(key.LastError(), ENOENT);
    // The other spelling must find the stored value and replace it, not add a second one beside
    // it.
    EXPECT_TRUE(key.SetValue("PREFSVERSION", RegValue::Dword(6)));
    EXPECT_TRUE(key.ValueNames().contains("PrefsVersion")); // keeps its first spelling
}

TEST_F(RegistryStoreTest, KeysNestEnumerateAndDelete)
{
    CRegistryKey app;
    // Doubled and trailing backslashes are dropped, so this spelling and the plain one name the
    // same key.
    ASSERT_TRUE(app.Create(RegRoot::CurrentUser, "Software\\\\Quorvandelix Software\\Zelta\\"));
    EXPECT_EQ(app.Path(), "Software\\Quorvandelix Software\\Zelta");
    CRegistryKey sub;
    ASSERT_TRUE(sub.CreateSubKey(app, "Preferences"));
    // The same object now moves on to the second key. From here `sub` stands for the odd one,
    // which is deleted further down.
    ASSERT_TRUE(sub.CreateSubKey(app, "Odd [key] 100%"));
    ASSERT_TRUE(sub.SetValue("v", RegValue::Dword(1)));
    CRegistryKey software;
    // The last argument asks for reading only, which is why the SetValue below is refused with
    // EACCES. The lower-case path still finds the key.
    ASSERT_TRUE(software.Open(RegRoot::CurrentUser, "software", true));
    EXPECT_EQ(software.SubKeyNames(), QStringList{"Quorvandelix Software"});
    // Sorted first, so the check does not depend on the order in which the names are listed.
    QStringList names = app.SubKeyNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"Odd [key] 100%", "Preferences"}));
    EXPECT_FALSE(software.SetValue("x", RegValue::Dword(1))); // read-only
    EXPECT_EQ(software.LastError(), EACCES);

    CRegistryKey missing;
    EXPECT_FALSE(missing.Open(RegRoot::CurrentUser, "Software\\Nobody", true));
    EXPECT_EQ(missing.LastError(), ENOENT);
    EXPECT_FALSE(missing.Open(RegRoot::LocalMachine, prefs, true)); // another root, another file

    EXPECT_TRUE(app.DeleteSubKeyTree("odd [KEY] 100%"));
    // The object still refers to the deleted key. The write must fail rather than bring the key
    // back, which the next check confirms.
    EXPECT_FALSE(sub.SetValue("v", RegValue::Dword(2))); // its key is gone
    EXPECT_EQ(app.SubKeyNames(), QStringList{"Preferences"});
    EXPECT_FALSE(app.DeleteSubKeyTree("Odd [key] 100%"));
}

// A save writes a .new file and then renames it over the old one. A writer that dies between the
// two steps must leave the old text in force, and what it left behind must not block the next
// save.
TEST_F(RegistryStoreTest, WriterKilledBeforeRenameLeavesTheOldFile)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Create(RegRoot::CurrentUser, prefs));
    ASSERT_TRUE(key.SetValue("Count", RegValue::Dword(1)));
    const QByteArray before = FileText(RegRoot::CurrentUser);

    const pid_t child = ::fork();
    if (child == 0) {
        // SIGKILL cannot be caught, so no clean-up runs in the child. The hook is set after the
        // fork and so exists in the child alone.
        CRegistryStore::SetBeforeRenameHook([] { ::raise(SIGKILL); });
        CRegistryKey k;
        k.Open(RegRoot::CurrentUser, "Software\\Quorvandelix Software\\Zelta\\Preferences", false);
        k.SetValue("Count", RegValue::Dword(2));
        // Reached when the hook did not end the child: the parent then sees a normal exit and
        // WIFSIGNALED fails. _exit keeps the child from running the remaining tests.
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(QFile::exists(CRegistryStore::FileFor(RegRoot::CurrentUser) + ".new")); // the half-done write

    EXPECT_EQ(FileText(RegRoot::CurrentUser), before);
    // The key opened before the fork must still read 1; the 2 in the unfinished file does not
    // count.
    quint32 count = 0;
    EXPECT_TRUE(key.QueryDword("Count", count));
    EXPECT_EQ(count, 1u);
    // This save has to get past the leftover .new file, and its own rename then leaves none.
    ASSERT_TRUE(key.SetValue("Count", RegValue::Dword(3)));
    EXPECT_TRUE(key.QueryDword("Count", count));
    EXPECT_EQ(count, 3u);
    EXPECT_FALSE(QFile::exists(CRegistryStore::FileFor(RegRoot::CurrentUser) + ".new"));
}

// A damaged store is no failure to the reader: Read returns true with an empty tree. What tells it
// from an empty store is the report on stderr and the file moved aside.
TEST_F(RegistryStoreTest, DamagedFileIsReportedAndSetAside)
{
    // A correct first line, so the cases that use it fail at the flaw they name and not at the
    // header.
    const QByteArray header = "; Zephyrolancia settings store: HKEY_CURRENT_USER\n";
    // The truncated case lacks the closing end line, which tells a cut-off file from a whole one.
    // 512 times "k\" and a last "k" make 513 levels. In the last case the comment's text alone has
    // kMaxStoreBytes characters, so the lines around it take the file over the limit.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"no header", "[Software]\n\"a\"=dword:1\n; end\n"},
        {"truncated", header + "[Software]\n\"a\"=dword:00000001\n"},
        {"torn line", header + "[Software]\n\"a\"=sz:\"unterminated\n; end\n"},
        {"bad hex", header + "[Software]\n\"a\"=hex:01,zz\n; end\n"},
        {"too many digits", header + "[Software]\n\"a\"=dword:123456789\n; end\n"},
        {"unknown type", header + "[Software]\n\"a\"=float:1.0\n; end\n"},
        {"value before any key", header + "\"a\"=dword:1\n; end\n"},
        {"bad escape", header + "[Software]\n\"a\"=sz:\"\\q\"\n; end\n"},
        {"text after the end", header + "[Software]\n; end\n[More]\n"},
        {"not UTF-8", header + "[Soft\xff\xfe]\n; end\n"},
        {"513 levels deep", header + "[" + QByteArray("k\\").repeated(512) + "k]\n; end\n"},
        {"a name of 256 characters", header + "[Software\\" + QByteArray(256, 'n') + "]\n; end\n"},
        {"larger than a store may be",
         header + "; " + QByteArray(CRegistryTree::kMaxStoreBytes, 'c') + "\n[Software]\n; end\n"},
    };
    SetQuietMode(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(RegRoot::CurrentUser, c.text);
        testing::internal::CaptureStderr();
        CRegistryTree tree;
        EXPECT_TRUE(CRegistryStore(RegRoot::CurrentUser).Read(tree));
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(tree.IsEmpty());
        EXPECT_NE(report.find("Zephyrolancia : [5456:0000:"), std::string::npos) << report;
        EXPECT_NE(report.find("The settings file was damaged."), std::string::npos) << report;

        // The damaged text is kept byte for byte beside the store.
        const QString folder = CRegistryStore::FileFor(RegRoot::CurrentUser).section(u'/', 0, -2);
        const QStringList aside = QDir(folder).entryList({"HKEY_CURRENT_USER.txt.damaged-*"}, QDir::Files);
        // Fatal, since the next line takes the first entry of the list.
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder + "/" + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.text);
        EXPECT_FALSE(QFile::exists(CRegistryStore::FileFor(RegRoot::CurrentUser)));
        // Cleared away so that the next case again finds exactly one such file.
        QFile::remove(folder + "/" + aside[0]);
    }

    // A write over a damaged file starts afresh, after setting it aside.
    WriteFile(RegRoot::CurrentUser, "garbage");
    testing::internal::CaptureStderr();
    CRegistryKey key;
    // Create already has to read the store, so the report appears here, before a value is set.
    EXPECT_TRUE(key.Create(RegRoot::CurrentUser, prefs));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("5456"), std::string::npos);
    EXPECT_TRUE(key.SetValue("a", RegValue::Dword(1)));
    CRegistryTree tree;
    EXPECT_TRUE(CRegistryTree::Parse(FileText(RegRoot::CurrentUser), &tree, nullptr));
}

TEST_F(RegistryStoreTest, DeepKeysWithinTheLimitsReadAndWriteBackInProportion)
{
    // The deepest and longest path allowed, and a sibling with a value half
    // way down: the text written back holds the written keys, not every
    // ancestor with its whole path again.
    QStringList parts;
    // Level i is one letter repeated, from a to z and round again: level 25 is z, level 26 is a.
    // The names have the full length, so the path reaches both limits at once.
    for (int i = 0; i < CRegistryTree::kMaxDepth; ++i)
        parts.append(QString(CRegistryTree::kMaxNameLength, QChar(u'a' + i % 26)));
    const QString deepest = parts.join(u'\\');
    // The first 256 levels of the deepest path with a different last key. The 256th key so has two
    // children, which the count further down expects.
    const QString half = QStringList(parts.mid(0, 256)).join(u'\\') + QStringLiteral("\\Other");
    const QByteArray text = "; Zephyrolancia settings store: HKEY_CURRENT_USER\n[" + deepest.toUtf8() +
                            "]\n\"v\"=dword:00000001\n[" + half.toUtf8() + "]\n; end\n";
    CRegistryTree tree;
    int fault = -1;
    ASSERT_TRUE(CRegistryTree::Parse(text, &tree, &fault)) << fault;
    RegValue v;
    EXPECT_TRUE(tree.GetValue(deepest, "v", &v));
    EXPECT_TRUE(tree.HasKey(half));
    EXPECT_EQ(tree.SubKeyNames(QStringList(parts.mid(0, 256)).join(u'\\')).size(), 2);
    const QByteArray written = tree.Serialize("HKEY_CURRENT_USER");
    // Writing each of d ancestors with its whole path would take about d/2 times the length of the
    // longest path. Twice the input is far below that.
    EXPECT_LT(written.size(), 2 * text.size());
    CRegistryTree again;
    ASSERT_TRUE(CRegistryTree::Parse(written, &again, nullptr));
    EXPECT_TRUE(again.GetValue(deepest, "v", &v));
    EXPECT_TRUE(again.HasKey(half));
    // Parsing and writing again gives the same bytes, so a save without changes does not alter the
    // text.
    EXPECT_EQ(again.Serialize("HKEY_CURRENT_USER"), written);

    // Keys beyond the limits are not made.
    EXPECT_FALSE(tree.CreateKey(deepest + QStringLiteral("\\one-more")));
    // The parser refuses a name of 256 characters as well, so the tree must not accept a key it
    // could not read back.
    EXPECT_FALSE(tree.CreateKey(QStringLiteral("Software\\") + QString(256, u'n')));
    CRegistryKey key;
    EXPECT_FALSE(key.Create(RegRoot::CurrentUser, QStringLiteral("Software\\") + QString(256, u'n')));
}

TEST_F(RegistryStoreTest, DeletedKeysLeaveTheirSiblingsAndNothingElse)
{
    CRegistryTree tree;
    ASSERT_TRUE(tree.CreateKey("A\\B\\C"));
    // The name b2 begins like B when case is ignored. Deleting a\b must take B with its child C
    // and leave b2, which a bare comparison of path beginnings would not.
    ASSERT_TRUE(tree.CreateKey("A\\b2"));
    ASSERT_TRUE(tree.CreateKey("Z"));
    ASSERT_TRUE(tree.SetValue("A\\B\\C", "x", RegValue::Dword(1)));
    ASSERT_TRUE(tree.SetValue("a\\B2", "y", RegValue::Sz("why")));
    EXPECT_TRUE(tree.DeleteKey("a\\b"));
    EXPECT_FALSE(tree.HasKey("A\\B"));
    EXPECT_FALSE(tree.HasKey("A\\B\\C"));
    EXPECT_FALSE(tree.DeleteKey("A\\B"));
    EXPECT_EQ(tree.SubKeyNames("A"), QStringList{"b2"});
    RegValue v;
    ASSERT_TRUE(tree.GetValue("A\\B2", "Y", &v));
    EXPECT_EQ(v.text, "why");
    // The empty path stands for the root, so this lists the top-level keys.
    EXPECT_EQ(tree.SubKeyNames(""), (QStringList{"A", "Z"}));
    EXPECT_TRUE(tree.DeleteKey("A"));
    EXPECT_TRUE(tree.DeleteKey("Z"));
    EXPECT_TRUE(tree.IsEmpty());
}

TEST_F(RegistryStoreTest, RemovingTakesTheStoreAndItsFoldersAndNothingElse)
{
    const QString user = CRegistryStore::FileFor(RegRoot::CurrentUser);
    const QString folder = user.section(u'/', 0, -2);
    // Makes an empty file together with the folders above it.
    auto touch = [](const QString& path) {
        QDir().mkpath(path.section(u'/', 0, -2));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    const struct {
        const char* what;
        QString othersFile; // a file of the user's left in the folders
    } cases[] = {
        {"the program's folders hold nothing else", QString()},
        {"a file of the user's in the store's folder", folder + "/notes.txt"},
        {"a file of the user's in the program's folder", dir + "/config/zephyrolancia/notes.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRegistryKey key;
        ASSERT_TRUE(key.Create(RegRoot::CurrentUser, prefs));
        ASSERT_TRUE(key.SetValue("PrefsVersion", RegValue::Dword(5)));
        // The same object moves to the other root, and leaves a second store that removing the
        // first must not touch.
        ASSERT_TRUE(key.Create(RegRoot::LocalMachine, prefs));
        touch(user + ".damaged-20260101-000000");
        touch(user + ".damaged-20260101-000000~2");
        touch(user + ".new");
        touch(dir + "/config/other/settings.txt");
        // The store's own file name, but outside its folder: a removal that went by name alone
        // would take it.
        touch(dir + "/config/HKEY_CURRENT_USER.txt");
        if (!c.othersFile.isEmpty()) touch(c.othersFile);

        int error = 0;
        ASSERT_TRUE(CRegistryStore(RegRoot::CurrentUser).Remove(&error)) << error;
        for (const QString& gone : {user, user + ".lock", user + ".new", user + ".damaged-20260101-000000",
                                    user + ".damaged-20260101-000000~2"})
            EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
        // The program's folder goes if nothing of the user's is in it, and stays as soon as one
        // such file is.
        EXPECT_EQ(QFileInfo::exists(dir + "/config/zephyrolancia"), !c.othersFile.isEmpty());
        if (!c.othersFile.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(c.othersFile));
        }
        EXPECT_TRUE(QFileInfo::exists(dir + "/config/other/settings.txt"));
        EXPECT_TRUE(QFileInfo::exists(dir + "/config/HKEY_CURRENT_USER.txt"));
        EXPECT_TRUE(QFileInfo::exists(CRegistryStore::FileFor(RegRoot::LocalMachine)));
        // Read at once, the store is empty; nothing stored is nothing removed.
        EXPECT_FALSE(key.Open(RegRoot::CurrentUser, prefs, true));
        EXPECT_TRUE(CRegistryStore(RegRoot::CurrentUser).Remove());
        if (!c.othersFile.isEmpty()) QFile::remove(c.othersFile);
    }
}

TEST_F(RegistryStoreTest, ChangeThatWouldOutgrowTheStoreIsRefused)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Create(RegRoot::CurrentUser, prefs));
    ASSERT_TRUE(key.SetValue("small", RegValue::Dword(7)));
    const QByteArray before = FileText(RegRoot::CurrentUser);
    // Each byte is written as three characters.
    EXPECT_FALSE(key.SetValue("huge", RegValue::Binary(QByteArray(CRegistryTree::kMaxStoreBytes / 3 + 1, '\x5a'))));
    // With a limit of 9 characters the sum above would be 9 / 3 + 1 = 4 bytes, written as 12. The
    // refused change must leave the file and the values already stored as they were.
    EXPECT_EQ(key.LastError(), EFBIG);
    EXPECT_EQ(FileText(RegRoot::CurrentUser), before);
    quint32 small = 0;
    EXPECT_TRUE(key.QueryDword("small", small));
    EXPECT_EQ(small, 7u);
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing)
{
    // Adds one to the count, `times` times. Reading and writing both happen inside the Modify
    // callback; a count read before it could be out of date by the time it is written, and a step
    // would be lost.
    auto increment = [this](int times) {
        CRegistryStore store(RegRoot::CurrentUser);
        for (int i = 0; i < times; ++i) {
            const bool ok = store.Modify([this](CRegistryTree& t) {
                t.CreateKey(prefs);
                // Stays 0 when there is no count yet, so the first writer stores 1.
                RegValue v = RegValue::Dword(0);
                t.GetValue(prefs, "Count", &v);
                return t.SetValue(prefs, "Count", RegValue::Dword(static_cast<quint32>(v.number) + 1));
            });
            if (!ok) return false;
        }
        return true;
    };
    // Forked before the threads start: a child gets only the calling thread, and a lock held by
    // another one would stay locked in it.
    const pid_t child = ::fork();
    // A failed check in the child would not reach the parent's test result, so the outcome travels
    // as the exit status.
    if (child == 0) _exit(increment(40) ? 0 : 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) threads.emplace_back([&] { EXPECT_TRUE(increment(20)); });
    for (auto& t : threads) t.join();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CRegistryKey key;
    ASSERT_TRUE(key.Open(RegRoot::CurrentUser, prefs, true));
    quint32 count = 0;
    EXPECT_TRUE(key.QueryDword("Count", count));
    // 40 steps from the child and 3 times 20 from the threads. A lower number means that one
    // writer overwrote another's step.
    EXPECT_EQ(count, 100u);
}

} // namespace
