/*
 * Runs a dialog around one numeric field, driven by a definition that names its texts, range,
 * format, the plot setting it shows and the message it sends. Initialising loads the setting into
 * the field; OK checks the field, broadcasts the value and closes. An optional drop-down menu
 * offers presets: its command arrives in OnQVMessage, and ApplyPreset reads the number out of the
 * chosen item's text. A preset only fills the field, so nothing is sent before OK.
 */
#include "diffraction/SingleValueDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "diffraction/PlotDialogSupport.h"
#include "framework/Message.h"
#include "platform/MenuCommand.h"
#include "platform/ResString.h"
#include "records/PlotSettings.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ControlId.h"
#include "toolkit/MenuResources.h"
#include "toolkit/QVEdit.h"
#include "resources/menus/CommandIds.h"
#include "resources/menus/MenuIds.h"

namespace {

constexpr unsigned kThickness = Cmd::kThicknessPresetFirst, kTilt = Cmd::kTiltPresetFirst;
// The labels are data as well as text: ApplyPreset takes the value from the number at the start of
// the label, so editing a label changes what the preset sets.
constexpr QVMenuRow kThicknessPresets[] = {
    {0, 0, u8"Crystal Thickness Menu"}, {1, kThickness + 0, u8"100 Å"}, {1, kThickness + 1, u8"200 Å"},
    {1, kThickness + 2, u8"300 Å"},     {1, kThickness + 3, u8"500 Å"}, {1, kThickness + 4, u8"1000 Å"},
    {1, kThickness + 5, u8"2000 Å"},
};
// The tilt steps, shared by the tilt dialog and the info bar's tilt button.
constexpr QVMenuRow kTiltPresets[] = {
    {0, 0, u8"Tilt Angle Menu"}, {1, kTilt + 0, u8"0.01°"}, {1, kTilt + 1, u8"0.02°"}, {1, kTilt + 2, u8"0.05°"},
    {1, kTilt + 3, u8"0.1°"},    {1, kTilt + 4, u8"0.15°"}, {1, kTilt + 5, u8"0.2°"},  {1, kTilt + 6, u8"0.25°"},
    {1, kTilt + 7, u8"0.5°"},    {1, kTilt + 8, u8"1°"},    {1, kTilt + 9, u8"2°"},    {1, kTilt + 10, u8"5°"},
    {1, kTilt + 11, u8"10°"},    {1, kTilt + 12, u8"15°"},  {1, kTilt + 13, u8"20°"},  {1, kTilt + 14, u8"30°"},
    {1, kTilt + 15, u8"45°"},    {1, kTilt + 16, u8"90°"},  {1, kTilt + 17, u8"120°"}, {1, kTilt + 18, u8"180°"},
};
// The ids from first to last make Last - First + 1 presets: 19 of them and the title are 20 rows.
// Adding a row without moving kTiltPresetLast stops the build.
static_assert(std::size(kTiltPresets) == Cmd::kTiltPresetLast - Cmd::kTiltPresetFirst + 2); // and the title

// The field's format, with more decimals where a bound needs them to read as
// itself: the range alert names the bounds in the field's format, and a bound
// the field takes is shown in it. A format other than "%.Nf" is kept.
QString FormatHoldingBounds(const char* format, float minimum, float maximum)
{
    // Splits the format into flags with width and the number of decimals: "%.3f" gives "%" and
    // "3". A format without explicit decimals, such as "%f", does not match and is returned as it
    // is.
    static const QRegularExpression fixed(QStringLiteral("^(%[-+ #0]*\\d*)\\.(\\d+)f$"));
    const QString given = QString::fromLatin1(format);
    const QRegularExpressionMatch m = fixed.match(given);
    if (!m.hasMatch()) return given;
    const auto readsAsItself = [](float bound, int decimals) {
        bool ok = false;
        const float read = QLocale::c().toFloat(QString::number(double(bound), 'f', decimals), &ok);
        return ok && read == bound;
    };
    // Past this a bound (a float that is no short decimal) shows rounded.
    constexpr int kMostDecimals = 9;
    int decimals = m.captured(2).toInt();
    // Adds decimals until both bounds survive being printed and read back. With "%.2f" a minimum
    // of 0.001 prints as "0.00" and reads as 0, so a third decimal is added. A format that already
    // has nine or more is left alone.
    while (decimals < kMostDecimals && !(readsAsItself(minimum, decimals) && readsAsItself(maximum, decimals)))
        ++decimals;
    return m.captured(1) + QStringLiteral(".%1f").arg(decimals);
}

// The menu item with the command id, searched through the submenus.
QAction* FindCommand(const QMenu* menu, unsigned command)
{
    // An item without a submenu passes null here, which ends the recursion.
    if (!menu) return nullptr;
    for (QAction* a : menu->actions()) {
        if (QVCommandId(a) == command) return a;
        if (QAction* found = FindCommand(a->menu(), command)) return found;
    }
    return nullptr;
}

} // namespace

