/*
 * Checks the parts of CSubEditList outside its text editor: column widths, row and redraw
 * bookkeeping, selection notices, check box, colour and menu cells, sorting and keys. The list
 * asks its derived TestList for descriptions and cell values, and the tests prepare those values,
 * play mouse or key input and read back what was stored. Descriptions start at column 1, because
 * column 0 is a dummy of zero width that the list adds itself. Selection tests attach a Notes
 * recorder after the preparing clicks, so that it holds just the notices of the step under test.
 */
#include "SubEditTestList.h"

#include "framework-core/StringTable.h"
#include "platform/MenuCommand.h"
#include "toolkit/ColorPopup.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>
#include <stdexcept>

using K = CSubEditList::CellKind;

// ---- column layout ----

struct LayoutCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // The viewport width in pixels that percentages and stretching are worked out from.
    int clientWidth;
    std::vector<Desc> descs;
    bool stretch;
    // The column that takes the remaining width; -1 stands for the last one.
    int stretchColumn;
    std::vector<int> widths; // columns 1..n
};

class SubEditLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SubEditLayout, WidthsFollowTheDescriptions)
{
    const LayoutCase& c = GetParam();
    // With no rows there is no need for a vertical scroll bar, which would take width away from
    // the viewport.
    ListWindow w(c.descs, 0, c.clientWidth);
    // The expected widths hold for exactly this viewport width, so a mismatch ends the test here.
    ASSERT_EQ(w.list->viewport()->width(), c.clientWidth);
    // The flags are stored in the test list as well as passed on, so a later layout that asks the
    // list gets the same answer.
    w.list->stretch = c.stretch;
    w.list->stretchColumn = c.stretchColumn;
    w.list->LayoutColumns(c.descs, c.stretch, c.stretchColumn);
    // One more than described, for the dummy column 0.
    ASSERT_EQ(w.list->GetColumnCount(), static_cast<int>(c.widths.size()) + 1);
    EXPECT_EQ(w.list->horizontalHeader()->sectionSize(0), 0);
    for (std::size_t i = 0; i < c.widths.size(); ++i)
        EXPECT_EQ(w.list->horizontalHeader()->sectionSize(static_cast<int>(i) + 1), c.widths[i]) << "column " << i + 1;
}

