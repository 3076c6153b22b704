// The two-pane splitter in a frame: dragging, minimums, hiding, resizing, lock
// and the messages it sends.
#include "toolkit/SplitterWnd.h"

#include "QtTestApp.h"
#include "framework/Message.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One received message, kept with its parameters so that a test can look at it after the event.
struct Msg {
    unsigned message;
    QVWParam w;
    QVLParam l;
};

// Stands in for the main window and records what the splitter sends. Registered messages have no
// constant number to compare with, so Count goes through Matches.
class Frame : public CQVReceiver<QMainWindow> {
public:
    std::vector<Msg> log;
    QVLResult OnQVMessage(unsigned m, QVWParam w, QVLParam l) override
    {
        log.push_back({m, w, l});
        return 1;
    }
    int Count(const CQVRegisteredMessage& name) const
    {
        int n = 0;
        for (const Msg& m : log) n += name.Matches(m.message) ? 1 : 0;
        return n;
    }
};

// A pane that logs its messages and can shrink to almost nothing. The one-pixel field minimum and
// the empty size hint keep Qt's own minimums out of the way, so the limits seen in the tests are
// those set on the splitter.
class Pane : public CQVReceiver<QWidget> {
public:
    std::vector<Msg> log;
    QLineEdit* field = nullptr;
    Pane()
    {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        field = new QLineEdit(this);
        field->setMinimumWidth(1);
        l->addWidget(field);
        setMinimumSize(0, 0);
    }
    QSize minimumSizeHint() const override { return {0, 0}; }
    QVLResult OnQVMessage(unsigned m, QVWParam w, QVLParam l) override
    {
        log.push_back({m, w, l});
        return 1;
    }
};

class SplitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The widgets are plain pointers because Qt's parent chain deletes them: the frame owns
        // its central widget, the splitter.
        first = new Pane;
        second = new Pane;
        splitter = new ST_SplitterWnd;
        ASSERT_TRUE(splitter->CreateSplit(&frame, first, second));
        frame.setCentralWidget(splitter);
        frame.resize(602, 300);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        SetWidth(602);
    }

    // Gives the splitter a width; its inside is 2 pixels narrower.
    void SetWidth(int w)
    {
        // The frame may be wider than the splitter, so the present difference is added to reach
        // exactly w. The events must run before the check, since the layout follows the resize. A
        // failed ASSERT here leaves only this helper, not the calling test.
        frame.resize(w + (frame.width() - splitter->width()), frame.height());
        QCoreApplication::processEvents();
        ASSERT_EQ(splitter->width(), w);
    }
    // The splitter's extent inside its border: 600 for a width of 602. Both panes and the bar have
    // to fit into it.
    int E() const { return splitter->contentsRect().width(); }
    int Cur(int i) const { return splitter->GetPaneInfo(i).curSize; }
    QSplitterHandle* Handle() const { return splitter->handle(1); }

    // Drags the bar by dx pixels.
    void Drag(int dx)
    {
        QSplitterHandle* h = Handle();
        const QPoint grip(h->contentsRect().left() + 1, h->height() / 2);
        // The target is fixed in global coordinates before the press. Once the bar follows the
        // mouse, the same local point would lie dx further on, and the release would move the bar
        // a second time.
        const QPoint target = h->mapToGlobal(grip + QPoint(dx, 0));
        QTest::mousePress(h, Qt::LeftButton, {}, grip);
        QTest::mouseMove(h, grip + QPoint(dx, 0));
        // The bar may have moved meanwhile: the release is where the mouse is.
        QTest::mouseRelease(h, Qt::LeftButton, {}, h->mapFromGlobal(target));
    }
    // Returns how many end-of-move messages the pane got and leaves the last one's parameter in
    // lParam, which stays untouched when there were none.
    static int ExitSizeMoves(const Pane* p, QVLParam* lParam)
    {
        int n = 0;
        for (const Msg& m : p->log)
            if (QVMsgExitSizeMove.Matches(m.message)) {
                ++n;
                *lParam = m.l;
            }
        return n;
    }

    Frame frame;
    Pane* first = nullptr;
    Pane* second = nullptr;
    ST_SplitterWnd* splitter = nullptr;
};

} // namespace

