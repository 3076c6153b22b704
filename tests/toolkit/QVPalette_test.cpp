#include "QtTestApp.h"
#include "TestFolder.h"
#include "framework/DocWnd.h"
#include "framework/Message.h"
#include "platform/InstanceSocket.h"
#include "toolkit/QVPalette.h"

#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

class TestPalette : public CQVPalette {
public:
    int GetDialogID() const override { return 9001; }
    void SavePlacement() override { ++saves; }
    bool Apply() override
    {
        ++applies;
        return true;
    }
    int GetSyncStateSize() const override { return syncSize; }
    void WriteSyncState(QByteArray& record) override
    {
        record[0] = 'K';
        record[record.size() - 1] = tag;
    }
    void ApplySyncState(const QByteArray& record) override
    {
        received.push_back(record);
        tag = record.back(); // the state given is the palette's own now
        // What a receiver does while applying must neither echo nor re-enter.
        PaletteSyncOut();
        PaletteSyncIn(record);
    }

    int saves = 0;
    int applies = 0;
    int syncSize = 0;
    char tag = 'a';
    std::vector<QByteArray> received;
};

// The main window: answers "GetAnchorEdges" with what the test gives, and
// takes the keys it is told to.
class FakeMain : public CQVReceiver<QWidget> {
public:
    QVLResult OnQVMessage(unsigned message, QVWParam, QVLParam lParam) override
    {
        if (!QVMsgGetAnchorEdges.Matches(message)) return 0;
        auto* request = reinterpret_cast<CQVPalette::AnchorRequest*>(lParam);
        if (anchors) anchors(*request);
        ++asked;
        return 1;
    }
    std::function<void(CQVPalette::AnchorRequest&)> anchors;
    int asked = 0;
    int takenKey = 0;
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        keys.push_back(e->key());
        if (e->key() == takenKey) e->accept();
        else e->ignore();
    }
};

class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = MakeTestFolder("palette");
        ASSERT_FALSE(dir.empty());
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        SetMainWnd(&main);
        CQVPalette::SetSnapDistance(4);
    }
    void TearDown() override
    {
        SetMainWnd(nullptr);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    std::string dir;
    FakeMain main;
};

TEST_F(PaletteTest, MovesSnapWithinTheSnapDistanceOnly)
{
    struct Case {
        int offsets[4];
        bool shift;
        QPoint expected;
    } cases[] = {
        {{4, 0, 0, 0}, false, {4, 0}},    // at the distance: snaps
        {{5, 0, 0, 0}, false, {0, 0}},    // one beyond: stays
        {{5, -9, -3, 2}, false, {-3, 2}}, // the second candidate when the first is out of reach
        {{-4, 3, 1, 1}, false, {-4, 3}},  // the first wins when both are in reach
        {{2, 2, 0, 0}, true, {0, 0}},     // Shift: no snapping at all
    };
    TestPalette palette;
    palette.setGeometry(100, 100, 200, 150);
    for (const Case& c : cases) {
        main.anchors = [&](CQVPalette::AnchorRequest& r) {
            EXPECT_EQ(r.palette, &palette);
            std::copy(std::begin(c.offsets), std::end(c.offsets), r.offsets);
        };
        const QRect proposed(160, 130, 200, 150);
        EXPECT_EQ(palette.SnapMove(proposed, {0, 0}, c.shift), proposed.translated(c.expected))
            << c.offsets[0] << "," << c.offsets[1] << "," << c.offsets[2] << "," << c.offsets[3];
    }
    EXPECT_EQ(main.asked, 4); // Shift does not even ask
}

TEST_F(PaletteTest, AFirmDragTearsASnappedPaletteOff)
{
    TestPalette palette;
    const QRect current(100, 100, 200, 150);
    palette.setGeometry(current);
    // An edge that holds the palette where it is.
    main.anchors = [&](CQVPalette::AnchorRequest& r) {
        r.offsets[0] = current.left() - r.rect.left();
        r.offsets[1] = current.top() - r.rect.top();
    };
    struct Case {
        QPoint cursorMove;
        QPoint expected;
    } cases[] = {
        {{11, 0}, {0, 0}},  // less than three snap distances: held
        {{12, 0}, {12, 0}}, // at the break-away distance: torn off
        {{0, -20}, {0, -20}},
        {{13, 5}, {13, 0}}, // per axis
    };
    for (const Case& c : cases) {
        palette.BeginSizeMove({500, 500});
        const QRect proposed = current.translated(2, 1);
        EXPECT_EQ(palette.SnapMove(proposed, QPoint(500, 500) + c.cursorMove, false), current.translated(c.expected))
            << c.cursorMove.x() << "," << c.cursorMove.y();
    }
}

