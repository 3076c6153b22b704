/*
 * A table view whose cells hold text, colours, check boxes or menus, with the values read and
 * written through virtual functions that a derived list overrides. Init must run first: it creates
 * the editor and the columns, and LayoutColumns then shares out the viewport's width. A press
 * selects a row and remembers the cell in focusRow_ and focusColumn_; a release on the same cell
 * acts on it. Text editing runs on messages: StartEdit posts a start, OnQVMessage opens the editor
 * over focusRow_ and editColumn_, and the editor's end or cancel message comes back there to
 * finish in EndEdit.
 */
#include "toolkit/SubEditList.h"

#include "framework/Message.h"
#include "platform/MenuCommand.h"
#include "platform/ResString.h"
#include "toolkit/FlagGuard.h"
#include "toolkit/SubEdit.h"
#include "toolkit/SubEditDelegate.h"
#include "toolkit/SubEditHeader.h"
#include "toolkit/SubEditModel.h"
#include "toolkit/SysColors.h"
#include "toolkit/ToolkitErrors.h"
#include "toolkit/ToolkitImages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

using QVGraphics::CColor;

namespace {

// Resize ends of top-level windows reach the lists inside them as
// "SubEditExitSizeMove". Qt reports no end of a resize, so the resizes of one
// pass through the event loop are gathered into one message per window.
class CSubEditResizeHook : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            // The first resize of a window in a pass starts the timer; later ones find the window
            // in the set and add nothing.
            if (w->isWindow() && !pending_.contains(w)) {
                pending_.insert(w);
                QPointer<QWidget> guard(w);
                QTimer::singleShot(0, this, [this, guard, w] {
                    // The raw pointer serves only as a key here, so the entry is removed even if
                    // the window has died meanwhile. The guard decides whether the window may
                    // still be used.
                    pending_.remove(w);
                    if (guard.isNull()) return;
                    CQVMsgChild msg(guard.data(), QVMsgSubEditExitSizeMove.id);
                    msg.stopAfterFirst = false;
                    msg.Deliver(CQVMessage::kSent);
                });
            }
        }
        // The filter only watches; returning false lets every event go on to its receiver.
        return false;
    }

private:
    QSet<QWidget*> pending_;
};

CSubEditResizeHook* g_hook = nullptr;
// Number of lists holding the shared hook. The first one to run Init installs it and the last one
// to release it deletes it.
int g_hookCount = 0;

// The least height a row is given: a font 16 pixels high makes rows of 20.
int NaturalRowHeight(const QWidget* w) { return w->fontMetrics().height() + 4; }

} // namespace

CSubEditList::CSubEditList(QWidget* parent) : CQVReceiver<QTableView>(parent)
{
    model_ = new CSubEditModel(this);
    header_ = new CSubEditHeader(this);
    setHorizontalHeader(header_);
    // Setting the model gives the view a new selection model, so the connection to
    // selectionModel() further down has to come after this line.
    setModel(model_);
    delegate_ = new CSubEditDelegate(this);
    setItemDelegate(delegate_);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(NaturalRowHeight(this));
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    // The view must not open a delegate editor of its own; CSubEdit is the one editor and
    // StartEdit the way to it.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // EnsureRowVisible relies on the vertical bar counting rows, and EnsureCellVisible on the
    // horizontal bar counting pixels. Changing either mode breaks the arithmetic there.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without tracking, move events come only while a button is down, and the hot tracking in
    // mouseMoveEvent would not work.
    viewport()->setMouseTracking(true);

    // The header selects no columns and auto-sizes only what may be resized;
    // a click or a drag on it deselects all rows.
    disconnect(header_, &QHeaderView::sectionPressed, this, &QTableView::selectColumn);
    disconnect(header_, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    disconnect(header_, &QHeaderView::sectionHandleDoubleClicked, this, &QTableView::resizeColumnToContents);
    connect(header_, &QHeaderView::sectionHandleDoubleClicked, this, [this](int c) {
        if (header_->CanResize(c)) resizeColumnToContents(c);
    });
    connect(header_, &QHeaderView::sectionPressed, this, &CSubEditList::OnHeaderPressed);
    connect(header_, &QHeaderView::sectionMoved, this, [this](int, int, int) { OnHeaderPressed(-1); });
    connect(header_, &QHeaderView::sectionClicked, this, &CSubEditList::OnColumnClick);
    connect(header_, &QHeaderView::sectionResized, this, &CSubEditList::OnSectionResized);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CSubEditList::OnViewSelectionChanged);

    bkColor_ = CColor::FromThemeSysColor(kSysWindow);
    textColor_ = CColor::FromThemeSysColor(kSysWindowText);
}

CSubEditList::~CSubEditList()
{
    ReleaseHook();
    if (redrawLock_ > 0) {
        redrawLock_ = 0;
        setUpdatesEnabled(true);
    }
}

int CSubEditList::HookCount() { return g_hookCount; }

void CSubEditList::ReleaseHook()
{
    // countsHook_ lets each list give back its share once only, however often this is called.
    if (!countsHook_) return;
    countsHook_ = false;
    if (--g_hookCount < 1) {
        g_hookCount = 0;
        if (g_hook) {
            // The application object may be gone before the last list is, in which case there is
            // nothing left to remove the filter from.
            if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(g_hook);
            delete g_hook;
            g_hook = nullptr;
        }
    }
}

// ---- virtual operations ----

