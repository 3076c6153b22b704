// How the editable list paints its cells: colours by row, selection and
// state, the rectangles of the cells' controls, and each cell kind.
#include "graphics/DrawingValues.h"
#include "graphics/QVPen.h"
#include "toolkit/SubEdit.h"
#include "toolkit/SubEditList.h"
#include "toolkit/SysColors.h"
#include "toolkit/ToolkitImages.h"

#include <QCursor>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>

using QVGraphics::CColor;
using QVGraphics::ToQColor;

namespace {

// Taken off both sides of a text cell, so a cell 100 pixels wide elides its text to 90.
constexpr int kTextMargin = 5;
constexpr double kGoldenRatio = 1.618034;

CColor SysColor(int index) { return CColor::FromThemeSysColor(index); }

// Any format that is neither right nor centre counts as left. The vertical centring is the same
// for all three.
Qt::Alignment AlignmentOf(std::uint32_t format)
{
    switch (format & CSubEditList::kFormatMask) {
    case CSubEditList::kFormatRight: return Qt::AlignRight | Qt::AlignVCenter;
    case CSubEditList::kFormatCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

// The result tells GetCellColors whether the colour is final. False, as here, lets the selection
// colours replace it; true would keep it even on a selected row. The colour is filled in either
// way.
bool CSubEditList::GetCellBackColor(int row, int, CColor* colour)
{
    if (!colour) return false;
    if (isEnabled()) {
        *colour = bkColor_;
        // Rows count from zero, so rows 1, 3, 5 and so on are the darker ones.
        if (alternateShading_ && (row & 1)) colour->Darken(0.05f);
    } else {
        *colour = SysColor(kSysBtnFace);
    }
    return false;
}

bool CSubEditList::GetCellTextColor(int, int, CColor* colour)
{
    if (colour) *colour = textColor_;
    return false;
}

// Asks for the cell's own colours first, then lets GetSelectionColors replace them if the row is
// selected. DrawCell and EraseCell both come through here, so background and text agree.
void CSubEditList::GetCellColors(int row, int column, CColor& text, CColor& back)
{
    const bool backHandled = GetCellBackColor(row, column, &back);
    const bool textHandled = GetCellTextColor(row, column, &text);
    // Either hook returning true claims both colours: a cell that handles only its background also
    // keeps its own text colour when selected.
    if (backHandled || textHandled || !IsRowSelected(row)) return;
    // An open editor takes the keyboard focus away from the list, so its focus counts as the
    // list's.
    const bool focused = hasFocus() || (editor_ && editor_->hasFocus());
    if (!editing_ && !focused) {
        // Without focus each cell of a selected row is highlighted, whether or not full-row
        // selection is on, and none may turn hot.
        GetSelectionColors(row, column, false, text, back);
    } else if (!(exStyle_ & kExFullRowSelect)) {
        // With focus but without full-row selection, only the focused cell is highlighted, and
        // only if it is editable text. The other cells of the selected row keep their own colours.
        if (row == focusRow_ && column == focusColumn_ && column >= 1 && column < GetColumnCount() &&
            Column(column).kind == kText && IsCellEditable(row, column))
            GetSelectionColors(row, column, true, text, back);
    } else {
        GetSelectionColors(row, column, row == focusRow_, text, back);
    }
}

// Leaves both colours untouched in selection mode 2, so selected rows look like the others.
// Otherwise the text colour is replaced and the background depends on the list's state and on the
// mouse.
void CSubEditList::GetSelectionColors(int row, int column, bool allowHot, CColor& text, CColor& back)
{
    if (selectionMode_ == 2) return;
    text = SysColor(kSysHighlightText);
    if (!(exStyle_ & (kExTrackSelect | kExOneClickActivate | kExTwoClickActivate))) {
        // A disabled list falls back to the button face colour, unless the show-always style is
        // set and the selection mode is 1.
        if (isEnabled()) back = SysColor(kSysHighlight);
        else
            back = ((style_ & kStyleShowSelAlways) && selectionMode_ == 1) ? SysColor(kSysHighlight)
                                                                           : SysColor(kSysBtnFace);
        return;
    }
    // The tracking styles read the cursor afresh at paint time. This also updates the position
    // that IsCellPressed tests, so painting a selected cell changes shared state.
    mousePos_ = viewport()->mapFromGlobal(QCursor::pos());
    mousePosF_ = mousePos_;
    // The test uses the rectangle of this one cell, so in a full-row selection only the cell under
    // the mouse turns hot.
    const bool hot = allowHot && hasFocus() && SubItemRect(row, column).contains(mousePos_);
    back = hot ? SysColor(kSysHotLight) : SysColor(kSysHighlight);
}

// Gives the rectangle of the control inside a cell, used both for drawing and for the pressed
// test. Kinds without a control of their own get the whole cell back. The others are sized first,
// then placed by the column's format, then pushed back inside the cell.
void CSubEditList::GetCellContentRect(int column, const QRect& cell, int, QRect& out)
{
    out = cell;
    const std::uint32_t kind = Column(column).kind;
    switch (kind) {
    case kCheckBox: {
        // One pixel more than the indicator each way; DrawCell centres the box of the exact size
        // inside this.
        const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + 1;
        const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this) + 1;
        out = QRect(cell.left(), cell.top() + (cell.height() - h) / 2, w, h);
        break;
    }
    case kMenu: out = cell.adjusted(1, 1, -1, -1); break;
    case kColor:
        out = cell.adjusted(0, 1, 0, -1);
        // The width follows from the height: a cell 20 high leaves 18, and 18 * 1.618 cut to a
        // whole number is 29.
        out.setWidth(static_cast<int>(out.height() * kGoldenRatio));
        break;
    default: return;
    }
    // Controls keep 5% of the cell's width from the edge they are aligned to. In a cell 100 wide,
    // a swatch 29 wide starts at 66 for right, 35 for centre and 5 for left.
    switch (Column(column).format & kFormatMask) {
    case kFormatRight: out.moveLeft(cell.left() + static_cast<int>(0.95 * cell.width()) - out.width()); break;
    case kFormatCenter: out.moveLeft(cell.left() + (cell.width() - out.width()) / 2); break;
    default: out.translate(static_cast<int>(0.05 * cell.width()), 0); break;
    }
    // A control as wide as its cell stays inside it.
    if (out.right() > cell.right()) out.moveRight(cell.right());
    // Tested after the right edge, so a control wider than its cell lines up with the left edge
    // and overhangs on the right.
    if (out.left() < cell.left()) out.moveLeft(cell.left());
}

// True only for the focused cell while the button is held and the pointer is over the control
// itself. Dragging off the control therefore shows it released, and dragging back shows it pressed
// again.
bool CSubEditList::IsCellPressed(int row, int column)
{
    if (!mouseButtonDown_ || !pressedCell_ || row != focusRow_ || column != focusColumn_) return false;
    QRect content;
    GetCellContentRect(column, SubItemRect(row, column), 0, content);
    return QRectF(content).contains(mousePosF_);
}

// Without a painter nothing is filled; the area is only queued for a repaint.
void CSubEditList::EraseCell(QPainter* painter, int row, int column, const QRect& rect)
{
    QRect r = rect;
    // The last visible column's background reaches the right edge.
    if (column == LastVisibleColumn() && r.right() < viewport()->width() - 1) r.setRight(viewport()->width() - 1);
    if (!painter) {
        viewport()->update(r);
        return;
    }
    // The fill now reaches beyond the cell, so the clip is set to the widened rectangle. It stays
    // in force for what is drawn next.
    if (r != rect) painter->setClipRect(r);
    CColor text, back;
    GetCellColors(row, column, text, back);
    painter->fillRect(r, ToQColor(back));
}

// Each kind erases its background first and draws its control on top. False means nothing was
// painted: the column is 0 or out of range, or its kind is not one of the four.
bool CSubEditList::DrawCell(QPainter* painter, int row, int column, const QRect& rect)
{
    if (column < 1 || column >= GetColumnCount()) return false;
    const std::uint32_t kind = Column(column).kind;
    const bool pressed = IsCellPressed(row, column);
    CColor text, back;
    GetCellColors(row, column, text, back);

    switch (kind) {
    case kText: {
        EraseCell(painter, row, column, rect);
        // The cell being edited gets only its background, so the old text does not show around the
        // editor.
        if (editing_ && row == focusRow_ && column == editColumn_) return true;
        QString s;
        CellText(row, column, false, s);
        const QRect tr = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
        painter->setFont(font());
        painter->setPen(ToQColor(text));
        // In a column narrower than the two margins the text rectangle has a negative width, hence
        // the lower limit of 0 for eliding.
        painter->drawText(tr, AlignmentOf(Column(column).format) | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(s, Qt::ElideRight, std::max(0, tr.width())));
        return true;
    }
    case kColor: {
        EraseCell(painter, row, column, rect);
        CColor c;
        bool disabled = false;
        CellColorValue(row, column, false, &c, &disabled);
        QRect content;
        GetCellContentRect(column, rect, 0, content);
        PaintColorCell(painter, content, c, pressed, disabled);
        return true;
    }
    case kCheckBox: {
        EraseCell(painter, row, column, rect);
        CColor tint(0u);
        bool disabled = false;
        CellColorValue(row, column, false, &tint, &disabled);
        std::uint32_t value = 0;
        CellCheckValue(row, column, false, &value);
        QRect content;
        GetCellContentRect(column, rect, 0, content);
        const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
        const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
        QRect box(0, 0, w, h);
        box.moveCenter(content.center());

        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = box;
        // initFrom copies the state of the whole list. Without clearing these two flags, each box
        // would look focused or hovered whenever the list is.
        opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        // The checked bit wins when both bits are set.
        opt.state |= (value & kChecked) ? QStyle::State_On
                     : (value & kMixed) ? QStyle::State_NoChange
                                        : QStyle::State_Off;
        if (pressed) opt.state |= QStyle::State_Sunken;
        else if (disabled) opt.state &= ~QStyle::State_Enabled;
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, painter, this);

        // The tint starts at zero, so a cell that supplies no colour gets a plain box.
        if (tint.GetA() != 0) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, false);
            // The tint's own alpha is replaced: 0x66 gives an outline of 40% opacity, and 0x19
            // below gives a fill of about 10%, which leaves the check mark readable.
            CColor outline((tint.GetValue() & 0x00FFFFFFu) | 0x66000000u);
            QVGraphics::CQVPen pen(outline);
            pen.setWidthF(3.0 * QVGraphics::DrawScale());
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QVGraphics::InsetForPen(QRectF(box), pen));
            painter->fillRect(box, ToQColor(CColor((tint.GetValue() & 0x00FFFFFFu) | 0x19000000u)));
            painter->restore();
        }
        return true;
    }
    case kMenu: {
        // Shifts the button 2 pixels left and trims it. A cell 100 by 20 at the origin gives a
        // rectangle 98 by 16 starting at (-1, 2), and GetCellContentRect takes one more pixel off
        // each side.
        const QRect r = rect.translated(-2, 0).adjusted(1, 2, -1, -2);
        painter->setFont(font());
        EraseCell(painter, row, column, r);
        QString label;
        CellText(row, column, false, label);
        const bool enabled = IsCellEditable(row, column);
        // The button of the row in menuRow_ also stays down, wherever the pointer is.
        const bool pushed = pressed || menuRow_ == row;
        QRect content;
        GetCellContentRect(column, r, 0, content);

        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = content;
        opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        if (pushed) opt.state |= QStyle::State_Sunken;
        else opt.state |= QStyle::State_Raised;
        if (!enabled) opt.state &= ~QStyle::State_Enabled;
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, painter, this);

        // The glyph sits at the right end of the button, the label centred in the rest.
        int inset = 3;
        // A button under 18 pixels in either direction uses an inset of 3 / 2 = 1, so small rows
        // keep room for the label.
        if (content.width() < 2 * 3 * inset || content.height() < 2 * 3 * inset) inset /= 2;
        const QRect inner = content.adjusted(inset, inset, -inset, -inset);
        const QSizeF g = glyph_.isNull() ? QSizeF(0, 0) : ImageLogicalSize(glyph_);
        // QRect::right() is the last pixel inside the rectangle, so one is added to reach the real
        // edge.
        const QRectF glyphRect(inner.right() + 1 - g.width(), inner.top() + (inner.height() - g.height()) / 2.0,
                               g.width(), g.height());
        painter->setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        const QRect labelRect = inner.adjusted(0, 0, -static_cast<int>(g.width()) - 2, 0);
        painter->drawText(labelRect, Qt::AlignCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(label, Qt::ElideRight, std::max(0, labelRect.width())));
        if (!glyph_.isNull()) {
            painter->save();
            // The glyph is an image and ignores the palette's disabled text colour, so it is faded
            // instead. The restore keeps the fading from later drawing.
            if (!enabled) painter->setOpacity(0.4);
            painter->drawImage(glyphRect, glyph_);
            painter->restore();
        }
        return true;
    }
    default: return false;
    }
}
