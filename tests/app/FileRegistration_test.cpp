// Registration with the desktop in private XDG folders: what is written (the
// files that installing puts in place, with the program's own path where the
// desktop would not find it by name), the defaults claimed and handed back,
// the type database finding our files by content, unregistering leaving the
// folders as they were, and the program's registration runs with their
// failures and settings.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <filesystem>

#include "GroupedProcess.h"
#include "QtTestApp.h"
#include "TestFolder.h"
#include "TimeScale.h"
#include "WriteFailures.h"
#include "app/DocTemplates.h"
#include "app/FileRegistration.h"
#include "platform/RegistryStore.h"

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Every file and folder under `root` with the contents of the files.
QStringList Snapshot(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out << p + (QFileInfo(p).isFile() ? QStringLiteral(" ") + QString::fromLatin1(ReadAll(p).toHex()) : QString());
    }
    out.sort();
    return out;
}

class FileRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = MakeTestFolder("fileregistration");
        ASSERT_FALSE(folder_.empty());
        root_ = QString::fromStdString(folder_);
        ::setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
        QDir().mkpath(root_ + QStringLiteral("/data"));
        QDir().mkpath(root_ + QStringLiteral("/config"));
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
    QString root_;
};

TEST_F(FileRegistration, WritesEntryPackageAndDefaultsInThePrivateFolders)
{
    CFileRegistration reg(true);
    ASSERT_EQ(reg.DataHome(), root_ + QStringLiteral("/data"));
    QString error;
    ASSERT_TRUE(reg.Register({1, 16}, &error)) << error.toStdString();

    // The installed files, but for the program the entry starts: this test's
    // own program is nowhere on PATH under the program's name.
    const QByteArray installedEntry = ReadAll(QStringLiteral(ZP_SOURCE_DIR "/resources/desktop/zephyrolancia.desktop"));
    ASSERT_TRUE(installedEntry.contains("\nExec=zephyrolancia %F\n"));
    ASSERT_TRUE(reg.Exec().startsWith(u'/')) << reg.Exec().toStdString();
    EXPECT_EQ(QString::fromUtf8(ReadAll(reg.DesktopPath())),
              QString::fromUtf8(installedEntry)
                  .replace(QStringLiteral("Exec=zephyrolancia "), QStringLiteral("Exec=") + reg.Exec() + u' '));
    EXPECT_EQ(ReadAll(reg.PackagePath()), ReadAll(QStringLiteral(ZP_SOURCE_DIR "/resources/desktop/zephyrolancia.xml")));
    EXPECT_EQ(ReadAll(reg.IconPath()), ReadAll(QStringLiteral(ZP_SOURCE_DIR "/resources/logo/zephyrolancia.svg")));

    EXPECT_TRUE(reg.IsDefaultHandler(1));
    EXPECT_FALSE(reg.IsDefaultHandler(4));
    EXPECT_TRUE(reg.IsDefaultHandler(16));
    EXPECT_FALSE(reg.IsDefaultHandler(17));

    // Registering again changes nothing.
    const QStringList once = Snapshot(root_);
    ASSERT_TRUE(reg.Register({1, 16}));
    EXPECT_EQ(Snapshot(root_), once);
}

