// The diffraction frame as the palettes' main window: the edges it offers a
// palette that is moved, and the keys typed in the help viewer, which close
// the viewer and never the crystal's window.
#include "DiffractionFixture.h"
#include "toolkit/QVHelpViewer.h"
#include "toolkit/QVPalette.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMoveEvent>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTextCursor>

#include <functional>

namespace {

class Palette : public CQVPalette {
public:
    int GetDialogID() const override { return 9001; }
    void SavePlacement() override {}
};

bool WaitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

class FramePalettes : public DiffractionTest {
protected:
    void SetUp() override
    {
        DiffractionTest::SetUp();
        CQVPalette::SetSnapDistance(4);
        frame->setGeometry(100, 100, 1200, 700);
        frame->show();
        QCoreApplication::processEvents();
    }
};

// Window frames meet frames; the palette's client area is what it proposes.
QRect ClientAt(const QWidget& palette, QPoint frameTopLeft, QSize frameSize)
{
    const QRect frame = palette.frameGeometry(), client = palette.geometry();
    return QRect(frameTopLeft + (client.topLeft() - frame.topLeft()), frameSize - (frame.size() - client.size()));
}

TEST_F(FramePalettes, APaletteSnapsToTheEdgesOfTheFrameAndOfTheOtherPalettesWithinReach)
{
    Palette moving;
    moving.setGeometry(700, 400, 200, 150);
    moving.show();
    QCoreApplication::processEvents();
    const QSize size = moving.frameGeometry().size();
    const QRect f = frame->frameGeometry();
    const int L = f.x(), R = f.x() + f.width(), T = f.y(), B = f.y() + f.height();
    struct Case {
        const char* what;
        QPoint proposed; // the palette's frame
        bool shift;
        QPoint expected;
    } cases[] = {
        {"beside the right edge, 3 px off", {R + 3, T + 200}, false, {R, T + 200}},
        {"over it by the snap distance", {R - 4, T + 200}, false, {R, T + 200}},
        {"one pixel beyond it", {R + 5, T + 200}, false, {R + 5, T + 200}},
        {"inside the top left corner", {L + 2, T - 2}, false, {L, T}},
        {"its right edge at the frame's left", {L - size.width() - 2, T + 200}, false, {L - size.width(), T + 200}},
        {"its top at the frame's bottom", {L + 400, B + 3}, false, {L + 400, B}},
        {"beyond the frame's reach vertically", {R + 2, B + 100}, false, {R + 2, B + 100}},
        {"Shift held", {R + 3, T - 2}, true, {R + 3, T - 2}},
    };
    for (const Case& c : cases) {
        const QRect proposed = ClientAt(moving, c.proposed, size);
        EXPECT_EQ(moving.SnapMove(proposed, QPoint(), c.shift), ClientAt(moving, c.expected, size)) << c.what;
    }
    // Another shown palette is an anchor too; a hidden one is not.
    Palette other;
    other.show();
    other.setGeometry(ClientAt(other, {R + 100, T + 200}, size));
    QCoreApplication::processEvents();
    const QRect belowOther = ClientAt(moving, {R + 102, T + 200 + size.height() + 3}, size);
    EXPECT_EQ(moving.SnapMove(belowOther, QPoint(), false), ClientAt(moving, {R + 100, T + 200 + size.height()}, size));
    other.hide();
    EXPECT_EQ(moving.SnapMove(belowOther, QPoint(), false), belowOther);
    // Sizing moves each edge to its anchor on its own.
    const QRect wide = ClientAt(moving, {R - 200, T + 2}, {203, 150});
    EXPECT_EQ(moving.SnapSize(wide, QPoint(), false), wide.adjusted(0, -2, -3, 0));
}

// Moves a window as the user does: the window system puts it there and
// tells the program (a spontaneous move event; the offscreen platform sends
// none of its own for a window moved by program).
void MoveAsTheUser(QWidget& window, QPoint frameTopLeft)
{
    const QPoint old = window.pos();
    window.move(frameTopLeft);
    QMoveEvent moved(window.geometry().topLeft(), old);
    QSpontaneKeyEvent::setSpontaneous(&moved);
    QCoreApplication::instance()->notify(&window, &moved); // sendEvent would clear the flag
}

TEST_F(FramePalettes, APaletteMovedNearTheFrameSettlesAgainstItsEdge)
{
    Palette moving;
    moving.setGeometry(500, 300, 200, 150);
    moving.show();
    QCoreApplication::processEvents();
    const QPoint corner = frame->frameGeometry().topLeft();
    MoveAsTheUser(moving, corner + QPoint(3, 2));
    EXPECT_TRUE(WaitFor([&] { return moving.frameGeometry().topLeft() == corner; }))
        << moving.frameGeometry().x() << "," << moving.frameGeometry().y();
    MoveAsTheUser(moving, corner + QPoint(30, 2));
    EXPECT_TRUE(WaitFor([&] { return moving.frameGeometry().topLeft() == corner + QPoint(30, 0); }))
        << moving.frameGeometry().x() << "," << moving.frameGeometry().y(); // only the top edge in reach
}

TEST_F(FramePalettes, CloseKeysAndEscapeInTheHelpViewerCloseTheViewerAndLeaveTheCrystal)
{
    ASSERT_NE(CZeltaDoc::OpenDocumentOrPicture(0, Sample("Quartz.qvdf")), nullptr);
    doc->SetModifiedFlag(true);
    CQVHelpViewer viewer;
    viewer.InitDialog();
    viewer.Browser()->setHtml(QStringLiteral("<p>Reciprocal lattice</p>"));
    auto typeIntoViewer = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        viewer.show();
        viewer.activateWindow();
        viewer.Browser()->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
        QTest::keyClick(viewer.Browser(), key, mods);
        QCoreApplication::processEvents();
    };

    // The frame's other keys still work from the viewer: Ctrl+4 is TEM.
    typeIntoViewer(Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(doc->plot.mode, QVTypes::DiffractionMode(3));

    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } cases[] = {
        {"Close", Qt::Key_W, Qt::ControlModifier},
        {"Close Without Saving", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier},
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        typeIntoViewer(c.key, c.mods);
        EXPECT_FALSE(viewer.isVisible());
        EXPECT_FALSE(viewer.IsPaletteVisible());
        EXPECT_TRUE(frame->isVisible());
        EXPECT_FALSE(frame->IsClosing());
        EXPECT_EQ(saveChangesAsked, 0);
        EXPECT_TRUE(frame->HasCrystalData());
        EXPECT_TRUE(doc->IsModified());
    }

    // Copy takes the page's selected text, not the pattern.
    QApplication::clipboard()->clear();
    typeIntoViewer(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(viewer.Browser()->textCursor().selectedText(), QStringLiteral("Reciprocal lattice"));
    QTest::keyClick(viewer.Browser(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Reciprocal lattice"));
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());
}

} // namespace
