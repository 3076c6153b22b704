/*
 * Checks how the editable list paints itself by sampling pixels from a picture of its viewport. A
 * test builds a ListWindow, sets colours, modes or cell values on the list inside, takes the
 * picture with Grab, and compares points computed from SubItemRect with what should be there. Near
 * judges a single pixel against a colour, while DarkPixels counts the pixels of text, ticks and
 * glyphs, whose exact shape depends on font and style. State has to be set before Grab, because
 * the picture is a copy that later changes do not reach.
 */
#include "SubEditTestList.h"

#include <QStyle>

using K = CSubEditList::CellKind;
using QVGraphics::CColor;

namespace {

// Channel-wise closeness of a pixel to a colour.
::testing::AssertionResult Near(QRgb px, CColor want, int tol = 2)
{
    // The worst of the three channels decides, so one channel out of tolerance fails the pixel;
    // alpha is not compared. Differences of 0, 2 and 3 give d = 3, which fails at the default
    // tolerance of 2.
    const int d = std::max(
        {std::abs(qRed(px) - want.GetR()), std::abs(qGreen(px) - want.GetG()), std::abs(qBlue(px) - want.GetB())});
    if (d <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << std::hex << (px & 0xFFFFFF) << " want "
                                         << (want.GetValue() & 0xFFFFFF);
}

// The products are truncated: 224 * 0.95 = 212.8 becomes 212. The cast does not clamp, so f must
// keep them below 256. Near's tolerance absorbs a painter that rounds the other way.
CColor Scaled(CColor c, double f)
{
    return CColor(255, static_cast<std::uint8_t>(c.GetR() * f), static_cast<std::uint8_t>(c.GetG() * f),
                  static_cast<std::uint8_t>(c.GetB() * f));
}

// Points outside the image are skipped, so the rectangle may overhang it. The limit is exclusive:
// a grey value equal to `below` is not counted.
int DarkPixels(const QImage& img, const QRect& r, int below = 110)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.rect().contains(x, y) && qGray(img.pixel(x, y)) < below) ++n;
    return n;
}

// A point in a cell clear of its text.
QPoint Blank(const ListWindow& w, int row, int column)
{
    // Cell text here is short and left-aligned, so a point 3 pixels in from the right edge shows
    // only the cell's fill.
    const QRect r = w.list->SubItemRect(row, column);
    return {r.right() - 3, r.center().y()};
}

} // namespace

TEST(SubEditPaint, OddRowsAreDarkerAndTheLastColumnReachesTheEdge)
{
    const CColor bk(0xFFF0E0C8u);
    for (bool shading : {true, false}) {
        ListWindow w({Col(K::kPlain, 80), Col(K::kText, 80)}, 4);
        w.list->SetBkColor(bk);
        w.list->SetAlternateRowShading(shading);
        const QImage img = w.Grab();
        // With shading on, row 1 should be 5% darker than the background; with it off, the same
        // samples must match the plain colour. Rows 0 and 2 are plain in both passes.
        const CColor odd = shading ? Scaled(bk, 0.95) : bk;
        EXPECT_TRUE(Near(img.pixel(Blank(w, 0, 1)), bk));
        EXPECT_TRUE(Near(img.pixel(Blank(w, 0, 2)), bk));
        EXPECT_TRUE(Near(img.pixel(Blank(w, 1, 1)), odd)) << shading;
        EXPECT_TRUE(Near(img.pixel(Blank(w, 1, 2)), odd)) << shading;
        EXPECT_TRUE(Near(img.pixel(Blank(w, 2, 1)), bk));
        // Right of the last column, to the list's edge.
        const int y = w.list->SubItemRect(1, 2).center().y();
        // Two 80-pixel columns in a 400-pixel list leave most of the width to the right of them,
        // and the row colour has to continue there.
        EXPECT_TRUE(Near(img.pixel(w.list->viewport()->width() - 2, y), odd)) << shading;
        EXPECT_TRUE(Near(img.pixel(w.list->viewport()->width() - 2, w.list->SubItemRect(0, 2).center().y()), bk));
    }
}

TEST(SubEditPaint, DisabledListUsesTheButtonFace)
{
    ListWindow w({Col(K::kText, 80)}, 2);
    // A colour far from a usual button face, so a disabled list that still used its own background
    // would fail.
    w.list->SetBkColor(CColor(0xFF102030u));
    w.list->setEnabled(false);
    const QImage img = w.Grab();
    EXPECT_TRUE(Near(img.pixel(Blank(w, 1, 1)), CColor::FromThemeSysColor(15)));
}

