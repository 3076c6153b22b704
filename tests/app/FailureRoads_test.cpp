// What the program says when a file cannot be printed, opened or read: print
// runs (also one handed over by a second start), files that cannot be opened
// or are of no known type, paths that are not UTF-8, the desktop's dropped
// paths and a picture that cannot be decoded.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPrinterInfo>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "AppTestEnvironment.h"
#include "TestFolder.h"
#include "TimeScale.h"
#include "app/CommandLineInfo.h"
#include "app/DocTemplates.h"
#include "app/DropTargetServer.h"
#include "app/ZeltaApp.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/ReplaceDlg.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Exception.h"
#include "framework-core/Report.h"
#include "framework/PathUtils.h"
#include "platform/DesktopApplicationService.h"

namespace {

AppEnvironment* const gEnv = static_cast<AppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AppEnvironment("failures")));

const QString kQuartz = QStringLiteral(ZP_SOURCE_DIR "/resources/samples/Quartz.qvdf");

struct Alert {
    std::uint32_t code;
    QString advice;
};

// Alerts are caught; the Replace question replaces what the window shows.
class FailureRoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = QString::fromStdString(MakeTestFolder("failureroads"));
        SetQuietMode(false);
        SetAlertHandler([this](int, const CQVException& e) {
            alerts_.push_back({e.code, QString::fromStdU16String(e.Advice())});
            return 1;
        });
        question_ = CZeltaApp::ReplaceQuestion();
        CZeltaApp::ReplaceQuestion() = [](std::uint32_t) { return int(CReplaceDlg::kReplace); };
        frame_ = CDiffractWnd::GetMainDiffractWnd();
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override
    {
        CZeltaApp::ReplaceQuestion() = question_;
        SetAlertHandler(nullptr);
        SetQuietMode(true);
        std::filesystem::remove_all(PathToNative(folder_).toStdString());
    }
    // Runs a command line the way start-up and the hand-over do.
    bool Run(const QStringList& arguments)
    {
        CZeltaCommandLineInfo info;
        info.ParseCommandLine(arguments);
        gEnv->app->ProcessShellCommands(info);
        return gEnv->app->AllPrinted();
    }
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder_ + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    std::vector<std::uint32_t> Codes() const
    {
        std::vector<std::uint32_t> codes;
        for (const Alert& a : alerts_) codes.push_back(a.code);
        return codes;
    }

    QString folder_;
    std::vector<Alert> alerts_;
    std::function<int(std::uint32_t)> question_;
    CDiffractWnd* frame_ = nullptr;
};

