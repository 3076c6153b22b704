/*
 * Lays out buttons and separators from a table of descriptions, moves what does not fit behind a
 * chevron menu, and turns clicks, shortcuts and menu choices into tool changes and commands.
 * SetItemInfo has to supply the descriptions before SetItems, which builds the records, groups
 * them into sections, creates the buttons and restores the saved state. RecalcItemLayout places
 * the widgets, and paintEvent draws the labels below the icons. sections_ and visible_ hold
 * pointers into items_, so replacing the items means rebuilding both. Item visibility, size and
 * display mode are kept in the preferences.
 */
#include "toolkit/QVToolbar.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMainWindow>
#include <QPainter>
#include <QResizeEvent>
#include <QToolBar>

#include <algorithm>
#include <stdexcept>

#include "framework-core/Status.h"
#include "framework-core/Utils.h"
#include "framework/Message.h"
#include "framework/Preferences.h"
#include "platform/MenuCommand.h"
#include "platform/ResString.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ControlId.h"
#include "toolkit/ToolkitErrors.h"
#include "toolkit/ToolkitImages.h"
#include "resources/menus/CommandIds.h"

namespace {

bool IsSeparator(std::uint32_t code) { return code == CQVToolbar::kSepFixed || code == CQVToolbar::kSepExpand; }

// A negative id stands for no text.
QString ResIfAny(std::int32_t id)
{
    if (id < 0) return {};
    return Res(std::uint32_t(id));
}

// Takes a pointer to the preference member so that one helper serves each switch; the fallback
// applies while there is no current preferences object.
bool PrefBool(CPrefScalar<bool> CQVPreferences::*value, bool fallback)
{
    CQVPreferences* prefs = CQVPreferences::Current();
    return prefs ? (prefs->*value).Get() : fallback;
}

} // namespace

// ---- CQVToolCmdUI ----------------------------------------------------------------------

CQVToolCmdUI::CQVToolCmdUI(CQVToolbar* bar, unsigned command, int controlId, QWidget* button)
    : CQVCmdUI(command), bar_(bar)
{
    // The control id and the button travel in the base class's fields, and SetText reads both back
    // from there.
    m_nIndex = controlId;
    m_pOther = button;
}

void CQVToolCmdUI::SetText(const QString& text)
{
    // The text from the item's own description wins over the one the update handler proposes, so a
    // button keeps its label whatever the handler supplies. The proposed text is used when the
    // item has no description or no text of its own.
    QString shown = text;
    if (bar_) {
        const std::uint32_t code = bar_->CodeFromControlId(m_nIndex);
        if (const CQVToolbar::ItemDesc* d = bar_->FindDesc(code)) {
            const QString own = ResIfAny(d->textId);
            if (!own.isEmpty()) shown = own;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(m_pOther.data())) button->setText(shown);
    }
    CQVCmdUI::SetText(shown);
}

// ---- Construction ----------------------------------------------------------------------

CQVToolbar::CQVToolbar(QWidget* parent) : CQVReceiver<QWidget>(parent)
{
    // The bar may stretch in width, while its height is fixed at what sizeHint() gives.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    chevron_ = new CAlphaButton(this);
    chevron_->SetImages(LoadToolkitBitmap(kChevronBitmap));
    chevron_->SetBackgroundStyle(CAlphaButton::Transparent);
    chevron_->SetMenuMode(CAlphaButton::DropDown);
    chevron_->setFocusPolicy(Qt::NoFocus);
    // Stays hidden until RecalcItemLayout finds more sections than the width can hold.
    chevron_->hide();
    chevronMenu_ = new QMenu(this);
    // The chevron's entries are the bar's own commands: they come back here.
    chevron_->AttachDropDownMenu(chevronMenu_, this, false, 4);
    connect(chevronMenu_, &QMenu::triggered, this, [this](QAction* a) { OnToolbarCommand(QVCommandId(a)); });
    UpdateMetrics();
    EnableToolTips(true);
}

bool CQVToolbar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && ToolTipsEnabled()) return HandleToolTipEvent(event);
    return CQVReceiver<QWidget>::event(event);
}

void CQVToolbar::LoadAccelerators()
{
    // The actions are made once, so a further SetItemInfo call does not register the same key
    // twice.
    if (!accelerators_.empty()) return;
    for (const auto& [code, d] : descs_) {
        // Zero means no shortcut, and the key has to fit the single UTF-16 unit it is turned into
        // below.
        if (d.shortcut == 0 || d.shortcut > 0xFFFF) continue;
        const unsigned key = d.shortcut;
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(QString(QChar(char16_t(key)))));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, key] { SelectItemByShortcut(key); });
        addAction(action);
        accelerators_.push_back(action);
    }
}

CQVToolbar::~CQVToolbar()
{
    // The item widgets go while the bar's own members still exist, rather than later with the
    // other children in the base destructor.
    for (ItemRec& item : items_) delete item.window.data();
}

// ---- Metrics -----------------------------------------------------------------------------

bool CQVToolbar::ShowIcon() const { return PrefBool(&CQVPreferences::ToolbarShowIcon, true); }
bool CQVToolbar::ShowText() const { return PrefBool(&CQVPreferences::ToolbarShowText, true); }

void CQVToolbar::UpdateMetrics()
{
    const bool large = PrefBool(&CQVPreferences::ToolbarLarge, false);
    // The scale is the screen's logical resolution over 96 and does not drop below 1. At 144 dpi
    // with small icons u is 1.5, so unit_ is 2, iconSize_ is int(27.5) = 27 and iconCellWidth_ is
    // int(34.25) = 34. Adding 0.5 before the cast rounds to the nearest pixel.
    const double u = std::max(1.0, logicalDpiX() / 96.0);
    unit_ = std::max(1, int(u + 0.5));
    iconSize_ = int((large ? 24 : 18) * u + 0.5);
    iconCellWidth_ = int(1.25 * iconSize_ + 0.5);
    font_ = QFont(QStringLiteral("Arial"));
    font_.setPointSize(large ? 8 : 7);
    setFont(font_);
    const QFontMetrics fm(font_);
    // The part of the font's height beyond its pixel size is added once more as room around a
    // label: a height of 14 at a pixel size of 11 gives a line of 17.
    const int internalLeading = std::max(0, fm.height() - QFontInfo(font_).pixelSize());
    textLine_ = fm.height() + internalLeading;
}