// What installing puts in place names every registered type as the
// templates do, and nothing else: the entry's MimeType= the types in order,
// the package each type's name and extensions.
TEST_F(FileRegistration, InstalledFilesAgreeWithTheTemplates)
{
    QString types;
    for (const CFileRegistration::Type& t : CFileRegistration::Types()) types += QLatin1String(t.mimeType) + u';';
    const QString entry = CFileRegistration::DesktopEntryText();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=") + types + u'\n')) << entry.toStdString();

    const QString package = CFileRegistration::MimePackageText();
    QStringList blocks = package.split(QStringLiteral("<mime-type "));
    blocks.removeFirst();
    ASSERT_EQ(blocks.size(), qsizetype(CFileRegistration::Types().size()));
    for (std::size_t i = 0; i < CFileRegistration::Types().size(); ++i) {
        const CFileRegistration::Type& t = CFileRegistration::Types()[i];
        SCOPED_TRACE(t.mimeType);
        const QString& block = blocks[qsizetype(i)];
        EXPECT_TRUE(block.startsWith(QStringLiteral("type=\"%1\">").arg(QLatin1String(t.mimeType))));
        const CQVDocTemplate tmpl(t.resourceId);
        QString name;
        ASSERT_TRUE(tmpl.GetDocString(name, CQVDocTemplate::kRegFileTypeName));
        EXPECT_TRUE(block.contains(QStringLiteral("<comment>%1</comment>").arg(name.toHtmlEscaped())));
        QStringList globs;
        for (const QString& ext : tmpl.Extensions()) globs << QStringLiteral("<glob pattern=\"*.%1\"/>").arg(ext);
        QStringList found;
        for (const QString& line : block.split(u'\n'))
            if (line.trimmed().startsWith(QStringLiteral("<glob "))) found << line.trimmed();
        EXPECT_EQ(found, globs);
    }
}

