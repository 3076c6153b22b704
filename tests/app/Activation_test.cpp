// The floating palettes follow the application's activity, not the main
// window's: moving the activation between two windows of the program (the
// main window and the help viewer) leaves the viewer shown.
#include "app/ZeltaApp.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/FrameCommands.h"
#include "toolkit/QVHelpViewer.h"

#include "AppTestEnvironment.h"
#include "resources/menus/CommandIds.h"

#include <QApplication>
#include <QWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

AppEnvironment* const gEnv = static_cast<AppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new AppEnvironment("activation")));

// What the window system does when the user clicks into a window. (A tool
// window counts as active while its owner is, so activateWindow() would not
// move the activation into it.)
bool Activate(QWidget* window)
{
    window->windowHandle()->requestActivate();
    return QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window->windowHandle(); });
}

TEST(Activation, TheHelpViewerStaysShownWhileTheActivationMovesBetweenTheProgramsWindows)
{
    ASSERT_TRUE(gEnv->ok);
    CDiffractWnd* frame = CDiffractWnd::GetMainDiffractWnd();
    ASSERT_NE(frame, nullptr);
    frame->show();
    ASSERT_TRUE(Activate(frame));
    ASSERT_TRUE(frame->ExecuteCommand(Cmd::kHelpIndex));
    CQVHelpViewer* viewer = CQVHelpViewer::Instance();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Into the viewer, and a click in it: the main window is no longer
        // the active window, the application still is.
        ASSERT_TRUE(Activate(viewer));
        EXPECT_EQ(QApplication::activeWindow(), viewer);
        QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->rect().center());
        QCoreApplication::processEvents();
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_TRUE(viewer->IsApplicationActive());
        EXPECT_TRUE(frame->IsAppActive());
        // And back to the main window.
        ASSERT_TRUE(Activate(frame));
        QCoreApplication::processEvents();
        EXPECT_TRUE(viewer->isVisible());
    }
    viewer->hide();
}

} // namespace
