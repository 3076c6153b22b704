#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "AppTestEnvironment.h"
#include "BadPictures.h"
#include "StandardErrorOf.h"
#include "TestFolder.h"
#include "app/CancelWatch.h"
#include "app/CommandLineInfo.h"
#include "app/DocTemplates.h"
#include "app/ZeltaApp.h"
#include "framework-core/Status.h"
#include "framework/Watchdog.h"
#include "platform/InstanceSocket.h"
#include "platform/ViewDirPayload.h"
#include "toolkit/QVFileDialog.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/ImagingPane.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Report.h"
#include "framework/DocWnd.h"
#include "framework/FrameworkStatics.h"
#include "framework/Message.h"

namespace {

AppEnvironment* const gEnv = static_cast<AppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AppEnvironment("zeltaapp")));

// Counts "Idle" as a top-level listener.
class IdleListener : public CQVReceiver<QWidget> {
public:
    QVLResult OnQVMessage(unsigned message, QVWParam, QVLParam lParam) override
    {
        if (QVMsgIdle.Matches(message)) {
            ++count;
            last = lParam;
        }
        return 1;
    }
    int count = 0;
    QVLParam last = 0;
};

TEST(ZeltaApp, StartsWithTheCommandLinesCrystalInItsMainWindow)
{
    ASSERT_TRUE(gEnv->ok);
    auto* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->HasCrystalData());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Transmission Electron Diffraction: Quartz"));
    EXPECT_TRUE(frame->isVisible()); // "InitialOpen" showed it
    EXPECT_FALSE(frame->GetDocument()->IsModified());
}

// Runs the event loop, which blocks between events as the program's does.
void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(ZeltaApp, IdleGoesOutOncePerQuietPeriod)
{
    IdleListener listener;
    listener.show();
    CZeltaApp* app = gEnv->app;
    // Let any pending idle period end first.
    Wait(CZeltaApp::kIdleDelayMs * 2);
    const int before = app->IdleCount();
    QTest::keyClick(&listener, Qt::Key_A); // activity
    Wait(CZeltaApp::kIdleDelayMs * 4);
    EXPECT_EQ(app->IdleCount(), before + 1);
    EXPECT_GE(listener.count, 1);
    EXPECT_EQ(listener.last, 200);
    // No activity: no second one.
    Wait(CZeltaApp::kIdleDelayMs * 3);
    EXPECT_EQ(app->IdleCount(), before + 1);

    // Busy: no idle work; leaving busy needs force.
    app->SetBusy(true, false);
    app->SetBusy(false, false);
    EXPECT_TRUE(app->IsBusy());
    QTest::keyClick(&listener, Qt::Key_B);
    Wait(CZeltaApp::kIdleDelayMs * 3);
    EXPECT_EQ(app->IdleCount(), before + 1);
    app->SetBusy(false, true);
    EXPECT_FALSE(app->IsBusy());
    QTest::keyClick(&listener, Qt::Key_C);
    Wait(CZeltaApp::kIdleDelayMs * 4);
    EXPECT_EQ(app->IdleCount(), before + 2);
}

TEST(ZeltaApp, TheNewHandlerUnwindsTheFailedAllocation)
{
    EXPECT_TRUE(CZeltaApp::HasAvailableMemory(131072));
    EXPECT_FALSE(CZeltaApp::HasAvailableMemory(~std::uint64_t(0) / 2));
    EXPECT_EQ(std::get_new_handler(), &CZeltaApp::OutOfMemoryHandler);
    EXPECT_THROW(CZeltaApp::OutOfMemoryHandler(), std::bad_alloc);
    // The handler is in place again after the unwinding.
    EXPECT_EQ(std::get_new_handler(), &CZeltaApp::OutOfMemoryHandler);
    // The deferred alert goes out once the event loop has control (quiet: standard error).
    QCoreApplication::processEvents();
}

} // namespace

