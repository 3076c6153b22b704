/*
 * Lets the user give the view direction as three indices, of a lattice vector or of a plane
 * normal. The constructor builds the controls; OnInitDialog fills them from the parent frame's
 * crystal and the preferences and starts following the Alt key. Menu commands and preset buttons
 * both go through OnDirectionCommand, which fills the fields, and a preset button then confirms as
 * well. OnOK checks the fields, refuses a zero direction, stores the mode and sends the indices
 * out before it closes the dialog. altDown_ selects the captions and tooltips of the presets.
 */
#include "diffraction/ViewDirDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "crystallography/Crystal.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/GraphicsPane.h"
#include "framework-core/Utils.h"
#include "framework/AppPreferences.h"
#include "framework/Message.h"
#include "platform/MenuCommand.h"
#include "platform/ResString.h"
#include "toolkit/AlphaButton.h"
#include "toolkit/ControlId.h"
#include "toolkit/MenuResources.h"
#include "toolkit/QVEdit.h"
#include "resources/menus/CommandIds.h"

namespace {

// Captions of the preset buttons without and with Alt, and their tooltips with Alt.
constexpr std::uint32_t kPresetCaptions[4] = {1065, 1066, 1067, 2854};
constexpr std::uint32_t kPresetAltCaptions[4] = {2852, 2851, 2850, 2853};
// Indexed by control id minus kPresetA, so the four preset ids must be consecutive and in button
// order.
constexpr std::uint32_t kPresetAltTips[4] = {2416, 2417, 2418, 2419};
// Headings for a lattice vector and for a plane normal.
constexpr std::uint32_t kVectorHeadings[3] = {1092, 1093, 1094};
constexpr std::uint32_t kNormalHeadings[3] = {1095, 1096, 1097};
// The radio buttons' own tooltips: their ids plus the offset would give each
// the other's text.
constexpr std::uint32_t kVectorTip = 10901, kNormalTip = 10913;

// The picture of the menu button: three short rules, a list of choices.
QImage MenuButtonImage(const QColor& colour)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Without a pen drawRect fills just the width and height given; an outline would add a pixel
    // to each.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (int y : {3, 7, 11}) {
        p.drawRect(2, y, 2, 2);
        p.drawRect(5, y, 9, 2);
    }
    return image;
}

// Whether Alt is down right now, whatever event is being handled.
bool AltKeyDown() { return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0; }

} // namespace

// Runs in the dialog's constructor, so the table is registered before OnInitDialog attaches it to
// the menu button.
void RegisterViewDirectionMenu()
{
    static constexpr QVMenuRow kItems[] = {
        {0, 0, u8"View Direction Indices Menu"},
        {1, Cmd::kNormal100, u8"N(1 0 0)"},
        {1, Cmd::kNormal010, u8"N(0 1 0)"},
        {1, Cmd::kNormal001, u8"N(0 0 1)"},
        {1, 0, u8""},
        {1, Cmd::kDirection100, u8"[1 0 0]"},
        {1, Cmd::kDirection010, u8"[0 1 0]"},
        {1, Cmd::kDirection001, u8"[0 0 1]"},
        {1, 0, u8""},
        {1, Cmd::kDirection011, u8"[0 1 1]"},
        {1, Cmd::kDirection101, u8"[1 0 1]"},
        {1, Cmd::kDirection110, u8"[1 1 0]"},
        {1, 0, u8""},
        {1, Cmd::kDirection111, u8"[1 1 1]"},
    };
    QVRegisterMenuTable(CViewDirDlg::kDirectionMenu, kItems);
}