int CSubEditList::CalcRowHeight(int minimum)
{
    int h = fontMetrics().height();
    if (hasCheckColumn_) h = std::max(h, style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
    h = std::max(h, minimum);
    // Adds a tenth and rounds up: a 16 pixel font, a 13 pixel check box and a minimum of 0 give
    // 17.6, so 18. The check box counts only once Init has seen a check-box column.
    return static_cast<int>(std::ceil(h * 1.1));
}

// Builds the list from what GetColumns returns. Real columns are to be added once: if some are
// there already, the count check in the loop throws. `columnCount` may be smaller than the number
// of descriptions, and the rest are then ignored, but a negative or larger one throws
// std::out_of_range.
void CSubEditList::Init(QWidget* owner, int columnCount, std::uint32_t option)
{
    owner_ = owner;
    option_ = option;
    if (!countsHook_ && QCoreApplication::instance()) {
        if (!g_hook) {
            g_hook = new CSubEditResizeHook;
            QCoreApplication::instance()->installEventFilter(g_hook);
        }
        ++g_hookCount;
        countsHook_ = true;
    }

    // Bits set earlier survive except kExCheckBoxes. A later SetExtendedStyle replaces the whole
    // word, including the two bits added here.
    SetExtendedStyle((exStyle_ & ~kExCheckBoxes) | kExHeaderDragDrop | kExDoubleBuffer);

    if (!editor_) {
        try {
            editor_ = new CSubEdit(this);
        } catch (const std::bad_alloc&) {
            QVThrow<CQVXSubEditInit>(2, 0, __LINE__);
        }
    }
    bkColor_ = CColor::FromThemeSysColor(kSysWindow);

    // Column 0 is a dummy of zero width that exists before any real column. Real columns therefore
    // start at 1, and column c is described by entry c - 1 of the descriptions.
    if (columns_.empty()) {
        model_->AppendColumn(QString());
        if (model_->columnCount() != 1) QVThrow<CQVXSubEditInit>(2, 0, __LINE__);
        ColumnRec dummy;
        dummy.width = 0;
        columns_.push_back(dummy);
        header_->resizeSection(0, 0);
    }

    // Must be set before LayoutColumns is called below, which returns at once on a list that is
    // not initialised.
    initialised_ = true;
    std::vector<ColumnDesc> descs;
    bool stretch = false;
    int stretchColumn = -1;
    if (GetColumns(descs, stretch, stretchColumn)) {
        if (columnCount < 0 || static_cast<std::size_t>(columnCount) > descs.size())
            throw std::out_of_range("invalid vector<T> subscript");
        for (int c = 1; c <= columnCount; ++c) {
            const ColumnDesc& d = descs[static_cast<std::size_t>(c - 1)];
            const QString title = d.titleId == 0xFFFFFFFFu ? QString() : Res(d.titleId);
            model_->AppendColumn(title);
            ColumnRec rec;
            const std::uint32_t align = d.format & kFormatMask;
            rec.textFlags = align == kFormatCenter  ? kTextFlagsCenter
                            : align == kFormatRight ? kTextFlagsRight
                                                    : kTextFlagsLeft;
            // The record goes in before the lines below use Column(c), which throws for an index
            // without a record.
            columns_.push_back(rec);
            if (model_->columnCount() != c + 1) QVThrow<CQVXSubEditInit>(2, 0, __LINE__);
            // Only a starting width; LayoutColumns works out the real one when all columns are
            // there.
            header_->resizeSection(c, 10);
            Column(c).format = d.format;
            SetSortArrow(c, Column(c).sortAscending);
            Column(c).kind = d.kind;
            if (d.kind == kCheckBox) hasCheckColumn_ = true;
            if (d.kind == kColor) hasColorColumn_ = true;
            if (d.kind == kMenu) hasMenuColumn_ = true;
        }
        LayoutColumns(descs, stretch, stretchColumn);
    }
    header_->UpdateResizeModes();

    // Column 1 starts as the sort column, so that SortByColumn(-1, ...) has one to work with. The
    // style is read here, so SetStyle has to come before Init to prevent this.
    if (!(style_ & kStyleNoSortHeader) && columns_.size() >= 2) {
        selectedColumn_ = 1;
        sortColumn_ = 1;
    }

    glyph_ = LoadToolkitBitmap(2007);
    if (glyph_.isNull()) QVThrow<CQVXCantLoadResource>(4, 0, __LINE__);
}

// Decides by the column's kind alone and ignores the row; a derived list can refuse single cells.
// The column must exist, since Column throws for a bad index.
bool CSubEditList::IsCellEditable(int, int column)
{
    const std::uint32_t k = Column(column).kind;
    return k == kText || k == kColor || k == kCheckBox || k == kMenu || k == kCustom;
}

bool CSubEditList::IsColumnVisible(int column)
{
    // Answers for the dummy column and for -1 without a lookup; an index past the last column
    // still throws.
    if (column <= 0) return false;
    return Column(column).visible;
}

bool CSubEditList::IsColumnSortable(int) { return false; }

// The second click of a double click arrives as a press first, which has
// already been handled as a button-down; a derived list adds to that here.
void CSubEditList::OnCellDoubleClick(Qt::KeyboardModifiers, QPoint) {}

bool CSubEditList::GetColumns(std::vector<ColumnDesc>&, bool&, int&) { return false; }

std::intptr_t CSubEditList::GetCellExtra(int, int) { return 0; }

// Records the sort column and moves the arrow, but does not reorder rows; that is left to a
// derived list. Column -1 means sorting again by the current column, in its stored direction if it
// is sortable and ascending otherwise.
void CSubEditList::SortByColumn(int column, bool ascending)
{
    if (column == -1) {
        column = sortColumn_;
        ascending = IsColumnSortable(column) ? Column(column).sortAscending : true;
    }
    if (column >= 0 && column < GetColumnCount()) {
        selectedColumn_ = column;
        sortColumn_ = column;
        SetSortArrow(column, ascending);
    }
}

// Leaves the value untouched when asked for it, so callers initialise their variable first, as
// OnCellMouse does with 0.
void CSubEditList::CellCheckValue(int, int, bool, std::uint32_t*) {}

void CSubEditList::CellColorValue(int, int, bool, CColor*, bool*) {}

// Any of the pointers may be null. Without an override the cell has no menu, and a press on it
// opens nothing.
void CSubEditList::CellMenuValue(int, int, bool set, QMenu** menu, unsigned* command, bool* disabled)
{
    if (set) return;
    if (menu) *menu = nullptr;
    if (command) *command = 0;
    if (disabled) *disabled = false;
}

void CSubEditList::CellText(int, int, bool set, QString& text)
{
    if (!set) text.clear();
}

// ---- rows and columns ----

CSubEditList::ColumnRec& CSubEditList::Column(int column)
{
    // A bad index throws instead of returning a default, so code that takes a column from the
    // mouse or from a message checks the range before it gets here.
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return columns_[static_cast<std::size_t>(column)];
}

const CSubEditList::ColumnRec& CSubEditList::Column(int column) const
{
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return columns_[static_cast<std::size_t>(column)];
}

int CSubEditList::GetItemCount() const { return model_->rowCount(); }

int CSubEditList::GetCountPerPage() const
{
    const int h = verticalHeader()->defaultSectionSize();
    // Counts whole rows only: a viewport of 205 pixels with rows of 20 holds 10.
    return h > 0 ? viewport()->height() / h : 0;
}

void CSubEditList::SetItemCount(int count)
{
    // Holds back painting while the scroll bar policy is switched twice and the rows change.
    CSubEditRedrawLock lock(*this);
    // Decide the scroll bar now, so that the layout sees the client width
    // the rows will leave.
    setVerticalScrollBarPolicy(count > GetCountPerPage() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    RelayoutIfResized();
    model_->SetRowCount(count);
    // Back to automatic once the rows are in, so that later resizes can show or hide the bar.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Works in three passes: each visible column gets its own width within its limits, the stretch
// column then takes what is left, and the results are applied to the header. `descs` needs an
// entry for each real column, or this throws.
void CSubEditList::LayoutColumns(const std::vector<ColumnDesc>& descs, bool stretch, int stretchColumn)
{
    // The counter makes a nested call return at once, so widths that are being applied are not
    // recalculated halfway.
    if (!initialised_ || layoutBusy_ > 0) return;
    struct Busy {
        int& n;
        explicit Busy(int& c) : n(c) { ++n; }
        ~Busy() { --n; }
    } busy(layoutBusy_);
    CSubEditRedrawLock lock(*this);

    const int count = GetColumnCount();
    // -1 means that no column stretches. When stretching is on and no column is named, the one
    // with the highest index is taken, wherever it stands in the header.
    const int sc = !stretch ? -1 : stretchColumn == -1 ? count - 1 : stretchColumn;
    const int W = viewport()->width();
    // Remembered so that RelayoutIfResized can skip the work while the width is the same.
    lastLayoutWidth_ = W;
    Column(0).width = 0;

    long long sum = 0;
    for (int c = 1; c < count; ++c) {
        if (static_cast<std::size_t>(c - 1) >= descs.size()) throw std::out_of_range("invalid vector<T> subscript");
        const ColumnDesc& d = descs[static_cast<std::size_t>(c - 1)];
        ColumnRec& rec = Column(c);
        long long w = d.width;
        // A percentage is held to 0 to 100 and taken of the viewport: 25 in a width of 400 gives
        // 100.
        if (d.widthIsPercent) w = static_cast<long long>(W) * std::clamp<long long>(w, 0, 100) / 100;
        rec.minWidth = d.minWidth;
        rec.maxWidth = d.maxWidth;
        if (IsColumnVisible(c)) {
            // A negative width falls back to the minimum, which may be negative itself. Width -1
            // with minimum 30 gives 30, but with minimum -1 it stays -1 and reaches the last loop
            // as the code for sizing to the cells.
            if (w < 0 || (rec.minWidth >= 0 && w < rec.minWidth)) w = rec.minWidth;
            if (rec.maxWidth > -1) w = std::min<long long>(w, rec.maxWidth);
            rec.width = static_cast<std::int32_t>(w);
        }
        if (sc >= 0) sum += rec.width;
    }
    if (sc >= 1) {
        ColumnRec& rec = Column(sc);
        // The stretch column gets its own width plus the unused rest. In a viewport of 400,
        // columns of 100, 80 and 50 add up to 230, so stretching the last gives 50 + 400 - 230 =
        // 220. A maximum of 200 would cut that and leave 20 pixels free.
        long long w = rec.width + W - sum;
        if (IsColumnVisible(sc)) {
            if (w < 0 || (rec.minWidth >= 0 && w < rec.minWidth)) w = rec.minWidth;
            else if (rec.maxWidth > -1 && w > rec.maxWidth) w = rec.maxWidth;
            rec.width = static_cast<std::int32_t>(std::clamp<long long>(w, INT32_MIN, INT32_MAX));
        }
    }

    for (int c = 0; c < count; ++c) {
        const int want = static_cast<std::int16_t>(Column(c).width);
        // Leaving a fitting section alone avoids a resize signal, which would revise the scroll
        // bar and place the editor again. The negative codes never equal a real size, so those
        // columns are measured on each layout.
        if (header_->sectionSize(c) == want) continue;
        int px = want;
        // -1 sizes the column to its cells, -2 to its cells and its title.
        if (want == -1) px = sizeHintForColumn(c);
        else if (want == -2) px = std::max(sizeHintForColumn(c), header_->sectionSizeHint(c));
        // A negative width that is neither -1 nor -2 ends as 0 here.
        header_->resizeSection(c, std::max(px, 0));
    }
}

void CSubEditList::RelayoutIfResized()
{
    if (!initialised_ || viewport()->width() == lastLayoutWidth_) return;
    std::vector<ColumnDesc> descs;
    bool stretch = false;
    int stretchColumn = -1;
    // Without descriptions a layout is possible only while there are no real columns, since
    // LayoutColumns looks up an entry for each of them.
    if (GetColumns(descs, stretch, stretchColumn) || GetColumnCount() <= 1)
        LayoutColumns(descs, stretch, stretchColumn);
}

// Finds the client width at which all visible columns fit, or 0 if there are no descriptions. It
// asks IsColumnVisible about every described column, so those columns must already exist.
int CSubEditList::ClientWidthForAllColumns()
{
    std::vector<ColumnDesc> descs;
    bool stretch = false;
    int stretchColumn = -1;
    if (!GetColumns(descs, stretch, stretchColumn) || descs.empty()) return 0;
    const int count = static_cast<int>(descs.size()) + 1;
    const int sc = !stretch ? -1 : stretchColumn == -1 ? count - 1 : stretchColumn;
    // The width a column takes in a client width W, as LayoutColumns gives it.
    auto widthIn = [&](int c, long long W) {
        const ColumnDesc& d = descs[static_cast<std::size_t>(c - 1)];
        long long w = d.width;
        if (d.widthIsPercent) w = W * std::clamp<long long>(w, 0, 100) / 100;
        if (w < 0 || (d.minWidth >= 0 && w < d.minWidth)) w = d.minWidth;
        if (d.maxWidth > -1) w = std::min<long long>(w, d.maxWidth);
        // Columns sized to their contents (-1 and -2) count as 0, because cells are not measured
        // here.
        return std::max<long long>(w, 0);
    };
    // The shares sum to less than the whole, so widening to what the columns
    // need at the last width settles within a few rounds.
    long long W = 0;
    // For a fixed column of 100 and one of 50 percent, the width grows from 0 to 100, 150, 175,
    // 187, 193, 196, 198 and 199. There the need is 100 + 99 = 199, so the loop stops. The limit
    // of 32 rounds ends the search where shares add up to the whole or more.
    for (int round = 0; round < 32; ++round) {
        long long need = 0;
        for (int c = 1; c < count; ++c) {
            if (!IsColumnVisible(c)) continue;
            // The stretch column takes whatever is left over, so only its minimum has to fit.
            if (c == sc) {
                const ColumnDesc& d = descs[static_cast<std::size_t>(c - 1)];
                need += std::max<long long>(d.minWidth, 0);
            } else {
                need += widthIn(c, W);
            }
        }
        if (need <= W) break;
        W = need;
    }
    return static_cast<int>(std::min<long long>(W, INT32_MAX));
}

void CSubEditList::UpdateHScroll()
{
    long long sum = 0;
    for (int c = 1; c < GetColumnCount(); ++c) sum += header_->sectionSize(c);
    const Qt::ScrollBarPolicy p = viewport()->width() < sum ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // Switching the bar can resize the viewport and lead back here through resizeEvent; setting
    // the policy only on a change keeps that from going round.
    if (horizontalScrollBarPolicy() != p) setHorizontalScrollBarPolicy(p);
}

void CSubEditList::SetRowHeight(int n)
{
    // The requested height is kept as given, but rows never become lower than the font needs: with
    // a natural height of 20, a request for 12 shows rows of 20 and one for 30 shows 30.
    rowHeight_ = n;
    verticalHeader()->setDefaultSectionSize(std::max(n, NaturalRowHeight(this)));
}

void CSubEditList::SetStyle(std::uint32_t s)
{
    style_ = s;
    // With clicks off, Qt does not report header presses either, so pressing an item no longer
    // deselects the rows.
    header_->setSectionsClickable(!(s & kStyleNoSortHeader));
}

void CSubEditList::SetExtendedStyle(std::uint32_t ex)
{
    exStyle_ = ex;
    header_->setSectionsMovable((ex & kExHeaderDragDrop) != 0);
    viewport()->update();
}

void CSubEditList::SetBkColor(CColor c)
{
    bkColor_ = c;
    viewport()->update();
}

void CSubEditList::SetTextColor(CColor c)
{
    textColor_ = c;
    viewport()->update();
}

// ---- redraw lock ----

void CSubEditList::LockRedraw()
{
    // Locks nest: only the first one stops painting, and only the matching last unlock starts it
    // again.
    if (redrawLock_++ == 0) setUpdatesEnabled(false);
}

void CSubEditList::UnlockRedraw()
{
    // An unlock without a lock is ignored, which keeps the count from going negative.
    if (redrawLock_ <= 0) return;
    if (--redrawLock_ == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

// ---- selection ----

Qt::KeyboardModifiers CSubEditList::Modifiers() const
{
    // While a mouse event is handled, the modifiers it carried count, since the keyboard may have
    // changed by the time it is processed.
    return inMouseEvent_ ? eventModifiers_ : QGuiApplication::keyboardModifiers();
}

bool CSubEditList::IsRowSelected(int row) const
{
    if (row < 0 || row >= GetItemCount() || GetColumnCount() == 0) return false;
    // Rows are selected whole, so column 0 can answer for the entire row.
    return selectionModel()->isSelected(model_->index(row, 0));
}

namespace {
// The selected rows as sorted, merged intervals.
std::vector<std::pair<int, int>> SelectedIntervals(const QItemSelectionModel* sm)
{
    std::vector<std::pair<int, int>> v;
    for (const QItemSelectionRange& r : sm->selection())
        if (r.left() <= 0 && r.right() >= 0) v.emplace_back(r.top(), r.bottom());
    std::sort(v.begin(), v.end());
    std::vector<std::pair<int, int>> merged;
    // Ranges that overlap or touch become one, so no row is counted twice. Selections of 3 to 5, 0
    // to 1 and 2 to 2 are sorted and merged into 0 to 5, which GetSelectedCount reports as 6 and
    // GetFirstSelectedRow as 0.
    for (const auto& iv : v) {
        if (!merged.empty() && iv.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, iv.second);
        else merged.push_back(iv);
    }
    return merged;
}
} // namespace

int CSubEditList::GetSelectedCount() const
{
    int n = 0;
    for (const auto& iv : SelectedIntervals(selectionModel())) n += iv.second - iv.first + 1;
    return n;
}

int CSubEditList::GetFirstSelectedRow() const
{
    const auto v = SelectedIntervals(selectionModel());
    return v.empty() ? -1 : v.front().first;
}

unsigned CSubEditList::GetItemState(int row) const
{
    unsigned s = IsRowSelected(row) ? kStateSelected : 0u;
    if (row >= 0 && currentIndex().isValid() && currentIndex().row() == row) s |= kStateFocused;
    return s;
}

// Changes the selection without telling anyone: ownSelection_ silences OnViewSelectionChanged, so
// the caller has to emit the signal itself. Both rows must exist; an empty range (from > to) does
// nothing.
void CSubEditList::SelectRows(int from, int to, bool select)
{
    const int cols = GetColumnCount();
    if (cols == 0 || from > to) return;
    CFlagGuard own(ownSelection_);
    selectionModel()->select(QItemSelection(model_->index(from, 0), model_->index(to, cols - 1)),
                             select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void CSubEditList::OnViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // Changes the view makes by itself (keyboard navigation) are told as the
    // list's own are: a row by itself, several rows as ranges.
    if (ownSelection_ || notificationsSuppressed_) return;
    auto tell = [this](const QItemSelection& sel, bool now) {
        for (const QItemSelectionRange& r : sel) {
            // A row counts as selected by its column 0, so a range that does not include that
            // column says nothing about rows.
            if (r.left() > 0) continue;
            if (r.top() == r.bottom())
                emit ItemStateChanged(r.top(), now ? kStateSelected : 0u, now ? 0u : kStateSelected);
            else NotifyRangeState(r.top(), r.bottom(), now);
        }
    };
    tell(deselected, false);
    tell(selected, true);
}

void CSubEditList::ApplySelection(int row, bool selected, bool focused)
{
    const int cols = GetColumnCount();
    if (cols == 0) return;
    SelectRows(row, row, selected);
    if (focused) selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
}

// Sets the state bits named in `mask` to their values in `state` and leaves the others alone. Row
// -1 stands for all rows; any other row outside the list is ignored.
void CSubEditList::SetItemState(int row, unsigned state, unsigned mask)
{
    const int n = GetItemCount();
    const int cols = GetColumnCount();
    if (cols == 0) return;
    if (row == -1) {
        // Compared before the selection is touched, because afterwards the count would always
        // match.
        const bool changed = (mask & kStateSelected) ? GetSelectedCount() != ((state & kStateSelected) ? n : 0) : false;
        if (n > 0 && (mask & kStateSelected)) {
            SelectRows(0, n - 1, (state & kStateSelected) != 0);
        }
        // All rows can lose the focus together, but only a single row can be given it.
        if ((mask & kStateFocused) && !(state & kStateFocused))
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        if (changed && !notificationsSuppressed_)
            emit ItemStateChanged(-1, state & mask, (~state) & mask & kStateSelected);
        return;
    }
    if (row < 0 || row >= n) return;
    const unsigned old = GetItemState(row);
    // For a selected and focused row, a mask of kStateSelected with state 0 removes the selection
    // and keeps the focus. If nothing differs, the function returns without a signal.
    const unsigned now = (old & ~mask) | (state & mask);
    if (old == now) return;
    if ((old ^ now) & kStateSelected) ApplySelection(row, (now & kStateSelected) != 0, false);
    if ((old ^ now) & kStateFocused) {
        if (now & kStateFocused)
            selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
        else selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    // Sent last, so a receiver that asks the list for the row's state gets the new one.
    if (!notificationsSuppressed_) emit ItemStateChanged(row, now, old);
}

void CSubEditList::NotifyRangeState(int from, int to, bool selected)
{
    emit RangeStateChanged(from, to, selected ? kStateSelected : 0u, selected ? 0u : kStateSelected);
}

// Applies a click to the selection and returns the selection mark, the row from which Shift
// extends. A plain click selects only this row and moves the mark to it. Ctrl switches this row,
// keeps the others and moves the mark too. Shift selects everything between mark and row and
// leaves the mark where it is; it wins if both keys are down. Row -1 clears the selection, even
// with Ctrl.
int CSubEditList::SetFocusCell(int row, int column)
{
    bool shift = false, ctrl = false;
    if (!ignoreModifiers_) {
        const Qt::KeyboardModifiers m = Modifiers();
        shift = (m & Qt::ShiftModifier) != 0;
        ctrl = (m & Qt::ControlModifier) != 0 && !shift;
    }
    if (!(ctrl && row != -1)) {
        SetItemState(-1, 0, kStateSelected | kStateFocused);
        if (row == -1) {
            if (selectionMark_ == -1) selectionMark_ = 0;
            return selectionMark_;
        }
    }
    if (row < 0 || row >= GetItemCount()) return selectionMark_;

    bool range = false;
    int rangeFrom = 0, rangeTo = -1;
    if (shift) {
        if (selectionMark_ == -1) selectionMark_ = row;
        // The range leaves out the clicked row, which SetItemState handles below. With the mark at
        // 2, a click on row 5 gives 2 to 4; with the mark at 4, a click on row 1 gives 2 to 4. A
        // click on the mark itself gives an empty range.
        if (row > selectionMark_) {
            rangeFrom = selectionMark_;
            rangeTo = row - 1;
        } else {
            rangeFrom = row + 1;
            rangeTo = selectionMark_;
        }
        // The mark may lie past the end if rows were removed since it was set.
        rangeTo = std::min(rangeTo, GetItemCount() - 1);
        if (rangeFrom <= rangeTo) {
            CFlagGuard quiet(notificationsSuppressed_);
            SelectRows(rangeFrom, rangeTo, true);
            range = true;
        }
    } else {
        selectionMark_ = row;
    }

    // Has to be asked before SetItemState changes the answer.
    const bool toggleOff = ctrl && IsRowSelected(row);
    const unsigned both = kStateSelected | kStateFocused;
    SetItemState(row, toggleOff ? 0u : both, both);
    if (!toggleOff) {
        // The focus cell is the column itself only for a plain click on an
        // editable cell of a list without full-row selection.
        const bool cell = !shift && !ctrl && !(exStyle_ & kExFullRowSelect) && column >= 1 &&
                          column < GetColumnCount() && IsCellEditable(row, column);
        selectionModel()->setCurrentIndex(model_->index(row, cell ? column : 0), QItemSelectionModel::NoUpdate);
    }
    // The rows were selected silently above, so they are told here as one range that includes the
    // clicked row: 2 to 5 for mark 2 and row 5.
    if (range) NotifyRangeState(std::min(row, rangeFrom), std::max(row, rangeTo), !toggleOff);
    return selectionMark_;
}

// Deselects rows 0 to `last`; a negative or too large value means all rows. In a list of 10, a
// value of 3 leaves rows 4 to 9 as they were.
void CSubEditList::ClearSelection(int last)
{
    if (GetSelectedCount() > 0) {
        CSubEditRedrawLock lock(*this);
        const int n = GetItemCount();
        const int end = (last < 0 || last >= n) ? n - 1 : last;
        {
            CFlagGuard quiet(notificationsSuppressed_);
            if (end >= 0) SelectRows(0, end, false);
        }
        // All rows (-1) are told as one range too, so that a parent that
        // follows the selection sees every deselection.
        if (end >= 1) NotifyRangeState(0, end, false);
        if (selectionMark_ == -1) selectionMark_ = 0;
        // Selected rows can remain only after a partial clear.
        if (GetSelectedCount() > 0) EnsureRowVisible(0);
    }
    // Also updates the click history. After a full clear the last clicked row is -1, so a text
    // cell needs two clicks before its editor opens.
    previousClickedRow_ = lastClickedRow_;
    lastClickedRow_ = GetFirstSelectedRow();
}

void CSubEditList::OnHeaderPressed(int) { ClearSelection(-1); }

// ---- sorting ----

void CSubEditList::SetSortArrow(int column, bool ascending)
{
    if (!IsColumnSortable(column)) return;
    Column(column).sortAscending = ascending;
    // The arrow's place is kept here because the header changes its own indicator on a click, and
    // OnColumnClick puts it back from these two fields.
    arrowColumn_ = column;
    arrowAscending_ = ascending;
    header_->setSortIndicatorShown(true);
    header_->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CSubEditList::OnColumnClick(int column)
{
    // The header turns its arrow round by itself on a click; the arrow is ours.
    if (arrowColumn_ >= 0)
        header_->setSortIndicator(arrowColumn_, arrowAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    else header_->setSortIndicatorShown(false);
    if (column < 0 || column >= GetColumnCount() || !IsColumnSortable(column)) return;
    bool ascending = Column(column).sortAscending;
    // A second click on the same column turns the order round, while another column starts with
    // the direction stored for it. The turn lasts because SortByColumn stores the new direction
    // through SetSortArrow.
    if (column == sortColumn_) ascending = !ascending;
    sortColumn_ = column;
    SortByColumn(column, ascending);
    viewport()->update();
}

// ---- visibility and geometry ----

QRect CSubEditList::SubItemRect(int row, int column) const
{
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= GetColumnCount()) return {};
    return visualRect(model_->index(row, column));
}

bool CSubEditList::SubItemHitTest(QPoint p, int& row, int& column) const
{
    const QModelIndex i = indexAt(p);
    if (!i.isValid()) {
        row = -1;
        column = -1;
        return false;
    }
    row = i.row();
    column = i.column();
    return true;
}

void CSubEditList::InvalidateCell(int row, int column)
{
    const QRect r = SubItemRect(row, column);
    if (r.isEmpty()) return;
    // The delegate paints the last visible column's background to the right edge, so the update
    // has to reach as far.
    viewport()->update(column == LastVisibleColumn() ? r.adjusted(0, 0, viewport()->width(), 0) : r);
}

// Scrolls by as little as needed and tells whether any part of the row can be seen afterwards.
// With rows of 20 in a viewport of 110, a row at 100 sticks out by 10, which rounds up to one row
// of scrolling.
bool CSubEditList::EnsureRowVisible(int row)
{
    if (row < 0 || row >= GetItemCount()) return false;
    const int top = rowViewportPosition(row);
    const int h = rowHeight(row);
    const int vh = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    if (top < 0) bar->setValue(row);
    else if (top + h > vh && h > 0) bar->setValue(bar->value() + std::max(1, (top + h - vh + h - 1) / h));
    const int now = rowViewportPosition(row);
    return now + h > 0 && now < vh;
}

bool CSubEditList::EnsureCellVisible(int row, int column)
{
    const bool visible = EnsureRowVisible(row);
    if (column >= 1 && column < GetColumnCount()) {
        const int x = columnViewportPosition(column);
        const int w = columnWidth(column);
        const int vw = viewport()->width();
        QScrollBar* bar = horizontalScrollBar();
        // Brings in a column cut off on the left. On the right the step is limited so that a
        // column wider than the viewport shows its start: in a width of 300, a column at 250
        // scrolls by 50 if it is 100 wide, but by 250 if it is 400 wide.
        if (x < 0) bar->setValue(bar->value() + x);
        else if (x + w > vw) bar->setValue(bar->value() + std::min(x + w - vw, x));
    }
    // Speaks for the row only, not for the column.
    return visible;
}

int CSubEditList::HeaderPosition(int column) const { return header_->visualIndex(column); }

int CSubEditList::ColumnAtPosition(int position) const { return header_->logicalIndex(position); }

// Steps through the columns in the order the header shows them, wrapping at the ends and passing
// over column 0. With 4 columns in their initial order, going back from position 1 gives 0, the
// dummy, and then 3. Hidden columns are not passed over; AdvanceEdit does that.
int CSubEditList::NextColumn(int column, bool forward) const
{
    const int n = GetColumnCount();
    if (n <= 1) return column;
    int pos = HeaderPosition(column);
    auto step = [&] { pos = (pos + (forward ? 1 : n - 1)) % n; };
    step();
    if (ColumnAtPosition(pos) == 0) step();
    return ColumnAtPosition(pos);
}

int CSubEditList::LastVisibleColumn() const
{
    // IsColumnVisible is a non-const virtual function, hence the cast.
    auto* self = const_cast<CSubEditList*>(this);
    for (int pos = GetColumnCount() - 1; pos >= 1; --pos) {
        const int c = ColumnAtPosition(pos);
        if (c >= 1 && self->IsColumnVisible(c)) return c;
    }
    return -1;
}

void CSubEditList::OnSectionResized(int, int, int)
{
    UpdateHScroll();
    // Resizing a section can move or widen the cell under the open editor.
    if (editing_) PlaceEditor();
}

// ---- mouse and keys ----

void CSubEditList::OnButtonDown(Qt::KeyboardModifiers mods, QPoint p)
{
    mouseButtonDown_ = true;
    mousePos_ = p;
    mousePosF_ = p;
    // Must come before focusRow_ is reset. An open editor loses the focus here and reports its
    // end, and EndEdit stores the text in focusRow_.
    setFocus(Qt::MouseFocusReason);
    focusRow_ = -1;
    focusColumn_ = 0;
    selectedAtButtonDown_ = GetSelectedCount();
    int row = -1, column = -1;
    previousClickedRow_ = lastClickedRow_;
    if (!SubItemHitTest(p, row, column)) {
        lastClickedRow_ = -1;
        SetFocusCell(-1, -1);
        return;
    }
    lastClickedRow_ = row;
    const bool wasSelected = IsRowSelected(row);
    SetFocusCell(row, column);
    OnCellMouse(true, wasSelected, row, column, mods, p);
    // Remembered for the release, which acts only if it happens over this same cell.
    focusRow_ = row;
    focusColumn_ = column;
}

// The base class is not called: selection on a click is done by SetFocusCell, and presses of other
// buttons are swallowed without selecting anything.
void CSubEditList::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    CFlagGuard inMouse(inMouseEvent_);
    eventModifiers_ = e->modifiers();
    OnButtonDown(e->modifiers(), e->position().toPoint());
    e->accept();
}

void CSubEditList::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    CFlagGuard inMouse(inMouseEvent_);
    eventModifiers_ = e->modifiers();
    const QPoint p = e->position().toPoint();
    mousePos_ = p;
    mousePosF_ = e->position();
    mouseButtonDown_ = false;
    const bool wasEditing = editing_;
    // Cleared on every left release, so a press that ends elsewhere does not leave a popup waiting
    // for a later click.
    const bool popup = std::exchange(colorPopupPending_, false);
    if (focusRow_ >= 0 && focusColumn_ >= 1) {
        int row = -1, column = -1;
        // A release outside the cells gives -1 for both, which OnCellMouse takes as the end of the
        // press without an action.
        SubItemHitTest(p, row, column);
        OnCellMouse(false, wasEditing, row, column, e->modifiers(), p);
        if (popup && row == focusRow_ && column == focusColumn_) OpenColorPopup(pendingColor_, pendingPopupPos_);
    }
    previousClickedRow_ = lastClickedRow_;
    lastClickedRow_ = GetFirstSelectedRow();
    doubleClick_ = false;
    e->accept();
}

void CSubEditList::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    CFlagGuard inMouse(inMouseEvent_);
    eventModifiers_ = e->modifiers();
    doubleClick_ = true;
    OnCellDoubleClick(e->modifiers(), e->position().toPoint());
}

void CSubEditList::mouseMoveEvent(QMouseEvent* e)
{
    mousePos_ = e->position().toPoint();
    mousePosF_ = e->position();
    if (mouseButtonDown_ && pressedCell_) InvalidateCell(focusRow_, focusColumn_);
    // Hot tracking moves the focus cell only for lists that track the pointer.
    if ((exStyle_ & (kExTrackSelect | kExOneClickActivate | kExTwoClickActivate)) && !editing_ && !pressedCell_) {
        int row = -1, column = -1;
        if (SubItemHitTest(mousePos_, row, column)) {
            // Not done while editing or while a cell is held down, because EndEdit and the release
            // still need focusRow_ to name the cell they began with.
            focusRow_ = row;
            focusColumn_ = column;
        }
    }
    e->accept();
}

void CSubEditList::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EditFirstSelected();
        // Accepted so that Enter does not go on to a surrounding dialog and press its default
        // button.
        e->accept();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        QTableView::keyPressEvent(e);
        // The window holding the list acts on the key.
        e->ignore();
        return;
    default: QTableView::keyPressEvent(e);
    }
}

void CSubEditList::scrollContentsBy(int dx, int dy)
{
    // Scrolling comes first, because the editor is placed by the cell's new position.
    QTableView::scrollContentsBy(dx, dy);
    if (editing_) {
        FollowEditor();
        viewport()->update();
    }
}

void CSubEditList::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    // Column widths are not touched here; they follow when the window's exit-size-move message
    // arrives.
    UpdateHScroll();
}

// Handles the press (`down`) and the release of the left button for a cell. `state` tells on a
// press whether the row was selected before it, and on a release whether an edit was open. A press
// marks the cell as held and opens menus; a release starts text editing or switches a check box,
// provided it falls on the pressed cell.
void CSubEditList::OnCellMouse(bool down, bool state, int row, int column, Qt::KeyboardModifiers flags, QPoint point)
{
    if (row < 0 || column < 1 || column >= GetColumnCount()) {
        if (!down) {
            if (pressedCell_) InvalidateCell(focusRow_, focusColumn_);
            pressedCell_ = false;
        }
        return;
    }
    const std::uint32_t kind = Column(column).kind;
    QRect content;
    GetCellContentRect(column, SubItemRect(row, column), 0, content);
    const bool inside = QRectF(content).contains(mousePosF_);

    if (down) {
        const bool editable = IsCellEditable(row, column);
        switch (kind) {
        case kColor:
            if (editable && inside) {
                pressedCell_ = true;
                CColor c;
                bool disabled = false;
                CellColorValue(row, column, false, &c, &disabled);
                if (!disabled) {
                    InvalidateCell(row, column);
                    // The popup opens when the button goes up: a popup open
                    // while it is down would take its release as the choice.
                    colorPopupPending_ = true;
                    // The release hands these to the popup, so colour and position are those of
                    // the press.
                    pendingColor_ = c;
                    pendingPopupPos_ = viewport()->mapToGlobal(point);
                }
            }
            break;
        case kCheckBox:
            if (editable && inside) {
                pressedCell_ = true;
                InvalidateCell(row, column);
            }
            break;
        case kMenu:
            if (editable && inside) {
                pressedCell_ = true;
                QMenu* menu = nullptr;
                unsigned command = 0;
                bool disabled = false;
                CellMenuValue(row, column, false, &menu, &command, &disabled);
                if (menu && !disabled) {
                    InvalidateCell(row, column);
                    // Returns only when the menu has closed; 0 means that nothing was chosen, and
                    // then nothing is stored.
                    command = TrackCellMenu(menu, row, content);
                    if (command != 0) CellMenuValue(row, column, true, &menu, &command, &disabled);
                    // The menu took the button's release.
                    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
                        mouseButtonDown_ = false;
                        pressedCell_ = false;
                    }
                    InvalidateCell(row, column);
                }
            }
            break;
        default: break;
        }
        return;
    }

    // Released over another cell: no action, only a repaint of both.
    if (row != focusRow_ || column != focusColumn_) {
        InvalidateCell(row, column);
        if (pressedCell_) InvalidateCell(focusRow_, focusColumn_);
    } else {
        const bool editable = IsCellEditable(row, column);
        switch (kind) {
        case kText:
            // Editing starts on the second click on a row. When row 3 is clicked after row 1, the
            // press sets previousClickedRow_ to 1 and the release does nothing; the next press
            // sets it to 3, and that release opens the editor. Shift, Ctrl or several selected
            // rows prevent it.
            if (GetSelectedCount() == 1 && row == previousClickedRow_ &&
                (state || editOnFirstClick_ || row == focusRow_) && !(flags & (Qt::ShiftModifier | Qt::ControlModifier)))
                StartEdit(row, column);
            break;
        case kColor:
            if (editable) {
                CColor c;
                bool disabled = false;
                CellColorValue(row, column, false, &c, &disabled);
                if (!disabled) InvalidateCell(row, column);
            }
            break;
        case kCheckBox:
            if (editable && pressedCell_ && inside) {
                std::uint32_t v = 0;
                CellCheckValue(row, column, false, &v);
                // A checked value loses both kChecked and kMixed; any other, mixed included,
                // becomes checked. The remaining bits go back unchanged.
                if (v & kChecked) v &= ~(kChecked | kMixed);
                else v = (v | kChecked) & ~kMixed;
                CellCheckValue(row, column, true, &v);
            }
            InvalidateCell(row, column);
            break;
        case kMenu:
            if (editable) {
                QMenu* menu = nullptr;
                unsigned command = 0;
                bool disabled = false;
                CellMenuValue(row, column, false, &menu, &command, &disabled);
                if (!disabled) InvalidateCell(row, column);
            }
            break;
        default: break;
        }
    }
    pressedCell_ = false;
}

// Shows the menu just below the cell's content and returns the chosen command, or 0 if there is
// none. The menu still belongs to whoever supplied it and is not deleted here.
unsigned CSubEditList::TrackCellMenu(QMenu* menu, int row, const QRect& content)
{
    if (!menu) return 0;
    // Names the row whose menu is open for as long as exec runs, with a repaint before and after.
    menuRow_ = row;
    viewport()->update();
    QAction* chosen = menu->exec(viewport()->mapToGlobal(content.bottomLeft() + QPoint(0, 1)));
    menuRow_ = -1;
    viewport()->update();
    return chosen ? QVCommandId(chosen) : 0u;
}

void CSubEditList::OnColorChosen(std::uint32_t colorref)
{
    mouseButtonDown_ = false;
    // Rows may have gone while the popup was open, so the cell is checked again.
    if (focusRow_ < 0 || focusRow_ >= GetItemCount() || focusColumn_ < 1 || focusColumn_ >= GetColumnCount()) return;
    CColor chosen = CColor::FromCOLORREF(colorref);
    CColor current;
    bool disabled = false;
    CellColorValue(focusRow_, focusColumn_, false, &current, &disabled);
    // A colour equal to the current one is not stored, so a derived list sees no change where
    // there was none.
    if (!(current == chosen)) CellColorValue(focusRow_, focusColumn_, true, &chosen, &disabled);
    InvalidateCell(focusRow_, focusColumn_);
}

// ---- messages ----

void CSubEditList::PassToParent(unsigned message, QVWParam wParam, QVLParam lParam)
{
    QWidget* p = parentWidget();
    if (!p) return;
    CQVMsgTarget msg(p, message, lParam, wParam);
    msg.Deliver();
}

QVLResult CSubEditList::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    // `lParam` carries the row and `wParam` the column, as StartEdit packs them.
    if (QVMsgEditStart.Matches(message)) {
        const int row = static_cast<int>(lParam);
        const int column = static_cast<int>(wParam);
        // A request that outlived its row or column is dropped.
        if (row < 0 || row >= GetItemCount() || column < 1 || column >= GetColumnCount()) return 0;
        focusRow_ = row;
        editColumn_ = column;
        if (exStyle_ & kExFullRowSelect) setFocus(Qt::OtherFocusReason);
        EnsureCellVisible(row, column);
        if (IsCellEditable(row, column) && editor_) {
            QString text;
            CellText(row, column, false, text);
            editor_->setText(text);
            EraseCell(nullptr, row, column, SubItemRect(row, column));
            // PlaceEditor does nothing unless editing_ is set. The editor becomes active before it
            // takes the focus, so that losing the focus from then on ends the edit.
            editing_ = true;
            PlaceEditor();
            editor_->SetActive(true);
            editor_->setFocus(Qt::OtherFocusReason);
            editor_->selectAll();
        }
        return 0;
    }
    if (QVMsgEditShift.Matches(message)) {
        if (editing_) {
            // Only notes the direction. The edit ends when the editor then gives the focus back to
            // the list, and EndEdit calls AdvanceEdit to move on.
            movePending_ = true;
            moveForward_ = lParam != 0;
        }
        return 0;
    }
    if (QVMsgEditEnd.Matches(message) || QVMsgEditCancel.Matches(message)) {
        // Only the end message stores the text. The parent is told afterwards, and also when no
        // edit was open.
        if (editing_) EndEdit(QVMsgEditEnd.Matches(message));
        PassToParent(message, wParam, lParam);
        return 0;
    }
    if (QVMsgSubEditExitSizeMove.Matches(message)) {
        RelayoutIfResized();
        return 0;
    }
    // Both messages are treated alike: the colour they carry becomes the cell's.
    if (message == kMsgColorSelEnd || message == kMsgColorSelCancel) {
        OnColorChosen(static_cast<std::uint32_t>(lParam));
        return 0;
    }
    return 0;
}