namespace {

QString Sample(const char* name) { return QStringLiteral(ZP_SOURCE_DIR "/resources/samples/") + QLatin1String(name); }

// Replaces the Replace question and the start of new processes for one test.
class OpenRoadStubs {
public:
    OpenRoadStubs() : question_(CZeltaApp::ReplaceQuestion()), launcher_(CZeltaApp::ProcessLauncher())
    {
        CZeltaApp::ReplaceQuestion() = [this](std::uint32_t prompt) {
            asked.push_back(prompt);
            return answer;
        };
        CZeltaApp::ProcessLauncher() = [this](const QStringList& args, qint64*) {
            launched.push_back(args);
            if (onLaunch) onLaunch();
            return true;
        };
    }
    ~OpenRoadStubs()
    {
        CZeltaApp::ReplaceQuestion() = question_;
        CZeltaApp::ProcessLauncher() = launcher_;
    }
    std::vector<std::uint32_t> asked;
    std::vector<QStringList> launched;
    int answer = 1;
    std::function<void()> onLaunch;

private:
    std::function<int(std::uint32_t)> question_;
    std::function<bool(const QStringList&, qint64*)> launcher_;
};

TEST(ZeltaApp, TheOpenRoadDecidesByWhatTheWindowShowsAndTheAnswer)
{
    CZeltaApp* app = gEnv->app;
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    CZeltaDoc* doc = frame->GetDocument();
    const QString folder = QString::fromStdString(MakeTestFolder("openroad"));
    const QString png = folder + QStringLiteral("/backdrop.png");
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(png));

    enum Shows { kEmpty, kCrystal, kPicture, kBoth };
    enum Result { kHere, kNewProcess, kNothing };
    struct Case {
        Shows shows;
        bool picture; // the incoming file
        bool replace;
        int answer;
        std::uint32_t asked;
        Result result;
    };
    const Case cases[] = {
        {kEmpty, false, false, 1, 0, kHere}, // an empty window takes the file without asking
        {kEmpty, true, false, 1, 0, kHere},
        {kCrystal, false, true, 1, 2601, kHere},
        {kCrystal, false, true, 2001, 2601, kNewProcess}, // "Open in New Window"
        {kCrystal, false, true, 2, 2601, kNothing},       // Cancel
        {kCrystal, false, false, 1, 0, kNewProcess},
        {kCrystal, true, true, 1, 0, kHere}, // a picture where none is shown: no question
        {kPicture, true, true, 1, 2600, kHere},
        {kPicture, true, true, 2, 2600, kNothing},
        {kPicture, false, true, 1, 0, kHere}, // a crystal where only a picture is shown
        {kBoth, true, false, 1, 0, kNewProcess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shows " << c.shows << ", picture " << c.picture << ", replace " << c.replace
                                        << ", answer " << c.answer);
        doc->OnNewDocument();
        if (c.shows == kCrystal || c.shows == kBoth) {
            ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
        }
        if (c.shows == kPicture || c.shows == kBoth) doc->LoadPicture(png);
        // The replace question is asked here; a changed document's save
        // question, which comes before it, is tested on its own.
        doc->SetModifiedFlag(false);
        ASSERT_EQ(frame->IsEmptyWindow(), c.shows == kEmpty);
        const QString incoming = c.picture ? png : Sample("Silicon.qvdf");
        const QString titleBefore = doc->GetTitle();

        OpenRoadStubs stubs;
        stubs.answer = c.answer;
        SetReplaceMode(c.replace);
        CZeltaDoc* opened = app->OpenFileOfType(0, incoming);
        EXPECT_EQ(ReplaceMode(), c.replace); // restored
        SetReplaceMode(false);

        EXPECT_EQ(stubs.asked, c.asked ? std::vector<std::uint32_t>{c.asked} : std::vector<std::uint32_t>{});
        EXPECT_EQ(opened != nullptr, c.result == kHere);
        EXPECT_EQ(stubs.launched.size(), c.result == kNewProcess ? 1u : 0u);
        if (c.result == kNewProcess) {
            EXPECT_EQ(stubs.launched.front(), QStringList{incoming});
            EXPECT_TRUE(app->WentToAnotherProcess());
        }
        if (c.result == kHere && !c.picture) {
            EXPECT_EQ(doc->GetTitle(), "Silicon");
        }
        if (c.result == kHere && c.picture) {
            EXPECT_EQ(QString::fromStdU16String(doc->plot.picture.path), png);
        }
        if (c.result != kHere) {
            EXPECT_EQ(doc->GetTitle(), titleBefore);
        }
    }
    doc->OnNewDocument();
    std::filesystem::remove_all(folder.toStdString());
}

