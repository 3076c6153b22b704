/*
 * Runs the program's commands by id, on the application object and through the main frame, and
 * checks what they open, change, report or grey out. The tests share one application, its main
 * window and document, and also static hooks, the preferences and the replace mode, so each test
 * that swaps a hook puts the saved one back. A command that opens a modal dialog does not return
 * until it closes, so a timer is armed beforehand to inspect and answer the dialog from inside its
 * event loop.
 */
#include "app/AboutDlg.h"
#include "app/DocTemplates.h"
#include "app/HelpPages.h"
#include "app/ZeltaApp.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/ReplaceDlg.h"
#include "tools/StereogramPane.h"
#include "diffraction/ZeltaDoc.h"
#include "framework-core/Report.h"
#include "framework/AppPreferences.h"
#include "framework/DocWnd.h"
#include "framework/FrameworkStatics.h"
#include "platform/MenuCommand.h"
#include "platform/ResString.h"
#include "toolkit/CmdUI.h"
#include "toolkit/QVFileDialog.h"
#include "toolkit/QVHelpViewer.h"

#include "AlertRecorder.h"
#include "AppTestEnvironment.h"
#include "TestFolder.h"
#include "resources/menus/CommandIds.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Registered while statics are initialised, before the tests run. GoogleTest owns and deletes the
// environment; this pointer only borrows it, and the cast is needed because the call returns the
// base type.
AppEnvironment* const gEnv = static_cast<AppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AppEnvironment("appcommands")));

// Runs `look` on the modal window that the command opens, then closes it.
void WhenModalOpens(std::function<void(QWidget*)> look)
{
    // Call this before the command: the timer fires once events are processed, which is then the
    // modal dialog's own loop. `look` is copied into the timer, but what it captures by reference
    // must live until the command returns. It gets null when no modal window is up.
    QTimer::singleShot(0, [look] {
        QWidget* modal = QApplication::activeModalWidget();
        look(modal);
        if (modal) modal->close();
    });
}

TEST(AppCommands, NewWindowStartsAProcessOfItsOwn)
{
    ASSERT_TRUE(gEnv->ok);
    std::vector<QStringList> started;
    // `auto` drops the reference, so this is a copy of the launcher that the assignment below
    // leaves untouched.
    auto saved = CZeltaApp::ProcessLauncher();
    // Reports success without starting anything, and leaves the process id unwritten.
    CZeltaApp::ProcessLauncher() = [&](const QStringList& arguments, qint64*) {
        started.push_back(arguments);
        return true;
    };
    CZeltaDoc* before = CDiffractWnd::GetMainDiffractWnd()->GetDocument();
    const QString title = CDiffractWnd::GetMainDiffractWnd()->windowTitle();
    EXPECT_TRUE(gEnv->app->OnAppCommand(Cmd::kNewWindow));
    // Restored before the assertion below, which could leave the test early while the launcher
    // still referred to the local `started`.
    CZeltaApp::ProcessLauncher() = saved;
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].isEmpty()); // a new window, nothing to open
    // This process keeps its one document.
    EXPECT_EQ(CDiffractWnd::GetMainDiffractWnd()->GetDocument(), before);
    EXPECT_EQ(CDiffractWnd::GetMainDiffractWnd()->windowTitle(), title);
}

TEST(AppCommands, OpenAndOpenInSameWindowSetTheReplaceModeForTheirCallOnly)
{
    ASSERT_TRUE(gEnv->ok);
    struct Case {
        unsigned id;
        bool replace;
    };
    for (const Case c : {Case{Cmd::kOpen, false}, Case{Cmd::kOpenInSameWindow, true}}) {
        // Each command runs from both earlier modes, so a command that simply left the mode as it
        // found it, or reset it to a fixed value, would fail in one of the rounds.
        for (const bool before : {false, true}) {
            SCOPED_TRACE(std::to_string(c.id) + (before ? " from replace" : " from new"));
            SetReplaceMode(before);
            // Starts as the opposite of what is expected, so the check fails if the look never
            // runs.
            bool seen = !c.replace;
            bool dialog = false;
            WhenModalOpens([&](QWidget* modal) {
                dialog = modal != nullptr;
                seen = ReplaceMode();
            });
            EXPECT_TRUE(gEnv->app->OnAppCommand(c.id));
            EXPECT_TRUE(dialog) << "no file dialog";
            EXPECT_EQ(seen, c.replace);
            EXPECT_EQ(ReplaceMode(), before);
        }
    }
    // The last round leaves the mode on replace, which later tests should not inherit.
    SetReplaceMode(false);
}