// ---- in-place editing ----

void CSubEditList::StartEdit(int row, int column)
{
    SetFocusCell(row, column);
    if ((exStyle_ & kExFullRowSelect) && editing_ && (row != focusRow_ || column == editColumn_)) {
        focusRow_ = row;
        editColumn_ = -1;
        setFocus(Qt::OtherFocusReason);
        return;
    }
    // Posted, not sent, so that the mouse event or the EndEdit now running is finished before the
    // editor opens and takes the focus.
    QVPostMessage(this, QVMsgEditStart.async, static_cast<QVWParam>(column), static_cast<QVLParam>(row));
}

void CSubEditList::EndEdit(bool commit)
{
    // Copied first, since storing the text runs a derived list's code, which may move the focus
    // cell.
    const int row = focusRow_;
    const int column = editColumn_;
    // Inactive before the text is stored or the editor hidden: an alert about
    // the text, or the hiding, moves the focus, which must not end the edit twice.
    editor_->SetActive(false);
    // If the row or column has gone since the edit began, the text is dropped.
    if (commit && row >= 0 && row < GetItemCount() && column >= 1 && column < GetColumnCount()) {
        QString text = editor_->text();
        CellText(row, column, true, text);
    }
    editor_->hide();
    InvalidateCell(row, column);
    // When the edit moves on, editing_ stays set until the posted start opens the next cell.
    if (!AdvanceEdit()) editing_ = false;
}

