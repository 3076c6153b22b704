/*
 * Presents the list to Qt's views while storing only a row count and the column titles. Cell text
 * is fetched from the list each time a view asks, so there is no copy to keep in step. Changes of
 * shape are announced through Qt's begin and end calls, and changes of content through
 * CellsChanged.
 */
#include "toolkit/SubEditModel.h"

#include "toolkit/SubEditList.h"

CSubEditModel::CSubEditModel(CSubEditList* list) : QAbstractTableModel(list), list_(list) {}

// The table is flat: a valid parent is a cell, and cells have no children.
int CSubEditModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int CSubEditModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant CSubEditModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_ || index.column() >= titles_.size()) return {};
    if (role != Qt::DisplayRole) return {};
    // The dummy column answers itself: empty text.
    if (index.column() == 0) return QString();
    QString text;
    list_->CellText(index.row(), index.column(), false, text);
    return text;
}

QVariant CSubEditModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= titles_.size()) return {};
    return titles_[section];
}

Qt::ItemFlags CSubEditModel::flags(const QModelIndex& index) const
{
    // Editing goes through the list's own editor, never the view's.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void CSubEditModel::SetRowCount(int rows)
{
    if (rows < 0) rows = 0;
    if (rows > rows_) {
        // Qt wants the first and last new row, inclusive: growing from 3 to 5 announces rows 3 and
        // 4. The count may change only between the begin and end calls.
        beginInsertRows(QModelIndex(), rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        beginRemoveRows(QModelIndex(), rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
}

void CSubEditModel::AppendColumn(const QString& title)
{
    const int n = static_cast<int>(titles_.size());
    beginInsertColumns(QModelIndex(), n, n);
    titles_.append(title);
    endInsertColumns();
}

void CSubEditModel::CellsChanged()
{
    // An empty table has no valid corner cells to report.
    if (rows_ > 0 && !titles_.isEmpty())
        emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(titles_.size()) - 1));
}
