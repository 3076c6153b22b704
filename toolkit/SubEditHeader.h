// The editable list's header: column 0 and hidden columns cannot be resized
// or auto-sized, and a click or a drag on an item deselects all rows.
#pragma once
#include <QHeaderView>

class CSubEditList;

class CSubEditHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CSubEditHeader(CSubEditList* list);

    CSubEditList* List() const { return list_; }
    void SetList(CSubEditList* list) { list_ = list; }
    // Refuses resizing of column 0 and of hidden columns.
    void UpdateResizeModes();

    // Column 0 and hidden columns keep their width.
    bool CanResize(int column) const;

private:
    CSubEditList* list_;
};
