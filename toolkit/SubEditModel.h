// The model adapter of the editable list: rows and cells are answered by the
// list's virtual operations on demand, so a list of many thousand rows costs
// nothing until its rows are shown. Column 0 is answered here and never
// reaches the list.
#pragma once
#include <QAbstractTableModel>

class CSubEditList;

class CSubEditModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CSubEditModel(CSubEditList* list);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Grows or shrinks the rows at the end, keeping the state of the others.
    void SetRowCount(int rows);
    // Appends a column with its title.
    void AppendColumn(const QString& title);
    // Every shown cell is to be asked again.
    void CellsChanged();

private:
    CSubEditList* list_;
    int rows_ = 0;
    QStringList titles_;
};
