// The program's grid: a virtual report list whose cells are edited in place.
//
// The rows belong to the derived list, which answers for each cell through the
// virtual Cell* operations; the model adapter asks for visible cells only and
// never copies rows. Column 0 is a dummy column of width 0 that the derived
// list never sees. Each column has a cell kind that decides how its cells are
// edited: text cells open the one in-place editor, colour cells the colour
// popup, check-box cells toggle, menu cells drop a popup menu.
#pragma once
#include "framework-core/Exception.h"
#include "graphics-types/Color.h"
#include "platform/MessageEvent.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QItemSelection>
#include <QTableView>

#include <cstdint>
#include <vector>

class CSubEdit;
class CSubEditHeader;
class CSubEditModel;
class CSubEditDelegate;
class QMenu;

QV_DECLARE_EXCEPTION(CQVXSubEditList, CQVXProduct, 21480);
QV_DECLARE_EXCEPTION(CQVXSubEditInit, CQVXSubEditList, 21481);

class CSubEditList : public CQVReceiver<QTableView> {
    Q_OBJECT
public:
    enum CellKind : std::uint32_t {
        kPlain = 0,    // drawn as text, not editable
        kText = 1,     // in-place edit box
        kPlain2 = 2,   // as kPlain
        kColor = 3,    // colour popup
        kCheckBox = 4, // toggles
        kMenu = 5,     // push button dropping a popup menu
        kCustom = 6,   // editable, but neither drawn nor edited by the list itself
    };
    // Low two bits of a column format.
    enum : std::uint32_t { kFormatLeft = 0, kFormatRight = 1, kFormatCenter = 2, kFormatMask = 3 };

    // Text flags of a column: vertically centred single line, no clipping,
    // edit-control ellipsis; plus centred or right-aligned.
    static constexpr std::uint32_t kTextFlagsLeft = 0xA124, kTextFlagsCenter = 0xA125, kTextFlagsRight = 0xA126;

    // List styles and extended styles the list reads.
    enum : std::uint32_t {
        kStyleShowSelAlways = 0x0008,
        kStyleNoSortHeader = 0x8000,
        kExCheckBoxes = 0x0004,
        kExTrackSelect = 0x0008,
        kExHeaderDragDrop = 0x0010,
        kExFullRowSelect = 0x0020,
        kExOneClickActivate = 0x0040,
        kExTwoClickActivate = 0x0080,
        kExDoubleBuffer = 0x10000,
    };
    // Item states of the selection notifications.
    enum : unsigned { kStateFocused = 0x1, kStateSelected = 0x2 };
    // Check values: bit 0 checked, bit 1 mixed.
    enum : std::uint32_t { kChecked = 0x1, kMixed = 0x2 };
    // The colour popup's final messages (the colour in lParam as 0x00BBGGRR).
    static constexpr unsigned kMsgColorSelEnd = 0x0400 + 1004, kMsgColorSelCancel = 0x0400 + 1005;

    struct ColumnRec {
        std::uint32_t kind = kPlain;
        std::uint32_t format = kFormatLeft;
        std::int32_t width = 10;
        std::uint32_t value = 0;
        std::int32_t minWidth = -1;
        std::int32_t maxWidth = -1;
        std::uint32_t textFlags = kTextFlagsLeft;
        bool sortAscending = true;
        bool visible = true;
    };

    // One column as a derived list describes it (column 1 on).
    struct ColumnDesc {
        std::uint32_t format = kFormatLeft;
        std::int32_t width = 0; // pixels, or percent of the client width
        std::int32_t widthIsPercent = 0;
        std::int32_t minWidth = -1;          // negative: none
        std::int32_t maxWidth = -1;          // -1: none
        std::uint32_t titleId = 0xFFFFFFFFu; // string id; 0xFFFFFFFF: no title
        std::uint32_t kind = kPlain;
    };

    explicit CSubEditList(QWidget* parent = nullptr);
    ~CSubEditList() override;

    // ---- virtual operations of derived lists ----
    // The row height for the list's font: at least a check box's height when
    // there is a check-box column, at least `minimum`, times 1.1 rounded up.
    virtual int CalcRowHeight(int minimum);
    // Builds the columns; runs once, after the window exists. Throws
    // CQVXSubEditInit when a column cannot be made and CQVXCantLoadResource
    // when the menu glyph cannot be made.
    virtual void Init(QWidget* owner, int columnCount, std::uint32_t option);
    virtual bool IsCellEditable(int row, int column);
    virtual bool IsColumnVisible(int column);
    virtual bool IsColumnSortable(int column);
    // After the press of a double click's second click was handled as a button-down.
    virtual void OnCellDoubleClick(Qt::KeyboardModifiers flags, QPoint point);
    virtual bool GetColumns(std::vector<ColumnDesc>& columns, bool& stretch, int& stretchColumn);
    virtual void GetCellContentRect(int column, const QRect& cell, int state, QRect& out);
    virtual std::intptr_t GetCellExtra(int row, int column);
    virtual void SortByColumn(int column, bool ascending);
    virtual bool GetCellBackColor(int row, int column, QVGraphics::CColor* colour);
    virtual void CellCheckValue(int row, int column, bool set, std::uint32_t* value);
    virtual void OnCellMouse(bool down, bool state, int row, int column, Qt::KeyboardModifiers flags, QPoint point);
    virtual void CellColorValue(int row, int column, bool set, QVGraphics::CColor* colour, bool* disabled);
    virtual bool DrawCell(QPainter* painter, int row, int column, const QRect& rect);
    // With no painter the cell's area is invalidated instead.
    virtual void EraseCell(QPainter* painter, int row, int column, const QRect& rect);
    virtual void CellMenuValue(int row, int column, bool set, QMenu** menu, unsigned* command, bool* disabled);
    virtual void CellText(int row, int column, bool set, QString& text);
    virtual bool GetCellTextColor(int row, int column, QVGraphics::CColor* colour);