// The entry starts the program by name only where the desktop finds this
// very program by that name; else by its absolute path, quoted and escaped
// as desktop entries want.
TEST_F(FileRegistration, ExecNamesTheProgramTheDesktopWouldStart)
{
    auto makeProgram = [](const QString& path) {
        WriteAll(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QString bin = root_ + QStringLiteral("/bin"), other = root_ + QStringLiteral("/other"),
                  linked = root_ + QStringLiteral("/linked");
    const QString program = bin + QStringLiteral("/zephyrolancia");
    makeProgram(program);
    makeProgram(other + QStringLiteral("/zephyrolancia"));
    QDir().mkpath(linked);
    ASSERT_TRUE(QFile::link(program, linked + QStringLiteral("/zephyrolancia")));
    const QString absolute = program; // no character of it needs quoting
    ASSERT_FALSE(absolute.contains(u' '));

    const struct {
        const char* what;
        QString program;
        QString path;
        QString exec;
    } cases[] = {
        {"on PATH", program, bin, QStringLiteral("zephyrolancia")},
        {"on PATH after a missing folder", program, QStringLiteral("/nonexistent:") + bin,
         QStringLiteral("zephyrolancia")},
        {"on PATH through a link", program, linked, QStringLiteral("zephyrolancia")},
        {"not on PATH", program, QStringLiteral("/nonexistent"), absolute},
        {"no PATH", program, QString(), absolute},
        {"another copy first", program, other + u':' + bin, absolute},
        {"a relative folder is not searched", program, QStringLiteral("bin"), absolute},
        {"blanks, quotes, dollars, backslashes, percents", QStringLiteral("/d/a b\"c$d\\e%f/zephyrolancia"), bin,
         QStringLiteral(R"("/d/a b\\"c\\$d\\\\e%%f/zephyrolancia")")},
        {"a line end", QStringLiteral("/d/a\nb/zephyrolancia"), bin, QStringLiteral(R"("/d/a\nb/zephyrolancia")")},
        {"a control character no entry can hold", QStringLiteral("/d/a\x01/zephyrolancia"), bin, QString()},
    };
    const bool validator = !QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty();
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(root_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CFileRegistration::ExecFor(c.program, c.path), c.exec);
        if (c.exec.isEmpty() || !validator) continue;
        // The desktop's own check reads the entry as written.
        const QString file = root_ + QStringLiteral("/check/zephyrolancia.desktop");
        WriteAll(file, CFileRegistration::DesktopEntryText(c.exec).toUtf8());
        GroupedProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.Start(QStringLiteral("desktop-file-validate"), {file});
        ASSERT_TRUE(check.WaitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
    }
    QDir::setCurrent(cwd);

    // A program that no entry can name is not registered.
    CFileRegistration reg(true);
    reg.SetExec(CFileRegistration::ExecFor(QStringLiteral("/d/a\x01/zephyrolancia"), bin));
    QString error;
    EXPECT_FALSE(reg.Register({1}, &error));
    EXPECT_NE(error.indexOf(QStringLiteral("desktop entry")), -1) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(reg.DesktopPath()));
}

// A folder that cannot be made is named with the system's reason.
TEST_F(FileRegistration, AFailureSaysWhereAndWhy)
{
    WriteAll(root_ + QStringLiteral("/blocked"), "a file where a folder should be");
    ::setenv("XDG_DATA_HOME", (folder_ + "/blocked/data").c_str(), 1);
    CFileRegistration reg(true);
    QString error;
    EXPECT_FALSE(reg.Register({1}, &error));
    EXPECT_NE(error.indexOf(root_ + QStringLiteral("/blocked/data/applications")), -1) << error.toStdString();
    EXPECT_NE(error.indexOf(QStringLiteral("Not a directory")), -1) << error.toStdString();
}

// A disk that fills up while the desktop entry is written (a file-size limit
// below it) is said with the system's reason, and the earlier entry stays
// whole with nothing left beside it.
TEST_F(FileRegistration, AFailedWriteKeepsTheOldEntry)
{
    CFileRegistration reg(true);
    const QByteArray old = "[Desktop Entry]\nName=the earlier entry\n";
    WriteAll(reg.DesktopPath(), old);
    QString error;
    bool registered = true;
    {
        writefail::ScopedFileSizeLimit limit(64);
        registered = reg.Register({1}, &error);
    }
    EXPECT_FALSE(registered);
    EXPECT_NE(error.indexOf(QStringLiteral("'%1' cannot be written: File too large").arg(reg.DesktopPath())), -1)
        << error.toStdString();
    EXPECT_EQ(ReadAll(reg.DesktopPath()), old);
    EXPECT_EQ(QDir(QFileInfo(reg.DesktopPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(reg.DesktopPath()).fileName()});
}

TEST_F(FileRegistration, UnregisteringRestoresTheFoldersAndOtherDefaults)
{
    // What the user had: another program for crystal files and a section of
    // its own, and a file of another program in the data folder.
    const QByteArray before = "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                              "application/x-zephyrolancia-crystal=other.desktop;\ntext/html=browser.desktop;\n";
    WriteAll(root_ + QStringLiteral("/config/mimeapps.list"), before);
    WriteAll(root_ + QStringLiteral("/data/applications/other.desktop"), "[Desktop Entry]\n");
    const QStringList snapshot = Snapshot(root_);

    CFileRegistration reg(true);
    ASSERT_TRUE(reg.Register({1, 4}));
    const QString list = QString::fromUtf8(ReadAll(reg.MimeAppsPath()));
    EXPECT_TRUE(
        list.contains(QStringLiteral("application/x-zephyrolancia-crystal=zephyrolancia.desktop;other.desktop;\n")));
    EXPECT_TRUE(list.contains(QStringLiteral("application/x-zephyrolancia-crystal5=zephyrolancia.desktop;\n")));
    EXPECT_EQ(reg.DefaultKinds(), (std::vector<std::int32_t>{1, 4}));

    // Registering without claiming a kind drops the claim and keeps the rest.
    ASSERT_TRUE(reg.Register({}));
    EXPECT_TRUE(reg.DefaultKinds().empty());
    EXPECT_TRUE(QString::fromUtf8(ReadAll(reg.MimeAppsPath()))
                    .contains(QStringLiteral("application/x-zephyrolancia-crystal=other.desktop;\n")));

    ASSERT_TRUE(reg.Register({1}));
    ASSERT_TRUE(reg.Unregister());
    EXPECT_EQ(ReadAll(reg.MimeAppsPath()), before);
    EXPECT_EQ(Snapshot(root_), snapshot);
}

TEST_F(FileRegistration, FromNothingBackToNothing)
{
    const QStringList empty = Snapshot(root_);
    CFileRegistration reg(true);
    ASSERT_TRUE(reg.Register({16}));
    EXPECT_TRUE(QFileInfo::exists(reg.MimeAppsPath()));
    ASSERT_TRUE(reg.Unregister());
    EXPECT_EQ(Snapshot(root_), empty);
    // Unregistering what is not there succeeds and leaves nothing.
    ASSERT_TRUE(reg.Unregister());
    EXPECT_EQ(Snapshot(root_), empty);
}

TEST_F(FileRegistration, TypeDatabaseKnowsOurFilesByContent)
{
    if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        GTEST_SKIP() << "update-mime-database is not installed";
    CFileRegistration reg(true);
    ASSERT_TRUE(reg.Register({1}));
    const QString globs = QString::fromUtf8(ReadAll(reg.DataHome() + QStringLiteral("/mime/globs2")));
    EXPECT_TRUE(globs.contains(QStringLiteral("application/x-zephyrolancia-crystal:*.qvdf")));
    EXPECT_TRUE(globs.contains(QStringLiteral("application/x-zephyrolancia-session:*.zpdf")));
    const QByteArray magic = ReadAll(reg.DataHome() + QStringLiteral("/mime/magic"));
    EXPECT_TRUE(magic.contains("[60:application/x-zephyrolancia-crystal]\n>0=\x00\x04QVDF"));
    EXPECT_TRUE(magic.contains("[60:application/x-zephyrolancia-crystal5]\n>0=\x00\x04QVD5"));

    // A sample renamed without its extension is still known by its bytes.
    const QString copy = root_ + QStringLiteral("/Quartz");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZP_SOURCE_DIR "/resources/samples/Quartz.qvdf"), copy));
    QMimeDatabase db;
    EXPECT_EQ(db.mimeTypeForFile(copy, QMimeDatabase::MatchContent).name(),
              QStringLiteral("application/x-zephyrolancia-crystal"));
    ASSERT_TRUE(reg.Unregister());
    EXPECT_FALSE(QFileInfo::exists(reg.DataHome() + QStringLiteral("/mime")));
}