// In "percent", 30 % of 333 is 99.9 and is cut to 99, 150 % is held at the full 333, and -5 %
// gives 0. "stretchLast" gives the last column 400 - 100 - 100 = 200, and "stretchMiddle" gives
// column 2 the remaining 400 - 100 - 50 = 250. A limit wins over stretching: 200 free pixels are
// cut to the maximum of 150, and 0 free pixels are raised to the minimum of 60. In
// "stretchOfPercentColumns" the second column drops its own 10 % and takes the remaining 150.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubEditLayout,
    ::testing::Values(
        LayoutCase{"percent",
                   333,
                   {Col(K::kText, 30, true), Col(K::kText, 150, true), Col(K::kText, -5, true)},
                   false,
                   -1,
                   {99, 333, 0}},
        LayoutCase{"percentOf500", 500, {Col(K::kText, 30, true), Col(K::kText, 33, true)}, false, -1, {150, 165}},
        LayoutCase{"minimumAndMaximum",
                   400,
                   {Col(K::kText, 50, false, 80), Col(K::kText, 200, false, -1, 120), Col(K::kText, -1, false, 30)},
                   false,
                   -1,
                   {80, 120, 30}},
        LayoutCase{
            "stretchLast", 400, {Col(K::kText, 100), Col(K::kText, 100), Col(K::kText, 50)}, true, -1, {100, 100, 200}},
        LayoutCase{
            "stretchMiddle", 400, {Col(K::kText, 100), Col(K::kText, 100), Col(K::kText, 50)}, true, 2, {100, 250, 50}},
        LayoutCase{"stretchLimitedByMaximum",
                   400,
                   {Col(K::kText, 100), Col(K::kText, 100), Col(K::kText, 50, false, -1, 150)},
                   true,
                   -1,
                   {100, 100, 150}},
        LayoutCase{"stretchLimitedByMinimum",
                   200,
                   {Col(K::kText, 100), Col(K::kText, 100), Col(K::kText, 50, false, 60)},
                   true,
                   -1,
                   {100, 100, 60}},
        LayoutCase{
            "stretchOfPercentColumns", 300, {Col(K::kText, 50, true), Col(K::kText, 10, true)}, true, -1, {150, 150}}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

TEST(SubEditList, ListWithoutColumnsHasOnlyTheDummyColumn)
{
    ListWindow w({}, 3);
    EXPECT_EQ(w.list->GetColumnCount(), 1);
    // Declared after w and so destroyed first, which takes it off the host before the host deletes
    // its children.
    TestList bare(w.host.get());
    bare.describes = false;
    bare.Init(w.host.get(), 0, 0);
    EXPECT_EQ(bare.GetColumnCount(), 1);
    EXPECT_EQ(bare.horizontalHeader()->sectionSize(0), 0);
    // Stretching with nothing to stretch must not fall back on column 0, which has to keep its
    // zero width.
    bare.LayoutColumns({}, true, -1);
    EXPECT_EQ(bare.GetColumnCount(), 1);
    EXPECT_EQ(bare.horizontalHeader()->sectionSize(0), 0);
}

TEST(SubEditList, AutosizeFitsTheCellsAndTheTitle)
{
    // Both negative widths ask for a width taken from the contents, and both are held to the same
    // bounds below.
    ListWindow w({Col(K::kText, -1), Col(K::kText, -2)}, 5);
    // Row r gets r + 3 letters, so the longest text is the 7 letters of row 4.
    for (int r = 0; r < 5; ++r) w.list->text[r][1] = w.list->text[r][2] = QString(r + 3, QChar('W'));
    w.list->LayoutColumns(w.list->descs, false, -1);
    const int longest = w.list->fontMetrics().horizontalAdvance(QString(7, QChar('W')));
    for (int c : {1, 2}) {
        const int width = w.list->horizontalHeader()->sectionSize(c);
        EXPECT_GE(width, longest) << c;
        // The 40 pixels leave room for cell margins but still catch a column that is far too wide.
        EXPECT_LE(width, longest + 40) << c;
    }
}

TEST(SubEditList, ResizingTheWindowLaysTheColumnsOutAgain)
{
    ListWindow w({Col(K::kText, 100), Col(K::kText, 50)}, 3, 400);
    w.list->stretch = true;
    w.list->LayoutColumns(w.list->descs, true, -1);
    // 400 pixels less the 100 of column 1.
    EXPECT_EQ(w.list->horizontalHeader()->sectionSize(2), 300);
    EXPECT_GE(CSubEditList::HookCount(), 1);
    // The list follows its window through the resize hook.
    w.host->resize(500, 270);
    // The test sets the list's size itself, to the host's new width, before it waits for the new
    // layout.
    w.list->setGeometry(0, 0, 500, 240);
    QTest::qWait(20);
    QApplication::processEvents();
    // Shows that a layout really ran for the new width, after which column 2 gets 500 - 100 = 400.
    EXPECT_EQ(w.list->ClientWidthAtLastLayout(), 500);
    EXPECT_EQ(w.list->horizontalHeader()->sectionSize(2), 400);
}

TEST(SubEditList, ResizeHookLivesAsLongAsAList)
{
    // The count is shared by all lists, so the test compares with the value at its start and not
    // with zero.
    const int before = CSubEditList::HookCount();
    {
        ListWindow a({Col(K::kText, 50)}, 1);
        ListWindow b({Col(K::kText, 50)}, 1);
        EXPECT_EQ(CSubEditList::HookCount(), before + 2);
    }
    // Leaving the block destroyed both lists, and their hooks must have gone with them.
    EXPECT_EQ(CSubEditList::HookCount(), before);
}

TEST(SubEditList, ColumnBeyondTheRecordsIsRefused)
{
    ListWindow w({Col(K::kText, 50)}, 1);
    // One described column and the dummy give indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_THROW(w.list->Column(2), std::out_of_range);
    EXPECT_THROW(w.list->Column(-1), std::out_of_range);
    // Fewer descriptions than columns asked for.
    TestList short_(w.host.get());
    short_.descs = {Col(K::kText, 50)};
    // Init is asked for 2 columns but finds a single description, and it throws instead of making
    // up the second.
    EXPECT_THROW(short_.Init(w.host.get(), 2, 0), std::out_of_range);
}

TEST(SubEditList, InitialisationErrorCarriesItsCodeAndText)
{
    CQVXSubEditInit e(2, 0, __LINE__);
    EXPECT_EQ(e.code, 21481u);
    EXPECT_EQ(e.severity, 2u);
    EXPECT_EQ(e.Title(), u"Initialisation Error");
    EXPECT_EQ(e.Message(), u"Unable to initialise a list control");
    // Starts from a plain CQVException pointer, as a general handler would hold it, and checks
    // that the product exception can still be recognised at run time.
    EXPECT_NE(dynamic_cast<CQVXProduct*>(static_cast<CQVException*>(&e)), nullptr);
    // The general list error has its own code, one below that of the initialisation error.
    EXPECT_EQ(CQVXSubEditList::kCode, 21480u);
}

TEST(SubEditList, ColumnZeroNeverReachesTheDerivedList)
{
    ListWindow w({Col(K::kText, 80), Col(K::kPlain, 80)}, 20);
    // Drawing the list makes it ask for cell texts, which the test list records by column.
    w.Grab();
    (void)w.list->model()->data(w.list->model()->index(3, 0));
    // Without this check the next one would also pass if no text had been asked for at all.
    EXPECT_FALSE(w.list->textAskedColumns.empty());
    EXPECT_EQ(w.list->textAskedColumns.count(0), 0u);
    // The model answers for column 0 itself, with an empty text.
    EXPECT_TRUE(w.list->model()->data(w.list->model()->index(3, 0)).toString().isEmpty());
}

TEST(SubEditList, ItemCountShrinksAndGrowsKeepingTheOtherRows)
{
    ListWindow w({Col(K::kText, 80)}, 10);
    w.Click(2, 1);
    // Row 2 lies within the 5 rows that remain, so its selection has to survive both this and the
    // later growth.
    w.list->SetItemCount(5);
    EXPECT_EQ(w.list->GetItemCount(), 5);
    EXPECT_TRUE(w.list->IsRowSelected(2));
    w.list->SetItemCount(20);
    EXPECT_TRUE(w.list->IsRowSelected(2));
    EXPECT_EQ(w.list->GetSelectedCount(), 1);
}

TEST(SubEditList, RedrawLockIsCounted)
{
    ListWindow w({Col(K::kText, 80)}, 3);
    w.list->LockRedraw();
    w.list->LockRedraw();
    EXPECT_FALSE(w.list->updatesEnabled());
    w.list->UnlockRedraw();
    // One of two locks is still held, so painting must stay off.
    EXPECT_FALSE(w.list->updatesEnabled());
    w.list->UnlockRedraw();
    EXPECT_TRUE(w.list->updatesEnabled());
    // One unlock too many must leave the count at 0; at -1 the next lock would just bring it back
    // to 0 and painting would stay on.
    w.list->UnlockRedraw();
    EXPECT_EQ(w.list->RedrawLockCount(), 0);
    w.list->LockRedraw();
    EXPECT_FALSE(w.list->updatesEnabled());
    w.list->UnlockRedraw();
}

TEST(SubEditList, RowHeightForTheFont)
{
    ListWindow w({Col(K::kText, 80)}, 2);
    const int fh = w.list->fontMetrics().height();
    struct Case {
        int minimum;
        int want;
    };
    // The height is the larger of font height and minimum, times 1.1 and rounded up. A minimum of
    // 40 gives 44 as long as the font is no higher than 40 pixels; a minimum equal to the font
    // height changes nothing.
    for (const Case c :
         {Case{0, static_cast<int>(std::ceil(fh * 1.1))}, Case{40, 44}, Case{fh, static_cast<int>(std::ceil(fh * 1.1))}})
        EXPECT_EQ(w.list->CalcRowHeight(c.minimum), c.want) << c.minimum;
    w.list->SetRowHeight(31);
    EXPECT_EQ(w.list->rowHeight(0), 31);
    EXPECT_EQ(w.list->RowHeightSet(), 31);
}

TEST(SubEditList, EnsureRowVisibleScrollsBothWays)
{
    ListWindow w({Col(K::kText, 80)}, 300, 300, 150);
    // Valid rows are 0 to 299; a row outside them is refused with false.
    EXPECT_FALSE(w.list->EnsureRowVisible(-1));
    EXPECT_FALSE(w.list->EnsureRowVisible(300));
    // The order makes the list scroll down, up, down to the last row and up to the first.
    for (int row : {250, 3, 299, 0}) {
        EXPECT_TRUE(w.list->EnsureRowVisible(row)) << row;
        const int top = w.list->rowViewportPosition(row);
        EXPECT_GE(top, 0) << row;
        // The row must fit in the viewport completely, not just touch it.
        EXPECT_LE(top + w.list->rowHeight(row), w.list->viewport()->height()) << row;
    }
}

// ---- selection ----

struct Notes {
    // Row, new state and old state of a single-row notice.
    std::vector<std::tuple<int, unsigned, unsigned>> items;
    // First row, last row, new state and old state of a range notice.
    std::vector<std::tuple<int, int, unsigned, unsigned>> ranges;
    // The connected lambdas keep a pointer to this object, so it must stay in place and be alive
    // whenever the list emits.
    explicit Notes(CSubEditList* l)
    {
        QObject::connect(l, &CSubEditList::ItemStateChanged,
                         [this](int r, unsigned n, unsigned o) { items.emplace_back(r, n, o); });
        QObject::connect(l, &CSubEditList::RangeStateChanged,
                         [this](int f, int t, unsigned n, unsigned o) { ranges.emplace_back(f, t, n, o); });
    }
    bool ItemTold(int row) const
    {
        return std::any_of(items.begin(), items.end(), [&](const auto& i) { return std::get<0>(i) == row; });
    }
};

TEST(SubEditSelection, ShiftClickSelectsTheRangeWithOneNotification)
{
    struct Case {
        int first, second;
    };
    // Clicking 2 then 7 and clicking 7 then 2 must both select rows 2 to 7.
    for (const Case c : {Case{2, 7}, Case{7, 2}}) {
        ListWindow w({Col(K::kPlain, 80)}, 12);
        w.Click(c.first, 1);
        // Attached after the first click, so the notice for that click is not counted.
        Notes notes(w.list);
        w.Click(c.second, 1, Qt::ShiftModifier);
        const int lo = std::min(c.first, c.second), hi = std::max(c.first, c.second);
        for (int r = 0; r < 12; ++r) EXPECT_EQ(w.list->IsRowSelected(r), r >= lo && r <= hi) << r;
        ASSERT_EQ(notes.ranges.size(), 1u);
        // The range is reported from the lower to the higher row, whichever end was clicked first.
        EXPECT_EQ(notes.ranges[0], std::make_tuple(lo, hi, unsigned(CSubEditList::kStateSelected), 0u));
        // Rows inside the range are not told one by one.
        for (int r = lo; r <= hi; ++r)
            if (r != c.second) {
                EXPECT_FALSE(notes.ItemTold(r)) << r;
            }
        // The clicked row is the exception: it gets a notice of its own besides the range.
        EXPECT_TRUE(notes.ItemTold(c.second));
    }
}

TEST(SubEditSelection, CtrlClickTogglesOneRowAndKeepsTheOthers)
{
    ListWindow w({Col(K::kPlain, 80)}, 8);
    w.Click(1, 1);
    w.Click(4, 1, Qt::ControlModifier);
    w.Click(6, 1, Qt::ControlModifier);
    EXPECT_EQ(w.list->GetSelectedCount(), 3);
    // The second Ctrl+click on row 4 takes it out again and leaves rows 1 and 6 alone.
    w.Click(4, 1, Qt::ControlModifier);
    EXPECT_FALSE(w.list->IsRowSelected(4));
    EXPECT_TRUE(w.list->IsRowSelected(1));
    EXPECT_TRUE(w.list->IsRowSelected(6));
    // A plain click keeps only the clicked row.
    w.Click(3, 1);
    EXPECT_EQ(w.list->GetSelectedCount(), 1);
    EXPECT_TRUE(w.list->IsRowSelected(3));
}

TEST(SubEditSelection, DraggingAHeaderItemDeselectsAll)
{
    ListWindow w({Col(K::kPlain, 80), Col(K::kPlain, 80)}, 6);
    w.Click(1, 1);
    w.Click(3, 1, Qt::ShiftModifier);
    ASSERT_EQ(w.list->GetSelectedCount(), 3);
    // Moving the section from code makes the header emit the same sectionMoved signal as a drag
    // with the mouse.
    w.list->horizontalHeader()->moveSection(2, 1);
    EXPECT_EQ(w.list->GetSelectedCount(), 0);
}

TEST(SubEditSelection, KeyboardMovesAreToldToo)
{
    ListWindow w({Col(K::kPlain, 80)}, 6);
    w.Click(2, 1);
    Notes notes(w.list);
    QTest::keyClick(w.list, Qt::Key_Down);
    EXPECT_TRUE(w.list->IsRowSelected(3));
    EXPECT_FALSE(w.list->IsRowSelected(2));
    // The new row is told as going from 0 to selected, and the row left behind as going from
    // selected to 0.
    EXPECT_TRUE(std::count(notes.items.begin(), notes.items.end(),
                           std::make_tuple(3, unsigned(CSubEditList::kStateSelected), 0u)));
    EXPECT_TRUE(std::count(notes.items.begin(), notes.items.end(),
                           std::make_tuple(2, 0u, unsigned(CSubEditList::kStateSelected))));
    // A move by one row is told row by row, without a range notice.
    EXPECT_TRUE(notes.ranges.empty());
}

TEST(SubEditSelection, ModifiersAreIgnoredWhenAsked)
{
    ListWindow w({Col(K::kPlain, 80)}, 8);
    w.list->SetIgnoreModifierKeys(true);
    w.Click(1, 1);
    // With modifiers ignored this acts as a plain click, so row 5 replaces row 1 instead of
    // extending to it.
    w.Click(5, 1, Qt::ShiftModifier);
    EXPECT_EQ(w.list->GetSelectedCount(), 1);
    EXPECT_TRUE(w.list->IsRowSelected(5));
}

TEST(SubEditSelection, HeaderClickAndEmptyAreaDeselectAll)
{
    ListWindow w({Col(K::kPlain, 80), Col(K::kPlain, 80)}, 6);
    w.Click(1, 1);
    w.Click(4, 1, Qt::ShiftModifier);
    ASSERT_EQ(w.list->GetSelectedCount(), 4);
    Notes notes(w.list);
    QHeaderView* h = w.list->horizontalHeader();
    // Ten pixels into the section keeps clear of its edge, where a press would start resizing the
    // column.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(2) + 10, h->height() / 2));
    EXPECT_EQ(w.list->GetSelectedCount(), 0);
    // Clearing four rows gives one range notice, whose new state is 0.
    ASSERT_EQ(notes.ranges.size(), 1u);
    EXPECT_EQ(std::get<2>(notes.ranges[0]), 0u);

    w.Click(2, 1);
    ASSERT_EQ(w.list->GetSelectedCount(), 1);
    // Below the last row there is no cell.
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, QPoint(20, w.list->viewport()->height() - 3));
    EXPECT_EQ(w.list->GetSelectedCount(), 0);
}

