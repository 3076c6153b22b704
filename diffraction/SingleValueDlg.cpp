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
#include "records/PlotSettings.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ControlId.h"
#include "toolkit/MenuResources.h"
#include "toolkit/QVEdit.h"
#include "resources/menus/CommandIds.h"

namespace {

constexpr unsigned kThickness = Cmd::kThicknessPresetFirst, kTilt = Cmd::kTiltPresetFirst;
constexpr QVMenuRow kThicknessPresets[] = {
    {kThickness + 0, "100 Å"}, {kThickness + 1, "200 Å"},  {kThickness + 2, "300 Å"},
    {kThickness + 3, "500 Å"}, {kThickness + 4, "1000 Å"}, {kThickness + 5, "2000 Å"},
};
// The tilt steps, shared by the tilt dialog and the info bar's tilt button.
constexpr QVMenuRow kTiltPresets[] = {
    {kTilt + 0, "0.01°"}, {kTilt + 1, "0.02°"}, {kTilt + 2, "0.05°"}, {kTilt + 3, "0.1°"},  {kTilt + 4, "0.15°"},
    {kTilt + 5, "0.2°"},  {kTilt + 6, "0.25°"}, {kTilt + 7, "0.5°"},  {kTilt + 8, "1°"},    {kTilt + 9, "2°"},
    {kTilt + 10, "5°"},   {kTilt + 11, "10°"},  {kTilt + 12, "15°"},  {kTilt + 13, "20°"},  {kTilt + 14, "30°"},
    {kTilt + 15, "45°"},  {kTilt + 16, "90°"},  {kTilt + 17, "120°"}, {kTilt + 18, "180°"},
};
static_assert(std::size(kTiltPresets) == Cmd::kTiltPresetLast - Cmd::kTiltPresetFirst + 1);

// The menu item with the command id, searched through the submenus.
QAction* FindCommand(const QMenu* menu, unsigned command)
{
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
    QVRegisterMenuTable(147, "Crystal Thickness Menu", kThicknessPresets);
    QVRegisterMenuTable(148, "Tilt Angle Menu", kTiltPresets);
}

CSingleValueDlg::CSingleValueDlg(const Definition& definition, QWidget* parent)
    : CToolTipDialog(parent), def_(definition)
{
    setWindowTitle(QString::fromUtf8(definition.title));
    setObjectName(QStringLiteral("dialog%1").arg(definition.dialogId));

    field_ = new CQVEdit<float>(this);
    QVSetControlId(field_, definition.fieldId);

    auto* row = new QHBoxLayout;
    if (definition.prompt) row->addWidget(new QLabel(QString::fromUtf8(definition.prompt), this));
    row->addWidget(field_, 1);
    if (definition.unit) row->addWidget(new QLabel(QString::fromUtf8(definition.unit), this));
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
        auto* note = new QLabel(QString::fromUtf8(definition.note), this);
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
    field_->SetFormat(QString::fromLatin1(def_.format));
    field_->SetRange(def_.minimum, def_.maximum);
    // A stored value outside the range shows the nearer bound.
    if (plot) {
        const float v = plot->*def_.field;
        if (!field_->SetValue(v)) field_->SetValue(v < def_.minimum ? def_.minimum : def_.maximum);
    }
    if (menuButton_) {
        RegisterValueDialogMenus();
        menuButton_->SetDropDownMenu(def_.menuId, 0, this, false);
    }
    PlotDialogs::FinishInit(this, field_);
    return false;
}

bool CSingleValueDlg::ApplyPreset(unsigned command)
{
    const QAction* item = menuButton_ ? FindCommand(menuButton_->GetMenu(), command) : nullptr;
    if (!item) return false;
    static const QRegularExpression leading(QStringLiteral("^\\s*([-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?)"));
    const QRegularExpressionMatch m = leading.match(item->text());
    if (!m.hasMatch()) return false;
    bool ok = false;
    const float v = QLocale::c().toFloat(m.captured(1), &ok);
    // A preset outside the field's range is not taken.
    if (ok) field_->SetValue(v);
    return ok;
}

QVLResult CSingleValueDlg::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (message == kMsgCommand) {
        ApplyPreset(static_cast<unsigned>(wParam & 0xFFFF));
        return 1;
    }
    return CToolTipDialog::OnQVMessage(message, wParam, lParam);
}

void CSingleValueDlg::OnOK()
{
    if (!PlotDialogs::CommitEdits({field_})) return;
    StoreValue(field_->GetValue());
    done(QDialog::Accepted);
}

void CSingleValueDlg::StoreValue(float value)
{
    if (def_.change) PlotDialogs::BroadcastChange(*def_.change, value);
}