CViewDirDlg::CViewDirDlg(QWidget* parent) : CToolTipDialog(parent)
{
    RegisterViewDirectionMenu();
    setWindowTitle(Res(kDialogId));
    setModal(true);

    auto* viewGroup = new QGroupBox(Res(kDialogId + 1), this);
    QVSetControlId(viewGroup, kViewGroup);
    auto* grid = new QGridLayout(viewGroup);
    const int fieldIds[3] = {kFirstField, kSecondField, kThirdField};
    const int headingIds[3] = {kFirstHeading, kSecondHeading, kThirdHeading};
    for (int i = 0; i < 3; ++i) {
        headings_[i] = new QLabel(viewGroup);
        QVSetControlId(headings_[i], headingIds[i]);
        headings_[i]->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        fields_[i] = new CQVEdit<float>(viewGroup);
        QVSetControlId(fields_[i], fieldIds[i]);
        fields_[i]->setAlignment(Qt::AlignRight);
        // Room for a sign, five digits and the three decimals of the format that OnInitDialog
        // sets, plus 12 pixels.
        fields_[i]->setMinimumWidth(fields_[i]->fontMetrics().horizontalAdvance(QStringLiteral("-00000.000")) + 12);
        grid->addWidget(headings_[i], 0, i);
        grid->addWidget(fields_[i], 1, i);
    }
    menuButton_ = new CAlphaButton(viewGroup);
    menuButton_->SetControlId(kMenuButton);
    QVSetControlId(menuButton_, kMenuButton);
    menuButton_->SetImages(MenuButtonImage(palette().color(QPalette::ButtonText)));
    menuButton_->SetMenuMode(CAlphaButton::DropDownArrow);
    menuButton_->setFocusPolicy(Qt::StrongFocus);
    grid->addWidget(menuButton_, 1, 3);
    byVector_ = new QRadioButton(Res(kDialogId + 2), viewGroup);
    QVSetControlId(byVector_, kByVector);
    byNormal_ = new QRadioButton(Res(kDialogId + 3), viewGroup);
    QVSetControlId(byNormal_, kByNormal);
    grid->addWidget(byVector_, 2, 0, 1, 4);
    grid->addWidget(byNormal_, 3, 0, 1, 4);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    auto* presetGroup = new QGroupBox(Res(kDialogId + 4), this);
    QVSetControlId(presetGroup, kPresetGroup);
    auto* presetRow = new QHBoxLayout(presetGroup);
    const int presetIds[4] = {kPresetA, kPresetB, kPresetC, kPreset111};
    for (int i = 0; i < 4; ++i) {
        presets_[i] = new QPushButton(presetGroup);
        QVSetControlId(presets_[i], presetIds[i]);
        // Push buttons in a QDialog are auto-default; left so, a preset with the focus would take
        // Enter from OK.
        presets_[i]->setAutoDefault(false);
        presetRow->addWidget(presets_[i]);
        const int id = presetIds[i];
        // id is captured by value because the lambda outlives the loop. Alt is read at the click
        // itself, so the command does not hang on altDown_ being up to date.
        connect(presets_[i], &QPushButton::clicked, this, [this, id] { OnPresetButton(id, AltKeyDown()); });
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QVSetControlId(buttons->button(QDialogButtonBox::Ok), kIDOK);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QVSetControlId(buttons->button(QDialogButtonBox::Cancel), kIDCANCEL);
    // Leads through accept to OnOK, so the OK button cannot close the dialog past the checks
    // there.
    connect(buttons, &QDialogButtonBox::accepted, this, &CViewDirDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CViewDirDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(viewGroup);
    layout->addWidget(presetGroup);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A switch toggles both buttons, so the refresh runs twice; it only sets texts, and the second
    // run ends with the final state.
    connect(byVector_, &QRadioButton::toggled, this, [this] { RefreshCaptions(); });
    connect(byNormal_, &QRadioButton::toggled, this, [this] { RefreshCaptions(); });
    setTabOrder(fields_[0], fields_[1]);
    setTabOrder(fields_[1], fields_[2]);
}

CViewDirDlg::~CViewDirDlg()
{
    // The filter sits on the application object, which may already be gone when the dialog is
    // destroyed.
    if (qApp) qApp->removeEventFilter(this);
    // The listener was given the addresses of altDown_ and swallowAlt_, so it has to go while
    // those members still exist.
    if (!altListener_.isNull()) CUtils::RemoveAltKeyListener(altListener_);
}

bool CViewDirDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Installed on the application, the filter sees the events of other windows and of plain
    // objects too. The widget test must come before the cast below, and the ancestor test keeps
    // out keys meant for other windows. The event is not consumed here; the base class decides.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
        auto* w = static_cast<QWidget*>(watched);
        if (w == this || isAncestorOf(w)) SetAltDown(type == QEvent::KeyPress);
    }
    return CToolTipDialog::eventFilter(watched, event);
}