// ---- check boxes ----

TEST(SubEditCheck, ClickTogglesInsideTheBoxOnly)
{
    struct Case {
        std::uint32_t before, after;
    };
    // The lowest bit decides: if it is clear the cell becomes 1, if it is set the cell becomes 0.
    // So 2 turns into 1 and 3 into 0, and the higher bit does not survive the click.
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 1}, Case{3, 0}}) {
        ListWindow w({Col(K::kCheckBox, 80), Col(K::kText, 80)}, 3);
        w.list->checks[{1, 1}] = c.before;
        QRect box;
        // Asks the list where it draws the box, so the test does not depend on the style's box
        // size or position.
        w.list->GetCellContentRect(1, w.list->SubItemRect(1, 1), 0, box);
        QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, box.center());
        EXPECT_EQ((w.list->checks[{1, 1}]), c.after) << c.before;
        // Beside the box nothing changes.
        QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, QPoint(box.right() + 12, box.center().y()));
        EXPECT_EQ((w.list->checks[{1, 1}]), c.after) << c.before;
    }
}

TEST(SubEditCheck, PressedWhileTheButtonIsHeldOverTheBox)
{
    ListWindow w({Col(K::kCheckBox, 80)}, 3);
    QRect box;
    w.list->GetCellContentRect(1, w.list->SubItemRect(1, 1), 0, box);
    QTest::mousePress(w.list->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(w.list->IsCellPressed(1, 1));
    // The same column in another row must not look pressed.
    EXPECT_FALSE(w.list->IsCellPressed(0, 1));
    QTest::mouseMove(w.list->viewport(), QPoint(box.right() + 20, box.center().y()));
    // Leaving the box lifts the pressed look but does not forget the press, so coming back
    // restores it.
    EXPECT_FALSE(w.list->IsCellPressed(1, 1));
    QTest::mouseMove(w.list->viewport(), box.center());
    EXPECT_TRUE(w.list->IsCellPressed(1, 1));
    QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_FALSE(w.list->IsCellPressed(1, 1));
    // The value changes once, when the button is released over the box.
    EXPECT_EQ((w.list->checks[{1, 1}]), CSubEditList::kChecked);
}

TEST(SubEditCheck, ReadOnlyCellDoesNotToggle)
{
    ListWindow w({Col(K::kCheckBox, 80)}, 3);
    w.list->readOnly.insert({0, 1});
    QRect box;
    w.list->GetCellContentRect(1, w.list->SubItemRect(0, 1), 0, box);
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, box.center());
    // The click hit the box, but the read-only cell keeps its value of 0.
    EXPECT_EQ((w.list->checks[{0, 1}]), 0u);
}