TEST(SubEditPaint, HiddenColumnIsNeverPainted)
{
    ListWindow w({Col(K::kText, 80), Col(K::kText, 80), Col(K::kText, 80)}, 3);
    const CColor bk(0xFF3060A0u);
    w.list->SetBkColor(bk);
    w.list->Column(2).visible = false;
    // The window has already been shown and its events processed, so earlier painting may have
    // asked for column 2. Only questions asked from here on count.
    w.list->textAskedColumns.clear();
    const QImage img = w.Grab();
    EXPECT_TRUE(Near(img.pixel(Blank(w, 0, 1)), bk));
    EXPECT_TRUE(Near(img.pixel(Blank(w, 0, 3)), bk));
    // The hidden column still has a rectangle to sample. The wide tolerance of 40 makes this
    // strict: some channel must differ from the list background by more than 40.
    EXPECT_FALSE(Near(img.pixel(Blank(w, 0, 2)), bk, 40));
    EXPECT_EQ(w.list->textAskedColumns.count(2), 0u);
}

TEST(SubEditPaint, SelectionColoursByFocusModeAndStyle)
{
    const CColor bk(0xFFFFFFFFu);
    const CColor highlight = CColor::FromThemeSysColor(13);
    // One row per combination of selection mode, full-row style and focus, with the expected
    // result for a text cell and a plain cell of the clicked row. Without full-row style, a
    // focused list lights only the text cell, while an unfocused one in mode 1 lights both.
    struct Case {
        const char* name;
        std::uint8_t mode;
        bool fullRow;
        bool focused;
        bool textCellLit;
        bool plainCellLit;
    };
    for (const Case c :
         {Case{"unfocused", 1, false, false, true, true}, Case{"noColours", 2, false, false, false, false},
          Case{"focusedCellOnly", 1, false, true, true, false}, Case{"focusedFullRow", 1, true, true, true, true}}) {
        ListWindow w({Col(K::kText, 80), Col(K::kPlain, 80)}, 3);
        w.list->SetBkColor(bk);
        w.list->SetAlternateRowShading(false);
        w.list->SetSelectionMode(c.mode);
        // The flag is added to the current style, so the other extended style bits stay as they
        // were.
        if (c.fullRow) w.list->SetExtendedStyle(w.list->GetExtendedStyle() | CSubEditList::kExFullRowSelect);
        w.Click(1, 1);
        // The click gave the list the focus; the line edit takes it away again. Grab processes
        // events before drawing, so the picture shows the unfocused state.
        if (!c.focused) w.other->setFocus();
        const QImage img = w.Grab();
        EXPECT_TRUE(Near(img.pixel(Blank(w, 1, 1)), c.textCellLit ? highlight : bk)) << c.name;
        EXPECT_TRUE(Near(img.pixel(Blank(w, 1, 2)), c.plainCellLit ? highlight : bk)) << c.name;
        EXPECT_TRUE(Near(img.pixel(Blank(w, 0, 1)), bk)) << c.name;
    }
}

TEST(SubEditPaint, TextCellShowsItsTextUnlessItIsBeingEdited)
{
    ListWindow w({Col(K::kText, 120)}, 3);
    w.list->text[1][1] = QStringLiteral("WWWW");
    QImage img = w.Grab();
    const QRect cell = w.list->SubItemRect(1, 1);
    // The text starts 5 pixels into the cell, and the width is measured in the list's own font, so
    // the area follows whatever font the platform supplies.
    const QRect textArea(cell.left() + 5, cell.top(), w.list->fontMetrics().horizontalAdvance("WWWW"), cell.height());
    EXPECT_GT(DarkPixels(img, textArea), 10);
    // Nothing is drawn in the margin before the text.
    EXPECT_EQ(DarkPixels(img, QRect(cell.left(), cell.top(), 4, cell.height())), 0);

    // Two clicks on the same cell must leave the list in edit mode, which the assertion below
    // confirms before the cell is examined.
    w.Click(1, 1);
    w.Click(1, 1);
    QApplication::processEvents();
    ASSERT_TRUE(w.list->IsEditing());
    w.list->Editor()->hide(); // look at the cell under the editor
    img = w.Grab();
    EXPECT_EQ(DarkPixels(img, textArea), 0);
}