void CViewDirDlg::SetAltDown(bool down)
{
    // An unaccepted key event climbs from child to parent and passes the filter at each step; only
    // the first pass has to redo the captions.
    if (altDown_ == down) return;
    altDown_ = down;
    RefreshCaptions();
}

bool CViewDirDlg::OnInitDialog()
{
    CToolTipDialog::OnInitDialog();
    auto* frame = qobject_cast<CDiffractWnd*>(parentWidget());
    // Null when the parent is no CDiffractWnd, or has no pane or no crystal; the fields then start
    // at 0 0 1.
    const CCrystal* crystal = frame && frame->GetGraphicsPane() ? frame->GetGraphicsPane()->GetCrystal() : nullptr;
    for (int i = 0; i < 3; ++i) {
        CQVEdit<float>* field = fields_[i];
        field->SetFormat(QStringLiteral("%.3f"));
        field->SetRange(-kIndexLimit, kIndexLimit);
        float v = crystal ? crystal->viewDirection[i] : (i == 2 ? 1.0f : 0.0f);
        // A stored direction may lie beyond what the field accepts, so it is brought into the
        // range set above.
        v = std::clamp(v, -kIndexLimit, kIndexLimit);
        field->SetValue(v, true);
    }
    const auto prefs = CPreferences::Get();
    const bool byVector = prefs ? prefs->ViewDirByUVW.Get() : true;
    (byVector ? byVector_ : byNormal_)->setChecked(true);

    // The menu is a convenience: if it cannot be attached, only its button is disabled and the
    // dialog still opens.
    try {
        menuButton_->SetDropDownMenu(kDirectionMenu, 0, this, false);
    } catch (const CQVException&) {
        menuButton_->setEnabled(false);
    }
    CUtils::SetAppIcon(this);
    altListener_ = CUtils::AddAltKeyListener(&altDown_, &swallowAlt_, this);
    qApp->installEventFilter(this);
    // Alt may have been pressed before the dialog opened, and no key event would tell of it. The
    // refresh below needs this value.
    altDown_ = AltKeyDown();

    // Called outright because checking a radio button emits toggled only on a change, and that
    // happened before altDown_ was read.
    RefreshCaptions();
    CUtils::FocusControl(this, fields_[0]);
    return false;
}

void CViewDirDlg::RefreshCaptions()
{
    const bool byVector = IsByVector();
    for (int i = 0; i < 3; ++i) headings_[i]->setText(Res(byVector ? kVectorHeadings[i] : kNormalHeadings[i]));
    for (int i = 0; i < 4; ++i) presets_[i]->setText(Res(altDown_ ? kPresetAltCaptions[i] : kPresetCaptions[i]));
}

bool CViewDirDlg::IsByVector() const { return byVector_->isChecked(); }

std::array<float, 3> CViewDirDlg::Indices() const
{
    return {fields_[0]->GetValue(), fields_[1]->GetValue(), fields_[2]->GetValue()};
}

// Alt swaps a lattice vector for the plane normal of the same indices: kPresetA gives [1 0 0],
// with Alt N(1 0 0). An id that is no preset gives 0.
unsigned CViewDirDlg::PresetCommand(int controlId, bool altDown)
{
    switch (controlId) {
    case kPresetA: return altDown ? Cmd::kNormal100 : Cmd::kDirection100;
    case kPresetB: return altDown ? Cmd::kNormal010 : Cmd::kDirection010;
    case kPresetC: return altDown ? Cmd::kNormal001 : Cmd::kDirection001;
    case kPreset111: return altDown ? Cmd::kNormal111 : Cmd::kDirection111;
    default: return 0;
    }
}