TEST(SubEditCheck, PressAndReleaseOnDifferentCellsDoNotToggle)
{
    ListWindow w({Col(K::kCheckBox, 80)}, 3);
    QRect box0, box1;
    w.list->GetCellContentRect(1, w.list->SubItemRect(0, 1), 0, box0);
    w.list->GetCellContentRect(1, w.list->SubItemRect(1, 1), 0, box1);
    QTest::mousePress(w.list->viewport(), Qt::LeftButton, {}, box0.center());
    // A toggle needs press and release on the same cell, so neither of the two boxes may change.
    QTest::mouseRelease(w.list->viewport(), Qt::LeftButton, {}, box1.center());
    EXPECT_EQ((w.list->checks[{0, 1}]), 0u);
    EXPECT_EQ((w.list->checks[{1, 1}]), 0u);
}

// ---- colour cells ----

TEST(SubEditColour, ChosenColourIsStoredOnlyWhenItDiffers)
{
    ListWindow w({Col(K::kColor, 80)}, 3);
    // CColor holds alpha, red, green, blue from the highest byte down, while the message value
    // holds blue, green, red. Thus 0xFF112233 and 0x00332211 are one colour.
    w.list->colours[{1, 1}] = QVGraphics::CColor(0xFF112233u);
    w.Click(1, 1, {}, 2); // beside the swatch: focus cell without a popup
    // The messages below name no cell, so the colour goes to the focus cell, which has to be in
    // row 1.
    ASSERT_EQ(w.list->FocusRow(), 1);
    QVSendMessage(w.list, CSubEditList::kMsgColorSelCancel, 0, 0x00332211); // the same colour
    EXPECT_EQ(w.list->colourSets, 0);
    QVSendMessage(w.list, CSubEditList::kMsgColorSelEnd, 0, 0x00CCBBAA);
    EXPECT_EQ(w.list->colourSets, 1);
    // From 0x00CCBBAA red is AA, green BB and blue CC; stored with full alpha that is 0xFFAABBCC.
    EXPECT_EQ((w.list->colours[{1, 1}].GetValue()), 0xFFAABBCCu);
}

