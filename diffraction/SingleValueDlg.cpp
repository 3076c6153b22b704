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

struct PresetMenu {
    int menuId;
    const char* name;
    unsigned firstCommand;
    std::initializer_list<const char*> items;
};

const PresetMenu kPresetMenus[] = {
    {147, "Crystal Thickness Menu", Cmd::kThicknessPresetFirst, {"100 Å", "200 Å", "300 Å", "500 Å", "1000 Å", "2000 Å"}},
    {148,
     "Tilt Angle Menu",
     Cmd::kTiltPresetFirst,
     {"0.01°", "0.02°", "0.05°", "0.1°", "0.15°", "0.2°", "0.25°", "0.5°", "1°", "2°", "5°", "10°", "15°", "20°", "30°",
      "45°", "90°", "120°", "180°"}},
};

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
    static bool registered = false;
    if (registered) return;
    registered = true;
    for (const PresetMenu& m : kPresetMenus) {
        QVRegisterMenuResource(m.menuId, [m](QWidget* parent) {
            auto* bar = new QMenu(parent);
            QMenu* popup = bar->addMenu(QString::fromUtf8(m.name));
            unsigned id = m.firstCommand;
            for (const char* text : m.items) QVSetCommandId(popup->addAction(QString::fromUtf8(text)), id++);
            return bar;
        });
    }
}

CSingleValueDlg::CSingleValueDlg(const Definition& definition, QWidget* parent) : CToolTipDialog(parent), def_(definition)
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