TEST(AppCommands, AutomaticUpdateNotificationToggles)
{
    ASSERT_TRUE(gEnv->ok);
    auto prefs = CPreferences::Get();
    ASSERT_TRUE(prefs);
    const bool start = prefs->UpdateCheckNotify.Get();
    for (int round = 1; round <= 2; ++round) {
        gEnv->app->OnAppCommand(Cmd::kUpdateNotify);
        // Odd rounds flip the setting and even ones bring it back: from true, round 1 gives false
        // and round 2 true. The preference therefore ends as it began.
        const bool now = round % 2 ? !start : start;
        EXPECT_EQ(prefs->UpdateCheckNotify.Get(), now);
        CQVCmdUI ui(Cmd::kUpdateNotify);
        EXPECT_TRUE(gEnv->app->OnUpdateCommandUI(ui));
        EXPECT_TRUE(ui.enabled);
        EXPECT_EQ(ui.check, now ? 1 : 0);
    }
}

TEST(AppCommands, UpdateCheckNowRunsTheCheckAndSaysSoWithoutOne)
{
    ASSERT_TRUE(gEnv->ok);
    AlertRecorder alerts;
    auto saved = CZeltaApp::UpdateCheckOnRequest();
    // With an empty hook there is no check to run, and the command has to raise an alert instead.
    CZeltaApp::UpdateCheckOnRequest() = nullptr;
    gEnv->app->OnAppCommand(Cmd::kUpdateNow);
    ASSERT_EQ(alerts.codes.size(), 1u);
    EXPECT_EQ(alerts.codes[0], 20582u);
    int checks = 0;
    CZeltaApp::UpdateCheckOnRequest() = [&] { ++checks; };
    gEnv->app->OnAppCommand(Cmd::kUpdateNow);
    EXPECT_EQ(checks, 1);
    // The count has not grown, so with a hook in place the command runs it and raises no alert.
    EXPECT_EQ(alerts.codes.size(), 1u);
    CZeltaApp::UpdateCheckOnRequest() = saved;
}

TEST(AppCommands, AboutShowsTheAboutBoxOverTheMainWindow)
{
    ASSERT_TRUE(gEnv->ok);
    QString version;
    QWidget* parent = nullptr;
    WhenModalOpens([&](QWidget* modal) {
        // For another kind of window, or none, the cast gives null; `version` and `parent` then
        // stay empty and the expectations below fail.
        if (auto* about = qobject_cast<CQVAboutDlg*>(modal)) {
            version = CQVAboutDlg::VersionText();
            // Only the pointer is kept for the comparison, since the box may be gone once the
            // command returns.
            parent = about->parentWidget();
        }
    });
    EXPECT_TRUE(gEnv->app->OnAppCommand(Cmd::kAbout));
    EXPECT_TRUE(version.startsWith(QLatin1String("version ")));
    EXPECT_EQ(parent, GetMainWnd());
}

TEST(AppCommands, HelpCommandsAndUnknownIds)
{
    ASSERT_TRUE(gEnv->ok);
    AlertRecorder alerts;
    QStringList opened;
    const auto old = HelpPages::SetShellOpener([&](const QString& target) {
        opened << target;
        return true;
    });
    EXPECT_TRUE(gEnv->app->OnAppCommand(Cmd::kWebsite));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], Res(1139));
    // An id no one handles: "Oops!", as information, and still handled.
    EXPECT_TRUE(gEnv->app->OnAppCommand(40000));
    // One alert in all, so opening the website raised none.
    ASSERT_EQ(alerts.codes.size(), 1u);
    EXPECT_EQ(alerts.codes[0], 20582u);
    EXPECT_EQ(alerts.kinds[0], kAlertInformation);
    HelpPages::SetShellOpener(old);
}

