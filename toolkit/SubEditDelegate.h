// Paints the editable list's cells: every cell gets the colours the list
// chooses for it (alternate-row shading, selection by mode), and the cells of
// text, colour, check-box and menu columns are painted by the list's DrawCell.
#pragma once
#include <QStyledItemDelegate>

class CSubEditList;

class CSubEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CSubEditDelegate(CSubEditList* list);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CSubEditList* list_;
};
