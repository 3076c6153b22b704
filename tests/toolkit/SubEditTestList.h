// A small editable list for the tests: columns as described by the test,
// cell values in plain tables, and a record of what the list asked and told.
#pragma once
#include "framework/Message.h"
#include "toolkit/SubEdit.h"
#include "toolkit/SubEditList.h"

#include "QtTestApp.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

using Desc = CSubEditList::ColumnDesc;

// Builds a column description in one expression. Minimum and maximum width stay at -1 when the
// caller names no limits, and `percent` makes `width` a share instead of pixels.
inline Desc Col(std::uint32_t kind, int width, bool percent = false, int minW = -1, int maxW = -1,
                std::uint32_t format = CSubEditList::kFormatLeft)
{
    Desc d;
    d.kind = kind;
    d.width = width;
    d.widthIsPercent = percent ? 1 : 0;
    d.minWidth = minW;
    d.maxWidth = maxW;
    d.format = format;
    return d;
}

// Answers the list's questions from public tables that a test fills directly. Columns count from
// 1; index 0 of a text row exists but Fill leaves it empty. `descs` must be set before the list is
// initialised, because GetColumns hands out a copy of it.
class TestList : public CSubEditList {
public:
    using CSubEditList::CSubEditList;

    std::vector<Desc> descs;
    bool stretch = false;
    int stretchColumn = -1;
    // The result GetColumns returns, so a test can make the list believe it got no description.
    bool describes = true;
    std::vector<std::vector<QString>> text;              // [row][column]
    std::map<std::pair<int, int>, std::uint32_t> checks; // check values
    std::map<std::pair<int, int>, QVGraphics::CColor> colours;
    std::set<std::pair<int, int>> readOnly;        // cells not editable
    std::set<std::pair<int, int>> disabledColours; // colour cells shown disabled
    std::set<int> sortable;
    // Filled by reads and writes alike, even for rows outside the table. Tests clear it to watch a
    // single step.
    std::set<int> textAskedColumns;
    int colourSets = 0;
    std::vector<std::pair<int, bool>> sorts;
    int doubleClicks = 0;

    void OnCellDoubleClick(Qt::KeyboardModifiers flags, QPoint point) override
    {
        ++doubleClicks;
        CSubEditList::OnCellDoubleClick(flags, point);
    }

    void Fill(int rows)
    {
        // One slot more than there are columns, so that column numbers index directly. With two
        // columns, row 1 becomes "", "r1c1", "r1c2".
        text.assign(static_cast<std::size_t>(rows), std::vector<QString>(descs.size() + 1));
        for (int r = 0; r < rows; ++r)
            for (std::size_t c = 1; c <= descs.size(); ++c) text[r][c] = QStringLiteral("r%1c%2").arg(r).arg(c);
        // The count is announced last, so that a list asking for cells at once finds them in the
        // table.
        SetItemCount(rows);
    }

