// The static two-pane splitter of the document frame: two panes side by side
// (or one above the other) with a 3-pixel bar. It keeps the ratio of the
// panes when it is resized (or lets one pane take every change), hides a pane
// that is given less than its minimum (or stops at the minimum), hides and
// shows a pane keeping its size, can lock the bar, and tells its frame about
// double clicks on the bar and about each layout through "SplitterDoubleClick"
// and "SplitterRecalcLayout"; its children get "ExitSizeMove" after the user
// has dragged the bar.
//
// The panes keep their indices (0 the first, 1 the second) whichever is
// hidden. Pane minimums are the splitter's own; the pane widgets' own minimum
// sizes should stay small so that the splitter's sizes are kept.
#pragma once
#include "platform/MessageEvent.h"

#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>

#include <memory>
#include <vector>

class ST_SplitterWnd;

// An object the frame hands to the splitter: notified before every layout and
// deleted with the splitter.
class CSplitterLayoutListener {
public:
    virtual ~CSplitterLayoutListener() = default;
    virtual void OnSplitterLayout(ST_SplitterWnd* splitter) = 0;
};

class ST_SplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    ST_SplitterHandle(Qt::Orientation orientation, ST_SplitterWnd* parent);

    // Follows the splitter's lock: no split cursor while locked.
    void UpdateCursor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ST_SplitterWnd* Owner() const;
    // The bar's leading edge for the mouse position, in splitter coordinates.
    int BarPosition(QMouseEvent* event) const;
    int pressOffset_ = 0;
};

class ST_SplitterWnd : public CQVReceiver<QSplitter> {
    Q_OBJECT
public:
    // Bar width, gap between the panes, border share and border, in pixels.
    static constexpr int kBarWidth = 3;
    static constexpr int kGap = 3;
    static constexpr int kBorderShare = 0;
    static constexpr int kBorder = 1;
    static constexpr int kInitialPaneSize = 100;
    // Resize modes: the ratio is kept, the second pane or the first takes all
    // of a size change.
    enum ResizeMode { KeepRatio = 0, SecondTakesChange = 1, FirstTakesChange = 2 };

    struct PaneInfo {
        int minSize = 0;
        int idealSize = kInitialPaneSize;
        int curSize = 0;
    };

    explicit ST_SplitterWnd(QWidget* parent = nullptr);
    ~ST_SplitterWnd() override;

    // The one-row, two-column splitter in `parent` with the two views (a null
    // view gets an empty pane). True.
    bool CreateSplit(QWidget* parent, QWidget* firstView, QWidget* secondView);
    // One row and two columns, or two rows and one column; false for any
    // other shape or when the splitter was already created.
    bool CreateStatic(QWidget* parent, int rows, int cols, QWidget* firstView, QWidget* secondView);
    bool IsCreated() const { return created_; }
    bool IsSideBySide() const { return sideBySide_; }

    QWidget* GetPane(int index) const;
    PaneInfo GetPaneInfo(int index) const;
    // Sets a pane's ideal and minimum size (MFC's column or row info).
    void SetPaneInfo(int index, int ideal, int minimum);
    void SetColumnInfo(int col, int ideal, int minimum) { SetPaneInfo(col, ideal, minimum); }
    void SetRowInfo(int row, int ideal, int minimum) { SetPaneInfo(row, ideal, minimum); }

    // Hides a pane (only when none is hidden) and, with `recalc`, lays out.
    void HideColumn(int col, bool recalc = true);
    void HideRow(int row, bool recalc = true);
    // Shows the hidden pane again with the size it had.
    void ShowColumn();
    void ShowRow();
    // -1 when both panes show, else the hidden pane.
    int GetHiddenPane() const { return hidden_; }

    // Moves the bar to `pos` (splitter coordinates) under the minimum rules.
    virtual void SetSplitPosition(int pos, int pane = 0);

    // The pane of the window with the focus: (0, 0) the first, (0, 1) or
    // (1, 0) the second, (-1, -1) and null for none.
    QWidget* GetActivePane(int* row, int* col) const;
    std::vector<QPointer<QWidget>> firstPaneWindows;
    std::vector<QPointer<QWidget>> noPaneWindows;

    // The room left for the second pane when the first has `firstSize`.
    int GetOtherPaneSize(int firstSize) const;
    // The smallest extent along the split that the panes need.
    int GetTotalPaneSize() const;

    void SetResizeMode(int mode) { resizeMode_ = mode; }
    int GetResizeMode() const { return resizeMode_; }
    void SetCollapse(bool first, bool second)
    {
        collapseFirst_ = first;
        collapseSecond_ = second;
    }
    void SetNoBorder(bool noBorder) { noBorder_ = noBorder; }
    float GetRatio() const { return ratio_; }

    void SetLocked(bool locked);
    bool IsLocked() const { return locked_; }
    bool IsTracking() const { return tracking_; }

    // The owned objects (index 0 or 1), notified before each layout.
    void SetLayoutListener(int index, std::unique_ptr<CSplitterLayoutListener> listener);

    // Lays the panes out for the current size.
    virtual void RecalcLayout();

    QVLResult OnQVMessage(unsigned, QVWParam, QVLParam) override { return 0; }

    // What the bar does with the mouse (called by the handle).
    virtual void StartTracking();
    virtual void TrackTo(int pos);
    virtual void StopTracking(bool accept);
    virtual void OnBarDoubleClick();

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int Extent(const QRect& r) const { return sideBySide_ ? r.width() : r.height(); }
    // Where the first pane starts along the split, in splitter coordinates.
    int Origin() const { return sideBySide_ ? contentsRect().left() : contentsRect().top(); }
    int Border() const { return noBorder_ ? 0 : kBorder; }
    void CaptureRatio();
    void HidePane(int index, bool recalc);
    void ShowPane();
    void ApplySizes();
    QWidget* ParentFrame() const;

    std::unique_ptr<CSplitterLayoutListener> listeners_[2];
    PaneInfo info_[2];
    QPointer<QWidget> panes_[2];
    int hidden_ = -1;
    bool collapseFirst_ = false;
    bool collapseSecond_ = false;
    bool noBorder_ = false;
    bool sideBySide_ = true;
    bool created_ = false;
    int resizeMode_ = KeepRatio;
    int prevExtent_ = 0;
    float ratio_ = 1.0f;
    bool tracking_ = false;
    bool locked_ = false;
    int trackPos_ = 0;
    bool inLayout_ = false;
};
