/*
 * Builds the diffraction window's toolbar from one static table and keeps its buttons in step with
 * the document. The table yields the item descriptions given to the base class, and a separate
 * list gives the starting order and visibility. A click takes one of three paths: tools become the
 * active item of their group, most push buttons and 'cent' post a NewTool message, and the rest go
 * to the base class. Button changes, dataset reads and idle messages lead back to one state
 * update, which asks the frame whether it has crystal data or a picture.
 */
#include "diffraction/DiffractionToolbar.h"

#include <QAction>
#include <QMenu>

#include "crystallography/Crystal.h"
#include "diffraction/DiffractWnd.h"
#include "framework-core/Status.h"
#include "framework/Message.h"
#include "platform/MenuCommand.h"
#include "platform/ResString.h"
#include "toolkit/AlphaButton.h"
#include "resources/menus/CommandIds.h"

// OnQVMessage sets this to 1 when the push button that changed is down and to 0 when it is not. It
// is one global, so several toolbars would share it and the latest change wins.
std::uint8_t g_toolbarPushState = 0;

namespace {

constexpr std::uint32_t kBoth = QVFourCC("both"), kAngl = QVFourCC("angl"), kArrw = QVFourCC("arrw"),
                        kCent = QVFourCC("cent"), kCnvMinus = QVFourCC("cnv-"), kCnvPlus = QVFourCC("cnv+"),
                        kCros = QVFourCC("cros"), kDsat = QVFourCC("dsat"), kDist = QVFourCC("dist"),
                        kGrid = QVFourCC("grid"), kLabl = QVFourCC("labl"), kMagn = QVFourCC("magn"),
                        kMove = QVFourCC("move"), kPict = QVFourCC("pict"), kProt = QVFourCC("prot"),
                        kRduc = QVFourCC("rduc"), kRota = QVFourCC("rota"), kRxdn = QVFourCC("rxdn"),
                        kRxup = QVFourCC("rxup"), kRylf = QVFourCC("rylf"), kRyrt = QVFourCC("ryrt"),
                        kRzac = QVFourCC("rzac"), kRzcw = QVFourCC("rzcw"), kRulr = QVFourCC("rulr"),
                        kSatu = QVFourCC("satu"), kView = QVFourCC("view"), kSimu = QVFourCC("simu"),
                        kSptMinus = QVFourCC("spt-"), kSptPlus = QVFourCC("spt+"), kSgam = QVFourCC("sgam");

// Decides the button made and the click path: Tool gives a radio button, Push a repeating one,
// Plain an ordinary one.
enum class Kind { Tool, Push, Plain };

// A command of -1 means the item has no menu command; SendsNewTool relies on that value to pick
// the buttons that post a message instead.
struct ItemRow {
    std::uint32_t code;
    int text;
    std::uint32_t group;
    int tooltip;
    Kind kind;
    bool active;
    char shortcut;
    int command;
    int status;
};

// In control-id order. 'rzac' turns the pattern anticlockwise on the screen
// (a z angle of +1 step) and 'rzcw' clockwise, so each takes the tooltip that
// says so.
const ItemRow kRows[] = {
    {kBoth, 2800, 2816, 10850, Kind::Tool, false, 0, -1, -1},
    {kAngl, 2801, 2818, 10851, Kind::Tool, false, 'G', -1, 2759},
    {kArrw, 2802, 2818, 10852, Kind::Tool, false, 'A', -1, 2760},
    {kCent, 2803, 1, 10853, Kind::Plain, false, 0, -1, -1},
    {kCnvMinus, 2804, 2810, 10854, Kind::Push, false, 0, -1, -1},
    {kCnvPlus, 2805, 2810, 10855, Kind::Push, false, 0, -1, -1},
    {kCros, 2806, 1, 10856, Kind::Plain, false, 0, Cmd::kShowCrosshairs, -1},
    {kDsat, 2807, 2815, 10857, Kind::Push, false, 0, -1, -1},
    {kDist, 2808, 2818, 10858, Kind::Tool, false, 'D', -1, 2761},
    {kGrid, 2809, 1, 10859, Kind::Plain, false, 0, Cmd::kShowGrid, -1},
    {kLabl, 2819, 1, 10860, Kind::Plain, false, 0, Cmd::kShowLabels, -1},
    {kMagn, 2820, 2811, 10861, Kind::Push, false, 0, Cmd::kZoomIn, -1},
    {kMove, 2821, 2818, 10862, Kind::Tool, false, 'V', -1, 2762},
    {kPict, 2822, 2816, 10863, Kind::Tool, false, 0, -1, -1},
    {kProt, 2823, 1, 10864, Kind::Plain, false, 0, Cmd::kShowProtractor, -1},
    {kRduc, 2824, 2811, 10865, Kind::Push, false, 0, Cmd::kZoomOut, -1},
    {kRota, 2825, 2818, 10866, Kind::Tool, true, 'H', -1, 2763},
    {kRxdn, 2826, 2812, 10867, Kind::Push, false, 0, -1, -1},
    {kRxup, 2827, 2812, 10868, Kind::Push, false, 0, -1, -1},
    {kRylf, 2828, 2813, 10869, Kind::Push, false, 0, -1, -1},
    {kRyrt, 2829, 2813, 10870, Kind::Push, false, 0, -1, -1},
    {kRzac, 2830, 2814, 10872, Kind::Push, false, 0, -1, -1},
    {kRzcw, 2831, 2814, 10871, Kind::Push, false, 0, -1, -1},
    {kRulr, 2832, 1, 10873, Kind::Plain, false, 0, Cmd::kShowRuler, -1},
    {kSatu, 2833, 2815, 10874, Kind::Push, false, 0, -1, -1},
    {kView, 2834, 1, 10875, Kind::Plain, false, 0, Cmd::kViewDirection, -1},
    {kSimu, 2835, 2816, 10876, Kind::Tool, true, 0, -1, -1},
    {kSptMinus, 2836, 2817, 10877, Kind::Push, false, 0, -1, -1},
    {kSptPlus, 2837, 2817, 10878, Kind::Push, false, 0, -1, -1},
    {kSgam, 2838, 1, 10879, Kind::Plain, false, 'S', Cmd::kShowStereogram, -1},
};
// Checks only the number of rows. Their order matters too, since control and image ids are counted
// from it.
static_assert(std::size(kRows) == CZeltaToolbar::kItemCount);

// Both ids are base plus row index: 'cent' is row 3, so its control is 2353 and its image 3303.
// Inserting or moving a row shifts the ids of the rows after it.
constexpr int kFirstControlId = 2350;
constexpr int kFirstImage = 3300;

// Null for a code that has no row, so callers must test the result.
const ItemRow* FindRow(std::uint32_t code)
{
    for (const ItemRow& r : kRows)
        if (r.code == code) return &r;
    return nullptr;
}

// Push buttons the imaging pane acts on, and 'cent'.
bool SendsNewTool(std::uint32_t code)
{
    const ItemRow* r = FindRow(code);
    // The two zoom buttons are Push too but carry a command, so they fail this test and go to the
    // base class. 'cent' is Plain and has to be named.
    return r && ((r->kind == Kind::Push && r->command == -1) || code == kCent);
}

} // namespace