TEST(SubEditColour, SwatchClickOpensThePopupAndTheChoiceIsStored)
{
    ListWindow w({Col(K::kColor, 80)}, 3);
    w.list->colours[{2, 1}] = QVGraphics::CColor(0xFF123456u);
    QRect sw;
    w.list->GetCellContentRect(1, w.list->SubItemRect(2, 1), 0, sw);
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, sw.center());
    QApplication::processEvents();
    // The open popup is found through the mouse capture it holds.
    CColorPopup* popup = CColorPopup::CaptureHolder();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->ShowsAutomatic());
    EXPECT_EQ(popup->InitialColor().GetValue(), 0xFF123456u);
    // The popup opens at the clicked point, given in screen coordinates.
    EXPECT_EQ(popup->pos(), w.list->viewport()->mapToGlobal(sw.center()));
    popup->ChangeSelection(3);
    popup->EndSelection(kMsgColorSelEnd);
    // Lets the list receive the choice before the stored colour is read.
    QApplication::processEvents();
    EXPECT_EQ((w.list->colours[{2, 1}].GetValue()), CColorPopup::Palette()[3].color);
    EXPECT_EQ(w.list->colourSets, 1);
    // Once a choice is made the popup must have given up the capture.
    EXPECT_EQ(CColorPopup::CaptureHolder(), nullptr);
}