QRect CQVToolbar::GetIconCellRect() const
{
    // With icons switched off the button shows text, so the cell is one text line high instead of
    // one icon.
    const int h = ShowIcon() ? iconSize_ : textLine_;
    return QRect(0, 0, iconCellWidth_ + 2 * CAlphaButton::kMarginX, h + 2 * CAlphaButton::kMarginY);
}

QRect CQVToolbar::GetItemCellRect() const
{
    QRect cell = GetIconCellRect();
    // Only the mode with both icon and text puts a label below the button, so the cell grows there
    // by the gap and one line.
    if (IconAndText()) cell.setHeight(cell.height() + LabelGap() + textLine_);
    return cell;
}

int CQVToolbar::GetChevronWidth() const
{
    // A locked bar reserves no room for the chevron.
    if (locked_) return 0;
    return chevron_->sizeHint().width() + 2 * LeadingGap();
}

QSize CQVToolbar::sizeHint() const
{
    int width = 0;
    if (QWidget* frame = DockingFrame(); frame && frame != this) width = frame->width();
    // The bar is a quarter taller than its cells: a cell height of 40 gives 50. RecalcItemLayout
    // centres the cells in that height.
    return QSize(width, int(1.25 * GetItemCellRect().height() + 0.5));
}

QWidget* CQVToolbar::DockingFrame() const { return window(); }

QWidget* CQVToolbar::BarWindow() const
{
    // When the bar sits in a QToolBar, that toolbar is the widget to show or hide, since it would
    // otherwise stay behind as an empty strip.
    if (auto* dock = qobject_cast<QToolBar*>(parentWidget())) return dock;
    return const_cast<CQVToolbar*>(this);
}

// ---- Descriptions and items -------------------------------------------------------

void CQVToolbar::SetItemInfo(const ItemDesc* descs, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // A description given again for the same code replaces the earlier one, while emplace
        // leaves a group that is already known with its active item.
        descs_[descs[i].code] = descs[i];
        groups_.emplace(descs[i].group, kNull);
    }
    // Each call gives back one lock, and the bar starts to lay out on resize and update its
    // commands when the count reaches zero.
    if (lockCount_ > 0) --lockCount_;
    if (lockCount_ == 0) locked_ = false;
    LoadAccelerators();
}

const CQVToolbar::ItemDesc* CQVToolbar::FindDesc(std::uint32_t code) const
{
    const auto it = descs_.find(code);
    return it == descs_.end() ? nullptr : &it->second;
}

CQVToolbar::ItemRec* CQVToolbar::FindItem(std::uint32_t code)
{
    // Separator codes can occur several times in items_, so a code does not identify one of them
    // and they are not looked up. The pointer returned for other codes holds until ReplaceItems
    // swaps the list.
    if (code == kNull || IsSeparator(code)) return nullptr;
    for (ItemRec& item : items_)
        if (item.code == code) return &item;
    return nullptr;
}

QWidget* CQVToolbar::ItemWindow(std::uint32_t code)
{
    ItemRec* item = FindItem(code);
    return item ? item->window.data() : nullptr;
}

void CQVToolbar::SetItems(const InitRec* recs, std::size_t count, bool save)
{
    // A list over this limit is refused before anything has changed. ReplaceItems has a limit of
    // its own, kMaxItems, and shortens the list instead.
    if (count > kMaxInitRecs) throw std::length_error("toolbar item list too long");
    std::vector<ItemRec> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        items[i].code = recs[i].code;
        items[i].visible = recs[i].flags;
    }
    ReplaceItems(std::move(items), save);
}

void CQVToolbar::ReplaceItems(std::vector<ItemRec> items, bool save)
{
    if (items.size() > kMaxItems) {
        // The report is made once per run of the program, however many bars or lists are cut.
        static bool reported = false;
        const std::size_t given = items.size();
        items.resize(kMaxItems);
        if (!reported) {
            reported = true;
            CQVXToolbarTooManyItems(2, 0, __LINE__, int(given), int(kMaxItems)).Report();
        }
    }
    // The old widgets have to go before items_ is overwritten, as their pointers would be lost
    // with it. Until BuildSections has run, sections_ still points at the old records.
    for (ItemRec& item : items_) delete item.window.data();
    items_ = std::move(items);
    for (ItemRec& item : items_) item.window = nullptr;
    // Sections come before the widgets because CreateItemWindows ends with MeasureItems, which
    // also measures the section labels.
    BuildSections();
    CreateItemWindows();
    // Saving has to precede OnItemsChanged, which reads the stored flags back over the items. With
    // save set the flags passed in are the ones stored and so survive; without it, flags stored
    // earlier take their place.
    if (save) SaveState();
    OnItemsChanged();
    CQVMsgGeneral(QVMsgToolbarChange.id, QVLParam(this), 0, false).Deliver();
}

void CQVToolbar::CreateItemWindows()
{
    for (ItemRec& item : items_) {
        if (item.code == kSepFixed) {
            auto* gap = new QWidget(this);
            gap->setFixedWidth(kFixedSeparatorWidth);
            QVSetControlId(gap, kSepFixedControlId);
            item.window = gap;
        } else if (item.code == kSepExpand) {
            auto* gap = new QWidget(this);
            QVSetControlId(gap, kSepExpandControlId);
            item.window = gap;
        } else {
            item.window = CreateItemButton(item.code, nullptr);
        }
    }
    MeasureItems();
}