TEST_F(SplitterTest, PanesFillTheInsideWithTheBarBetween)
{
    // The width of 602 less one border pixel on each side.
    EXPECT_EQ(E(), 600);
    EXPECT_EQ(Cur(0) + Cur(1) + ST_SplitterWnd::kGap, E());
    EXPECT_EQ(first->width(), Cur(0));
    EXPECT_EQ(second->width(), Cur(1));
    EXPECT_EQ(Handle()->contentsRect().width(), 3);
    EXPECT_EQ(second->x() - (first->x() + first->width()), 3);
    EXPECT_GT(frame.Count(QVMsgSplitterRecalcLayout), 0);
    for (const Msg& m : frame.log)
        if (QVMsgSplitterRecalcLayout.Matches(m.message)) {
            EXPECT_EQ(m.l, reinterpret_cast<QVLParam>(splitter));
        }
}

TEST_F(SplitterTest, DraggedBarMovesAndChildrenHearOnceItEnds)
{
    // A split position counts from the splitter's outer edge, so the border pixel is added: 1 +
    // 200 gives the first pane 200. Dragging by 50 then makes it 250 and leaves 600 - 3 - 250 =
    // 347 for the second.
    splitter->SetSplitPosition(1 + 200);
    ASSERT_EQ(Cur(0), 200);
    first->log.clear();
    Drag(50);
    EXPECT_EQ(Cur(0), 250);
    EXPECT_EQ(Cur(1), E() - 3 - 250);
    EXPECT_EQ(first->width(), 250);
    QVLParam l = 0;
    EXPECT_EQ(ExitSizeMoves(first, &l), 1);
    EXPECT_EQ(l, 6);
    EXPECT_EQ(ExitSizeMoves(second, &l), 1);
    EXPECT_FALSE(splitter->IsTracking());
}

TEST_F(SplitterTest, DragBelowTheMinimumHidesOrStops)
{
    struct Case {
        bool collapseFirst;
        int hidden;
        int firstSize;
    };
    // The collapse flag decides what happens below the minimum: without it the pane is hidden,
    // with it the pane stops at 150. The stopping case runs last, so both panes are visible after
    // the loop and the second has 600 - 3 - 150 = 447.
    for (const Case c : {Case{false, 0, 0}, Case{true, -1, 150}}) {
        SCOPED_TRACE(c.collapseFirst);
        // Brings back the pane an earlier pass hid, so that each case starts from two visible
        // panes.
        if (splitter->GetHiddenPane() >= 0) splitter->ShowColumn();
        splitter->SetColumnInfo(0, 300, 150);
        splitter->SetCollapse(c.collapseFirst, false);
        splitter->SetSplitPosition(1 + 300);
        ASSERT_EQ(Cur(0), 300);
        Drag(-200); // to 100, below the minimum of 150
        EXPECT_EQ(splitter->GetHiddenPane(), c.hidden);
        EXPECT_EQ(Cur(0), c.firstSize);
        EXPECT_EQ(first->isHidden(), c.hidden == 0);
    }
    // The first pane hidden, the second takes the whole inside.
    EXPECT_EQ(Cur(1), E() - 3 - 150);
}