CZeltaToolbar::CZeltaToolbar(QWidget* parent) : CQVToolbar(parent)
{
    // The table is a function static, so the pointer handed over stays valid for the toolbar's
    // whole life.
    const std::vector<ItemDesc>& table = ItemTable();
    SetItemInfo(table.data(), table.size());
}

CZeltaToolbar::~CZeltaToolbar() = default;

const std::vector<CQVToolbar::ItemDesc>& CZeltaToolbar::ItemTable()
{
    // Built once, on the first call, and shared by every toolbar afterwards.
    static const std::vector<ItemDesc> table = [] {
        std::vector<ItemDesc> t;
        int index = 0;
        for (const ItemRow& r : kRows) {
            ItemDesc d;
            d.code = r.code;
            // Going through an unsigned byte keeps a char above 127 from being sign-extended into
            // a large 32-bit code.
            d.shortcut = std::uint32_t(std::uint8_t(r.shortcut));
            d.radio = r.kind == Kind::Tool ? 1 : 0;
            d.initiallyActive = r.active ? 1 : 0;
            d.group = r.group;
            d.textId = r.text;
            d.tooltipId = r.tooltip;
            d.statusId = r.status;
            d.imageId = kFirstImage + index;
            d.downImageId = -1;
            d.commandId = r.command;
            d.controlId = kFirstControlId + index;
            t.push_back(d);
            ++index;
        }
        return t;
    }();
    return table;
}

