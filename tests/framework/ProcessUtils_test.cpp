// Test label: threads (the code under test runs threads of its own)
#include "framework/ProcessUtils.h"

#include "framework-core/Exception.h"
#include "NoDesktopOpener.h"
#include "QtTestApp.h"
#include "TimeScale.h"
#include "framework-core/Report.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Gives the tests their scratch root: ZP_TEST_TMP if it is set and not empty, otherwise the system
// temp directory. The root is created here because QTemporaryDir makes only the last component of
// its template, so the parent must already exist.
QString TestTmp()
{
    const QByteArray base = qgetenv("ZP_TEST_TMP");
    const QString dir = base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base);
    QDir().mkpath(dir);
    return dir;
}

TEST(ProcessImagePath, OfThisTestProgram)
{
    QString path;
    ASSERT_TRUE(GetProcessImagePath(::getpid(), path));
    // ZP_BINARY_DIR is joined to the literal at compile time, so it has to be a string literal
    // macro, and renaming or moving the test binary breaks this expectation. Both sides are
    // canonicalised so that a symlink in the build path does not matter.
    const QFileInfo expected(QStringLiteral(ZP_BINARY_DIR "/tests/framework_ProcessUtils_test"));
    EXPECT_EQ(QFileInfo(path).canonicalFilePath(), expected.canonicalFilePath());
    EXPECT_TRUE(QFileInfo(path).isAbsolute());
}

TEST(ProcessImagePath, NoSuchProcess)
{
    // The last value, 2147483632, still fits a 32-bit pid but lies far above what Linux hands out,
    // so no live process can have it.
    for (qint64 pid : {qint64(0), qint64(-1), qint64(0x7FFFFFF0)}) {
        // Starts non-empty so that the check below proves a failed lookup clears the output
        // instead of leaving the old value.
        QString path = QStringLiteral("old");
        EXPECT_FALSE(GetProcessImagePath(pid, path)) << pid;
        EXPECT_TRUE(path.isEmpty());
    }
}

TEST(ProcAddress, FunctionOfALibraryByName)
{
    using Cos = double (*)(double);
    auto cosine = reinterpret_cast<Cos>(GetProcAddress(u"cos", u"libm.so.6"));
    ASSERT_NE(cosine, nullptr);
    // Exact comparison of doubles is fine here, since the cosine of zero is exactly 1.
    EXPECT_EQ(cosine(0.0), 1.0);
    // An unknown symbol, an unknown library and a null name all end in a null pointer, with
    // nothing thrown.
    EXPECT_EQ(GetProcAddress(u"no_such_function_here", u"libm.so.6"), nullptr);
    EXPECT_EQ(GetProcAddress(u"cos", u"libno-such-library.so.9"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, u"libm.so.6"), nullptr);
}