    // ---- rows and columns ----
    // The number of rows the derived list holds.
    void SetItemCount(int count);
    int GetItemCount() const;
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    // The record of a column; a column beyond the records throws std::out_of_range.
    ColumnRec& Column(int column);
    const ColumnRec& Column(int column) const;
    void LayoutColumns(const std::vector<ColumnDesc>& columns, bool stretch, int stretchColumn);
    // Lays the columns out again when the client width changed since the last layout.
    void RelayoutIfResized();
    // The narrowest client width at which the laid-out columns need no
    // scrolling: each shown column gets its share of that width, or its
    // minimum when that is more. 0 when the list describes no columns.
    int ClientWidthForAllColumns();
    void UpdateHScroll();
    void SetRowHeight(int n);
    int RowHeightSet() const { return rowHeight_; }
    // Rows per page of the client area.
    int GetCountPerPage() const;
    int ClientWidthAtLastLayout() const { return lastLayoutWidth_; }
    bool IsInitialised() const { return initialised_; }
    std::uint32_t Option() const { return option_; }
    QWidget* Owner() const { return owner_; }

    // ---- styles and options ----
    std::uint32_t GetStyle() const { return style_; }
    void SetStyle(std::uint32_t style);
    std::uint32_t GetExtendedStyle() const { return exStyle_; }
    void SetExtendedStyle(std::uint32_t exStyle);
    QVGraphics::CColor GetBkColor() const { return bkColor_; }
    void SetBkColor(QVGraphics::CColor c);
    QVGraphics::CColor GetTextColor() const { return textColor_; }
    void SetTextColor(QVGraphics::CColor c);
    // 0: the control marks selected rows; 1: the list paints them; 2: without selection colours.
    void SetSelectionMode(std::uint8_t mode)
    {
        selectionMode_ = mode;
        viewport()->update();
    }
    std::uint8_t GetSelectionMode() const { return selectionMode_; }
    void SetAlternateRowShading(bool on)
    {
        alternateShading_ = on;
        viewport()->update();
    }
    bool AlternateRowShading() const { return alternateShading_; }
    void SetIgnoreModifierKeys(bool on) { ignoreModifiers_ = on; }
    void SetEditOnFirstClick(bool on) { editOnFirstClick_ = on; }
    bool HasCheckBoxColumn() const { return hasCheckColumn_; }
    bool HasColorColumn() const { return hasColorColumn_; }
    bool HasMenuColumn() const { return hasMenuColumn_; }

    // ---- redraw lock (counted; the list repaints when the last holder releases) ----
    void LockRedraw();
    void UnlockRedraw();
    int RedrawLockCount() const { return redrawLock_; }

    // ---- selection ----
    // Click selection with Shift and Ctrl; returns the selection mark.
    int SetFocusCell(int row, int column);
    // Unselects rows 0..last (-1: all).
    void ClearSelection(int last = -1);
    bool IsRowSelected(int row) const;
    int GetSelectedCount() const;
    int GetFirstSelectedRow() const;
    int GetSelectionMark() const { return selectionMark_; }
    void SetSelectionMark(int row) { selectionMark_ = row; }
    // Sets or clears the selected and focused states of a row (row -1: all rows).
    void SetItemState(int row, unsigned state, unsigned mask);
    unsigned GetItemState(int row) const;
    int FocusRow() const { return focusRow_; }
    int FocusColumn() const { return focusColumn_; }

    // ---- sorting ----
    void SetSortArrow(int column, bool ascending);
    int CurrentSortColumn() const { return sortColumn_; }
    int SelectedColumn() const { return selectedColumn_; }
    void OnColumnClick(int column);

    // ---- visibility and geometry ----
    bool EnsureRowVisible(int row);
    bool EnsureCellVisible(int row, int column);
    // The bounds of a cell in viewport coordinates (empty when out of range).
    QRect SubItemRect(int row, int column) const;
    // Row and column under a viewport point; false when no cell is there.
    bool SubItemHitTest(QPoint p, int& row, int& column) const;
    void InvalidateCell(int row, int column);
    // Header position of a column, and the column at a header position.
    int HeaderPosition(int column) const;
    int ColumnAtPosition(int position) const;
    int NextColumn(int column, bool forward) const;
    int LastVisibleColumn() const;