const std::vector<CQVToolbar::InitRec>& CZeltaToolbar::DefaultItems()
{
    // The order here is that of the bar and is independent of kRows, so it can change without
    // touching any id. The second number becomes the item's flags: 1 for shown, 0 for an item that
    // is listed but starts out of the bar.
    static const std::vector<InitRec> list = [] {
        const std::pair<std::uint32_t, std::uint8_t> entries[] = {
            {kSimu, 1},      {kPict, 1},     {kBoth, 1},    {kSepFixed, 1}, {kRota, 1},     {kArrw, 1},
            {kMove, 1},      {kDist, 1},     {kAngl, 1},    {kSepFixed, 1}, {kRduc, 1},     {kMagn, 1},
            {kSepFixed, 1},  {kDsat, 1},     {kSatu, 1},    {kSepFixed, 1}, {kSptMinus, 0}, {kSptPlus, 0},
            {kSepFixed, 1},  {kCnvMinus, 0}, {kCnvPlus, 0}, {kSepFixed, 1}, {kRylf, 0},     {kRyrt, 0},
            {kRxup, 0},      {kRxdn, 0},     {kRzac, 0},    {kRzcw, 0},     {kSepFixed, 1}, {kView, 0},
            {kCent, 1},      {kCros, 1},     {kRulr, 1},    {kProt, 1},     {kGrid, 1},     {kLabl, 1},
            {kSepExpand, 1}, {kSgam, 1},
        };
        std::vector<InitRec> l;
        for (const auto& [code, shown] : entries) {
            InitRec r;
            r.code = code;
            r.flags = shown;
            l.push_back(r);
        }
        return l;
    }();
    return list;
}

bool CZeltaToolbar::CreateBar(QWidget* parentFrame, unsigned)
{
    if (!parentFrame) return false;
    // Shown and hidden with the dock the frame puts it in.
    setParent(parentFrame);
    setWindowTitle(QString());
    return true;
}

void CZeltaToolbar::Initialise()
{
    const std::vector<InitRec>& list = DefaultItems();
    SetItems(list.data(), list.size(), false);
}

void CZeltaToolbar::RestoreStandardToolset()
{
    const std::vector<InitRec>& list = DefaultItems();
    SetItems(list.data(), list.size(), true);
    update();
}

void CZeltaToolbar::OnItemsChanged()
{
    // The buttons are new: the groups start again from their first items, so
    // that the active items' new buttons are pressed.
    for (auto& [group, code] : groups_) code = kNull;
    // Setting up the items is no choice of the user's: the first tool's
    // status text does not replace what the status line says.
    const std::u16string subtitle = CStatus::GetSubtitle();
    CQVToolbar::OnItemsChanged();
    // Puts the old subtitle back only if the base call changed it. The text is passed as an
    // argument of "%s" so that a per cent sign in it is not read as a format.
    if (CStatus::GetSubtitle() != subtitle) {
        if (subtitle.empty()) CStatus::ClearSubtitle(false);
        else CStatus::SetSubtitle(std::u16string_view(u"%s"), subtitle);
    }
}