// Moves the edit to the next text cell of the same row and tells whether there was one. With text
// in columns 1 and 3 and a check box in 2, Tab goes from 1 to 3 and from 3 back to 1. Returning to
// the start means there is no other cell.
bool CSubEditList::AdvanceEdit()
{
    if (!movePending_) return false;
    // Cleared at once, so one Tab moves the edit only once.
    movePending_ = false;
    const int start = editColumn_;
    if (start < 1 || start >= GetColumnCount()) return false;
    int c = start;
    for (int guard = 0; guard <= GetColumnCount(); ++guard) {
        c = NextColumn(c, moveForward_);
        if (c == start) return false;
        if (c >= 1 && IsColumnVisible(c) && Column(c).kind == kText && IsCellEditable(focusRow_, c)) {
            StartEdit(focusRow_, c);
            return true;
        }
    }
    return false;
}

void CSubEditList::PlaceEditor()
{
    if (!editor_ || !editing_) return;
    const QRect cell = SubItemRect(focusRow_, editColumn_);
    if (cell.isNull()) return;
    int h = QFontMetrics(font()).height();
    // The editor is as high as the font but no higher than the cell, plus 4 pixels, and centred on
    // it. A cell of 100 by 30 with a 16 pixel font gets an editor of 104 by 20; a cell only 12
    // high gets 104 by 16.
    if (cell.height() < h) h = cell.height();
    QRect r(0, 0, cell.width() + 4, h + 4);
    r.moveCenter(cell.center());
    editor_->Place(r);
}

void CSubEditList::FollowEditor()
{
    if (!editing_ || focusRow_ < 0 || focusRow_ >= GetItemCount()) return;
    const int top = rowViewportPosition(focusRow_);
    // The editor is placed again only while part of its row is in view. A key that ends the edit
    // first scrolls the row back, in CSubEdit::OnKey.
    if (top + rowHeight(focusRow_) > 0 && top < viewport()->height()) PlaceEditor();
}

// Opens the first text cell of the first selected row, by the header's order and not by column
// index, so dragging items changes which one it is. Without a selected row or a suitable cell
// nothing happens.
void CSubEditList::EditFirstSelected()
{
    const int row = GetFirstSelectedRow();
    if (row < 0) return;
    for (int pos = 1; pos < GetColumnCount(); ++pos) {
        const int c = ColumnAtPosition(pos);
        if (c >= 1 && IsColumnVisible(c) && Column(c).kind == kText && IsCellEditable(row, c)) {
            StartEdit(row, c);
            return;
        }
    }
}