TEST(SubEditColour, DisabledOrReadOnlyCellOpensNoPopup)
{
    ListWindow w({Col(K::kColor, 80)}, 3);
    // Row 0 is disabled and row 1 read-only; the loop below clicks the swatch in both.
    w.list->disabledColours.insert({0, 1});
    w.list->readOnly.insert({1, 1});
    for (int row : {0, 1}) {
        QRect sw;
        w.list->GetCellContentRect(1, w.list->SubItemRect(row, 1), 0, sw);
        QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, sw.center());
        QApplication::processEvents();
        EXPECT_EQ(CColorPopup::CaptureHolder(), nullptr) << row;
        // Also catches a popup that is open without holding the capture.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << row;
    }
}

TEST(SubEditColour, SwatchIsAGoldenRectanglePlacedByTheFormat)
{
    struct Case {
        std::uint32_t format;
        const char* name;
    };
    for (const Case c : {Case{CSubEditList::kFormatLeft, "left"}, Case{CSubEditList::kFormatRight, "right"},
                         Case{CSubEditList::kFormatCenter, "centre"}}) {
        ListWindow w({Col(K::kColor, 200, false, -1, -1, c.format)}, 2);
        w.list->SetRowHeight(30);
        const QRect cell = w.list->SubItemRect(1, 1);
        QRect sw;
        w.list->GetCellContentRect(1, cell, 0, sw);
        // One pixel stays free above and below the swatch. In a cell 200 wide and 30 high the
        // swatch is 28 high and 45 wide, as 28 * 1.618034 = 45.3 is cut.
        const int h = cell.height() - 2;
        EXPECT_EQ(sw.height(), h) << c.name;
        EXPECT_EQ(sw.width(), static_cast<int>(h * 1.618034)) << c.name;
        EXPECT_EQ(sw.top(), cell.top() + 1) << c.name;
        // Left alignment keeps a margin of a twentieth of the cell, which is 10 pixels for a width
        // of 200. Right alignment ends the swatch at 95 % of the width, so it starts at 190 - 45 =
        // 145, and centring starts it at 77.
        int left = cell.left() + cell.width() / 20;
        if (c.format == CSubEditList::kFormatRight)
            left = cell.left() + static_cast<int>(cell.width() * 0.95) - sw.width();
        if (c.format == CSubEditList::kFormatCenter) left = cell.left() + (cell.width() - sw.width()) / 2;
        EXPECT_NEAR(sw.left(), left, 1) << c.name;
    }
}