TEST(OSVersionName, FromOsRelease)
{
    QTemporaryDir dir(TestTmp() + QStringLiteral("/osrel-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    // Returns the path of the written file. WriteOnly truncates, so the loop below can reuse one
    // name for each case, and the QFile destructor flushes and closes before the path is read.
    auto write = [&](const char* name, const char* text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    struct Case {
        const char* text;
        const char* name;
    };
    // The rows fix the parsing rules: PRETTY_NAME wins even when NAME comes first, either kind of
    // quote is stripped, backslash escapes are undone inside double quotes, NAME is the fallback,
    // and text with neither key gives "Unknown".
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"# comment\nPRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"PRETTY_NAME=\"Says \\\"hello\\\" \\\\ ok\"\n", "Says \"hello\" \\ ok"},
        {"PRETTY_NAME=Unquoted\n", "Unquoted"},
        {"NAME=\"Only a name\"\nVERSION_ID=3\n", "Only a name"},
        {"ID=nameless\n", "Unknown"},
        {"", "Unknown"},
    };
    for (const Case& c : cases) {
        QString out;
        GetOSVersionName(out, {write("os-release", c.text)});
        EXPECT_EQ(out.toStdString(), c.name) << c.text;
    }
    // A missing file gives way to the next; none at all is "Unknown".
    QString out;
    GetOSVersionName(out, {dir.filePath(QStringLiteral("missing")), write("second", "PRETTY_NAME=\"Second\"\n")});
    EXPECT_EQ(out, QStringLiteral("Second"));
    GetOSVersionName(out, {dir.filePath(QStringLiteral("missing"))});
    EXPECT_EQ(out, QStringLiteral("Unknown"));

    // Without a list the function picks its own files, whose content varies by machine, so only a
    // non-empty result can be required.
    GetOSVersionName(out); // this machine's
    EXPECT_FALSE(out.isEmpty());
}

// Polls every 20 ms until the file exists and has content, or returns false once the scaled time
// limit has passed. An empty file counts as not ready.
bool WaitForFile(const QString& path, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(ms));
    while (std::chrono::steady_clock::now() < end) {
        QFile f(path);
        if (f.exists() && f.size() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the writer finish
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(LaunchProgram, ArgumentsArriveWhole)
{
    QTemporaryDir dir(TestTmp() + QStringLiteral("/launch-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    // The script builds its output under a .tmp name and renames it within the same directory, so
    // this path appears only once the text is complete.
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    // The script writes each argument it got on a line of its own, then the count.
    const QString script = QStringLiteral(
                               "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '%1.tmp'; echo \"$#\" >> '%1.tmp'; "
                               "mv '%1.tmp' '%1'")
                               .arg(out);
    // With -c, the shell takes the word after the script as $0, so "sh" is not counted and "$@"
    // starts at "My Crystal.qvdf". Six arguments remain, which is the 6 on the last expected line.
    // A launch through a shell string would expand $HOME or lose the empty argument.
    const QStringList args = {QStringLiteral("-c"),    script,
                              QStringLiteral("sh"),    QStringLiteral("My Crystal.qvdf"),
                              QStringLiteral("it's"),  QStringLiteral("say \"hi\""),
                              QStringLiteral("$HOME"), QStringLiteral(""),
                              QStringLiteral("a\\b")};
    ASSERT_TRUE(LaunchProgram(QStringLiteral("/bin/sh"), args));
    ASSERT_TRUE(WaitForFile(out));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("[My Crystal.qvdf]\n[it's]\n[say \"hi\"]\n[$HOME]\n[]\n[a\\b]\n6\n"));
}

TEST(LaunchProgram, MissingProgramOrNoArguments)
{
    // A program that cannot be started must be reported by the return value, not just fail in the
    // background.
    EXPECT_FALSE(LaunchProgram(QStringLiteral("/no/such/program"), {QStringLiteral("x")}));
    EXPECT_FALSE(LaunchProgram(QString()));
    EXPECT_TRUE(LaunchProgram(QStringLiteral("/bin/true")));
}

// Takes what the desktop would open, for the schemes a test registers.
class UrlSink : public QObject {
    Q_OBJECT
public slots:
    // Qt calls this by its name, given as a string in SetUp, so renaming it or dropping the slot
    // declaration breaks the tests at run time, not at compile time.
    void open(const QUrl& url) { opened.push_back(url); }

public:
    std::vector<QUrl> opened;
};

class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taking over "file" sends local paths to the sink instead of a real program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("zptest"), &sink, "open");
        SetQuietMode(false);
        // Copies the exception's fields into plain values, so tests can compare them after the
        // exception is gone.
        SetAlertHandler([this](int kind, const CQVException& e) {
            alerts.push_back({kind, e.code, e.severity, QString::fromStdU16String(e.Title()),
                              QString::fromStdU16String(e.Message())});
            return 1;
        });
    }
    void TearDown() override
    {
        // The URL handlers point at sink and the alert handler captures this fixture. GoogleTest
        // destroys the fixture after each test, so they must be removed first.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("zptest"));
        SetAlertHandler(nullptr);
        SetQuietMode(true);
    }
    struct Alert {
        int kind;
        std::uint32_t code;
        std::uint32_t severity;
        QString title;
        QString message;
    };
    UrlSink sink;
    NoDesktopOpener noOpener;
    std::vector<Alert> alerts;
};

TEST_F(OpenUrlTest, PathsAreCanonicalisedAndOpened)
{
    QTemporaryDir dir(TestTmp() + QStringLiteral("/open-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("sub dir"));
    QFile f(dir.filePath(QStringLiteral("sub dir/Quartz #1.qvdf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // The doubled slash and the ".." and "." steps must collapse to the plain path. The space and
    // "#" must survive too: read as a URL, "#1.qvdf" would become a fragment and be lost from the
    // file name.
    ASSERT_TRUE(OpenURLOrPath(dir.path() + QStringLiteral("//sub dir/../sub dir/./Quartz #1.qvdf"), true));
    ASSERT_EQ(sink.opened.size(), 1u);
    EXPECT_TRUE(sink.opened[0].isLocalFile());
    EXPECT_EQ(sink.opened[0].toLocalFile(), QDir::cleanPath(f.fileName()));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(OpenUrlTest, AddressesAreOpenedAsTheyAre)
{
    ASSERT_TRUE(OpenURLOrPath(QStringLiteral("zptest://example.org/help/index.html#top"), true));
    ASSERT_TRUE(OpenUrl(QUrl(QStringLiteral("zptest://example.org:8080/a%20b?x=1"))));
    ASSERT_EQ(sink.opened.size(), 2u);
    EXPECT_EQ(sink.opened[0].toString(), QStringLiteral("zptest://example.org/help/index.html#top"));
    EXPECT_EQ(sink.opened[1].host(), QStringLiteral("example.org"));
    EXPECT_EQ(sink.opened[1].port(), 8080);
    // QUrl::path() decodes by default, so %20 comes back as a space, and the query is not part of
    // it.
    EXPECT_EQ(sink.opened[1].path(), QStringLiteral("/a b"));
    // Parts without a scheme build no address: nothing is opened or shown.
    EXPECT_FALSE(OpenUrl(QUrl(QStringLiteral("relative/path"))));
    EXPECT_EQ(sink.opened.size(), 2u);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(OpenUrlTest, MissingPathShowsInvalidPathOnlyWhenAsked)
{
    const QString missing = TestTmp() + QStringLiteral("/no such folder/Rutile.qvdf");
    // The silent call comes first, so the single alert counted later can only come from the second
    // call.
    EXPECT_FALSE(OpenURLOrPath(missing, false));
    EXPECT_TRUE(alerts.empty());

    EXPECT_FALSE(OpenURLOrPath(missing, true));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].code, 21581u);
    EXPECT_EQ(alerts[0].severity, 2u);
    EXPECT_EQ(alerts[0].kind, kAlertInformation);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Invalid Path"));
    EXPECT_EQ(alerts[0].message, QStringLiteral("Unable to open '%1'.").arg(missing));
    EXPECT_TRUE(sink.opened.empty());
}

// A well-formed address that no program opens is not called invalid: the
// alert says that nothing here opened it. A file address naming no file is a
// bad path.
TEST_F(OpenUrlTest, AddressNobodyOpensSaysSo)
{
    // Off screen there is no desktop to hand addresses to.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) GTEST_SKIP() << "needs the offscreen platform";
    // SetUp registers no handler for this scheme, so the request goes past the sink.
    EXPECT_FALSE(OpenURLOrPath(QStringLiteral("zpnohandler://example.org/x"), true));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].code, 21582u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Cannot Open Address"));
    EXPECT_EQ(alerts[0].message, QStringLiteral("No program opened <zpnohandler://example.org/x>."));
    EXPECT_FALSE(alerts[0].title.contains(QLatin1String("Invalid")));

    // Drops the first alert so that the size and index checks below see only the next one.
    alerts.clear();
    // The "file" scheme does have a handler here, so an empty sink shows that the missing file was
    // refused before anything was handed over.
    const QString missing = QUrl::fromLocalFile(TestTmp() + QStringLiteral("/no-such-file.pdf")).toString();
    EXPECT_FALSE(OpenURLOrPath(missing, true));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].code, 21581u);
    EXPECT_TRUE(sink.opened.empty());
}

} // namespace

#include "ProcessUtils_test.moc"