TEST(AppCommands, MenuStates)
{
    ASSERT_TRUE(gEnv->ok);
    struct Case {
        unsigned id;
        bool enabled;
        bool ours; // the application runs it (else it only greys the item)
    };
    const Case cases[] = {{Cmd::kNewWindow, true, true},
                          {Cmd::kOpen, true, true},
                          {Cmd::kOpenInSameWindow, true, true},
                          {Cmd::kUpdateNow, true, true},
                          {Cmd::kAbout, true, true},
                          {Cmd::kHelpIndex, true, true},
                          {Cmd::kCredits, true, true},
                          {Cmd::kUserGuide, true, true},
                          {Cmd::kSupport, true, true},
                          {Cmd::kHelpViewOptions, true, true},
                          {Cmd::kClose, true, false},
                          {Cmd::kReciprocalLattice, false, false},
                          {40000, false, false},
                          {Cmd::kTutorial, false, false},
                          {Cmd::kProductTour, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CQVCmdUI ui(c.id);
        // The return value tells who runs the command, not whether the item is enabled: Close is
        // enabled yet returns false. Id 40000 also returns false here, though OnAppCommand accepts
        // it and answers with an alert.
        EXPECT_EQ(gEnv->app->OnUpdateCommandUI(ui), c.ours);
        // Shows that the state was set by the handler and is not just the value `ui` started with.
        EXPECT_TRUE(ui.enableChanged);
        EXPECT_EQ(ui.enabled, c.enabled);
    }
}

TEST(AppCommands, ReachedThroughTheFramesCommandRoute)
{
    ASSERT_TRUE(gEnv->ok);
    QStringList opened;
    const auto old = HelpPages::SetShellOpener([&](const QString& target) {
        opened << target;
        return true;
    });
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->ExecuteCommand(Cmd::kWebSupport));
    EXPECT_EQ(opened.size(), 1);
    // The frame's own help request (F1) shows the guide's home page.
    EXPECT_TRUE(frame->ExecuteCommand(Cmd::kHelpIndex));
    CQVHelpViewer* viewer = CQVHelpViewer::Instance();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    // Only the ending is compared, as the path before it depends on where the help folder lies.
    EXPECT_TRUE(viewer->CurrentUrl().endsWith(QLatin1String("/help/index.html"))) << viewer->CurrentUrl().toStdString();
    // The help page went to the viewer, so the shell opener was not called a second time.
    EXPECT_EQ(opened.size(), 1);
    viewer->hide();
    HelpPages::SetShellOpener(old);
}

} // namespace

namespace {

// Pixels of two pictures of one size that differ by more than a little.
int DifferentPixels(const QImage& a, const QImage& b)
{
    // One more than the loop could ever count for `a`: a picture of 10 by 10 against one of 10 by
    // 9 gives 101.
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The three channel differences are added up: 8 in each makes 24 and passes, while 9,
            // 8 and 8 make 25 and count. Alpha is ignored.
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24) ++n;
        }
    return n;
}

} // namespace