// Returns false, with the controls untouched, for a command that is no direction preset, so that
// OnQVMessage can pass it on. The range test relies on the preset commands lying between
// kDirection001 and kNormal111.
bool CViewDirDlg::OnDirectionCommand(unsigned command)
{
    float indices[3];
    float second[3];
    bool normal = false;
    if (command < Cmd::kDirection001 || command > Cmd::kNormal111 ||
        !CUtils::GetViewDirectionPreset(command, indices, normal, second))
        return false;
    for (int i = 0; i < 3; ++i) fields_[i]->SetValue(indices[i], true);
    (normal ? byNormal_ : byVector_)->setChecked(true);
    RefreshCaptions();
    return true;
}

void CViewDirDlg::OnPresetButton(int controlId, bool altDown)
{
    // Unlike a menu choice, which only fills the fields, a preset button confirms at once, unless
    // its command was refused.
    if (!OnDirectionCommand(PresetCommand(controlId, altDown))) return;
    OnOK();
}

void CViewDirDlg::accept() { OnOK(); }

void CViewDirDlg::OnOK()
{
    // What was typed is checked against the range first, as Enter would.
    for (CQVEdit<float>* field : fields_)
        if (field->IsModified() && !field->Validate(true)) return;
    // The message below carries the address of this local array, so receivers must read the three
    // floats before OnOK returns.
    const std::array<float, 3> values = Indices();
    // Three zeros point nowhere. The dialog stays open with the focus on the first field, and
    // nothing has been stored or sent yet.
    if (values[0] == 0.0f && values[1] == 0.0f && values[2] == 0.0f) {
        CQVXViewDirZero(2, 0, __LINE__).Report();
        CUtils::FocusControl(this, fields_[0]);
        return;
    }
    const bool byVector = IsByVector();
    // OnInitDialog reads this back to choose the radio button the next time the dialog opens.
    if (const auto prefs = CPreferences::Get()) prefs->ViewDirByUVW.Set(byVector);
    // To the frames and every other window, as the window's own notices go:
    // the frame turns the crystal, its children follow.
    CQVMsgGeneral(QVMsgChangeViewDir.id, QVLParam(values.data()), QVWParam(byVector ? 1 : 0), false)
        .Deliver(CQVMessage::kSent);
    // Must be done and not accept, which would call OnOK again without end.
    done(QDialog::Accepted);
}

bool CViewDirDlg::GetToolTipString(unsigned controlId, QString& text)
{
    if (controlId == unsigned(kByVector) || controlId == unsigned(kByNormal)) {
        text = Res(controlId == unsigned(kByVector) ? kVectorTip : kNormalTip);
        return !text.isEmpty();
    }
    // Without Alt the presets fall through to the base class for their tooltips. With it, kPresetB
    // takes entry 1 of the table.
    if (altDown_ && controlId >= unsigned(kPresetA) && controlId <= unsigned(kPreset111)) {
        text = Res(kPresetAltTips[controlId - kPresetA]);
        return !text.isEmpty();
    }
    return CToolTipDialog::GetToolTipString(controlId, text);
}

QVLResult CViewDirDlg::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (QVMsgAltKeyEvt.Matches(message)) {
        // Only the captions are redone here; altDown_ is not set, as the listener holds its
        // address since OnInitDialog.
        RefreshCaptions();
        return 1;
    }
    if (message == kMsgCommand) {
        // The command id is the low 16 bits; 0x10045 is taken as 0x45.
        const unsigned command = static_cast<unsigned>(wParam & 0xFFFF);
        if (OnDirectionCommand(command)) return 1;
    }
    return CToolTipDialog::OnQVMessage(message, wParam, lParam);
}