// Makes the button only when the caller brings no window of its own; either way the base class
// finishes the job. Null when the code lacks a description or a row, or when the button cannot be
// constructed.
CAlphaButton* CZeltaToolbar::CreateItemButton(std::uint32_t code, QWidget* window)
{
    const ItemDesc* d = FindDesc(code);
    const ItemRow* row = FindRow(code);
    if (!d || !row) return nullptr;
    if (!window) {
        CAlphaButton::Kind kind = CAlphaButton::Push;
        CAlphaButton::BackgroundStyle background = CAlphaButton::Transparent;
        if (row->kind == Kind::Tool) {
            kind = CAlphaButton::Radio;
            background = CAlphaButton::Flat;
        } else if (row->kind == Kind::Push) {
            kind = CAlphaButton::Repeat;
        }
        // A CQVException from the button, whatever its cause, costs this one item and does not
        // stop the others from being set up.
        try {
            window = new CAlphaButton(kind, d->imageId, d->downImageId, 0, background, CAlphaButton::NoText);
        } catch (const CQVException&) {
            return nullptr;
        }
    }
    return CQVToolbar::CreateItemButton(code, window);
}

// The move and rotate texts are put together from the tool and the current target: 'move' with
// target 'simu' gives string 2762 followed by 2766. With no target the tool's text stands alone.
QString CZeltaToolbar::GetItemString(std::uint32_t code) const
{
    if (code != kMove && code != kRota) return CQVToolbar::GetItemString(code);
    QString text = Res(code == kMove ? 2762 : 2763);
    const std::uint32_t target = CurrentTarget();
    if (target == kSimu) text += Res(2766);
    else if (target == kPict) text += Res(2765);
    else if (target == kBoth) text += Res(2764);
    return text;
}

void CZeltaToolbar::ClickItem(std::uint32_t code)
{
    const ItemDesc* d = FindDesc(code);
    if (!d) return;
    if (d->radio) {
        // Read before SetActiveItem, which would make the answer true in every case; a click on
        // the tool already active then leaves the status line alone.
        const bool wasActive = IsItemActive(code);
        SetActiveItem(code, true);
        // The move and rotate tools name what they act on.
        if (!wasActive && (code == kMove || code == kRota) && isEnabled())
            CStatus::SetSubtitle(std::u16string_view(u"%s"), GetItemString(code).toStdU16String());
        return;
    }
    if (SendsNewTool(code)) {
        // Posted, not handled within the click. The item code travels in lParam and this toolbar's
        // pointer in wParam.
        CQVMsgGeneral(QVMsgNewTool.id, QVLParam(code), QVWParam(this), false).Post();
        return;
    }
    CQVToolbar::ClickItem(code);
}

CZeltaToolbar::FrameState CZeltaToolbar::GetFrameState() const
{
    FrameState s;
    auto* frame = qobject_cast<CDiffractWnd*>(CQVDocWnd::GetDocWnd(const_cast<CZeltaToolbar*>(this)));
    if (!frame) return s;
    // The crystal is null while the document or frame is closing. Otherwise it counts only with at
    // least one site and a zero low byte of status: 0x0100 passes, 0x0001 does not.
    if (const CCrystal* crystal = frame->GetCrystal())
        s.crystal = (crystal->status & 0x00FF) == 0 && crystal->SiteCount() > 0;
    s.picture = frame->HasBackgroundPicture();
    return s;
}