// The program's own registration runs, for the user.
class RegistrationRuns : public FileRegistration {
protected:
    void SetUp() override
    {
        FileRegistration::SetUp();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), root_ + QStringLiteral("/data"));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + QStringLiteral("/config"));
        env_.insert(QStringLiteral("XDG_CONFIG_DIRS"), root_ + QStringLiteral("/etc"));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_ + QStringLiteral("/run"));
        env_.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        MakeRuntimeFolder();
        env_.insert(QStringLiteral("LSAN_OPTIONS"),
                    QStringLiteral("suppressions=" ZP_SOURCE_DIR "/tests/app/lsan-suppressions.txt"));
    }
    // Runs the program; its exit code, and its standard error in `errors`.
    int Run(const QStringList& args, QString* errors = nullptr)
    {
        GroupedProcess p;
        p.setProcessEnvironment(env_);
        p.Start(Program(), args);
        EXPECT_TRUE(p.WaitForFinished(60000));
        if (errors) *errors = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // An empty runtime folder, private to its owner (what the runs leave
    // there is no registration).
    void MakeRuntimeFolder()
    {
        const QString run = root_ + QStringLiteral("/run");
        QDir(run).removeRecursively();
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    static QString Program() { return QStringLiteral(ZP_BINARY_DIR "/app/zephyrolancia"); }
    static QString SettingsFolder() { return QFileInfo(CRegistryStore::FileFor(RegRoot::CurrentUser)).absolutePath(); }
    QProcessEnvironment env_;
};

TEST_F(RegistrationRuns, RegisterAndUnregisterForTheUser)
{
    const QStringList empty = Snapshot(root_);
    // Started from a folder that is not on PATH, the entry names the program
    // by its path; found on PATH, by its name.
    const struct {
        const char* what;
        QString path;
        QString exec;
    } cases[] = {
        {"not on PATH", QStringLiteral("/usr/bin:/bin"), QFileInfo(Program()).canonicalFilePath()},
        {"on PATH", QStringLiteral(ZP_BINARY_DIR "/app:/usr/bin:/bin"), QStringLiteral("zephyrolancia")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env_.insert(QStringLiteral("PATH"), c.path);
        QString errors;
        ASSERT_EQ(Run({QStringLiteral("--register"), QStringLiteral("--HKCU"), QStringLiteral("--DefTypes=session")},
                      &errors),
                  0)
            << errors.toStdString();
        CFileRegistration reg(true);
        // (A path with blanks is quoted.)
        const QString entry = QString::fromUtf8(ReadAll(reg.DesktopPath()));
        EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + c.exec + QStringLiteral(" %F\n")) ||
                    entry.contains(QStringLiteral("\nExec=\"") + c.exec + QStringLiteral("\" %F\n")))
            << entry.toStdString();
        EXPECT_EQ(reg.DefaultKinds(), std::vector<std::int32_t>{16});
        EXPECT_TRUE(QFileInfo::exists(CRegistryStore::FileFor(RegRoot::CurrentUser)));
        // Unregistering takes the settings too.
        ASSERT_EQ(Run({QStringLiteral("--unregister"), QStringLiteral("--HKCU")}, &errors), 0) << errors.toStdString();
        MakeRuntimeFolder();
        EXPECT_EQ(Snapshot(root_), empty);
    }
}