TEST(ZeltaApp, ANewDocumentWhereOneIsShownStartsANewProcess)
{
    OpenRoadStubs stubs;
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    SetReplaceMode(false);
    EXPECT_EQ(gEnv->app->OpenFileOfType(0, QString()), nullptr);
    ASSERT_EQ(stubs.launched.size(), 1u);
    EXPECT_TRUE(stubs.launched.front().isEmpty()); // the program alone, no file
    // A launch that fails is reported and leaves the byte clear.
    CZeltaApp::ProcessLauncher() = [](const QStringList&, qint64*) { return false; };
    EXPECT_FALSE(gEnv->app->StartNewProcess());
    EXPECT_FALSE(gEnv->app->WentToAnotherProcess());
}

TEST(ZeltaApp, AHandedRecordNotYetOpenedWhenTheProgramEndsGoesToANewProcess)
{
    CZeltaApp* app = gEnv->app;
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    frame->GetDocument()->OnNewDocument();
    ASSERT_TRUE(app->TakesHandedFiles());
    CZeltaCommandLineInfo sent;
    sent.ParseCommandLine({Sample("Silicon.qvdf"), Sample("Rutile.qvdf")});
    OpenRoadStubs stubs;
    QString reason;
    ASSERT_TRUE(app->ReceiveCommandLine(sent.WriteBlob(), &reason)) << reason.toStdString();
    // The end comes before the event loop opened the files.
    app->PassOnHandedFiles();
    ASSERT_EQ(stubs.launched.size(), 1u);
    EXPECT_EQ(stubs.launched.front(), sent.Arguments());
    Wait(50);
    EXPECT_TRUE(frame->IsEmptyWindow()); // passed on, not opened here as well
    app->PassOnHandedFiles();
    EXPECT_EQ(stubs.launched.size(), 1u);

    // No new process: the files are named as not opened.
    ASSERT_TRUE(app->ReceiveCommandLine(sent.WriteBlob(), &reason)) << reason.toStdString();
    CZeltaApp::ProcessLauncher() = [](const QStringList&, qint64*) { return false; };
    testing::internal::CaptureStderr();
    app->PassOnHandedFiles();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("] : Silicon.qvdf: "), std::string::npos) << said;
    EXPECT_NE(said.find("] : Rutile.qvdf: "), std::string::npos) << said;
    Wait(50);
    EXPECT_TRUE(frame->IsEmptyWindow());
}

// A list handed while a modal loop that set replace mode runs (File > Open
// in Same Window's dialog, the alert of a file opened into the empty window)
// is taken whole: the first file here, the others each to a process of its own.
TEST(ZeltaApp, AHandedListIsTakenWholeWhateverTheReplaceModeOfTheLoopItRunsIn)
{
    CZeltaApp* app = gEnv->app;
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    CZeltaDoc* doc = frame->GetDocument();
    doc->OnNewDocument();
    CZeltaCommandLineInfo sent;
    sent.ParseCommandLine({Sample("Quartz.qvdf"), Sample("Silicon.qvdf"), Sample("Rutile.qvdf")});
    OpenRoadStubs stubs;
    const CReplaceModeScope replace(true);
    QString reason;
    ASSERT_TRUE(app->ReceiveCommandLine(sent.WriteBlob(), &reason)) << reason.toStdString();
    Wait(50);
    EXPECT_EQ(doc->GetTitle(), "Quartz");
    EXPECT_EQ(stubs.launched, (std::vector<QStringList>{{Sample("Silicon.qvdf")}, {Sample("Rutile.qvdf")}}));
    EXPECT_TRUE(stubs.asked.empty());
    EXPECT_TRUE(ReplaceMode()); // the loop's own again
    doc->SetModifiedFlag(false);
    doc->OnNewDocument();
}