// Enables items by what the frame holds and moves the target when only one kind of data is left.
// Items with a command in kRows are not touched here.
void CZeltaToolbar::UpdateItemStates()
{
    // OnQVMessage calls this for each button change, so a change made below could lead straight
    // back in; the flag ends such a nested call at once.
    if (inStateUpdate_ || !DockingFrame() || DockingFrame() == this) return;
    inStateUpdate_ = true;
    // Clears the flag on every way out, an exception included; left set, it would block all later
    // updates.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inStateUpdate_};

    const FrameState s = GetFrameState();
    const bool c = s.crystal, p = s.picture;
    bool changed = false;
    // Skips items without a window and those already in the wanted state, so that frequent idle
    // calls cause no repaint when nothing has changed.
    auto enable = [&](std::uint32_t code, bool on) {
        ItemRec* item = FindItem(code);
        if (!item || !item->window || item->window->isEnabled() == on) return;
        item->window->setEnabled(on);
        changed = true;
    };
    for (std::uint32_t code :
         {kSimu, kDsat, kSatu, kSptMinus, kSptPlus, kCnvMinus, kCnvPlus, kRxdn, kRxup, kRylf, kRyrt, kRzac, kRzcw})
        enable(code, c);
    enable(kPict, p);
    // Needs both kinds of data: with a crystal and no picture, 'simu' is enabled while 'pict' and
    // 'both' are disabled.
    enable(kBoth, c && p);
    enable(kCent, c || p);
    for (std::uint32_t code : {kArrw, kAngl, kDist, kMove, kRota}) enable(code, true);
    for (ItemRec& item : items_)
        if ((item.code == kSepFixed || item.code == kSepExpand) && item.window && item.window->isEnabled()) {
            item.window->setEnabled(false);
            changed = true;
        }
    // If the picture goes while 'both' or 'pict' is active, the target falls back to 'simu', and
    // the reverse for a lost crystal. With both kinds or neither, the choice stays as it was.
    if (c && !p) SetActiveItem(kSimu, false);
    else if (p && !c) SetActiveItem(kPict, false);
    if (changed) update();
}

void CZeltaToolbar::BuildItemMenus()
{
    // The base class has to build the menu first, because the entry is added to the first submenu
    // found in it. Without a submenu there is no entry.
    CQVToolbar::BuildItemMenus();
    QMenu* menu = ItemMenu();
    if (!menu) return;
    QMenu* popup = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu()) {
            popup = a->menu();
            break;
        }
    if (!popup) return;
    popup->addSeparator();
    QAction* standard = popup->addAction(Res(2142));
    QVSetCommandId(standard, Cmd::kStandardToolset);
    connect(standard, &QAction::triggered, this, [this] { RestoreStandardToolset(); });
}

bool CZeltaToolbar::GetToolTipString(unsigned controlId, QString& text)
{
    // Control id 2353 belongs to 'cent', which gives tooltip 10853. An unknown id or a negative
    // tooltip id is left to the base class.
    const ItemDesc* d = FindDesc(CodeFromControlId(int(controlId)));
    if (!d || d->tooltipId < 0) return CQVToolbar::GetToolTipString(controlId, text);
    text = Res(std::uint32_t(d->tooltipId));
    // An empty string is reported as no tooltip.
    return !text.isEmpty();
}

bool CZeltaToolbar::OnCommand(unsigned id)
{
    if (id == Cmd::kStandardToolset) {
        RestoreStandardToolset();
        return true;
    }
    return OnToolbarCommand(id);
}

// Answers for the same commands as OnCommand; a command added to one needs its counterpart in the
// other.
bool CZeltaToolbar::OnUpdateCommand(CQVCmdUI& ui) const
{
    if (ui.m_nID == Cmd::kStandardToolset) {
        ui.Enable(true);
        return true;
    }
    return OnUpdateToolbarCommand(ui);
}

QVLResult CZeltaToolbar::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (QVMsgAlphaButtonChanged.Matches(message)) {
        const std::uint32_t code = CodeFromControlId(int(wParam));
        const ItemRow* row = FindRow(code);
        // Only push buttons record their state, the zoom buttons among them; a change of a tool or
        // plain button leaves the last value standing.
        if (row && row->kind == Kind::Push) {
            if (auto* button = qobject_cast<CAlphaButton*>(ItemWindow(code)))
                g_toolbarPushState = button->IsDown() ? 1 : 0;
        }
        UpdateItemStates();
        return 1;
    }
    if (QVMsgDatasetRead.Matches(message)) {
        UpdateItemStates();
        return 1;
    }
    // The data-dependent states come first, then the command updates.
    if (QVMsgIdle.Matches(message)) {
        UpdateItemStates();
        OnUpdateCmdUI();
        return 1;
    }
    // The command id is the low 16 bits of wParam; the mask drops whatever the upper bits hold.
    if (message == kMsgCommand) return OnCommand(unsigned(wParam & 0xFFFF)) ? 1 : 0;
    return CQVToolbar::OnQVMessage(message, wParam, lParam);
}