    // ---- painting (cell colours and kinds) ----
    void GetCellColors(int row, int column, QVGraphics::CColor& text, QVGraphics::CColor& back);
    void GetSelectionColors(int row, int column, bool allowHot, QVGraphics::CColor& text, QVGraphics::CColor& back);
    // Whether the pressed cell lies under the remembered mouse position.
    bool IsCellPressed(int row, int column);
    const QImage& MenuGlyph() const { return glyph_; }
    int MenuRow() const { return menuRow_; }

    // ---- in-place editing ----
    void StartEdit(int row, int column);
    void EndEdit(bool commit);
    bool AdvanceEdit();
    void PlaceEditor();
    void FollowEditor();
    // Enter on the list: edits the first editable text cell of the first selected row.
    void EditFirstSelected();
    bool IsEditing() const { return editing_; }
    int EditColumn() const { return editColumn_; }
    bool MovePending() const { return movePending_; }
    CSubEdit* Editor() const { return editor_; }
    CSubEditHeader* Header() const { return header_; }
    CSubEditModel* Model() const { return model_; }

    // Menu cells: shows the menu below the cell's content rectangle; the chosen command (0: none).
    virtual unsigned TrackCellMenu(QMenu* menu, int row, const QRect& content);

    // The number of lists that keep the resize hook installed.
    static int HookCount();

    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

signals:
    // A single row changed state (not sent while notifications are suppressed).
    void ItemStateChanged(int row, unsigned newState, unsigned oldState);
    // Rows from..to changed state together.
    void RangeStateChanged(int from, int to, unsigned newState, unsigned oldState);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class CSubEditHeader;
    friend class CSubEdit;
    void OnButtonDown(Qt::KeyboardModifiers mods, QPoint p);
    void OnSectionResized(int column, int oldSize, int newSize);
    void OnHeaderPressed(int column);
    void NotifyRangeState(int from, int to, bool selected);
    void ApplySelection(int row, bool selected, bool focused);
    void SelectRows(int from, int to, bool select);
    void OnViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    Qt::KeyboardModifiers Modifiers() const;
    void PassToParent(unsigned message, QVWParam wParam, QVLParam lParam);
    void ReleaseHook();
    void OnColorChosen(std::uint32_t colorref);
    // Colour cells: opens the colour popup at a screen point, the list as its owner.
    void OpenColorPopup(QVGraphics::CColor colour, QPoint globalPos);
    // Colour cells: the swatch of the colour button in the content rectangle.
    void PaintColorCell(QPainter* painter, const QRect& content, QVGraphics::CColor colour, bool pressed, bool disabled);

    QPointer<QWidget> owner_;
    std::uint32_t option_ = 0;
    bool initialised_ = false;
    int focusRow_ = -1;
    int focusColumn_ = -1;
    CSubEditHeader* header_ = nullptr;
    bool hasCheckColumn_ = false;
    bool hasColorColumn_ = false;
    bool hasMenuColumn_ = false;
    bool alternateShading_ = true;
    bool ignoreModifiers_ = false;
    bool editOnFirstClick_ = false;
    int redrawLock_ = 0;
    CSubEdit* editor_ = nullptr;
    int rowHeight_ = 0;
    int sortColumn_ = 0;
    int selectedColumn_ = -1;
    std::uint8_t selectionMode_ = 0;
    int editColumn_ = -1;
    bool editing_ = false;
    bool movePending_ = false;
    bool moveForward_ = true;
    bool notificationsSuppressed_ = false;
    bool mouseButtonDown_ = false;
    bool doubleClick_ = false;
    QPoint mousePos_;
    QPointF mousePosF_;
    bool pressedCell_ = false;
    std::vector<ColumnRec> columns_;
    int lastLayoutWidth_ = -1;
    QImage glyph_;
    int layoutBusy_ = 0;
    int selectedAtButtonDown_ = 0;
    int lastClickedRow_ = -1;
    int previousClickedRow_ = -1;
    bool countsHook_ = false;
    int selectionMark_ = -1;
    int menuRow_ = -1;
    bool colorPopupPending_ = false;
    QVGraphics::CColor pendingColor_;
    QPoint pendingPopupPos_;
    int arrowColumn_ = -1;
    bool arrowAscending_ = true;
    std::uint32_t style_ = 0;
    std::uint32_t exStyle_ = 0;
    QVGraphics::CColor bkColor_;
    QVGraphics::CColor textColor_;
    CSubEditModel* model_ = nullptr;
    CSubEditDelegate* delegate_ = nullptr;
    bool inMouseEvent_ = false;
    bool ownSelection_ = false;
    Qt::KeyboardModifiers eventModifiers_;
};

// Takes the list's redraw lock for a scope.
class CSubEditRedrawLock {
public:
    explicit CSubEditRedrawLock(CSubEditList& list) : list_(list) { list_.LockRedraw(); }
    ~CSubEditRedrawLock() { list_.UnlockRedraw(); }
    CSubEditRedrawLock(const CSubEditRedrawLock&) = delete;
    CSubEditRedrawLock& operator=(const CSubEditRedrawLock&) = delete;

private:
    CSubEditList& list_;
};