TEST_F(PaletteTest, ResizingSnapsEachEdgeOnItsOwn)
{
    TestPalette palette;
    palette.setGeometry(100, 100, 200, 150);
    main.anchors = [](CQVPalette::AnchorRequest& r) {
        r.offsets[0] = 2;  // left edge
        r.offsets[1] = -6; // top edge: out of reach
        r.offsets[2] = -3; // right edge
        r.offsets[3] = 4;  // bottom edge
    };
    const QRect proposed(90, 95, 230, 170);
    QRect expected = proposed;
    expected.setLeft(92);
    expected.setRight(proposed.right() - 3);
    expected.setBottom(proposed.bottom() + 4);
    EXPECT_EQ(palette.SnapSize(proposed, {0, 0}, false), expected);
    EXPECT_EQ(palette.SnapSize(proposed, {0, 0}, true), proposed);
}

TEST_F(PaletteTest, EscapeNeverClosesEnterAppliesAndCloseHides)
{
    TestPalette palette;
    palette.show();
    ASSERT_TRUE(palette.isVisible());
    QTest::keyClick(&palette, Qt::Key_Escape);
    EXPECT_TRUE(palette.isVisible());
    palette.accept(); // the OK command, as Enter gives it
    EXPECT_EQ(palette.applies, 1);
    EXPECT_TRUE(palette.isVisible());

    const int saves = palette.saves;
    EXPECT_TRUE(palette.close() || !palette.isVisible());
    EXPECT_FALSE(palette.isVisible());
    EXPECT_FALSE(palette.IsPaletteVisible());
    EXPECT_EQ(palette.saves, saves + 1);
}

TEST_F(PaletteTest, KeysGoToTheMainWindowFirst)
{
    TestPalette palette;
    palette.show();
    main.takenKey = Qt::Key_F5;
    QTest::keyClick(&palette, Qt::Key_F5);
    QTest::keyClick(&palette, Qt::Key_A);
    EXPECT_EQ(main.keys, (std::vector<int>{Qt::Key_F5, Qt::Key_A}));
}

TEST_F(PaletteTest, FollowsTheApplicationsActivation)
{
    TestPalette palette;
    palette.show();
    QVSendMessage(&palette, QVMsgMainFrameActivate.id, 0, 0);
    EXPECT_FALSE(palette.IsApplicationActive());
    EXPECT_FALSE(palette.isVisible());
    EXPECT_TRUE(palette.IsPaletteVisible());
    QVSendMessage(&palette, QVMsgMainFrameActivate.id, 0, 1);
    EXPECT_TRUE(palette.isVisible());
    // A closed palette stays away when the application comes back.
    palette.close();
    QVSendMessage(&palette, QVMsgMainFrameActivate.id, 0, 0);
    QVSendMessage(&palette, QVMsgMainFrameActivate.id, 0, 1);
    EXPECT_FALSE(palette.isVisible());
}

TEST_F(PaletteTest, StateTravelsToTheOtherInstanceWithoutEcho)
{
    CInstanceSocket socketA(QStringLiteral("zp-palette")), socketB(QStringLiteral("zp-palette"));
    ASSERT_TRUE(socketA.Listen() && socketB.Listen());
    TestPalette a, b;
    a.SetSyncChannel(&socketA);
    b.SetSyncChannel(&socketB);

    // A kind without a state never publishes.
    a.PaletteSyncOut();
    EXPECT_TRUE(b.received.empty());

    a.syncSize = b.syncSize = 32;
    a.tag = 'z';
    a.PaletteSyncOut();
    ASSERT_EQ(b.received.size(), 1u); // applied once, the nested arrival ignored
    EXPECT_EQ(b.received[0].size(), 32);
    EXPECT_EQ(b.received[0].front(), 'K');
    EXPECT_EQ(b.received[0].back(), 'z');
    EXPECT_TRUE(a.received.empty()); // the receiver did not send it back
    EXPECT_FALSE(b.IsApplyingReceivedState());

    // Later, as at the end of a move or on deactivation: a state once sent
    // or given is not sent again, so the receiver never returns it.
    b.PaletteSyncOut();
    a.PaletteSyncOut();
    EXPECT_TRUE(a.received.empty());
    EXPECT_EQ(b.received.size(), 1u);
    // A change travels.
    b.tag = 'q';
    b.PaletteSyncOut();
    ASSERT_EQ(a.received.size(), 1u);
    EXPECT_EQ(a.received[0].back(), 'q');
}

} // namespace