TEST_F(FailureRoads, APrintRunThatPrintsNothingSaysSoNamingTheFileAndThePrinter)
{
    struct Case {
        const char* what;
        QStringList arguments;
        std::uint32_t code;
        QStringList said; // in the alert's text
    };
    // No print server answers here (the printer stand-in's runs try the
    // others): a printer named or the default is one it cannot reach.
    qputenv("CUPS_SERVER", (folder_ + "/no-cups.sock").toLocal8Bit());
    std::vector<Case> cases = {
        {"a printer the print server cannot be asked about",
         {"--print-to", kQuartz, "NoSuchPrinter"},
         20840,
         {"Quartz.qvdf", "'NoSuchPrinter'", "the print server did not answer"}},
        {"a file that does not exist",
         {"--print", folder_ + "/missing.qvdf"},
         21120,
         {"missing.qvdf", "cannot be opened", "No such file or directory"}},
        {"the default printer", {"--print", kQuartz}, 20840, {"Quartz.qvdf", "'default'", "did not answer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts_.clear();
        EXPECT_FALSE(Run(c.arguments));
        ASSERT_EQ(Codes(), std::vector<std::uint32_t>{c.code});
        for (const QString& text : c.said)
            EXPECT_TRUE(alerts_.front().advice.contains(text)) << alerts_.front().advice.toStdString();
    }
}

TEST_F(FailureRoads, APrintHandedOverToTheRunningProgramFailsThereOutLoud)
{
    CZeltaCommandLineInfo sent;
    sent.ParseCommandLine({"--print-to", kQuartz, "NoSuchPrinter"});
    QString reason;
    ASSERT_TRUE(gEnv->app->ReceiveCommandLine(sent.WriteBlob(), &reason)) << reason.toStdString();
    // The files are taken once the sender has its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts_.empty(); }, ScaledMs(10000)));
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>{20840});
    EXPECT_TRUE(alerts_.front().advice.contains("NoSuchPrinter"));
    EXPECT_FALSE(gEnv->app->AllPrinted());
}

TEST_F(FailureRoads, APdfPrinterOfTheSystemPrintsTheFile)
{
    QString pdfPrinter;
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        if (name.contains(QStringLiteral("pdf"), Qt::CaseInsensitive)) pdfPrinter = name;
    if (pdfPrinter.isEmpty()) GTEST_SKIP() << "the system offers no PDF printer";
    EXPECT_TRUE(Run({"--print-to", kQuartz, pdfPrinter}));
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(FailureRoads, AFileThatCannotBeOpenedSaysWhyAndOneOfNoKnownTypeIsUnsupported)
{
    std::filesystem::create_directory((folder_ + "/a folder.qvdf").toStdString());
    const QString text = Write("notes.qvdf", "these are notes, not a crystal\n");
    struct Case {
        QString path;
        std::uint32_t code;
        QString said;
    };
    const Case cases[] = {
        {folder_ + "/missing.qvdf", 21120, "No such file or directory"},
        {folder_ + "/missing.png", 21120, "No such file or directory"},
        {folder_ + "/a folder.qvdf", 21120, "Is a directory"},
        {text, 21117, "not recognised"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        alerts_.clear();
        frame_->GetDocument()->OnNewDocument();
        EXPECT_EQ(gEnv->app->OpenFileOfType(0, c.path), nullptr);
        ASSERT_EQ(Codes(), std::vector<std::uint32_t>{c.code});
        EXPECT_TRUE(alerts_.front().advice.contains(c.said)) << alerts_.front().advice.toStdString();
        EXPECT_TRUE(alerts_.front().advice.contains(c.path)) << alerts_.front().advice.toStdString();
        EXPECT_TRUE(frame_->IsEmptyWindow());
    }
}

TEST_F(FailureRoads, APathThatIsNotUtf8KeepsItsBytesAndOpens)
{
    // A folder named in Latin-1, as older systems wrote names.
    const QByteArray folderBytes = PathToNative(folder_) + "/caf\xE9";
    ASSERT_EQ(::mkdir(folderBytes.constData(), 0700), 0);
    const QByteArray fileBytes = folderBytes + "/Quartz.qvdf";
    std::filesystem::copy_file(kQuartz.toStdString(), fileBytes.toStdString());

    // The command line as the program gets it: bytes.
    const QString argument = PathFromNative(fileBytes);
    CZeltaCommandLineInfo info;
    info.ParseCommandLine({argument});
    ASSERT_EQ(info.files.size(), 1);
    EXPECT_EQ(PathToNative(info.files.front()), fileBytes);
    // Handed over to another instance, the path keeps its bytes.
    CZeltaCommandLineInfo received;
    ASSERT_TRUE(received.ReadBlob(info.WriteBlob()));
    EXPECT_EQ(PathToNative(received.files.front()), fileBytes);

    frame_->GetDocument()->OnNewDocument();
    ASSERT_NE(gEnv->app->OpenFileOfType(0, received.files.front()), nullptr);
    EXPECT_TRUE(alerts_.empty());
    EXPECT_TRUE(frame_->HasCrystalData());
    EXPECT_EQ(frame_->GetDocument()->GetTitle(), "Quartz");
    frame_->GetDocument()->OnNewDocument();
}

TEST_F(FailureRoads, ThePathsTheDesktopHandsOverThatCannotBeOpenedAreToldToTheUser)
{
    const QString crystal = Write("one.qvdf", "x");
    const QByteArray latin1 = PathToNative(folder_) + "/caf\xE9.qvdf";
    std::ofstream(latin1.toStdString()) << "x";

    // File addresses: escapes decoded to the name's bytes; other schemes refused.
    QStringList refused;
    const QStringList paths = CDesktopApplicationService::LocalPaths(
        {QString::fromLatin1(QUrl::fromLocalFile(crystal).toEncoded()),
         QStringLiteral("file://") + QString::fromLatin1(PathToNative(folder_).toPercentEncoding("/")) +
             QStringLiteral("/caf%E9.qvdf"),
         "https://example.org/x.qvdf"},
        &refused);
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths[0], crystal);
    EXPECT_EQ(PathToNative(paths[1]), latin1);
    EXPECT_EQ(refused, QStringList{"https://example.org/x.qvdf"});

    // What is dropped from the list is said, each with its reason. The rest
    // is opened into the empty window (and refused there: it is no crystal).
    frame_->GetDocument()->OnNewDocument();
    CQVAppDropTarget target;
    EXPECT_TRUE(target.Drop({crystal, paths[1], folder_ + "/gone.qvdf", folder_}));
    ASSERT_EQ(Codes(), (std::vector<std::uint32_t>{21120, 21120}));
    EXPECT_TRUE(alerts_[0].advice.contains("gone.qvdf") && alerts_[0].advice.contains("No such file or directory"));
    EXPECT_TRUE(alerts_[1].advice.contains("Is a directory"));
    alerts_.clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(Codes(), (std::vector<std::uint32_t>{21117, 21117}));
}

TEST_F(FailureRoads, APictureThatCannotBeReadIsSaidOnceAndTheWindowStays)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // A PNG cut short after its header.
    const QString damaged = Write("damaged.png", png.left(40));

    CZeltaDoc* doc = frame_->GetDocument();
    doc->OnNewDocument();
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, kQuartz), nullptr);
    // From the command line: the run goes on, with the window as it was.
    CZeltaCommandLineInfo info;
    info.ParseCommandLine({damaged});
    const CReplaceModeScope replace(true);
    EXPECT_TRUE(gEnv->app->ProcessShellCommands(info));
    ASSERT_EQ(Codes(), std::vector<std::uint32_t>{21086});
    EXPECT_TRUE(alerts_.front().advice.contains("cannot be read"));
    EXPECT_TRUE(frame_->HasCrystalData());
    EXPECT_FALSE(frame_->HasBackgroundPicture());
    // Painting says nothing more.
    frame_->show();
    frame_->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts_.size(), 1u);
    doc->OnNewDocument();
}