CAlphaButton* CQVToolbar::CreateItemButton(std::uint32_t code, QWidget* window)
{
    const ItemDesc* d = FindDesc(code);
    auto* button = qobject_cast<CAlphaButton*>(window);
    // Remembers who made the button: on failure one created here is deleted, while one passed in
    // is left to the caller. A null result leaves the item without a window, which the layout and
    // the menus check for.
    const bool made = !button;
    try {
        if (!button) button = CAlphaButton::CreateObject();
        button->setParent(this);
        button->hide();
        button->setText(GetItemText(code));
        button->SetHAlign(0);
        button->SetVAlign(CAlphaButton::kAlignTop);
        button->setGeometry(GetIconCellRect());
        button->setFocusPolicy(Qt::NoFocus);
        const int id = d ? d->controlId : kNullControlId;
        button->SetControlId(id);
        // The click carries the control id rather than a pointer to the record, so it does not
        // depend on where the record lies in items_.
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnItemClicked(id); });
    } catch (const CQVException&) {
        if (made) delete button;
        return nullptr;
    }
    return button;
}

QString CQVToolbar::GetItemText(std::uint32_t code) const
{
    const ItemDesc* d = FindDesc(code);
    return d ? ResIfAny(d->textId) : QString();
}

QString CQVToolbar::GetItemString(std::uint32_t code) const
{
    const ItemDesc* d = FindDesc(code);
    return d ? ResIfAny(d->statusId) : QString();
}

std::uint32_t CQVToolbar::CodeFromControlId(int controlId) const
{
    // The fixed ids are answered first, since separators and the null id need no description; an
    // id found nowhere gives kNull.
    switch (controlId) {
    case kNullControlId: return kNull;
    case kSepFixedControlId: return kSepFixed;
    case kSepExpandControlId: return kSepExpand;
    default: break;
    }
    for (const auto& [code, d] : descs_)
        if (d.controlId == controlId) return code;
    return kNull;
}

int CQVToolbar::ItemIndexFromMenuId(unsigned id) const
{
    std::size_t index = 0;
    // Two ranges of menu ids lead to the same list: one for the entries that show or hide items,
    // one for the chevron's entries. The offset in either range is the index in items_, so
    // kToolbarChevronFirst + 3 is item 3, provided that there are at least four items.
    if (id >= Cmd::kToolbarItemFirst && id < Cmd::kToolbarChevronFirst) index = id - Cmd::kToolbarItemFirst;
    else if (id >= Cmd::kToolbarChevronFirst && id <= Cmd::kToolbarChevronLast) index = id - Cmd::kToolbarChevronFirst;
    else return -1;
    return index < items_.size() ? int(index) : -1;
}

QRect CQVToolbar::GetItemSize(std::uint32_t code)
{
    if (code == kNull) return {};
    if (code == kSepFixed) return QRect(0, 0, kFixedSeparatorWidth, GetItemCellRect().height());
    // An expanding separator has no width of its own; RecalcItemLayout adds its share of the spare
    // width.
    if (code == kSepExpand) return QRect(0, 0, 0, GetItemCellRect().height());
    ItemRec* item = FindItem(code);
    if (auto* button = item ? qobject_cast<CAlphaButton*>(item->window.data()) : nullptr)
        return button->CalcIdealSize(QSize(iconSize_, iconSize_));
    return GetIconCellRect();
}

// ---- Sections, measuring and layout --------------------------------------------------

void CQVToolbar::BuildSections()
{
    // Sections store pointers to the records, so this has to run again whenever items_ is
    // replaced. It also destroys the old Section objects, so no pointer to one may be kept across
    // the call.
    sections_.clear();
    Section* current = nullptr;
    std::uint32_t previousGroup = 0;
    for (ItemRec& item : items_) {
        const ItemDesc* d = FindDesc(item.code);
        // An item without a description counts as group 1, the group whose items are not joined
        // together.
        const std::uint32_t group = d ? d->group : 1;
        const bool sep = IsSeparator(item.code);
        // A section goes on only while the group stays the same and is not 1, and no separator
        // comes between. Groups 5, 5, 1, 1, 5 therefore give four sections, the first with two
        // items and the others with one each.
        if (!current || sep || current->separator || group != previousGroup || group == 1) {
            auto s = std::make_unique<Section>();
            s->group = sep ? 1 : group;
            s->separator = sep;
            // The group number doubles as the resource id of the section's label.
            if (!sep && group != 1) s->label = ResIfAny(std::int32_t(group));
            current = s.get();
            sections_.push_back(std::move(s));
        }
        previousGroup = group;
        current->items.push_back(&item);
        item.section = current;
    }
    for (auto& s : sections_) {
        s->hasVisible = false;
        for (ItemRec* i : s->items) s->hasVisible = s->hasVisible || i->visible;
    }
}

void CQVToolbar::CleanUpSeparators()
{
    bool seenButton = false;
    for (ItemRec& item : items_) {
        if (!IsSeparator(item.code)) {
            seenButton = seenButton || item.visible;
            continue;
        }
        // A separator's flag is worked out afresh from the buttons before it, so one hidden
        // earlier returns once a visible button precedes it.
        item.visible = seenButton ? 1 : 0;
    }
    // A fixed separator followed (among visible items) by another separator
    // goes; so do the separators after an expanding one up to the next button.
    ItemRec* previousSep = nullptr;
    // Traced for button, fixed, fixed, expanding, fixed, button: the second fixed one hides the
    // first, the expanding one hides the second, and the last fixed one is hidden because it
    // follows an expanding one. What remains is button, expanding, button.
    bool afterExpand = false;
    for (ItemRec& item : items_) {
        if (!item.visible) continue;
        if (IsSeparator(item.code)) {
            if (afterExpand) {
                item.visible = 0;
                continue;
            }
            if (previousSep && previousSep->code == kSepFixed) previousSep->visible = 0;
            previousSep = &item;
            if (item.code == kSepExpand) afterExpand = true;
        } else {
            previousSep = nullptr;
            afterExpand = false;
        }
    }
}

