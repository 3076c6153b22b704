// Registration with the desktop in private XDG folders: what is written, the
// defaults claimed and handed back, the type database finding our files by
// content, and unregistering leaving the folders as they were.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <filesystem>

#include "QtTestApp.h"
#include "TestFolder.h"
#include "app/FileRegistration.h"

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

    const QString entry = QString::fromUtf8(ReadAll(reg.DesktopPath()));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=zephyrolancia %F\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=zephyrolancia\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("application/x-zephyrolancia-session;")));
    EXPECT_TRUE(QFileInfo::exists(reg.IconPath()));

    const QString package = QString::fromUtf8(ReadAll(reg.PackagePath()));
    for (const char* glob : {"*.qvdf", "*.crystal", "*.qvd5", "*.zpdf", "*.zephyrolancia"})
        EXPECT_TRUE(package.contains(QStringLiteral("<glob pattern=\"%1\"/>").arg(QLatin1String(glob)))) << glob;
    EXPECT_TRUE(package.contains(QStringLiteral("<comment>Quorvandelix Crystal File</comment>")));
    EXPECT_FALSE(package.contains(QStringLiteral("dlist"))); // listings are not registered

    EXPECT_TRUE(reg.IsDefaultHandler(1));
    EXPECT_FALSE(reg.IsDefaultHandler(4));
    EXPECT_TRUE(reg.IsDefaultHandler(16));
    EXPECT_FALSE(reg.IsDefaultHandler(17));

    // Registering again changes nothing.
    const QStringList once = Snapshot(root_);
    ASSERT_TRUE(reg.Register({1, 16}));
    EXPECT_EQ(Snapshot(root_), once);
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
    EXPECT_TRUE(list.contains(QStringLiteral("application/x-zephyrolancia-crystal=zephyrolancia.desktop;other.desktop;\n")));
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
TEST_F(FileRegistration, RegisterAndUnregisterRuns)
{
    const QStringList empty = Snapshot(root_);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), root_ + QStringLiteral("/etc"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_ + QStringLiteral("/run"));
    QDir().mkpath(root_ + QStringLiteral("/run"));
    QFile::setPermissions(root_ + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" ZP_SOURCE_DIR "/tests/app/lsan-suppressions.txt"));
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZP_BINARY_DIR "/app/zephyrolancia"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    };
    EXPECT_EQ(run({QStringLiteral("--register"), QStringLiteral("--HKCU"), QStringLiteral("--DefTypes=session")}), 0);
    CFileRegistration reg(true);
    EXPECT_TRUE(QFileInfo::exists(reg.DesktopPath()));
    EXPECT_EQ(reg.DefaultKinds(), std::vector<std::int32_t>{16});
    EXPECT_EQ(run({QStringLiteral("--unregister"), QStringLiteral("--HKCU")}), 0);
    QDir(root_ + QStringLiteral("/run")).removeRecursively();
    QDir(root_ + QStringLiteral("/config/zephyrolancia")).removeRecursively(); // the program's settings
    EXPECT_EQ(Snapshot(root_), empty);
}

} // namespace