TEST(SubEditPaint, CheckBoxByValueAndTint)
{
    // Works out where the style's indicator should be: 5% of the cell's width from the left and
    // centred in height. For a 13 x 13 indicator in a cell 80 wide and 20 high, content starts at
    // (4, 3) and is 14 x 14, and centring puts the box at (4, 3) too.
    auto boxOf = [](const ListWindow& w, int row) {
        const QRect cell = w.list->SubItemRect(row, 1);
        QStyle* st = w.list->style();
        const int bw = st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w.list);
        const int bh = st->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, w.list);
        QRect content(cell.left() + static_cast<int>(cell.width() * 0.05), cell.top() + (cell.height() - bh - 1) / 2,
                      bw + 1, bh + 1);
        QRect box(0, 0, bw, bh);
        box.moveCenter(content.center());
        return box;
    };
    ListWindow w({Col(K::kCheckBox, 80)}, 4);
    w.list->SetBkColor(CColor(0xFFFFFFFFu));
    w.list->SetAlternateRowShading(false);
    // Row 0 gets no entry, so it reads as 0 and serves as the unmarked box that the others are
    // compared with.
    w.list->checks[{1, 1}] = CSubEditList::kChecked;
    w.list->checks[{2, 1}] = CSubEditList::kMixed;
    w.list->colours[{3, 1}] = CColor(0xFFFF0000u);
    const QImage img = w.Grab();
    // Three pixels are cut from each side to leave out the box's frame, so only a mark inside can
    // add dark pixels. A 13-pixel box leaves 7 x 7.
    const QRect inner0 = boxOf(w, 0).adjusted(3, 3, -3, -3);
    const QRect inner1 = boxOf(w, 1).adjusted(3, 3, -3, -3);
    const QRect inner2 = boxOf(w, 2).adjusted(3, 3, -3, -3);
    // The check mark and the mixed mark darken the box's inside.
    EXPECT_GT(DarkPixels(img, inner1, 160), DarkPixels(img, inner0, 160) + 4);
    EXPECT_GT(DarkPixels(img, inner2, 160), DarkPixels(img, inner0, 160) + 2);
    // Tinted: the box's edge turns towards the colour; an untinted box's does not.
    const QRect b3 = boxOf(w, 3), b0 = boxOf(w, 0);
    // Sampled one pixel inside the left edge at mid-height. A grey edge has nearly equal red and
    // green, so red minus green measures the tint whatever shade the style uses.
    const QRgb e3 = img.pixel(b3.left() + 1, b3.center().y());
    const QRgb e0 = img.pixel(b0.left() + 1, b0.center().y());
    EXPECT_GT(qRed(e3) - qGreen(e3), 40);
    EXPECT_LT(std::abs(qRed(e0) - qGreen(e0)), 20);
}

TEST(SubEditPaint, ColourCellShowsItsSwatchInAGoldenRectangle)
{
    const CColor bk(0xFFFFFFFFu), colour(0xFF2080C0u);
    ListWindow w({Col(K::kColor, 160)}, 3);
    w.list->SetBkColor(bk);
    w.list->SetAlternateRowShading(false);
    w.list->SetRowHeight(30);
    w.list->colours[{1, 1}] = colour;
    w.list->colours[{2, 1}] = colour;
    // Rows 1 and 2 hold the same colour and differ only in this flag, so a difference between
    // their swatches comes from the disabled state.
    w.list->disabledColours.insert({2, 1});
    const QImage img = w.Grab();
    const QRect cell = w.list->SubItemRect(1, 1);
    const int h = cell.height() - 2;
    // The width is the height times the golden ratio, truncated. A cell 160 wide and 30 high gives
    // h = 28 and a swatch 45 wide, from x = 8 to 52.
    const QRect sw(cell.left() + cell.width() / 20, cell.top() + 1, static_cast<int>(h * 1.618034), h);
    const int y = sw.center().y();
    EXPECT_TRUE(Near(img.pixel(sw.center()), colour));
    EXPECT_TRUE(Near(img.pixel(sw.right() - 7, y), colour));
    EXPECT_TRUE(Near(img.pixel(sw.left() + 7, y), colour));
    // Outside the swatch's button the cell keeps its background.
    EXPECT_TRUE(Near(img.pixel(sw.left() - 2, y), bk));
    EXPECT_TRUE(Near(img.pixel(sw.right() + 3, y), bk));
    EXPECT_TRUE(Near(img.pixel(cell.right() - 3, y), bk));
    // A disabled cell shows no colour.
    const QRect cell2 = w.list->SubItemRect(2, 1);
    // Columns line up between rows, so the swatch's x is reused with row 2's height. Some channel
    // must be more than 40 away from the colour.
    EXPECT_FALSE(Near(img.pixel(sw.center().x(), cell2.center().y()), colour, 40));
}

TEST(SubEditPaint, MenuCellShowsItsGlyphAtTheRight)
{
    ListWindow w({Col(K::kMenu, 140)}, 2);
    w.list->SetRowHeight(26);
    // The label that Fill wrote is removed, so the glyph is the only dark mark expected.
    w.list->text[0][1] = QString();
    const QImage img = w.Grab();
    const QRect cell = w.list->SubItemRect(0, 1);
    // The button: the cell moved 2 left and shrunk, less one border, kept in the cell.
    QRect r = cell.translated(-2, 0).adjusted(1, 2, -1, -2);
    // For a cell 140 wide and 26 high at (0, 0), r spans x -1 to 136 and content 0 to 135. Moving
    // it by 6 would end at 141, past r, so it is pushed back to end at 136. That leaves inner at 4
    // to 133 and the glyph at 126 to 133, y 9 to 16.
    QRect content = r.adjusted(1, 1, -1, -1);
    content.translate(static_cast<int>(r.width() * 0.05), 0);
    if (content.right() > r.right()) content.moveRight(r.right());
    const QRect inner = content.adjusted(3, 3, -3, -3);
    const QRect glyph(inner.right() - 7, inner.top() + (inner.height() - 8) / 2, 8, 8);
    EXPECT_GE(DarkPixels(img, glyph.adjusted(-1, -1, 1, 1), 90), 6);
    // Left half of an unlabelled button has no dark marks.
    EXPECT_EQ(DarkPixels(img, QRect(inner.left() + 4, inner.top() + 2, inner.width() / 2 - 8, inner.height() - 4), 90),
              0);
}