TEST_F(SplitterTest, SecondPaneMinimumHidesOrClampsFromTheOtherSide)
{
    // The last argument is the minimum. Position 1 + 550 would leave 600 - 3 - 550 = 47, so with
    // its collapse flag set the second pane is held at 120 and the first gets 477. Without the
    // flag the same position hides it.
    splitter->SetColumnInfo(1, 100, 120);
    splitter->SetCollapse(false, true);
    splitter->SetSplitPosition(1 + 550); // leaves 47 for the second pane
    EXPECT_EQ(splitter->GetHiddenPane(), -1);
    EXPECT_EQ(Cur(1), 120);
    EXPECT_EQ(Cur(0), E() - 3 - 120);
    splitter->SetCollapse(false, false);
    splitter->SetSplitPosition(1 + 550);
    EXPECT_EQ(splitter->GetHiddenPane(), 1);
    EXPECT_TRUE(second->isHidden());
    EXPECT_EQ(first->width(), E());
}

TEST_F(SplitterTest, HiddenPaneComesBackWithItsSize)
{
    // The sizes before hiding are 230 and 367. While one pane is hidden the other has the full
    // 600, without a bar, and a request to hide that one too is ignored.
    for (int pane : {1, 0}) {
        SCOPED_TRACE(pane);
        splitter->SetSplitPosition(1 + 230);
        const int before0 = Cur(0), before1 = Cur(1);
        splitter->HideColumn(pane);
        EXPECT_EQ(splitter->GetHiddenPane(), pane);
        EXPECT_EQ(Cur(1 - pane), E());
        EXPECT_EQ((pane == 0 ? second : first)->width(), E());
        splitter->HideColumn(1 - pane); // one hidden pane at most
        EXPECT_EQ(splitter->GetHiddenPane(), pane);
        splitter->ShowColumn();
        EXPECT_EQ(splitter->GetHiddenPane(), -1);
        EXPECT_EQ(Cur(0), before0);
        EXPECT_EQ(Cur(1), before1);
        EXPECT_EQ(first->width(), before0);
        EXPECT_EQ(second->width(), before1);
    }
}

TEST_F(SplitterTest, HidingThePaneWithTheFocusMovesTheFocus)
{
    frame.activateWindow();
    // Qt reports a focus widget only while a window of the application is active, so the focus
    // checks have to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    second->field->setFocus();
    // Start values that no pane has, so a call that fails to write row and col shows up.
    int row = 9, col = 9;
    EXPECT_EQ(splitter->GetActivePane(&row, &col), second->field);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 1);
    splitter->HideColumn(1);
    EXPECT_TRUE(first->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == first);
    splitter->ShowColumn();

    first->field->setFocus();
    splitter->GetActivePane(&row, &col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
    // A focused window on this list counts as outside the panes, even though it is a child of one:
    // the result is null and both indexes are -1.
    splitter->noPaneWindows.push_back(first->field);
    EXPECT_EQ(splitter->GetActivePane(&row, &col), nullptr);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(col, -1);
}

TEST_F(SplitterTest, ResizingKeepsTheRatioAndComesBackWithinAPixel)
{
    splitter->SetSplitPosition(1 + 200);
    const int f0 = Cur(0), s0 = Cur(1);
    // With 200 and 397 the ratio is about 0.504. An inside of 1200 leaves 1197 to share, about 401
    // and 796. Whole pixels cannot hold the ratio exactly, hence the tolerance here and the one
    // pixel allowed on the way back.
    const double ratio = static_cast<double>(f0) / s0;
    SetWidth(1202); // maximised
    EXPECT_NEAR(static_cast<double>(Cur(0)) / Cur(1), ratio, 0.01);
    EXPECT_EQ(Cur(0) + Cur(1) + 3, E());
    SetWidth(602); // restored
    EXPECT_LE(std::abs(Cur(0) - f0), 1);
    EXPECT_LE(std::abs(Cur(1) - s0), 1);
}