// Whichever road brings a file that cannot be read (the command line of a
// process of its own, a batch, one file alone), its alert names it; the
// program's molecule files are refused as molecules, and another program's
// structure file as of a type not recognised.
TEST_F(FailureRoads, EveryAlertAboutAFileNamesIt)
{
    QFile sample(kQuartz);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QByteArray broken = sample.readAll();
    // The atom map points past the end: the file's structure is damaged.
    broken.truncate(broken.size() * 2 / 3);
    QByteArray molecule = QByteArray("QVMF") + "Quorvandelix" + QByteArray("W\x09", 2) + QByteArray(14, '\0');
    struct Case {
        QString name;
        QByteArray bytes;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"broken.qvdf", broken, 0},
        {"benzene.qvmf", molecule, 22751},
        {"protein.pdb", "HEADER    PROTEIN\nATOM      1  N   MET A   1      27.340  24.430   2.614  1.00  9.67\n", 21117},
        {"photo.png", "not a picture at all", 21086},
    };
    std::vector<std::pair<std::uint32_t, QString>> said;
    SetAlertHandler([&said](int, const CQVException& e) {
        said.emplace_back(e.code, QString::fromStdU16String(e.Message() + u"|" + e.Advice()));
        return 1;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        said.clear();
        frame_->GetDocument()->OnNewDocument();
        const QString path = Write(c.name, c.bytes);
        gEnv->app->OpenFileOfType(0, path);
        ASSERT_EQ(said.size(), 1u);
        if (c.code != 0) {
            EXPECT_EQ(said.front().first, c.code);
        }
        EXPECT_TRUE(said.front().second.contains(c.name)) << said.front().second.toStdString();
        EXPECT_FALSE(frame_->HasCrystalData());
    }
}

} // namespace