    bool GetColumns(std::vector<ColumnDesc>& out, bool& s, int& sc) override
    {
        out = descs;
        s = stretch;
        sc = stretchColumn;
        return describes;
    }
    bool IsCellEditable(int row, int column) override
    {
        // The set can only forbid editing; a cell not in it still needs the base class to agree.
        return !readOnly.count({row, column}) && CSubEditList::IsCellEditable(row, column);
    }
    bool IsColumnSortable(int column) override { return sortable.count(column) != 0; }
    void CellText(int row, int column, bool set, QString& s) override
    {
        textAskedColumns.insert(column);
        // A row outside the table leaves `s` as the caller passed it. A column outside the row
        // makes at() throw.
        if (row < 0 || row >= static_cast<int>(text.size())) return;
        auto& cell = text[static_cast<std::size_t>(row)].at(static_cast<std::size_t>(column));
        if (set) cell = s;
        else s = cell;
    }
    // Reading a cell without an entry adds one with the value 0.
    void CellCheckValue(int row, int column, bool set, std::uint32_t* v) override
    {
        if (set) checks[{row, column}] = *v;
        else *v = checks[{row, column}];
    }
    void CellColorValue(int row, int column, bool set, QVGraphics::CColor* c, bool* disabled) override
    {
        if (set) {
            ++colourSets;
            colours[{row, column}] = *c;
        } else {
            // Uses find, so unlike the check values a read adds no entry; a missing colour is
            // reported as CColor(0u). `disabled` may be null.
            auto it = colours.find({row, column});
            *c = it == colours.end() ? QVGraphics::CColor(0u) : it->second;
            if (disabled) *disabled = disabledColours.count({row, column}) != 0;
        }
    }
    // Logs the request, reorders the text rows, then lets the base class do its part. Checks,
    // colours and read-only marks are keyed by row number and do not move with the text.
    void SortByColumn(int column, bool ascending) override
    {
        sorts.emplace_back(column, ascending);
        if (column >= 1) {
            std::stable_sort(text.begin(), text.end(), [&](const auto& a, const auto& b) {
                // Descending order swaps the operands instead of negating, so rows with equal text
                // keep their order. The comparison is textual: "r10c1" comes before "r2c1".
                return ascending ? a[column] < b[column] : b[column] < a[column];
            });
        }
        CSubEditList::SortByColumn(column, ascending);
    }
};

// The window holding a list: records the messages the list passes on.
class TestHost : public CQVReceiver<QWidget> {
public:
    std::vector<unsigned> messages;
    std::vector<int> keys;
    // The id is recorded and 0 returned without calling the base class.
    QVLResult OnQVMessage(unsigned message, QVWParam, QVLParam) override
    {
        messages.push_back(message);
        return 0;
    }
    int Count(const CQVRegisteredMessage& m) const
    {
        return static_cast<int>(
            std::count_if(messages.begin(), messages.end(), [&](unsigned id) { return m.Matches(id); }));
    }

protected:
    // Qt passes a key press on to the parent when the focused child ignores it, so `keys` holds
    // what the list left unhandled.
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

// A shown, active window of the given client width with one list in it and
// a line edit beside it to take the focus away.
struct ListWindow {
    std::unique_ptr<TestHost> host = std::make_unique<TestHost>();
    TestList* list = nullptr;
    QLineEdit* other = nullptr;

    // The host is shown and active before the columns are described and the rows filled, so the
    // list works with real sizes and can take the focus. Both children belong to the host through
    // Qt's parent link; the raw pointers are valid as long as `host` is.
    ListWindow(std::vector<Desc> descs, int rows, int width = 400, int height = 240)
    {
        list = new TestList(host.get());
        list->setFrameShape(QFrame::NoFrame);
        list->setGeometry(0, 0, width, height);
        other = new QLineEdit(host.get());
        other->setGeometry(0, height + 4, 100, 20);
        host->resize(width, height + 30);
        host->show();
        host->activateWindow();
        (void)QTest::qWaitForWindowExposed(host.get());
        (void)QTest::qWaitForWindowActive(host.get());
        list->descs = std::move(descs);
        list->Init(host.get(), static_cast<int>(list->descs.size()), 0);
        list->Fill(rows);
        list->setFocus();
        QApplication::processEvents();
    }

    // A negative `dx` means the centre of the cell; otherwise it is the distance from the cell's
    // left edge.
    QPoint CellPoint(int row, int column, int dx = -1) const
    {
        const QRect r = list->SubItemRect(row, column);
        return dx < 0 ? r.center() : QPoint(r.left() + dx, r.center().y());
    }
    void Click(int row, int column, Qt::KeyboardModifiers mods = {}, int dx = -1)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, CellPoint(row, column, dx));
        QApplication::processEvents();
    }
    QImage Grab() const
    {
        // Pending changes such as a focus move are handled first, so that they show in the
        // picture.
        QApplication::processEvents();
        return list->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
};
