#include "toolkit/SubEditDelegate.h"

#include "graphics/QVPen.h"
#include "toolkit/SubEditList.h"

#include <QPainter>

using QVGraphics::CColor;
using QVGraphics::ToQColor;

CSubEditDelegate::CSubEditDelegate(CSubEditList* list) : QStyledItemDelegate(list), list_(list) {}

void CSubEditDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const int column = index.column();
    // The dummy column and hidden columns are never painted.
    if (column < 1 || column >= list_->GetColumnCount() || !list_->IsColumnVisible(column)) return;

    painter->save();
    painter->setClipRect(option.rect.intersected(list_->viewport()->rect()));

    CColor text, back;
    list_->GetCellColors(row, column, text, back);
    // Selection mode 0: the view marks selected rows in the style's colours.
    if (list_->GetSelectionMode() == 0 && list_->IsRowSelected(row)) {
        const QPalette::ColorGroup g = list_->hasFocus() ? QPalette::Active : QPalette::Inactive;
        back = QVGraphics::FromQColor(list_->palette().color(g, QPalette::Highlight));
        text = QVGraphics::FromQColor(list_->palette().color(g, QPalette::HighlightedText));
    }

    // The cell's background; the last visible column's reaches the right edge.
    QRect bg = option.rect;
    if (column == list_->LastVisibleColumn()) bg.setRight(std::max(bg.right(), list_->viewport()->width() - 1));
    if (bg != option.rect) painter->setClipRect(bg);
    painter->fillRect(bg, ToQColor(back));
    painter->setClipRect(option.rect.intersected(list_->viewport()->rect()));
    // The list paints the cells of its own kinds; the others show their text.
    if (!list_->DrawCell(painter, row, column, option.rect)) {
        const QString s = index.data(Qt::DisplayRole).toString();
        const QRect tr = option.rect.adjusted(5, 0, -5, 0);
        const std::uint32_t f = list_->Column(column).format & CSubEditList::kFormatMask;
        const Qt::Alignment a = f == CSubEditList::kFormatRight    ? Qt::AlignRight
                                : f == CSubEditList::kFormatCenter ? Qt::AlignHCenter
                                                                   : Qt::AlignLeft;
        painter->setFont(list_->font());
        painter->setPen(ToQColor(text));
        painter->drawText(tr, a | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(s, Qt::ElideRight, std::max(0, tr.width())));
    }
    painter->restore();
}