TEST_F(SplitterTest, OnePaneTakesTheChangeInItsResizeMode)
{
    // From 602 to 702 the second pane grows from 397 to 497 while the first stays at 200. After
    // the mode changes, going down to 652 takes the 50 pixels from the first pane, which ends at
    // 150.
    splitter->SetSplitPosition(1 + 200);
    splitter->SetResizeMode(ST_SplitterWnd::SecondTakesChange);
    SetWidth(702);
    EXPECT_EQ(Cur(0), 200);
    EXPECT_EQ(Cur(1), E() - 3 - 200);
    splitter->SetResizeMode(ST_SplitterWnd::FirstTakesChange);
    const int second0 = Cur(1);
    SetWidth(652);
    EXPECT_EQ(Cur(1), second0);
    EXPECT_EQ(Cur(0), E() - 3 - second0);
    // Shrinking the taker below its minimum hides it unless it may collapse.
    splitter->SetColumnInfo(0, Cur(0), 200);
    // At width 500 the inside is 498, too little for 497, the bar and a first pane of 200. The
    // flag keeps the first pane at its minimum, so the other one has to give way.
    splitter->SetCollapse(true, false);
    SetWidth(500);
    EXPECT_EQ(splitter->GetHiddenPane(), -1);
    EXPECT_EQ(Cur(0), 200);
    splitter->SetCollapse(false, false);
    SetWidth(450);
    EXPECT_EQ(splitter->GetHiddenPane(), 0);
}

TEST_F(SplitterTest, LockedBarIgnoresTheMouse)
{
    splitter->SetSplitPosition(1 + 200);
    splitter->SetLocked(true);
    EXPECT_EQ(Handle()->cursor().shape(), Qt::ArrowCursor);
    // Cleared so that only messages from the locked drag can be counted. The same drag after
    // unlocking moves the bar from 200 to 280, which shows that the lock alone held it.
    first->log.clear();
    Drag(80);
    EXPECT_EQ(Cur(0), 200);
    QVLParam l = 0;
    EXPECT_EQ(ExitSizeMoves(first, &l), 0);
    splitter->SetLocked(false);
    EXPECT_EQ(Handle()->cursor().shape(), Qt::SplitHCursor);
    Drag(80);
    EXPECT_EQ(Cur(0), 280);
}

TEST_F(SplitterTest, DoubleClickTellsTheFrameOnce)
{
    // Messages from setting up the window are dropped first, so the count belongs to the double
    // click.
    frame.log.clear();
    QTest::mouseDClick(Handle(), Qt::LeftButton, {}, QPoint(1, 10));
    EXPECT_EQ(frame.Count(QVMsgSplitterDoubleClick), 1);
    for (const Msg& m : frame.log)
        if (QVMsgSplitterDoubleClick.Matches(m.message)) {
            EXPECT_EQ(m.l, reinterpret_cast<QVLParam>(splitter));
        }
}

TEST_F(SplitterTest, SizesTheFrameNeeds)
{
    // The total is the bar, the border and both minimums: 3 + 2 + 150 + 80 = 235, or 233 without a
    // border. When the second pane takes the changes, the first counts with its current size
    // instead of its minimum. A hidden pane drops out together with the bar.
    splitter->SetColumnInfo(0, 200, 150);
    splitter->SetColumnInfo(1, 200, 80);
    EXPECT_EQ(splitter->GetTotalPaneSize(), 3 + 2 * 1 + 150 + 80);
    splitter->SetNoBorder(true);
    EXPECT_EQ(splitter->GetTotalPaneSize(), 3 + 150 + 80);
    splitter->SetNoBorder(false);
    splitter->SetResizeMode(ST_SplitterWnd::SecondTakesChange);
    EXPECT_EQ(splitter->GetTotalPaneSize(), 3 + 2 + Cur(0) + 80);
    splitter->HideColumn(1);
    EXPECT_EQ(splitter->GetTotalPaneSize(), 150 + 2);
    EXPECT_EQ(splitter->GetOtherPaneSize(100), E() - 3 - 100);
}