bool CQVToolbar::MeasureItems()
{
    // The result tells whether any text or label changed size, which lets OnUpdateCmdUI skip the
    // layout when nothing did. Separators keep an empty size.
    const QFontMetrics fm(font_);
    bool changed = false;
    for (ItemRec& item : items_) {
        QRect size;
        if (!IsSeparator(item.code)) {
            item.text = GetItemText(item.code);
            size = QRect(0, 0, fm.horizontalAdvance(item.text), fm.height());
        }
        if (size != item.textSize) changed = true;
        item.textSize = size;
    }
    for (auto& s : sections_) {
        const QRect size = s->label.isEmpty() ? QRect() : QRect(0, 0, fm.horizontalAdvance(s->label), fm.height());
        if (size != s->labelSize) changed = true;
        s->labelSize = size;
    }
    return changed;
}

int CQVToolbar::ItemWidth(const ItemRec& item)
{
    const int w = GetItemSize(item.code).width();
    if (IsSeparator(item.code) || !IconAndText()) return w;
    // With a label below the button, the wider of the two decides, so neighbouring labels do not
    // overlap.
    return std::max(w, item.textSize.width());
}

void CQVToolbar::ComputeSpacing()
{
    // Spacing is the gap before an item, taken along the visible items in order. At a unit of 1,
    // the items button, fixed separator, button get the leading gap, 5 and 5; two buttons side by
    // side are 1 apart, and a separator right after another gets 0.
    const ItemRec* previous = nullptr;
    for (ItemRec* item : visible_) {
        const bool sep = IsSeparator(item->code);
        const bool prevSep = previous && IsSeparator(previous->code);
        const int sepGap = [&](std::uint32_t code) {
            return code == kSepFixed ? 5 * unit_ : 0;
        }(sep ? item->code : (previous ? previous->code : 0));
        if (!previous) item->spacing = LeadingGap();
        else if (sep) item->spacing = prevSep ? 0 : sepGap;
        else item->spacing = prevSep ? sepGap : unit_;
        previous = item;
    }
    for (auto& s : sections_) {
        s->width = 0;
        for (ItemRec* i : s->items)
            if (i->visible) s->width += i->spacing + ItemWidth(*i);
        // A section's label may be wider than its buttons and then sets the width of the section.
        if (IconAndText() && !s->label.isEmpty() && s->group != 1 && s->hasVisible)
            s->width = std::max(s->width, s->labelSize.width());
    }
}

void CQVToolbar::RecalcItemLayout(bool full)
{
    // Moving and showing widgets can bring on events that ask for a layout again; such a nested
    // call returns at once.
    if (inLayout_) return;
    inLayout_ = true;
    // Clears the flag on every way out, an exception included; otherwise the bar would not be laid
    // out again.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inLayout_};

    // The full pass is needed when the list or a visibility flag has changed. The other callers,
    // after a change of width, size or text, can keep the sections, the visible list and the
    // menus.
    if (full) {
        BuildSections();
        if (!locked_) CleanUpSeparators();
        // Hiding or restoring separators above may have changed which sections have something to
        // show, so the flags are worked out again.
        for (auto& s : sections_) {
            s->hasVisible = false;
            for (ItemRec* i : s->items) s->hasVisible = s->hasVisible || i->visible;
        }
        visible_.clear();
        for (ItemRec& item : items_) {
            if (item.visible) visible_.push_back(&item);
            else if (item.window) item.window->hide();
        }
        BuildItemMenus();
    }
    ComputeSpacing();

    const int clientWidth = width();
    int total = 0;
    for (auto& s : sections_)
        if (s->hasVisible) total += s->width;

    // Whole sections from the end go behind the chevron until the rest fits.
    fitted_ = sections_.size();
    bool chevron = false;
    int room = clientWidth; // what the fitted items may fill
    // With a width of 300, sections of 120, 100 and 110 and a chevron need of 20, the total of 330
    // does not fit. The last section goes, and 220 + 20 fits, so fitted_ is 2 and 60 of the 280 in
    // room are spare.
    if (total > clientWidth) {
        chevron = true;
        const int need = chevron_->sizeHint().width() + 2 * unit_;
        room = clientWidth - need;
        while (fitted_ > 0 && total + need > clientWidth) {
            --fitted_;
            Section& s = *sections_[fitted_];
            // A section with nothing visible was not added to the total, so it is not taken off
            // either.
            if (s.hasVisible) total -= s.width;
            for (ItemRec* i : s.items)
                if (i->window) i->window->hide();
        }
        // Sections hold the items in list order without gaps, so the item counts of the fitted
        // sections add up to the index of the first item behind the chevron.
        std::size_t firstHidden = 0;
        for (std::size_t k = 0; k < fitted_; ++k) firstHidden += sections_[k]->items.size();
        BuildChevronMenu(firstHidden);
    }

    // Spare width goes to the expanding separators that fit, remainder first.
    std::vector<ItemRec*> expanding;
    for (std::size_t k = 0; k < fitted_; ++k)
        for (ItemRec* i : sections_[k]->items)
            if (i->visible && i->code == kSepExpand) expanding.push_back(i);
    std::map<const ItemRec*, int> extra;
    // With the chevron shown, the spare width ends where the chevron begins.
    if (total < room && !expanding.empty()) {
        const int spare = room - total;
        const int each = spare / int(expanding.size()), rest = spare % int(expanding.size());
        // The remainder goes out a pixel at a time from the front: a spare width of 7 over two
        // separators gives 4 and 3, so no pixel is left over at the end.
        for (std::size_t k = 0; k < expanding.size(); ++k) extra[expanding[k]] = each + (int(k) < rest ? 1 : 0);
    }

    const QRect itemCell = GetItemCellRect();
    const int cellTop = (height() - itemCell.height()) / 2;
    int x = 0;
    for (std::size_t k = 0; k < fitted_; ++k) {
        Section& s = *sections_[k];
        const int sectionStart = x;
        for (ItemRec* i : s.items) {
            if (!i->visible) continue;
            x += i->spacing;
            const int w = ItemWidth(*i);
            QRect r = GetItemSize(i->code);
            const int buttonHeight = IconAndText() ? GetIconCellRect().height() : r.height();
            const int top = IconAndText() ? cellTop : (height() - r.height()) / 2;
            const int extraWidth = extra.count(i) ? extra[i] : 0;
            i->cell = QRect(x, top, std::max(r.width(), w) + extraWidth, std::max(buttonHeight, r.height()));
            if (IsSeparator(i->code)) i->cell.setWidth(r.width() + extraWidth);
            if (IconAndText() && !IsSeparator(i->code)) {
                // The button keeps its own width, centred over its cell.
                i->cell = QRect(x + (w - r.width()) / 2, top, r.width(), buttonHeight);
                i->label = QRect(x, top + GetIconCellRect().height() + LabelGap(), w, textLine_);
            } else {
                i->label = QRect();
            }
            x += w + extraWidth;
        }
        // Where the section's label is wider than its items, the next section starts after the
        // label, not after the last button.
        if (s.width > x - sectionStart) x = sectionStart + s.width;
        s.bounds = QRect(sectionStart, cellTop, x - sectionStart, itemCell.height());
    }

    for (std::size_t k = 0; k < fitted_; ++k)
        for (ItemRec* i : sections_[k]->items) {
            // A button that could not be created leaves its item without a window; its place in
            // the row is still kept.
            if (!i->window) continue;
            if (!i->visible) {
                i->window->hide();
                continue;
            }
            i->window->setGeometry(i->cell);
            i->window->show();
        }
    if (chevron) {
        const QSize c = chevron_->sizeHint();
        chevron_->setGeometry(clientWidth - c.width(), (height() - c.height()) / 2, c.width(), c.height());
        chevron_->show();
    } else {
        chevron_->hide();
    }
    update();
}