void RegisterValueDialogMenus()
{
    // Runs again each time a dialog with a menu button is initialised, so repeated registration of
    // the same tables has to stay harmless.
    QVRegisterMenuTable(MenuId::kThicknessPresets, kThicknessPresets);
    QVRegisterMenuTable(MenuId::kTiltPresets, kTiltPresets);
}

CSingleValueDlg::CSingleValueDlg(const Definition& definition, QWidget* parent)
    : CToolTipDialog(parent), def_(definition)
{
    setWindowTitle(Res(definition.title));
    setObjectName(QStringLiteral("dialog%1").arg(definition.dialogId));

    field_ = new CQVEdit<float>(this);
    QVSetControlId(field_, definition.fieldId);

    auto* row = new QHBoxLayout;
    if (definition.prompt) row->addWidget(new QLabel(Res(definition.prompt), this));
    row->addWidget(field_, 1);
    if (definition.unit) row->addWidget(new QLabel(Res(definition.unit), this));
    // Prompt, unit, note and menu button are optional; a zero id leaves the part out. Later code
    // tests menuButton_ before using it.
    if (definition.menuButtonId != 0) {
        menuButton_ = new CAlphaButton(this);
        menuButton_->SetControlId(definition.menuButtonId);
        menuButton_->SetImageMode(CAlphaButton::NoImage);
        menuButton_->SetMenuMode(CAlphaButton::DropDownArrow);
        // Only the arrow is drawn; the button keeps the size of a small push button.
        menuButton_->setMinimumSize(22, field_->sizeHint().height());
        row->addWidget(menuButton_);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    if (definition.note) {
        auto* note = new QLabel(Res(definition.note), this);
        note->setWordWrap(true);
        note->setMinimumWidth(260);
        layout->addWidget(note);
    }
    QDialogButtonBox* buttons = PlotDialogs::MakeOkCancel(this);
    layout->addWidget(buttons);
}

CSingleValueDlg::~CSingleValueDlg() = default;

bool CSingleValueDlg::OnInitDialog()
{
    CToolTipDialog::OnInitDialog();
    const CPlotSettings* plot = PlotDialogs::PlotSettingsOf(this);
    field_->SetFormat(FormatHoldingBounds(def_.format, def_.minimum, def_.maximum));
    // The range has to be set before the value, since the fallback to a bound below relies on
    // SetValue refusing what lies outside.
    field_->SetRange(def_.minimum, def_.maximum);
    // A stored value outside the range shows the nearer bound.
    if (plot) {
        const float v = plot->*def_.field;
        // For example, a stored saturation of 0 is refused by a range starting at 0.001, and the
        // field shows 0.001.
        if (!field_->SetValue(v)) field_->SetValue(v < def_.minimum ? def_.minimum : def_.maximum);
    }
    if (menuButton_) {
        RegisterValueDialogMenus();
        menuButton_->SetDropDownMenu(def_.menuId, 0, this, false);
    }
    PlotDialogs::FinishInit(this, field_);
    return false;
}

// True means that the item was found and its text began with a number, not that the field accepted
// that number.
bool CSingleValueDlg::ApplyPreset(unsigned command)
{
    const QAction* item = menuButton_ ? FindCommand(menuButton_->GetMenu(), command) : nullptr;
    if (!item) return false;
    // Takes the leading number and drops the unit: "0.15°" gives "0.15" and "100 Å" gives "100".
    static const QRegularExpression leading(QStringLiteral("^\\s*([-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?)"));
    const QRegularExpressionMatch m = leading.match(item->text());
    if (!m.hasMatch()) return false;
    bool ok = false;
    // The labels are written with a decimal point, so they are read in the C locale whatever the
    // user's own is.
    const float v = QLocale::c().toFloat(m.captured(1), &ok);
    // A preset outside the field's range is not taken.
    if (ok) field_->SetValue(v);
    return ok;
}

QVLResult CSingleValueDlg::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (message == kMsgCommand) {
        // The low 16 bits hold the command id. Each command message counts as handled, even when
        // no preset matches, so the base class does not see it.
        ApplyPreset(static_cast<unsigned>(wParam & 0xFFFF));
        return 1;
    }
    return CToolTipDialog::OnQVMessage(message, wParam, lParam);
}

void CSingleValueDlg::OnOK()
{
    // A refused value returns before anything is stored and leaves the dialog open.
    if (!PlotDialogs::CommitEdits({field_})) return;
    StoreValue(field_->GetValue());
    done(QDialog::Accepted);
}

void CSingleValueDlg::StoreValue(float value)
{
    // Without a change message nothing is sent, yet OnOK still closes the dialog as accepted.
    if (def_.change) PlotDialogs::BroadcastChange(*def_.change, value);
}
