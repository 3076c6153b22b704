/*
 * Tests the document frame window on real Qt widgets: its identity, the lookup from a control, the
 * notices sent on closing, the options and help messages, and the docking of its toolbar. A
 * counting lock on redrawing is tested at the end, apart from the fixture. The fixture first
 * points the configuration variables at a folder of its own and then creates the preferences,
 * because the toolbar test sets the bar's visibility through them. Messages go to the frame by
 * QVSendMessage or come from it to a listening window, and small derived classes count what
 * arrives.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolBar>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "StubToolbar.h"
#include "QtTestApp.h"
#include "TestFolder.h"
#include "framework-core/Report.h"
#include "framework/AppPreferences.h"
#include "framework/DocWnd.h"
#include "framework/Message.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/LockBar.h"
#include "toolkit/QVToolbar.h"
#include "toolkit/RedrawLock.h"

namespace {

constexpr std::uint32_t kMagn = QVFourCC("magn"), kArrw = QVFourCC("arrw");

// Two items: a push button and a radio tool.
std::vector<CQVToolbar::ItemDesc> TwoItems()
{
    CQVToolbar::ItemDesc magn;
    magn.code = kMagn;
    magn.imageId = 3311;
    magn.controlId = 2353;
    CQVToolbar::ItemDesc arrw;
    arrw.code = kArrw;
    arrw.imageId = 3302;
    arrw.controlId = 2350;
    arrw.radio = 1;
    arrw.group = 2818;
    return {magn, arrw};
}

class SmallToolbar : public CStubToolbar {
public:
    SmallToolbar() : CStubToolbar(TwoItems(), {{kMagn, 1}, {kArrw, 1}}) {}
};

class Frame : public CQVDocWnd {
public:
    // Fixed at true, so the change of HasActiveDocument in the lookup test can only come from the
    // closing state.
    bool HasDocumentData() const override { return true; }
    void OnOptionsApplied() override { ++optionsApplied; }
    int optionsApplied = 0;
};

// Counts "DocWndClosed" and notes whether the frame still existed then.
class Listener : public CQVReceiver<QWidget> {
public:
    QVLResult OnQVMessage(unsigned message, QVWParam, QVLParam l) override
    {
        // The frame is matched by address alone, so notices about other frames are ignored and
        // nothing is read through a pointer whose object may be half destroyed.
        if (QVMsgDocWndClosed.Matches(message) && l == QVLParam(watched)) {
            ++closed;
            if (frame && frame->isVisible()) ++whileShown;
        }
        return 0;
    }
    const void* watched = nullptr;
    // Turns null when the frame is destroyed, which makes the visibility check skip a notice that
    // comes that late. The direct-delete test leaves it unset, so there only closed can rise.
    QPointer<CQVDocWnd> frame;
    int closed = 0;
    int whileShown = 0;
};

class DocWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTestFolder("docwnd");
        ASSERT_FALSE(folder.empty());
        ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (folder + "/etc").c_str(), 1);
        // Static, so the first test's name serves the whole process. The directory lies beside the
        // test folder, not in it, and so outlasts the removal in TearDown.
        static const std::string runtime = folder + "-run";
        QDir().mkpath(QString::fromStdString(runtime));
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        SetQuietMode(true);
        prefs = CPreferences::Recreate(true);
    }
    void TearDown() override
    {
        // The frames are locals of the test body and gone by now, so a main window set there must
        // not carry over to the next test.
        SetMainWnd(nullptr);
        prefs.reset();
        CPreferences::Release();
        QDir(QString::fromStdString(folder)).removeRecursively();
    }
    std::string folder;
    std::shared_ptr<CPreferences> prefs;
};

TEST_F(DocWndTest, EachFrameHasItsOwnId)
{
    Frame a, b;
    // The id is there from construction on, while IsCreated waits for Create().
    EXPECT_FALSE(a.GetId().isNull());
    EXPECT_NE(a.GetId(), b.GetId());
    EXPECT_FALSE(a.IsCreated());
    EXPECT_TRUE(a.Create());
    EXPECT_TRUE(a.IsCreated());
}

TEST_F(DocWndTest, LookupOnAClosingFrameGivesNullNotTheMainWindow)
{
    Frame main, other;
    SetMainWnd(&main);
    auto* control = new QLabel(&other);
    EXPECT_EQ(CQVDocWnd::GetDocWnd(control), &other);
    EXPECT_TRUE(other.HasActiveDocument());
    other.SetClosing(true);
    EXPECT_EQ(CQVDocWnd::GetDocWnd(control), nullptr);
    EXPECT_FALSE(other.HasActiveDocument());
    // A widget outside every frame falls back to the main window; only a control whose own frame
    // is closing gets null.
    QWidget loose;
    EXPECT_EQ(CQVDocWnd::GetDocWnd(&loose), &main);
}

TEST_F(DocWndTest, DestroyWindowAnnouncesTheCloseBeforeTheWindowGoesAndAgainAtTheEnd)
{
    Listener listener;
    listener.show();
    auto* frame = new Frame;
    frame->show();
    listener.watched = frame;
    listener.frame = frame;
    EXPECT_TRUE(frame->DestroyWindow());
    // The object is still alive here, because DestroyWindow leaves its deletion to a posted
    // DeferredDelete event.
    EXPECT_TRUE(frame->IsClosing());
    EXPECT_EQ(listener.closed, 2);
    EXPECT_EQ(listener.whileShown, 1); // the first notice came while the window was up
    QPointer<CQVDocWnd> gone(frame);
    // No event loop runs in this test, so the pending deletion has to be asked for by its event
    // type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(listener.closed, 2); // the delete itself adds nothing
}

TEST_F(DocWndTest, AFrameDeletedDirectlyStillAnnouncesItsEnd)
{
    Listener listener;
    listener.show();
    auto* frame = new Frame;
    listener.watched = frame;
    delete frame;
    EXPECT_EQ(listener.closed, 1);
}

TEST_F(DocWndTest, OptionsAndHelpReachTheFrame)
{
    Frame frame;
    std::vector<unsigned> helped;
    // The handler holds a reference to the local vector, so it is taken out again before the test
    // returns.
    CQVDocWnd::SetHelpHandler([&](unsigned id) { helped.push_back(id); });
    EXPECT_EQ(QVSendMessage(&frame, QVMsgOptionsApplied.id, 0, 0), 1);
    EXPECT_EQ(frame.optionsApplied, 1);
    EXPECT_EQ(QVSendMessage(&frame, CQVDocWnd::kMsgCommandHelp, 0, 0), 1);
    frame.show();
    QTest::keyClick(&frame, Qt::Key_F1);
    // One entry comes from the help message and one from the F1 key; both paths end in the same
    // id.
    EXPECT_EQ(helped, (std::vector<unsigned>{57671, 57671}));
    CQVDocWnd::SetHelpHandler(nullptr);
}

TEST_F(DocWndTest, ToolbarIsDockedLockedAndShownAsThePreferenceSays)
{
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible);
        prefs->ToolbarVis.Set(visible);
        Frame frame;
        frame.resize(400, 300);
        auto* bar = new SmallToolbar;
        ASSERT_TRUE(frame.CreateToolbar(bar));
        frame.show();
        EXPECT_EQ(frame.GetToolbar(), bar);
        EXPECT_EQ(frame.IsToolbarVisible(), visible);
        auto* dock = qobject_cast<QToolBar*>(bar->parentWidget());
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(frame.toolBarArea(dock), Qt::TopToolBarArea);
        EXPECT_FALSE(dock->isMovable());
        EXPECT_FALSE(dock->isFloatable());
        ASSERT_NE(frame.GetLockBar(), nullptr);
        EXPECT_TRUE(frame.GetLockBar()->IsLocked());
        EXPECT_EQ(bar->windowTitle(), QStringLiteral("Zelta Toolbar"));
        // A hidden bar has no button on screen to click, so the rest applies to the visible pass
        // only.
        if (!visible) continue;
        // The bar spans the frame, and a click on a button of the locked bar still works.
        EXPECT_GT(bar->width(), 300);
        auto* arrw = qobject_cast<CAlphaButton*>(bar->ItemWindow(kArrw));
        ASSERT_NE(arrw, nullptr);
        ASSERT_TRUE(arrw->isVisible());
        // The arrow item is the radio tool, so a click that gets through leaves a lasting state
        // that can be checked.
        QTest::mouseClick(arrw, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        EXPECT_TRUE(bar->IsItemActive(kArrw));
        bar->ToggleVisible();
        EXPECT_FALSE(frame.IsToolbarVisible());
    }
}

TEST_F(DocWndTest, AToolbarThatCannotBeCreatedIsRefused)
{
    Frame frame;
    // A refused bar stays with the caller, hence the unique_ptr here.
    auto bar = std::make_unique<SmallToolbar>();
    bar->refuse = true;
    EXPECT_FALSE(frame.CreateToolbar(bar.get()));
    EXPECT_EQ(frame.GetToolbar(), nullptr);
    EXPECT_FALSE(frame.IsToolbarVisible());
    EXPECT_FALSE(frame.CreateToolbar(nullptr));
}

TEST(RedrawLock, DrawsAgainWhenTheLastLockIsUndone)
{
    QWidget w;
    CRedrawLock lock(&w);
    // Two locks make the count 2; the first Unlock leaves 1 and drawing stays off, the second
    // reaches 0 and turns it on.
    lock.Lock();
    lock.Lock();
    EXPECT_FALSE(w.updatesEnabled());
    lock.Unlock();
    EXPECT_FALSE(w.updatesEnabled());
    lock.Unlock();
    EXPECT_TRUE(w.updatesEnabled());
    lock.Unlock(); // never below zero
    EXPECT_EQ(lock.Count(), 0);
    // Had the extra Unlock left the count at -1, this Lock would only bring it to 0 and drawing
    // would stay on.
    lock.Lock();
    EXPECT_FALSE(w.updatesEnabled());
}

} // namespace