void CQVToolbar::ApplyDisplayOptions()
{
    const bool icon = ShowIcon();
    for (ItemRec& item : items_) {
        auto* button = qobject_cast<CAlphaButton*>(item.window.data());
        if (!button) continue;
        // With icons on, the button draws just the image, because paintEvent draws the label below
        // it; with icons off the button draws its own text. Separators are plain widgets and drop
        // out at the cast above.
        button->SetImageMode(icon ? CAlphaButton::FitImage : CAlphaButton::NoImage);
        button->SetTextMode(icon ? CAlphaButton::NoText : CAlphaButton::TextBelow);
        button->setFont(font_);
    }
}

// ---- Painting and events ----------------------------------------------------------------

void CQVToolbar::paintEvent(QPaintEvent*)
{
    // In the other display modes nothing is drawn here, as the buttons show all there is.
    if (locked_ || !IconAndText()) return;
    QPainter p(this);
    p.setFont(font_);
    // fitted_ dates from the last layout and can exceed the section count after BuildSections has
    // made a shorter list, hence the second bound.
    for (std::size_t k = 0; k < fitted_ && k < sections_.size(); ++k) {
        const Section& s = *sections_[k];
        if (s.separator || !s.hasVisible) continue;
        // A labelled section gets one text across its whole width in place of its items' own
        // labels. The items' label rectangles supply the height and position, and the text looks
        // enabled as soon as one visible item is.
        if (s.group != 1 && !s.label.isEmpty()) {
            QRect band;
            bool enabled = false;
            for (ItemRec* i : s.items)
                if (i->visible) {
                    band = band.isNull() ? i->label : band.united(i->label);
                    enabled = enabled || (i->window && i->window->isEnabled());
                }
            band.setLeft(s.bounds.left());
            band.setRight(s.bounds.right());
            p.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
            p.drawText(band, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, s.label);
            continue;
        }
        for (ItemRec* i : s.items) {
            if (!i->visible || i->label.isEmpty()) continue;
            const bool enabled = i->window && i->window->isEnabled();
            p.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
            p.drawText(i->label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, i->text);
        }
    }
}

void CQVToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // While the bar is locked, lastWidth_ keeps its old value, so the first resize to a different
    // width after unlocking leads to a layout.
    if (locked_ || event->size().width() == lastWidth_) return;
    lastWidth_ = event->size().width();
    RecalcItemLayout(false);
}

void CQVToolbar::contextMenuEvent(QContextMenuEvent* event)
{
    if (!toolbarMenu_) BuildItemMenus();
    QMenu* popup = nullptr;
    // BuildItemMenus puts its entries in a popup one level down, so the first action with a
    // submenu leads to the menu to show.
    for (QAction* a : toolbarMenu_->actions())
        if (a->menu()) {
            popup = a->menu();
            break;
        }
    if (!popup) return;
    event->accept();
    popup->exec(event->globalPos());
}

QVLResult CQVToolbar::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (QVMsgNewTool.Matches(message)) {
        // Another bar's tool change is followed without notifying, so the bars do not answer one
        // another endlessly. The bar's own message is recognised by the flag and by the sender in
        // lParam.
        if (!sendingNewTool_ && lParam != QVLParam(this)) SetActiveItem(std::uint32_t(wParam), false);
        return 0;
    }
    if (QVMsgDocWndModified.Matches(message)) {
        QWidget* mine = CQVDocWnd::GetDocWnd(const_cast<CQVToolbar*>(this));
        // Reacts to the document window this bar belongs to, and not to a further change reported
        // while OnDocumentModified is still running.
        if (!inUpdate_ && mine && QVLParam(mine) == lParam) {
            inUpdate_ = true;
            struct Reset {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{inUpdate_};
            OnDocumentModified();
        }
        return 0;
    }
    // The command id is in the low 16 bits of wParam.
    if (message == kMsgCommand) return OnToolbarCommand(unsigned(wParam & 0xFFFF)) ? 1 : 0;
    return 0;
}