// ---- menu cells ----

TEST(SubEditMenu, ChosenCommandIsStored)
{
    class MenuList : public TestList {
    public:
        using TestList::TestList;
        QMenu menu;
        unsigned stored = 0;
        // Serves both directions: with set the list hands over the chosen command, otherwise it
        // asks for the menu, the current command and the disabled flag. Row and column are
        // ignored, so the cells share one menu.
        void CellMenuValue(int, int, bool set, QMenu** m, unsigned* cmd, bool* disabled) override
        {
            if (set) {
                stored = *cmd;
                return;
            }
            *m = &menu;
            *cmd = 0;
            *disabled = false;
        }
    };
    TestHost host;
    auto* list = new MenuList(&host);
    list->setGeometry(0, 0, 300, 200);
    host.resize(300, 200);
    host.show();
    (void)QTest::qWaitForWindowExposed(&host);
    QVSetCommandId(list->menu.addAction(QStringLiteral("One")), 501);
    QVSetCommandId(list->menu.addAction(QStringLiteral("Two")), 502);
    // The descriptions must be in place before Init, which reads them for the columns it creates.
    list->descs = {Col(K::kMenu, 120)};
    list->Init(&host, 1, 0);
    list->Fill(2);
    QRect content;
    list->GetCellContentRect(1, list->SubItemRect(0, 1), 0, content);
    // The timer is set before the click because the open menu holds up mouseClick until it closes,
    // so the choice has to come from inside the menu's own event loop.
    QTimer::singleShot(50, [&] {
        QMenu* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(shown, nullptr);
        // While the menu is open the list remembers which row it belongs to; afterwards the value
        // is -1 again.
        EXPECT_EQ(list->MenuRow(), 0);
        // The second action is "Two", whose command id is 502.
        shown->setActiveAction(shown->actions().at(1));
        QTest::keyClick(shown, Qt::Key_Return);
    });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, content.center());
    EXPECT_EQ(list->stored, 502u);
    EXPECT_EQ(list->MenuRow(), -1);
}