TEST(SplitterShape, OnlyOneByTwoOrTwoByOne)
{
    ST_SplitterWnd s;
    // A refused shape leaves the object unused, so the later call with two rows still succeeds.
    // After that success any further creation is refused. Null panes are enough here because only
    // the shape and the hidden index are checked.
    EXPECT_FALSE(s.CreateStatic(nullptr, 2, 2, nullptr, nullptr));
    EXPECT_EQ(s.GetTotalPaneSize(), 0);
    EXPECT_TRUE(s.CreateStatic(nullptr, 2, 1, nullptr, nullptr));
    EXPECT_FALSE(s.IsSideBySide());
    EXPECT_EQ(s.orientation(), Qt::Vertical);
    EXPECT_FALSE(s.CreateSplit(nullptr, nullptr, nullptr)); // once only
    s.HideColumn(0);                                        // column operations do nothing on rows
    EXPECT_EQ(s.GetHiddenPane(), -1);
    s.HideRow(0);
    EXPECT_EQ(s.GetHiddenPane(), 0);
}

TEST_F(SplitterTest, OwnedObjectsHearOfEveryLayoutAndDieWithTheSplitter)
{
    // Reports through pointers to the test's locals, because the splitter owns the listener and
    // destroys it. Those locals must outlive the splitter.
    struct Listener : CSplitterLayoutListener {
        int* calls;
        bool* destroyed;
        Listener(int* c, bool* d) : calls(c), destroyed(d) {}
        ~Listener() override { *destroyed = true; }
        void OnSplitterLayout(ST_SplitterWnd*) override { ++*calls; }
    };
    int calls = 0;
    bool destroyed = false;
    splitter->SetLayoutListener(0, std::make_unique<Listener>(&calls, &destroyed));
    SetWidth(640);
    // A resize may cause more than one layout, so only a lower bound holds here, while a direct
    // RecalcLayout has to call exactly once.
    EXPECT_GE(calls, 1);
    const int before = calls;
    splitter->RecalcLayout();
    EXPECT_EQ(calls, before + 1);
    // Deleting a child widget takes it out of its parent, so the frame does not delete it again.
    delete splitter;
    splitter = nullptr;
    EXPECT_TRUE(destroyed);
}

TEST_F(SplitterTest, BorderIsDrawnInTheWindowColour)
{
    QPalette pal = splitter->palette();
    pal.setColor(QPalette::Window, QColor(10, 200, 30));
    splitter->setPalette(pal);
    // The grab includes child widgets, so the border and the bar are read from one image. Column 0
    // is the left border, and the bar's rectangle has to be moved by the handle's position to fit
    // the image.
    const QImage image = splitter->grab().toImage();
    const QColor edge = image.pixelColor(0, splitter->height() / 2);
    EXPECT_EQ(edge.rgb(), QColor(10, 200, 30).rgb());
    // The bar's top-left line is the shadow colour, its bottom-right the highlight.
    const QRect bar = Handle()->contentsRect().translated(Handle()->pos());
    EXPECT_EQ(image.pixelColor(bar.left(), bar.center().y()).rgb(), Handle()->palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixelColor(bar.right(), bar.center().y()).rgb(), Handle()->palette().color(QPalette::Light).rgb());
}

// The same rules along the height: position 1 + 120 gives the top pane 120, the bar takes 3, and
// both panes keep the full inside width. Hiding and showing the top row restores its 120.
TEST(SplitterRows, StackedPanesSplitTheHeight)
{
    Frame frame;
    auto* top = new Pane;
    auto* bottom = new Pane;
    auto* s = new ST_SplitterWnd;
    ASSERT_TRUE(s->CreateStatic(&frame, 2, 1, top, bottom));
    frame.setCentralWidget(s);
    frame.resize(300, 400);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    const int E = s->contentsRect().height();
    s->SetSplitPosition(1 + 120);
    EXPECT_EQ(top->height(), 120);
    EXPECT_EQ(bottom->height(), E - 3 - 120);
    EXPECT_EQ(top->width(), s->contentsRect().width());
    s->HideRow(0);
    EXPECT_EQ(bottom->height(), E);
    s->ShowRow();
    EXPECT_EQ(top->height(), 120);
}