// A folder of no file named in an open, linked or not, is named as given,
// once; the files beside it open, and the window stays.
TEST(ZeltaApp, AnOpenNamesAFolderOfNoFileAsGiven)
{
    CZeltaDoc* doc = CDiffractWnd::GetMainDiffractWnd()->GetDocument();
    const QString folder = QString::fromStdString(MakeTestFolder("emptyfolders"));
    ASSERT_TRUE(QDir().mkpath(folder + "/hollow"));
    const QString link = folder + "/link";
    ASSERT_TRUE(QFile::link(folder + "/hollow", link));
    std::vector<QString> said;
    SetQuietMode(false);
    SetAlertHandler([&said](int, const CQVException& e) {
        said.push_back(QString::fromStdU16String(e.Advice()));
        return 1;
    });
    doc->OnNewDocument();
    CZeltaCommandLineInfo info;
    info.ParseCommandLine({link, Sample("Quartz.qvdf"), folder + "/hollow"});
    EXPECT_TRUE(gEnv->app->ProcessShellCommands(info));
    SetAlertHandler(nullptr);
    SetQuietMode(true);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_TRUE(said[0].contains("'" + link + "' cannot be opened: there is no file in it to open"))
        << said[0].toStdString();
    EXPECT_TRUE(said[1].contains("/hollow' cannot")) << said[1].toStdString();
    EXPECT_EQ(doc->GetTitle(), "Quartz");
    doc->SetModifiedFlag(false);
    doc->OnNewDocument();
    std::filesystem::remove_all(folder.toStdString());
}

// Counts "Cancel".
class CancelListener : public CQVReceiver<QWidget> {
public:
    QVLResult OnQVMessage(unsigned message, QVWParam, QVLParam) override
    {
        if (QVMsgCancel.Matches(message)) ++cancels;
        return 1;
    }
    int cancels = 0;
};

TEST(ZeltaApp, EscapeCancelsTheNewestWatchWhileOneOfOurWindowsIsActive)
{
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    frame->show();
    QApplication::setActiveWindow(frame);
    ASSERT_EQ(QApplication::activeWindow(), frame);
    CCancelWatches& watches = CCancelWatches::Instance();
    ASSERT_EQ(watches.Count(), 0);

    bool first = true, second = true;
    const std::uint32_t c1 = watches.AddCancelWatch(&first);
    const std::uint32_t c2 = watches.AddCancelWatch(&second);
    EXPECT_EQ(c2, c1 + 1);
    EXPECT_FALSE(first); // cleared when added
    EXPECT_FALSE(second);
    EXPECT_TRUE(watches.KeyFilterInstalled());
    EXPECT_FALSE(watches.MouseFilterInstalled());
    QTest::keyClick(frame, Qt::Key_Escape);
    EXPECT_TRUE(second);
    EXPECT_FALSE(first);
    QTest::keyClick(frame, Qt::Key_Escape);
    EXPECT_TRUE(first);
    EXPECT_EQ(watches.Count(), 0);
    EXPECT_FALSE(watches.KeyFilterInstalled());

    // Without an active window of ours Escape is not ours to take.
    bool third = false;
    const std::uint32_t c3 = watches.AddCancelWatch(&third);
    QApplication::setActiveWindow(nullptr);
    QTest::keyClick(frame, Qt::Key_Escape);
    EXPECT_FALSE(third);
    watches.RemoveCancelWatch(c3);
    EXPECT_FALSE(watches.KeyFilterInstalled());

    // A watch that wants clicks: a click cancels it and tells its window.
    CancelListener listener;
    bool clicked = false;
    watches.AddCancelWatch(&clicked, &listener, true);
    EXPECT_TRUE(watches.MouseFilterInstalled());
    QTest::mousePress(frame, Qt::LeftButton);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(listener.cancels, 1);
    EXPECT_EQ(watches.Count(), 0);
    EXPECT_FALSE(watches.MouseFilterInstalled());
    QTest::mouseRelease(frame, Qt::LeftButton);

    // No flag: only a new cookie.
    const std::uint32_t bare = watches.AddCancelWatch(nullptr);
    EXPECT_GT(bare, c3);
    EXPECT_EQ(watches.Count(), 0);
    // A counter that wrapped round drops the stale watch of the same cookie.
    bool stale = false, fresh = false;
    watches.SetNextCookie(5);
    watches.AddCancelWatch(&stale);
    watches.SetNextCookie(5);
    EXPECT_EQ(watches.AddCancelWatch(&fresh), 5u);
    EXPECT_EQ(watches.Count(), 1);
    watches.RemoveCancelWatch(5);
    EXPECT_EQ(watches.Count(), 0);
}