// ---- Menus ---------------------------------------------------------------------------

void CQVToolbar::BuildItemMenus()
{
    if (!toolbarMenu_) {
        toolbarMenu_ = new QMenu(this);
        connect(toolbarMenu_, &QMenu::triggered, this, [this](QAction* a) { OnToolbarCommand(QVCommandId(a)); });
    }
    for (QAction* a : toolbarMenu_->actions()) {
        // Deleted later, not at once: a choice in this very menu toggles an item, and the layout
        // that follows rebuilds the menu while its signal is still being handled.
        if (QMenu* old = a->menu()) old->deleteLater();
        toolbarMenu_->removeAction(a);
        delete a;
    }
    auto* popup = new QMenu(toolbarMenu_);
    for (auto& s : sections_) {
        if (s->separator) {
            popup->addSeparator();
        } else if (!s->label.isEmpty() && s->group != 1) {
            // A labelled section gets one entry, which carries the index of its first item;
            // ToggleItemVisible then switches the whole section. The subtraction works because
            // sections point straight into items_.
            const std::size_t index = std::size_t(s->items.front() - items_.data());
            QVSetCommandId(popup->addAction(s->label), unsigned(Cmd::kToolbarItemFirst + index));
        } else {
            for (ItemRec* i : s->items) {
                const std::size_t index = std::size_t(i - items_.data());
                QVSetCommandId(popup->addAction(i->text.isEmpty() ? GetItemText(i->code) : i->text),
                               unsigned(Cmd::kToolbarItemFirst + index));
            }
        }
    }
    // Check marks and enabling are brought up to date each time the menu opens, so a rebuild need
    // not set them.
    connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenuActions(popup); });
    toolbarMenu_->addMenu(popup)->setText(QString());
}

void CQVToolbar::BuildChevronMenu(std::size_t firstHidden)
{
    for (QAction* a : chevronMenu_->actions()) {
        // Submenus with another parent are not this menu's to delete.
        if (QMenu* old = a->menu(); old && old->parent() == chevronMenu_) old->deleteLater();
        chevronMenu_->removeAction(a);
        delete a;
    }
    auto* popup = new QMenu(chevronMenu_);
    bool pendingSeparator = false, any = false;
    for (std::size_t k = firstHidden; k < items_.size(); ++k) {
        ItemRec& item = items_[k];
        if (IsSeparator(item.code)) {
            // The separator waits for the next visible entry, so neither repeated nor trailing
            // ones appear: separator, A, separator, separator, B, separator becomes A, separator,
            // B.
            pendingSeparator = any; // never a leading separator
            continue;
        }
        if (!item.visible) continue;
        if (pendingSeparator) popup->addSeparator();
        pendingSeparator = false;
        any = true;
        const QString text = item.text.isEmpty() ? GetItemText(item.code) : item.text;
        auto* button = qobject_cast<CAlphaButton*>(item.window.data());
        if (button && button->GetMenuMode() == CAlphaButton::DropDownArrow && button->GetMenu()) {
            QMenu* sub = button->GetMenu();
            // If the button's menu has a submenu, its first one is attached instead, so the entry
            // opens on the choices without an extra level.
            for (QAction* a : sub->actions())
                if (a->menu()) {
                    sub = a->menu();
                    break;
                }
            popup->addMenu(sub)->setText(text);
        } else {
            // The id holds the index in the whole item list, not the position in this menu, which
            // is what ClickHiddenItem expects.
            QVSetCommandId(popup->addAction(text), unsigned(Cmd::kToolbarChevronFirst + k));
        }
    }
    connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenuActions(popup); });
    chevronMenu_->addMenu(popup)->setText(QString());
}

void CQVToolbar::UpdateMenuActions(QMenu* menu)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || a->menu()) continue;
        CQVActionCmdUI ui(a);
        // Apply is left out for a command the bar does not know, so that action keeps its state.
        if (OnUpdateToolbarCommand(ui)) ui.Apply();
    }
}

bool CQVToolbar::OnUpdateToolbarCommand(CQVCmdUI& ui) const
{
    const unsigned id = ui.m_nID;
    const bool icon = ShowIcon(), text = ShowText();
    switch (id) {
    case Cmd::kToolbarIconAndText: ui.SetCheck(icon && text); return true;
    case Cmd::kToolbarIconOnly: ui.SetCheck(icon && !text); return true;
    case Cmd::kToolbarTextOnly: ui.SetCheck(!icon && text); return true;
    case Cmd::kToolbarSmallSize: ui.SetCheck(!PrefBool(&CQVPreferences::ToolbarLarge, false)); return true;
    default: break;
    }
    const int index = ItemIndexFromMenuId(id);
    if (index < 0) return false;
    const ItemRec& item = items_[std::size_t(index)];
    // An entry that shows or hides an item stays enabled and is checked while the item is visible.
    // A chevron entry mirrors the hidden button instead: its enabled state and, for a radio item,
    // whether it is down.
    if (id < Cmd::kToolbarChevronFirst) {
        ui.Enable(true);
        ui.SetCheck(item.visible ? 1 : 0);
    } else {
        ui.Enable(item.window && item.window->isEnabled());
        const ItemDesc* d = FindDesc(item.code);
        auto* button = qobject_cast<CAlphaButton*>(item.window.data());
        if (d && d->radio) ui.SetCheck(button && button->IsDown() ? 1 : 0);
    }
    return true;
}

// ---- Commands --------------------------------------------------------------------------