TEST_F(RegistrationRuns, AFailedRunSaysWhyAndEndsWithAnError)
{
    WriteAll(root_ + QStringLiteral("/blocked"), "a file where a folder should be");
    env_.insert(QStringLiteral("XDG_DATA_HOME"), root_ + QStringLiteral("/blocked/data"));
    QString errors;
    EXPECT_NE(Run({QStringLiteral("--register"), QStringLiteral("--HKCU")}, &errors), 0);
    EXPECT_NE(errors.indexOf(QStringLiteral("Zephyrolancia could not complete the registration.")), -1)
        << errors.toStdString();
    EXPECT_NE(errors.indexOf(root_ + QStringLiteral("/blocked/data/applications")), -1) << errors.toStdString();
    EXPECT_NE(errors.indexOf(QStringLiteral("Not a directory")), -1) << errors.toStdString();
}

// "SavePrefs": a set saved by a newer build is used instead of the defaults,
// and unregistering keeps the settings; without it the newer set is reported
// and unregistering removes the settings, and only them.
TEST_F(RegistrationRuns, SavePrefsLoadsANewerSetAndKeepsTheSettings)
{
    const QString key = QStringLiteral("Software\\Quorvandelix Software\\Zelta\\Preferences");
    auto storeNewerSet = [&] {
        CRegistryKey k;
        ASSERT_TRUE(k.Create(RegRoot::CurrentUser, key));
        ASSERT_TRUE(k.SetValue(QStringLiteral("PrefsVersion"), RegValue::Binary(QByteArray::fromHex("63000000")))); // 99
        ASSERT_TRUE(k.SetValue(QStringLiteral("Gamma"), RegValue::Binary(QByteArray::fromHex("0000803f")))); // 1.0, not 2.2
    };
    auto stored = [&](const QString& name) {
        CRegistryKey k;
        QByteArray bytes;
        return k.Open(RegRoot::CurrentUser, key, true) && k.QueryBinary(name, bytes) ? bytes.toHex() : QByteArray();
    };
    WriteAll(root_ + QStringLiteral("/config/other/keep.txt"), "another program's settings");

    storeNewerSet();
    QString errors;
    ASSERT_EQ(Run({QStringLiteral("--unregister"), QStringLiteral("--HKCU"), QStringLiteral("--SavePrefs")}, &errors), 0)
        << errors.toStdString();
    EXPECT_EQ(errors.indexOf(QStringLiteral("Incompatible preferences.")), -1) << errors.toStdString();
    // Loaded, so written back as it was, under this build's version.
    EXPECT_EQ(stored(QStringLiteral("Gamma")), QByteArray("0000803f"));
    EXPECT_EQ(stored(QStringLiteral("PrefsVersion")), QByteArray("06000000"));

    storeNewerSet();
    ASSERT_EQ(Run({QStringLiteral("--unregister"), QStringLiteral("--HKCU")}, &errors), 0) << errors.toStdString();
    EXPECT_NE(errors.indexOf(QStringLiteral("Incompatible preferences.")), -1) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(SettingsFolder()));
    EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/config/zephyrolancia")));
    EXPECT_TRUE(QFileInfo::exists(root_ + QStringLiteral("/config/other/keep.txt")));
}

} // namespace
