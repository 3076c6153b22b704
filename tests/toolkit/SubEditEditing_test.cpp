/*
 * Plays clicks, keys, focus changes and scrolling on a CSubEditList and checks when its in-place
 * editor opens, where it goes next and whether the typed text reaches the list. A test builds its
 * own ListWindow, opens a cell, puts text into the editor and ends the edit in some way. The
 * result is read from the list's text table, from the editor and, in some tests, from the messages
 * counted by the host window. After playing input the tests call Settle before they check, so that
 * queued work has run.
 */
#include "SubEditTestList.h"

#include <QScrollBar>

using K = CSubEditList::CellKind;

namespace {

// Columns: 1 text, 2 check box, 3 text, 4 text that row 0 cannot edit, 5 text.
std::vector<Desc> MixedColumns()
{
    // Column 0 is the list's own dummy column, so the first description here belongs to column 1.
    return {Col(K::kText, 60), Col(K::kCheckBox, 40), Col(K::kText, 60), Col(K::kText, 60), Col(K::kText, 60)};
}

void Settle()
{
    // Handling one event can queue another, so several passes are made before a test looks at the
    // result.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Starts editing a cell as two clicks on it do.
void EditByClicks(ListWindow& w, int row, int column)
{
    // The first click selects the row; the second one finds it selected and opens the editor.
    w.Click(row, column);
    w.Click(row, column);
    Settle();
}

// The key goes to the editor and not to the list, so a cell must be in editing when this is
// called.
void Key(ListWindow& w, Qt::Key key, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(w.list->Editor(), key, mods);
    Settle();
}

} // namespace

TEST(SubEditEditing, SecondClickOnTheSelectedRowStartsEditing)
{
    ListWindow w(MixedColumns(), 4);
    w.Click(1, 3);
    Settle();
    // One click selects the row without opening the editor.
    EXPECT_FALSE(w.list->IsEditing());
    w.Click(1, 3);
    Settle();
    ASSERT_TRUE(w.list->IsEditing());
    EXPECT_EQ(w.list->EditColumn(), 3);
    EXPECT_EQ(w.list->FocusRow(), 1);
    CSubEdit* ed = w.list->Editor();
    EXPECT_TRUE(ed->isVisible());
    EXPECT_TRUE(ed->hasFocus());
    EXPECT_EQ(ed->text(), "r1c3");
    // The whole text starts out selected, so typing replaces it.
    EXPECT_EQ(ed->selectedText(), "r1c3");
    const QRect cell = w.list->SubItemRect(1, 3);
    // QRect::center() rounds to whole pixels, hence the tolerance of one.
    EXPECT_LE(std::abs(ed->geometry().center().x() - cell.center().x()), 1);
    EXPECT_LE(std::abs(ed->geometry().center().y() - cell.center().y()), 1);
    // With both centres aligned, 4 extra pixels let the editor reach about 2 pixels past the cell
    // on either side.
    EXPECT_EQ(ed->width(), cell.width() + 4);
}

TEST(SubEditEditing, ClicksThatDoNotStartEditing)
{
    struct Case {
        const char* name;
        int firstRow;
        int secondRow;
        Qt::KeyboardModifiers mods;
    };
    // The first case clicks two different rows; the others click row 1 twice but hold a modifier,
    // which makes the second click a selection command.
    for (const Case c :
         {Case{"otherRow", 1, 2, {}}, Case{"shift", 1, 1, Qt::ShiftModifier}, Case{"ctrl", 1, 1, Qt::ControlModifier}}) {
        ListWindow w(MixedColumns(), 4);
        w.Click(c.firstRow, 1);
        w.Click(c.secondRow, 1, c.mods);
        Settle();
        EXPECT_FALSE(w.list->IsEditing()) << c.name;
    }
}

TEST(SubEditEditing, DoubleClickOnAnUnselectedRowStartsEditing)
{
    ListWindow w(MixedColumns(), 4);
    const QPoint p = w.CellPoint(2, 5);
    // As a window system delivers it: press, release, press, double click, release.
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, p);
    QTest::mousePress(w.list->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(w.list->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, p);
    Settle();
    EXPECT_TRUE(w.list->IsEditing());
    EXPECT_EQ(w.list->EditColumn(), 5);
    // The double click is still reported once, although it also opened the editor.
    EXPECT_EQ(w.list->doubleClicks, 1);
}

TEST(SubEditEditing, TabMovesAlongEditableTextColumnsAndWraps)
{
    // From each column, where Tab and Shift+Tab go on row 0 (column 4 is read-only there).
    struct Case {
        int from;
        bool forward;
        int to;
    };
    // Going forward from 1 skips check box column 2 and lands on 3; from 3 it skips read-only
    // column 4 and lands on 5; from 5 it wraps to 1. Backward is the same path reversed.
    for (const Case c : {Case{1, true, 3}, Case{3, true, 5}, Case{5, true, 1}, Case{1, false, 5}, Case{5, false, 3},
                         Case{3, false, 1}}) {
        ListWindow w(MixedColumns(), 3);
        w.list->readOnly.insert({0, 4});
        EditByClicks(w, 0, c.from);
        ASSERT_TRUE(w.list->IsEditing());
        w.list->Editor()->setText(QStringLiteral("new"));
        // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier.
        Key(w, c.forward ? Qt::Key_Tab : Qt::Key_Backtab, c.forward ? Qt::NoModifier : Qt::ShiftModifier);
        EXPECT_TRUE(w.list->IsEditing()) << c.from;
        EXPECT_EQ(w.list->EditColumn(), c.to) << c.from << (c.forward ? " forward" : " backward");
        EXPECT_EQ(w.list->text[0][c.from], "new") << "the left cell is stored first";
        EXPECT_EQ(w.list->Editor()->text(), w.list->text[0][c.to]);
        // Moving on counts as one finished edit, even though editing continues in the next cell.
        EXPECT_EQ(w.host->Count(QVMsgEditEnd), 1);
    }
}

TEST(SubEditEditing, TabFollowsTheHeaderOrder)
{
    ListWindow w(MixedColumns(), 3);
    // Header order 0, 5, 1, 2, 3, 4.
    w.list->horizontalHeader()->moveSection(w.list->horizontalHeader()->visualIndex(5), 1);
    EditByClicks(w, 1, 5);
    ASSERT_TRUE(w.list->IsEditing());
    // Column 5 now stands directly before column 1, so Tab goes by position on screen and not by
    // column number.
    Key(w, Qt::Key_Tab);
    EXPECT_EQ(w.list->EditColumn(), 1);
    Key(w, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.list->EditColumn(), 5);
    // Column 5 is the first after the dummy column, so going back wraps to column 4, the last in
    // the header and editable here.
    Key(w, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.list->EditColumn(), 4);
}

TEST(SubEditEditing, TabWithASingleTextColumnEndsEditing)
{
    ListWindow w({Col(K::kCheckBox, 40), Col(K::kText, 80), Col(K::kPlain, 80)}, 3);
    EditByClicks(w, 1, 2);
    ASSERT_TRUE(w.list->IsEditing());
    w.list->Editor()->setText(QStringLiteral("x"));
    Key(w, Qt::Key_Tab);
    // Neither the check box nor the plain column can take the editor, so Tab has nowhere to go: it
    // stores the text and closes.
    EXPECT_FALSE(w.list->IsEditing());
    EXPECT_FALSE(w.list->Editor()->isVisible());
    EXPECT_EQ(w.list->text[1][2], "x");
}

TEST(SubEditEditing, EnterAndFocusLossStoreEscapeDiscards)
{
    enum How { kEnter, kEscape, kFocusLoss };
    struct Case {
        const char* name;
        How how;
        bool stored;
        // How many end and cancel messages the host must have received; an edit sends one or the
        // other.
        int ends;
        int cancels;
    };
    for (const Case c : {Case{"enter", kEnter, true, 1, 0}, Case{"escape", kEscape, false, 0, 1},
                         Case{"focusLoss", kFocusLoss, true, 1, 0}}) {
        ListWindow w(MixedColumns(), 3);
        EditByClicks(w, 2, 3);
        ASSERT_TRUE(w.list->IsEditing()) << c.name;
        w.list->Editor()->setText(QStringLiteral("typed"));
        if (c.how == kEnter) Key(w, Qt::Key_Return);
        if (c.how == kEscape) Key(w, Qt::Key_Escape);
        if (c.how == kFocusLoss) {
            w.other->setFocus(Qt::MouseFocusReason);
            Settle();
        }
        EXPECT_FALSE(w.list->IsEditing()) << c.name;
        // The editor object outlives the edit and is merely hidden, so it can still be asked.
        EXPECT_FALSE(w.list->Editor()->isVisible()) << c.name;
        EXPECT_EQ(w.list->text[2][3], c.stored ? "typed" : "r2c3") << c.name;
        EXPECT_EQ(w.host->Count(QVMsgEditEnd), c.ends) << c.name;
        EXPECT_EQ(w.host->Count(QVMsgEditCancel), c.cancels) << c.name;
    }
}

TEST(SubEditEditing, ClickingAnotherCellStoresTheEdit)
{
    ListWindow w(MixedColumns(), 3);
    EditByClicks(w, 0, 1);
    w.list->Editor()->setText(QStringLiteral("kept"));
    w.Click(2, 3);
    Settle();
    EXPECT_EQ(w.list->text[0][1], "kept");
    // This was the first click on row 2, so it selects the row and opens no new editor.
    EXPECT_FALSE(w.list->IsEditing());
}

TEST(SubEditEditing, EnterOnTheListEditsTheFirstEditableTextCell)
{
    ListWindow w(MixedColumns(), 3);
    // With column 1 read-only and column 2 a check box, column 3 is the first one Enter can edit.
    w.list->readOnly.insert({1, 1});
    w.Click(1, 2, {}, 30);
    QTest::keyClick(w.list, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(w.list->IsEditing());
    EXPECT_EQ(w.list->EditColumn(), 3);
}

TEST(SubEditEditing, EnterOnAListWithoutTextColumnsDoesNothing)
{
    ListWindow w({Col(K::kCheckBox, 40), Col(K::kPlain, 80)}, 3);
    w.Click(1, 2);
    QTest::keyClick(w.list, Qt::Key_Return);
    Settle();
    EXPECT_FALSE(w.list->IsEditing());
    EXPECT_FALSE(w.list->Editor()->isVisible());
}

TEST(SubEditEditing, EditorFollowsItsRowThroughScrolling)
{
    ListWindow w(MixedColumns(), 200, 400, 200);
    EditByClicks(w, 2, 1);
    ASSERT_TRUE(w.list->IsEditing());
    QScrollBar* bar = w.list->verticalScrollBar();
    bar->setValue(100);
    Settle();
    // Scrolling the row out of view must not end the edit.
    EXPECT_TRUE(w.list->IsEditing());
    // Out of view: the editor is not over any visible cell of another row.
    EXPECT_FALSE(w.list->viewport()->rect().intersects(w.list->Editor()->geometry()) &&
                 w.list->indexAt(w.list->Editor()->geometry().center()).row() != 2);
    bar->setValue(1);
    Settle();
    const QRect cell = w.list->SubItemRect(2, 1);
    EXPECT_LE(std::abs(w.list->Editor()->geometry().center().y() - cell.center().y()), 1);
    EXPECT_TRUE(w.list->Editor()->isVisible());
}

TEST(SubEditEditing, StaleStartRequestIsDropped)
{
    ListWindow w(MixedColumns(), 3);
    // Nothing has been clicked, so no cell is waiting for an editor, and 99 lies beyond both the 3
    // rows and the 5 columns.
    QVSendMessage(w.list, QVMsgEditStart.id, 1, 99);
    QVSendMessage(w.list, QVMsgEditStart.id, 0, 1);
    EXPECT_FALSE(w.list->IsEditing());
}