// ---- sorting ----

TEST(SubEditSort, HeaderClicksSortBothWays)
{
    ListWindow w({Col(K::kText, 80), Col(K::kText, 80), Col(K::kText, 80)}, 5);
    // Column 3 is left out on purpose for the last part of the test.
    w.list->sortable = {1, 2};
    const QStringList values = {"d", "a", "e", "c", "b"};
    for (int r = 0; r < 5; ++r) w.list->text[r][2] = values[r];
    QHeaderView* h = w.list->horizontalHeader();
    auto clickHeader = [&](int c) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(c) + 10, h->height() / 2));
    };
    auto column2 = [&] {
        QString s;
        for (int r = 0; r < 5; ++r) s += w.list->text[r][2];
        return s;
    };
    // The first click on a column sorts it in ascending order, the second turns the direction
    // round.
    clickHeader(2);
    EXPECT_EQ(column2(), "abcde");
    EXPECT_EQ(w.list->CurrentSortColumn(), 2);
    EXPECT_EQ(h->sortIndicatorSection(), 2);
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(2);
    EXPECT_EQ(column2(), "edcba");
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
    // The direction is kept in the column's own record and not just shown by the header arrow.
    EXPECT_TRUE(w.list->Column(2).sortAscending == false);
    // Another column sorts in its own stored direction.
    clickHeader(1);
    ASSERT_FALSE(w.list->sorts.empty());
    // Column 1 has not been clicked before, so it sorts ascending although column 2 was last
    // sorted descending.
    EXPECT_EQ(w.list->sorts.back(), std::make_pair(1, true));
    // A column that cannot sort does nothing.
    const std::size_t n = w.list->sorts.size();
    clickHeader(3);
    EXPECT_EQ(w.list->sorts.size(), n);
    // The arrow must stay on column 1, the last column that really sorted.
    EXPECT_EQ(h->sortIndicatorSection(), 1);
}

// ---- keys ----

TEST(SubEditKeys, BackspaceAndDeleteReachTheWindow)
{
    ListWindow w({Col(K::kText, 80)}, 3);
    // The keys are sent to the list, and the host window must receive both in the order they were
    // pressed.
    w.list->setFocus();
    QTest::keyClick(w.list, Qt::Key_Delete);
    QTest::keyClick(w.list, Qt::Key_Backspace);
    EXPECT_EQ(w.host->keys, (std::vector<int>{Qt::Key_Delete, Qt::Key_Backspace}));
}
