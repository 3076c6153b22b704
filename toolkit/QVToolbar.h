// The control bar docked at the top of a document frame. Its items are keyed
// by four-character codes; each is an image button or a separator. Items are
// grouped into sections (a section may carry a label and be a radio group).
// The bar lays its items out in one row, gives spare width to expanding
// separators, hides trailing sections that do not fit behind a chevron whose
// menu offers them, and can show a text label under each button.
//
// This is a widget of its own rather than a QToolBar: the overflow rule (whole
// sections from the end, a chevron menu built from the item list) and the
// separator widths are the program's, not Qt's.
#pragma once
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "framework/DocWnd.h"
#include "platform/MessageEvent.h"
#include "toolkit/CmdUI.h"
#include "toolkit/ToolTipHelper.h"
#include "resources/menus/CommandIds.h"

class CAlphaButton;

constexpr std::uint32_t QVFourCC(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// A toolbar item's command update: m_nID the item's command, m_nIndex its
// control id, m_pOther its button. A text given is replaced by the item's own
// text string when that loads.
class CQVToolCmdUI : public CQVCmdUI {
public:
    CQVToolCmdUI(class CQVToolbar* bar, unsigned command, int controlId, QWidget* button);
    void SetText(const QString& text) override;

private:
    CQVToolbar* bar_;
};

// Tooltips come from the string table through CToolTipHelper: an item's
// tooltip is string (its control id + 8500).
class CQVToolbar : public CQVReceiver<QWidget>, public CToolTipHelper {
    Q_OBJECT
public:
    using InitRec = QVToolbarInitRec;

    static constexpr std::uint32_t kNull = QVFourCC("null");
    static constexpr std::uint32_t kSepFixed = QVFourCC("sepf");
    static constexpr std::uint32_t kSepExpand = QVFourCC("sepx");
    static constexpr int kNullControlId = 1450, kSepFixedControlId = 1451, kSepExpandControlId = 1452;

    // Commands of the bar's menus.
    // Item and chevron entries are the first id plus the item index, so the
    // bar holds at most this many items (more would run into the next range).
    static constexpr std::size_t kMaxItems = Cmd::kToolbarChevronFirst - Cmd::kToolbarItemFirst; // 97
    static constexpr std::size_t kMaxInitRecs = 23860929;
    static constexpr int kChevronBitmap = 2008;
    static constexpr int kFixedSeparatorWidth = 19;

    // One item description, supplied by the derived toolbar (absent ids -1).
    struct ItemDesc {
        std::uint32_t code = 0;
        std::uint32_t shortcut = 0;
        std::uint32_t unused = 0;
        std::uint8_t radio = 0;
        std::uint8_t initiallyActive = 0;
        std::uint16_t reserved = 0;
        std::uint32_t group = 1; // 1: a section of its own; otherwise the label's string id
        std::int32_t textId = -1;
        std::int32_t tooltipId = -1;
        std::int32_t statusId = -1;
        std::int32_t imageId = -1;
        std::int32_t downImageId = -1;
        std::int32_t commandId = -1;
        std::int32_t controlId = -1;
    };

    struct Section;
    struct ItemRec {
        std::uint32_t code = 0;
        std::uint8_t visible = 0;
        QPointer<QWidget> window; // owned
        Section* section = nullptr;
        QString text;
        QRect cell;     // place in the bar
        QRect label;    // label under the button (icon-and-text display)
        QRect textSize; // measured text
        int spacing = 0;
    };
    struct Section {
        std::uint32_t group = 1;
        QString label;
        QRect bounds;
        int width = 0;
        bool separator = false;
        bool hasVisible = false;
        std::vector<ItemRec*> items;
        QRect labelSize;
    };

    explicit CQVToolbar(QWidget* parent = nullptr);
    ~CQVToolbar() override;

    // ---- Virtual operations ----
    // Makes the bar a child of the frame; the derived toolbar decides how.
    virtual bool CreateBar(QWidget* parentFrame, unsigned style) = 0;
    // The bar's identifying number (the document toolbar's is 5410).
    virtual int GetBarNumber() const = 0;
    virtual int GetChevronWidth() const;
    virtual void SaveState();
    virtual void BuildItemMenus();
    virtual void BuildChevronMenu(std::size_t firstHidden);
    virtual void CreateItemWindows();
    virtual CAlphaButton* CreateItemButton(std::uint32_t code, QWidget* window);
    virtual QString GetItemText(std::uint32_t code) const;
    // The item index of a menu command, -1 when it is none.
    virtual int ItemIndexFromMenuId(unsigned id) const;
    virtual ItemRec* FindItem(std::uint32_t code);
    virtual QRect GetIconCellRect() const;
    virtual QRect GetItemCellRect() const;
    virtual QString GetItemString(std::uint32_t code) const;
    virtual QRect GetItemSize(std::uint32_t code);
    virtual std::uint32_t CodeFromControlId(int controlId) const;
    virtual void ClickItem(std::uint32_t code);
    virtual void RunItemCommand(unsigned command);
    virtual void OnItemsChanged();
    virtual void SetItemInfo(const ItemDesc* descs, std::size_t count);
    virtual void UpdateMetrics();
    virtual void OnDocumentModified() = 0;
    virtual void RecalcItemLayout(bool full);
    virtual void ApplyDisplayOptions();

    // ---- Items ----
    // One item per record (everything else empty), then ReplaceItems.
    void SetItems(const InitRec* recs, std::size_t count, bool save);
    // Takes the items: windows, sections, state; broadcasts "ToolbarChange".
    // Items past kMaxItems are left out and reported.
    void ReplaceItems(std::vector<ItemRec> items, bool save);
    const std::vector<ItemRec>& Items() const { return items_; }
    const std::vector<std::unique_ptr<Section>>& Sections() const { return sections_; }
    const ItemDesc* FindDesc(std::uint32_t code) const;
    // The number of sections that fit (the others are behind the chevron).
    std::size_t FittedSectionCount() const { return fitted_; }
    CAlphaButton* Chevron() const { return chevron_; }
    QMenu* ChevronMenu() const { return chevronMenu_; }
    QMenu* ItemMenu() const { return toolbarMenu_; }
    QWidget* ItemWindow(std::uint32_t code);

    // ---- Groups and clicks ----
    void SetActiveItem(std::uint32_t code, bool notify);
    std::uint32_t GetActiveItem(std::uint32_t group) const;
    bool IsItemActive(std::uint32_t code) const;
    bool SelectItemByShortcut(unsigned key);
    // Accelerator table 1002: each item's shortcut character, taken while the
    // keyboard focus is in the bar, selects the item as SelectItemByShortcut
    // does. Made once, from the item descriptions.
    const std::vector<QAction*>& Accelerators() const { return accelerators_; }
    void OnItemClicked(int controlId);

    // ---- Commands, state and options ----
    // The bar's own commands (display options, item and chevron entries);
    // false for any other id.
    bool OnToolbarCommand(unsigned id);
    // Enable and check state of one of the bar's commands.
    bool OnUpdateToolbarCommand(CQVCmdUI& ui) const;
    // Item buttons' enable state from the frame's command updates.
    void OnUpdateCmdUI();
    void ToggleItemVisible(std::size_t index);
    void ToggleVisible();
    void RestoreState();

    bool IsLocked() const { return locked_; }
    const QFont& ToolbarFont() const { return font_; }
    // Metrics in device pixels.
    int Unit() const { return unit_; }
    int IconSize() const { return iconSize_; }
    int TextLineHeight() const { return textLine_; }
    int LeadingGap() const { return 4 * unit_; }
    int LabelGap() const { return unit_; }

    // The window that is shown and hidden as the bar: the dock the frame put
    // it in, else the bar itself.
    QWidget* BarWindow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
    QVLResult OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam) override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    // The docking frame (the window the bar lives in).
    QWidget* DockingFrame() const;
    void BuildSections();
    void CleanUpSeparators();
    // True when a measured size changed.
    bool MeasureItems();
    void ComputeSpacing();
    int ItemWidth(const ItemRec& item);
    bool ShowIcon() const;
    bool ShowText() const;
    bool IconAndText() const { return ShowIcon() && ShowText(); }
    void ClickHiddenItem(std::size_t index);
    void UpdateMenuActions(QMenu* menu);

    std::map<std::uint32_t, ItemDesc> descs_;       // ascending code
    std::map<std::uint32_t, std::uint32_t> groups_; // group -> active code
    std::vector<ItemRec> items_;
    std::vector<std::unique_ptr<Section>> sections_;
    std::vector<ItemRec*> visible_;
    std::size_t fitted_ = 0;
    CAlphaButton* chevron_ = nullptr;
    QMenu* chevronMenu_ = nullptr;
    QMenu* toolbarMenu_ = nullptr;
    QFont font_;
    int unit_ = 1, iconSize_ = 18, iconCellWidth_ = 22, textLine_ = 12;
    int lockCount_ = 1;
    bool locked_ = true;
    bool inLayout_ = false, inUpdate_ = false, inClick_ = false, sendingNewTool_ = false;
    int lastWidth_ = -1;
    std::vector<QAction*> accelerators_;

private:
    void LoadAccelerators();
};