bool CQVToolbar::OnToolbarCommand(unsigned id)
{
    if (id >= Cmd::kToolbarItemFirst && id < Cmd::kToolbarChevronFirst) {
        // An index past the end is ignored, yet the command still counts as handled, because its
        // id belongs to the bar.
        if (id - Cmd::kToolbarItemFirst < items_.size()) ToggleItemVisible(id - Cmd::kToolbarItemFirst);
        return true;
    }
    if (id >= Cmd::kToolbarChevronFirst && id <= Cmd::kToolbarChevronLast) {
        if (id - Cmd::kToolbarChevronFirst < items_.size()) ClickHiddenItem(id - Cmd::kToolbarChevronFirst);
        return true;
    }
    if (id < Cmd::kToolbarIconAndText || id > Cmd::kToolbarTextOnly) return false;

    CQVPreferences* prefs = CQVPreferences::Current();
    if (!prefs) return true;
    const bool icon = prefs->ToolbarShowIcon.Get(), text = prefs->ToolbarShowText.Get();
    bool change = false;
    switch (id) {
    case Cmd::kToolbarIconAndText:
        change = !(icon && text);
        if (change) prefs->ToolbarShowIcon.Set(true), prefs->ToolbarShowText.Set(true);
        break;
    case Cmd::kToolbarIconOnly:
        change = !(icon && !text);
        if (change) prefs->ToolbarShowIcon.Set(true), prefs->ToolbarShowText.Set(false);
        break;
    case Cmd::kToolbarSmallSize:
        change = true;
        prefs->ToolbarLarge.Set(!prefs->ToolbarLarge.Get());
        break;
    case Cmd::kToolbarTextOnly:
        // Text only is already in force when icons are off, so the icon switch alone decides
        // whether there is anything to change.
        change = icon;
        if (change) prefs->ToolbarShowIcon.Set(false), prefs->ToolbarShowText.Set(true);
        break;
    default: break;
    }
    if (!change) return true;
    // The order matters: the new font and sizes have to exist before the buttons take them over,
    // and the layout comes last because it asks the buttons for their ideal size.
    UpdateMetrics();
    ApplyDisplayOptions();
    updateGeometry();
    // Of these commands only the size switch changes the font, so the texts are measured again
    // just for it. The visibility flags stay as they are, so the short layout will do.
    if (id == Cmd::kToolbarSmallSize) MeasureItems();
    RecalcItemLayout(false);
    update();
    return true;
}

void CQVToolbar::ClickHiddenItem(std::size_t index)
{
    QWidget* w = items_[index].window;
    if (!w) return;
    // Sends the button a press and a release just inside its corner, so a choice from the chevron
    // takes the button's own click path. The release is left out if the item has no window after
    // the press.
    const QPointF at(1, 1);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    if (!items_[index].window) return;
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void CQVToolbar::OnItemClicked(int controlId)
{
    // A click that arrives while another is being handled, for instance from code the command
    // runs, is dropped.
    if (inClick_) return;
    inClick_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inClick_};
    const std::uint32_t code = CodeFromControlId(controlId);
    // The old subtitle has to go before ClickItem, as activating a tool may set a new one.
    // Clicking the item that is already active leaves the subtitle alone, because SetActiveItem
    // then returns early and would not set it again.
    if (!IsItemActive(code)) CStatus::ClearSubtitle(false);
    ClickItem(code);
}

void CQVToolbar::ClickItem(std::uint32_t code)
{
    if (code == kNull) return;
    const ItemDesc* d = FindDesc(code);
    if (!d) return;
    // The tool becomes active before its command runs, so the command's handler already finds the
    // new choice in GetActiveItem.
    if (d->radio) SetActiveItem(code, true);
    if (d->commandId != -1) RunItemCommand(unsigned(d->commandId));
}

void CQVToolbar::RunItemCommand(unsigned command) { CQVMsgMenuCmd(nullptr, command).Deliver(); }

void CQVToolbar::SetActiveItem(std::uint32_t code, bool notify)
{
    const ItemDesc* d = FindDesc(code);
    if (!d) return;
    ItemRec* item = FindItem(code);
    auto* button = item ? qobject_cast<CAlphaButton*>(item->window.data()) : nullptr;
    // An item without a button cannot become active, and its group keeps the previous choice.
    if (!button) return;
    std::uint32_t& active = groups_[d->group];
    if (active == code) return;
    // At most one button of a group stays down: the others are released before the new one is
    // pressed.
    for (ItemRec& other : items_) {
        if (&other == item) continue;
        const ItemDesc* od = FindDesc(other.code);
        auto* ob = qobject_cast<CAlphaButton*>(other.window.data());
        if (od && ob && od->group == d->group && ob->IsDown()) ob->SetDown(false);
    }
    button->SetDown(true);
    active = code;
    if (notify && isEnabled()) {
        // Marks the message as the bar's own for as long as it is being delivered, so OnQVMessage
        // does not act on it.
        sendingNewTool_ = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{sendingNewTool_};
        CQVMsgGeneral(QVMsgNewTool.id, QVLParam(this), QVWParam(code), false).Deliver();
        if (d->statusId >= 0 && !GetItemString(code).isEmpty()) CStatus::SetSubtitle(unsigned(d->statusId));
    }
}

std::uint32_t CQVToolbar::GetActiveItem(std::uint32_t group) const
{
    const auto it = groups_.find(group);
    return it == groups_.end() ? kNull : it->second;
}

bool CQVToolbar::IsItemActive(std::uint32_t code) const
{
    const ItemDesc* d = FindDesc(code);
    return d && GetActiveItem(d->group) == code;
}