TEST(ZeltaApp, EscapeWhileManyFilesOpenStopsTheRest)
{
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    frame->GetDocument()->OnNewDocument();
    frame->show();
    QApplication::setActiveWindow(frame);
    OpenRoadStubs stubs;
    // The user presses Escape while the second file is handed on.
    stubs.onLaunch = [frame] {
        QCoreApplication::postEvent(frame, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    SetReplaceMode(false);
    gEnv->app->OpenFiles({Sample("Quartz.qvdf"), Sample("Silicon.qvdf"), Sample("Rutile.qvdf"), Sample("NaCl.qvd5")}, 0);
    EXPECT_EQ(frame->GetDocument()->GetTitle(), "Quartz"); // the empty window took the first
    EXPECT_EQ(stubs.launched.size(), 1u);                  // the rest was cancelled
    EXPECT_EQ(CCancelWatches::Instance().Count(), 0);
}

TEST(ZeltaApp, FileOpenOffersTheTemplatesThenThePictures)
{
    int entry = 0;
    const QString filter = CZeltaApp::BuildOpenFilter({16, 1, 4}, 0, true, true, &entry);
    const QStringList parts = filter.split(u'|');
    ASSERT_GE(parts.size(), 8);
    EXPECT_EQ(parts[1], "*.zpdf;*.zephyrolancia");
    EXPECT_EQ(parts[3], "*.qvdf;*.crystal");
    EXPECT_EQ(parts[5], "*.qvd5");
    EXPECT_TRUE(filter.contains(QStringLiteral("*.png")));
    EXPECT_TRUE(filter.endsWith(QStringLiteral("All Files|*.*||")));
    // The last entry is selected; a default kind selects its own.
    EXPECT_EQ(entry, int(parts.size() - 2) / 2);
    CZeltaApp::BuildOpenFilter({16, 1, 4}, 1, false, true, &entry);
    EXPECT_EQ(entry, 2);
    EXPECT_EQ(
        CZeltaApp::BuildOpenFilter({16, 1}, 0, false, false, &entry),
        "Session File (*.zpdf;*.zephyrolancia)|*.zpdf;*.zephyrolancia|Quorvandelix Crystal File (*.qvdf;*.crystal)|*.qvdf;*.crystal||");

    // The dialog: several files unless in replace mode.
    for (const bool replace : {false, true}) {
        SetReplaceMode(replace);
        unsigned flags = 0;
        int index = 0;
        QTimer::singleShot(0, [&] {
            if (auto* dlg = qobject_cast<CQVFileDialog*>(QApplication::activeModalWidget())) {
                flags = dlg->Flags();
                index = dlg->GetFilterIndex();
                dlg->reject();
            }
        });
        QStringList files;
        EXPECT_FALSE(gEnv->app->DoPromptFileNames({16, 1, 4}, files, 0, false, true));
        EXPECT_TRUE(files.isEmpty());
        EXPECT_EQ((flags & CQVFileDialog::kAllowMultiSelect) != 0, !replace);
        EXPECT_EQ(index, 4);
    }
    SetReplaceMode(false);
}

TEST(ZeltaApp, StartUpRunsTheServiceThreadsAndATemporaryFolderOfItsOwn)
{
    EXPECT_NE(CStatus::GetStatusThreadId(), std::thread::id());
    EXPECT_NE(CWatchdog::Running(), nullptr);
    ASSERT_NE(gEnv->app->InstanceSocket(), nullptr);
    EXPECT_TRUE(gEnv->app->InstanceSocket()->IsListening());

    QString temp, again;
    ASSERT_TRUE(CZeltaApp::GetTempFolder(temp));
    ASSERT_TRUE(CZeltaApp::GetTempFolder(again));
    EXPECT_EQ(temp, again);
    QFile inside(temp + QStringLiteral("/scratch.txt"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("x");
    inside.close();
    CZeltaApp::DeleteTempFolder();
    EXPECT_FALSE(QFileInfo::exists(temp));
}

} // namespace

namespace {

// Posts "ChangeViewDir" from a scope whose floats are gone before it arrives.
void PostViewDir(QWidget* frame, float x, float y, float z, bool asDirection)
{
    const float values[3] = {x, y, z};
    const QVViewDirPayload p = QVPackViewDir(values, asDirection);
    ASSERT_TRUE(QVPostMessage(frame, QVMsgChangeViewDir.async, p.wParam, p.lParam));
}

TEST(ZeltaApp, APostedViewDirectionCarriesItsValues)
{
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    CCrystal& crystal = frame->GetDocument()->crystal;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y, z;
        bool asDirection;
        bool taken;
        float wantY, wantZ; // the direction's y and z over its length when taken
    };
    const Case cases[] = {
        {1, 0, 0, true, true, 0, 0},  {0, 0, 3, false, true, 0, 1}, // the (003) normal of a hexagonal cell is [001]
        {0, 0, 0, true, false, 0, 0}, {nan, 0, 1, true, false, 0, 0}, {0, 1, 0, true, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z << " direction " << c.asDirection);
        const Vector3 before = crystal.viewDirection;
        PostViewDir(frame, c.x, c.y, c.z, c.asDirection);
        QCoreApplication::processEvents();
        if (!c.taken) {
            EXPECT_EQ(crystal.viewDirection, before);
            continue;
        }
        const Vector3 d = crystal.viewDirection;
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        ASSERT_GT(len, 0.0f);
        EXPECT_NEAR(d[1] / len, c.wantY, 1e-4f);
        EXPECT_NEAR(d[2] / len, c.wantZ, 1e-4f);
    }
    // The payload keeps every bit of the values.
    const float odd[3] = {-0.0f, 1.0e-30f, -123.456f};
    float back[3];
    bool asDirection = false;
    const QVViewDirPayload p = QVPackViewDir(odd, true);
    QVUnpackViewDir(p.wParam, p.lParam, back, asDirection);
    EXPECT_EQ(std::memcmp(odd, back, sizeof odd), 0);
    EXPECT_TRUE(asDirection);
}

} // namespace

namespace {

TEST(ZeltaApp, TheExportDialogKnowsTheListingsByTheirTemplates)
{
    struct Case {
        int kind;
        const char* filter;
        const char* description;
    };
    const Case cases[] = {
        {17, "Diffraction Listing File (*.dlist)|*.dlist||", "Diffraction Listing File"},
        {18, "Zone Axes Listing File (*.zones)|*.zones||", "Zone Axes Listing File"},
        {16, "Session File (*.zpdf;*.zephyrolancia)|*.zpdf;*.zephyrolancia||", "Session File"},
    };
    for (const Case& c : cases) {
        CQVFileDialog::ExportRequest request;
        CQVFileDialog::FillExportRequest(request, c.kind);
        EXPECT_EQ(request.filter.toStdString(), c.filter);
        EXPECT_EQ(request.description.toStdString(), c.description);
    }
}

// Questions can be seen and answered, as on a screen.
struct ScreenStandIn {
    ScreenStandIn() : old(CZeltaApp::CanAskTheUser())
    {
        CZeltaApp::CanAskTheUser() = [] { return true; };
    }
    ~ScreenStandIn() { CZeltaApp::CanAskTheUser() = old; }
    std::function<bool()> old;
};

TEST(ZeltaApp, SigtermAsksToSaveAModifiedWindowFirst)
{
    // A screen shows the question (the tests run where none does).
    const ScreenStandIn screen;
    auto* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    CZeltaDoc* doc = frame->GetDocument();
    doc->SetModifiedFlag(true);
    int asked = 0;
    const auto prompt = CZeltaDoc::SaveChangesPrompt();
    CZeltaDoc::SaveChangesPrompt() = [&](CZeltaDoc&) {
        ++asked;
        return CZeltaDoc::kSaveCancel;
    };
    std::raise(SIGTERM);
    for (int i = 0; i < 500 && asked == 0; ++i) Wait(10);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(frame->isVisible()); // Cancel keeps the program
    // The next signal asks again instead of ending the process.
    std::raise(SIGTERM);
    for (int i = 0; i < 500 && asked == 1; ++i) Wait(10);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(frame->isVisible());
    CZeltaDoc::SaveChangesPrompt() = prompt;
    doc->SetModifiedFlag(false);
}

TEST(ZeltaApp, ASignalWaitsForAQuestionUpAndAsksAgainAfterOneLeftUnanswered)
{
    // A screen shows the question (the tests run where none does).
    const ScreenStandIn screen;
    auto* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    CZeltaDoc* doc = frame->GetDocument();
    doc->SetModifiedFlag(true);
    const auto prompt = CZeltaDoc::SaveChangesPrompt();
    std::vector<CZeltaDoc::SaveAnswer> answers;
    bool nested = false;
    int up = 0;
    CZeltaDoc::SaveChangesPrompt() = [&](CZeltaDoc&) {
        nested = nested || up > 0;
        ++up;
        const std::size_t n = answers.size();
        // The first question is the user's own Close: a signal comes while it is up.
        if (n == 0) {
            std::raise(SIGTERM);
            Wait(4 * CCloseSignals::kRetryMs);
        }
        // The signal's first question ends before anyone answers it.
        answers.push_back(n == 1 ? CZeltaDoc::kSaveUnanswered : CZeltaDoc::kSaveCancel);
        --up;
        return answers.back();
    };
    EXPECT_FALSE(frame->close());
    // The signal's close came after the answer, and again after the unanswered question.
    for (int i = 0; i < 500 && answers.size() < 3; ++i) Wait(10);
    EXPECT_FALSE(nested) << "a question asked inside another";
    EXPECT_EQ(answers, (std::vector<CZeltaDoc::SaveAnswer>{CZeltaDoc::kSaveCancel, CZeltaDoc::kSaveUnanswered,
                                                           CZeltaDoc::kSaveCancel}));
    Wait(3 * CCloseSignals::kRetryMs);
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_TRUE(frame->isVisible());
    CZeltaDoc::SaveChangesPrompt() = prompt;
    doc->SetModifiedFlag(false);
}

// The program's own fit of the window to the screen (a place stored on a
// larger screen) changes nothing of the crystal; the user's resize does, as
// the session stores the window's size.
TEST(ZeltaApp, TheProgramsFitToTheScreenIsNoChangeAUsersResizeIs)
{
    auto* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    CZeltaDoc* doc = frame->GetDocument();
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->IsFirstPaintPending(); }, 10000));
    ASSERT_TRUE(frame->screen());
    const QRect area = frame->screen()->availableGeometry();
    const QRect before = frame->geometry();
    struct Step {
        const char* what;
        QSize size; // the user's; empty: the program's fit
        bool modified;
    };
    const Step steps[] = {
        {"a place larger than the screen, as stored", area.size() + QSize(600, 400), true},
        {"fitted to the screen", QSize(), false},
        {"made smaller by the user", QSize(500, 400), true},
        {"fitted again, with nothing to fit", QSize(), false},
        {"given back its former size by the user", before.size(), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        doc->SetModifiedFlag(false);
        if (step.size.isEmpty()) {
            frame->KeepOnScreen();
        } else {
            frame->resize(step.size);
        }
        QTest::qWait(50);
        if (step.size.isEmpty()) {
            EXPECT_LE(frame->width(), area.width());
            EXPECT_LE(frame->height(), area.height());
        } else {
            EXPECT_EQ(frame->size(), step.size);
        }
        EXPECT_EQ(doc->IsModified(), step.modified);
    }
    frame->setGeometry(before);
    QTest::qWait(50);
    doc->SetModifiedFlag(false);
}

// A picture that cannot be read, named on the command line, is said once
// (in the program's words only: no decoder's line on standard error) and
// opens nothing: the window stays as it was, unchanged, and the run goes on.
// Printed, it ends the run (tests/app/PrintRuns_test.cpp).
TEST(ZeltaApp, APictureThatCannotBeReadOpensNothing)
{
    auto* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    CZeltaDoc* doc = frame->GetDocument();
    const QString folder = QString::fromStdString(MakeTestFolder("badpictures"));
    const std::vector<BadPicture> pictures = BadPictures::Make(folder);
    ASSERT_EQ(pictures.size(), 4u);
    std::vector<QString> said;
    SetQuietMode(false);
    SetAlertHandler([&said](int, const CQVException& e) {
        said.push_back(QString::fromStdU16String(e.Message() + u"|" + e.Advice()));
        return 1;
    });
    for (const BadPicture& p : pictures) {
        SCOPED_TRACE(p.what);
        said.clear();
        doc->OnNewDocument();
        CZeltaCommandLineInfo info;
        info.ParseCommandLine({p.path});
        const QByteArray errors = StandardErrorOf([&] { EXPECT_TRUE(gEnv->app->ProcessShellCommands(info)); });
        EXPECT_EQ(errors, QByteArray()) << errors.toStdString();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said.front().contains(QFileInfo(p.path).fileName() + ": Unable to read image file."))
            << said.front().toStdString();
        EXPECT_TRUE(frame->IsEmptyWindow());
        EXPECT_FALSE(doc->IsModified());
        EXPECT_FALSE(frame->windowTitle().contains(QFileInfo(p.path).baseName())) << frame->windowTitle().toStdString();
        // Dropped on the window: not taken either.
        EXPECT_EQ(gEnv->app->OpenFileOfType(0, p.path), nullptr);
    }
    SetAlertHandler(nullptr);
    SetQuietMode(true);
    doc->OnNewDocument();
    std::filesystem::remove_all(folder.toStdString());
}

// A picture opened is decoded once: shown on the pattern, it is not read from
// its file again, so its decoder's note on it (a JPEG a few bytes short) is
// said once.
TEST(ZeltaApp, AnOpenedPictureIsDecodedOnce)
{
    auto* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    CZeltaDoc* doc = frame->GetDocument();
    const QString folder = QString::fromStdString(MakeTestFolder("shortjpeg"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "JPEG"));
    }
    const QString path = folder + QStringLiteral("/short.jpg");
    ASSERT_TRUE(BadPictures::Write(path, jpeg.left(jpeg.size() - 10)));
    doc->OnNewDocument();
    QImage shown;
    const QByteArray errors = StandardErrorOf([&] {
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, path), nullptr);
        shown = frame->GetImagingPane()->RenderPixelImage();
    });
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(errors.count("premature end of data segment"), 1) << errors.toStdString();
    doc->SetModifiedFlag(false);
    doc->OnNewDocument();
    std::filesystem::remove_all(folder.toStdString());
}

} // namespace