// File > Open in Same Window over a window with changes: the file dialog, the
// Replace question, then "Save changes?" as closing the window would ask.
// Cancel keeps the crystal and its changes; No replaces it, and the
// stereogram on screen shows the new crystal at once.
TEST(AppCommands, OpenInSameWindowAsksToSaveChangesFirst)
{
    ASSERT_TRUE(gEnv->ok);
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    CZeltaDoc* doc = frame->GetDocument();
    frame->resize(1000, 700);
    frame->show();
    // The command is a toggle, so it runs only when the pane is hidden; otherwise it would hide
    // it.
    if (!frame->IsStereogramShown()) frame->ToggleStereogram();
    QWidget* stereo = frame->GetStereoPane();
    ASSERT_NE(stereo, nullptr);
    QAction* item = nullptr;
    // The item is looked up in the menu so that the test can trigger it as a user's click would,
    // rather than calling the command handler.
    for (QAction* a : frame->menuWidget()->findChildren<QAction*>())
        if (QVCommandId(a) == Cmd::kOpenInSameWindow) item = a;
    ASSERT_NE(item, nullptr);
    const QString rutile = QStringLiteral(ZP_SOURCE_DIR "/resources/samples/Rutile.qvdf");

    struct Case {
        QMessageBox::StandardButton answer;
        bool replaced;
    };
    for (const Case c : {Case{QMessageBox::Cancel, false}, Case{QMessageBox::No, true}}) {
        SCOPED_TRACE(c.replaced ? "No" : "Cancel");
        // Both rounds begin with Kyanite, opened directly and not through the menu. `doc` was
        // fetched before the loop and is used after this call, so the test relies on the frame
        // keeping the same document object.
        ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, QStringLiteral(ZP_SOURCE_DIR "/resources/samples/Kyanite.qvdf")),
                  nullptr);
        frame->ExecuteCommand(Cmd::kGammaIncrease); // a change
        // Without a change there would be nothing to save, and the last question would not be
        // asked.
        ASSERT_TRUE(doc->IsModified());
        QTest::qWait(50);

        QStringList seen;
        QString question;
        QTimer answer;
        int ticks = 0;
        // A repeating timer, because one trigger brings up three dialogs in turn. Each tick deals
        // with whichever one is on top, from within that dialog's event loop.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // A dialog that is not yet on screen is left for a later tick.
            if (!modal || !modal->isVisible()) return;
            // Whatever else is asked ends the round rather than the test run.
            if (++ticks > 500) {
                // Only ticks that find a visible dialog are counted, so at 10 ms each this comes
                // after about five seconds of dialogs.
                modal->close();
                return;
            }
            const QString name = QString::fromLatin1(modal->metaObject()->className());
            // A dialog that stays up for several ticks is listed once, while one that comes back
            // after another is listed again. The list thus keeps the order of the questions.
            if (seen.isEmpty() || seen.back() != name) seen << name;
            if (auto* files = qobject_cast<CQVFileDialog*>(modal)) {
                files->selectFile(rutile);
                files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(rutile);
                files->accept();
            } else if (auto* replace = qobject_cast<CReplaceDlg*>(modal)) {
                replace->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                question = box->text();
                // A box without the wanted button is closed, so that trigger() can still return.
                if (QAbstractButton* b = box->button(c.answer)) b->click();
                else box->close();
            }
        });
        answer.start(10);
        // Returns only when the last dialog has closed, so the timer must already be running, and
        // the results can be read straight after.
        item->trigger();
        answer.stop();
        EXPECT_EQ(seen, (QStringList{"CQVFileDialog", "CReplaceDlg", "QMessageBox"}));
        // The question names the crystal about to be lost, not the one being opened.
        EXPECT_EQ(question, QStringLiteral("Save changes to Kyanite?"));
        EXPECT_EQ(doc->GetTitle(), c.replaced ? QStringLiteral("Rutile") : QStringLiteral("Kyanite"));
        // Cancel leaves the change unsaved, so the flag stays set; after No the newly opened
        // crystal has no changes.
        EXPECT_EQ(doc->IsModified(), !c.replaced);
        if (c.replaced) {
            // What the screen shows of the pane is a picture of the new crystal.
            QTest::qWait(50);
            // grabWindow() copies what is on the screen, while grab() below paints the pane anew.
            // A pane that still showed the old crystal would make the two differ.
            const QImage shown = frame->screen()->grabWindow(frame->winId()).toImage();
            // The pane's place is taken relative to the frame, because the screen picture starts
            // at the frame's own corner.
            const QRect area(stereo->mapTo(frame, QPoint(0, 0)), stereo->size());
            const QImage fresh = stereo->grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_LT(DifferentPixels(shown.copy(area).convertToFormat(QImage::Format_RGB32), fresh), 50);
        }
    }
    // Clears the flag on the shared document even if a round above failed, so no unsaved change is
    // left behind.
    doc->SetModifiedFlag(false);
}