bool CQVToolbar::SelectItemByShortcut(unsigned key)
{
    // Lower-case letters a to z are folded, so b finds a description with B; a letter has to be
    // stored there in upper case to be found.
    const unsigned upper = (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; // the classic locale's rule
    for (const auto& [code, d] : descs_) {
        if (d.shortcut != 0 && d.shortcut == upper) {
            OnItemClicked(d.controlId);
            return true;
        }
    }
    return false;
}

void CQVToolbar::ToggleItemVisible(std::size_t index)
{
    if (index >= items_.size()) return;
    ItemRec& item = items_[index];
    Section* s = item.section;
    if (s && !s->label.isEmpty() && s->group != 1 && !s->items.empty()) {
        // The first item decides for the whole labelled section: if it is visible, all are hidden,
        // otherwise all are shown, even where their flags differed before.
        const std::uint8_t value = s->items.front()->visible ? 0 : 1;
        for (ItemRec* i : s->items) i->visible = value;
    } else {
        item.visible = item.visible ? 0 : 1;
    }
    // This rebuilds the sections, so s must not be used after it. It also settles the separators'
    // flags, which is why the state is saved afterwards.
    RecalcItemLayout(true);
    SaveState();
    update();
}

void CQVToolbar::ToggleVisible()
{
    QWidget* barWindow = BarWindow();
    // isHidden() tells whether the widget itself was hidden, so a bar whose main window is not on
    // the screen yet does not count as hidden.
    const bool show = barWindow->isHidden();
    if (CQVPreferences* prefs = CQVPreferences::Current()) prefs->ToolbarVis.Set(show);
    SaveState();
    CUtils::ShowWindowKeepState(barWindow, show);
    // Showing the surrounding toolbar does not bring back a bar that was hidden itself, so it is
    // shown as well.
    if (show && barWindow != this) CUtils::ShowWindowKeepState(this, true);
    if (QWidget* frame = DockingFrame(); frame && frame != this) frame->updateGeometry();
    CQVMsgGeneral(QVMsgToolbarChange.id, QVLParam(this), 0, false).Post();
}

void CQVToolbar::SaveState()
{
    CQVPreferences* prefs = CQVPreferences::Current();
    if (!prefs) return;
    // Records are written in list order with their current flags, separators included;
    // RestoreState checks each of them when it reads them back.
    std::vector<InitRec> recs(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        recs[i].code = items_[i].code;
        recs[i].flags = items_[i].visible;
    }
    prefs->ToolbarState.Set(recs);
    CPrefRegistryScope scope;
    prefs->ToolbarState.Save();
    prefs->ToolbarVis.Save();
    prefs->ToolbarLarge.Save();
    prefs->ToolbarShowIcon.Save();
    prefs->ToolbarShowText.Save();
}

void CQVToolbar::RestoreState()
{
    CQVPreferences* prefs = CQVPreferences::Current();
    if (prefs) {
        // The stored list comes from a file a person can edit: every record
        // must be whole, name a known item or a separator, carry a 0 or 1 flag
        // and zero padding; otherwise the items keep their standard flags.
        const std::vector<InitRec> stored = prefs->ToolbarState.Get();
        // One bad record rejects the whole list, so a damaged file does not leave a mixture of
        // stored and standard flags.
        bool damaged = stored.size() > kMaxItems;
        for (const InitRec& r : stored) {
            if (r.flags > 1 || (!IsSeparator(r.code) && !descs_.count(r.code))) damaged = true;
        }
        if (const std::optional<QByteArray> block = GetPrefBlock(prefs->ToolbarState.Name())) {
            // The raw block is checked too, since the parsed records do not show the padding. A
            // record takes 8 bytes and its last three must be zero; a block of 20 bytes leaves a
            // remainder of 4 and is rejected.
            if (block->size() % 8 != 0) damaged = true;
            for (qsizetype at = 0; !damaged && at + 8 <= block->size(); at += 8)
                if (block->at(at + 5) || block->at(at + 6) || block->at(at + 7)) damaged = true;
        }
        if (damaged) {
            static bool reported = false;
            if (!reported) {
                reported = true;
                CQVXToolbarState(2, 0, __LINE__).Report();
            }
        } else {
            for (const InitRec& r : stored) {
                // Separators cannot be found by code, and the layout works out their flags anyway.
                // An item absent from the stored list keeps the flag it has.
                if (IsSeparator(r.code)) continue;
                if (ItemRec* item = FindItem(r.code)) item->visible = r.flags;
            }
        }
    }
    ApplyDisplayOptions();
    RecalcItemLayout(true);
    const bool wanted = PrefBool(&CQVPreferences::ToolbarVis, true);
    // The two are equal exactly when the bar is in the wrong state: wanted but hidden, or unwanted
    // but not hidden. ToggleVisible then sets the preference to the same value as wanted.
    if (wanted == BarWindow()->isHidden()) ToggleVisible();
}

void CQVToolbar::OnItemsChanged()
{
    RestoreState();
    OnDocumentModified();
    // Stores the list as it stands after the merge and the separator clean-up, so the next start
    // reads a list that matches these items.
    SaveState();
    // Tools are activated last, when the buttons exist and are laid out, and with notification, so
    // the other windows learn of the first tool.
    for (const auto& [code, d] : descs_)
        if (d.initiallyActive && !IsSeparator(code)) SetActiveItem(code, true);
}

void CQVToolbar::OnUpdateCmdUI()
{
    if (locked_) return;
    QWidget* frame = DockingFrame();
    bool enableChanged = false;
    for (const auto& [code, d] : descs_) {
        if (d.commandId == -1) continue;
        ItemRec* item = FindItem(code);
        auto* button = item ? qobject_cast<CAlphaButton*>(item->window.data()) : nullptr;
        if (!button) continue;
        CQVToolCmdUI ui(this, unsigned(d.commandId), d.controlId, button);
        // Without an answer about enabling, the button keeps its state.
        if (!ui.DoUpdate(frame) || !ui.enableChanged) continue;
        if (button->isEnabled() != ui.enabled) {
            button->setEnabled(ui.enabled);
            enableChanged = true;
        }
    }
    if (enableChanged) {
        // The layout runs just when a text changed its width, but the repaint is needed either
        // way, because paintEvent colours the labels by whether their buttons are enabled.
        if (MeasureItems()) RecalcItemLayout(false);
        update();
    }
}
