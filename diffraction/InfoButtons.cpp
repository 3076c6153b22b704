/*
 * Implements the bar's value buttons: their menus, what a menu choice does, and how captions
 * follow the document. A command enters at OnQVMessage and goes through OnMenuCommand to
 * HandlePreset; an id the button does not claim is posted to the frame. View and scalar presets go
 * out as Change messages, and OnValueMessage answers such messages by reading the caption again
 * from the document. The counter's zero command writes to the crystal directly instead. The four
 * scalar buttons share one implementation, each driven by its own static Definition.
 */
#include "diffraction/InfoButtons.h"

#include <QAction>
#include <QMenu>

#include <charconv>
#include <cmath>
#include <span>
#include <vector>

#include "crystallography/Crystal.h"
#include "diffraction/DiffractWnd.h"
#include "diffraction/SingleValueDlg.h"
#include "framework-core/StringTable.h"
#include "framework-core/Utils.h"
#include "framework/AppPreferences.h"
#include "framework/DocWnd.h"
#include "framework/Message.h"
#include "platform/FloatPayload.h"
#include "platform/MenuCommand.h"
#include "platform/ResString.h"
#include "records/PlotSettings.h"
#include "toolkit/MenuResources.h"
#include "resources/menus/CommandIds.h"
#include "resources/menus/MenuIds.h"

namespace {

constexpr int kViewMenu = MenuId::kInfoViewDirection, kMagMenu = MenuId::kMagnification, kSatMenu = MenuId::kSaturation,
              kSpotMenu = MenuId::kSpotSize, kTiltMenu = MenuId::kTiltPresets, kCounterMenu = MenuId::kTiltCounter;
constexpr int kViewBitmap = 3325, kMagBitmap = 3311, kSatBitmap = 3324, kSpotBitmap = 3328, kTiltBitmap = 3321,
              kCounterBitmap = 3012;

// A preset may not have the value 0: PresetFrom returns 0 for an unknown id, and HandlePreset then
// treats the command as not its own.
struct Preset {
    unsigned id;
    float value;
    const char* text;
};

// Menu order (ascending value); the ids are those of the menus.
const Preset kSaturationPresets[] = {
    {Cmd::kSaturationPresetFirst + 0, 1.0f, "1"},          {Cmd::kSaturationPresetFirst + 5, 10.0f, "10"},
    {Cmd::kSaturationPresetFirst + 8, 50.0f, "50"},        {Cmd::kSaturationPresetFirst + 9, 100.0f, "100"},
    {Cmd::kSaturationPresetFirst + 12, 200.0f, "200"},     {Cmd::kSaturationPresetFirst + 13, 500.0f, "500"},
    {Cmd::kSaturationPresetFirst + 1, 1000.0f, "1K"},      {Cmd::kSaturationPresetFirst + 3, 2000.0f, "2K"},
    {Cmd::kSaturationPresetFirst + 4, 5000.0f, "5K"},      {Cmd::kSaturationPresetFirst + 6, 10000.0f, "10K"},
    {Cmd::kSaturationPresetFirst + 10, 100000.0f, "100K"}, {Cmd::kSaturationPresetFirst + 2, 1000000.0f, "1M"},
    {Cmd::kSaturationPresetFirst + 7, 10000000.0f, "10M"}, {Cmd::kSaturationPresetFirst + 11, 100000000.0f, "100M"},
};
// The ids do not rise with the values: offsets 0 to 3 are the 1-steps (0.0001 to 0.1), 4 to 6 the
// 2-steps and 7 to 9 the 5-steps. A value therefore has to be looked up by id, not worked out from
// the row's position.
const Preset kSpotPresets[] = {
    {Cmd::kSpotSizePresetFirst + 0, 0.0001f, "0.0001"}, {Cmd::kSpotSizePresetFirst + 4, 0.0002f, "0.0002"},
    {Cmd::kSpotSizePresetFirst + 7, 0.0005f, "0.0005"}, {Cmd::kSpotSizePresetFirst + 1, 0.001f, "0.001"},
    {Cmd::kSpotSizePresetFirst + 5, 0.002f, "0.002"},   {Cmd::kSpotSizePresetFirst + 8, 0.005f, "0.005"},
    {Cmd::kSpotSizePresetFirst + 2, 0.01f, "0.01"},     {Cmd::kSpotSizePresetFirst + 6, 0.02f, "0.02"},
    {Cmd::kSpotSizePresetFirst + 9, 0.05f, "0.05"},     {Cmd::kSpotSizePresetFirst + 3, 0.1f, "0.1"},
};
// The number a menu text begins with ("300 pixel/Å⁻¹", "0.25°"), the unit
// after it ignored; always with a decimal point, whatever the user's locale.
bool ParseLeadingFloat(const QString& text, float& value)
{
    // from_chars does not skip leading blanks, so the text is trimmed first.
    const QByteArray utf8 = text.trimmed().toUtf8();
    const char* begin = utf8.constData();
    // Parsing stops at the first character that cannot belong to a number: "300 pixel/Å⁻¹" gives
    // 300 and "0.25°" gives 0.25.
    const auto [end, error] = std::from_chars(begin, begin + utf8.size(), value);
    // from_chars also accepts words such as "inf" and "nan", which isfinite turns away. Empty text
    // and numbers out of float range come back as errors.
    return error == std::errc() && end != begin && std::isfinite(value);
}

float PresetFrom(const Preset* presets, std::size_t count, unsigned id)
{
    // With the spot sizes, offset 4 matches the second row and gives 0.0002.
    for (std::size_t i = 0; i < count; ++i)
        if (presets[i].id == id) return presets[i].value;
    return 0.0f;
}

// The text of the menu item with command `id` in the button's popup.
QString MenuItemText(QMenu* holder, unsigned id)
{
    // The empty text returned here, or when no item matches, fails in ParseLeadingFloat, so no
    // value is broadcast for it.
    if (!holder) return {};
    // Menus wait in a queue and are searched level by level, because the presets may sit in a
    // submenu of the holder. An action that opens a submenu is not itself compared with the id.
    QList<QMenu*> menus{holder};
    while (!menus.isEmpty()) {
        QMenu* m = menus.takeFirst();
        for (QAction* a : m->actions()) {
            if (a->menu()) menus.push_back(a->menu());
            else if (QVCommandId(a) == id) return a->text();
        }
    }
    return {};
}

} // namespace

// Each value button's constructor calls this before it asks for its menu by id. The tables are
// static, so the two built at run time are filled on the first call only.
void RegisterInfoBarMenus()
{
    // The seven direction and normal ids here must match the list in
    // CInfoViewButton::HandlePreset. One added only here would be posted to the frame as an
    // ordinary command.
    static constexpr QVMenuRow kViewItems[] = {
        {0, 0, u8"Info Bar View Direction Menu"},
        {1, Cmd::kViewDirection, u8"Set View Direction..."},
        {1, 0, u8""},
        {1, Cmd::kDirection100, u8"a"},
        {1, Cmd::kDirection010, u8"b"},
        {1, Cmd::kDirection001, u8"c"},
        {1, 0, u8""},
        {1, Cmd::kNormal100, u8"a*"},
        {1, Cmd::kNormal010, u8"b*"},
        {1, Cmd::kNormal001, u8"c*"},
        {1, 0, u8""},
        {1, Cmd::kDirection111, u8"[1 1 1]"},
    };
    // The number in a preset's text is the value that gets set: choosing "300 pixel/Å⁻¹"
    // broadcasts 300. Changing the wording of such a row can therefore change what it does.
    static constexpr QVMenuRow kMagItems[] = {
        {0, 0, u8"Magnification Menu"},
        {1, Cmd::kScale, u8"Set Scale...\tCtrl+Shift+L"},
        {1, 0, u8""},
        {1, Cmd::kMagnification100 + 0, u8"100 pixel/Å⁻¹"},
        {1, Cmd::kMagnification100 + 1, u8"200 pixel/Å⁻¹"},
        {1, Cmd::kMagnification100 + 2, u8"300 pixel/Å⁻¹"},
        {1, Cmd::kMagnification100 + 3, u8"400 pixel/Å⁻¹"},
        {1, Cmd::kMagnification100 + 4, u8"500 pixel/Å⁻¹"},
        {1, 0, u8""},
        {1, Cmd::kZoomIn, u8"Zoom In"},
        {1, Cmd::kZoomOut, u8"Zoom Out"},
    };
    // Ties the five rows above to the range kMagnification100 to kMagnification500 that the
    // button's Definition accepts, so no row can fall outside it.
    static_assert(Cmd::kMagnification100 + 4 == Cmd::kMagnification500);
    // The value buttons' presets head their tables after the dialog's item.
    static const auto presetRows = [](const char8_t* title, unsigned dialog, const char8_t* text,
                                      std::span<const Preset> presets) {
        std::vector<QVMenuRow> rows{{0, 0, title}, {1, dialog, text}, {1, 0, u8""}};
        // The preset texts are plain ASCII, so their bytes read the same as UTF-8. Only pointers
        // to string literals are copied, and those stay valid for the whole run. A label such as
        // "1K" is display only; its value 1000 comes from the table.
        for (const Preset& p : presets) rows.push_back({1, p.id, reinterpret_cast<const char8_t*>(p.text)});
        return rows;
    };
    static const std::vector<QVMenuRow> kSatItems = presetRows(u8"Intensity Saturation Menu", Cmd::kSaturation,
                                                               u8"Intensity Saturation...", kSaturationPresets);
    static const std::vector<QVMenuRow> kSpotItems = presetRows(u8"Spot Size Menu", Cmd::kSpotSize, u8"Spot Size...",
                                                                kSpotPresets);
    static constexpr QVMenuRow kCounterItems[] = {
        {0, 0, u8"Tilt Counter Button Menu"},
        {1, Cmd::kZeroTiltCounter, u8"Zero Tilt Counter"},
    };

    QVRegisterMenuTable(kViewMenu, kViewItems);
    QVRegisterMenuTable(kMagMenu, kMagItems);
    QVRegisterMenuTable(kSatMenu, kSatItems);
    QVRegisterMenuTable(kSpotMenu, kSpotItems);
    RegisterValueDialogMenus(); // the tilt presets, as the tilt dialog has them
    QVRegisterMenuTable(kCounterMenu, kCounterItems);
}

// ---- CInfoValueButton ----------------------------------------------------------------

CInfoValueButton::CInfoValueButton(int controlId, int bitmapId, int menuId, QWidget* parent)
    : CAlphaButton(CAlphaButton::Push, bitmapId, -1, 0, CAlphaButton::Flat, CAlphaButton::TextRight, parent)
{
    // The menus have to be registered before SetDropDownMenu below names one of them by id.
    RegisterInfoBarMenus();
    SetControlId(controlId);
    SetHAlign(CAlphaButton::kAlignLeft);
    SetMenuMode(CAlphaButton::DropDownArrow);
    // A click or the Tab key does not move the keyboard focus onto the button.
    setFocusPolicy(Qt::NoFocus);
    SetDropDownMenu(menuId, 0, this, false);
}

// The default claims no id, so OnMenuCommand posts every command to the frame.
bool CInfoValueButton::HandlePreset(unsigned) { return false; }

bool CInfoValueButton::OnValueMessage(unsigned, QVWParam, QVLParam) { return false; }

void CInfoValueButton::OnMenuCommand(unsigned id)
{
    // Only a preset handled here gives the focus back to the main window; a posted command leaves
    // it where it is.
    if (HandlePreset(id)) {
        RefocusMainWindow();
        return;
    }
    CQVMsgMenuCmd(Frame(), id).Post();
}

QVLResult CInfoValueButton::OnQVMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (message == kMsgCommand) {
        // The command id is the low 16 bits of wParam: 0x00010A2B gives 0x0A2B.
        OnMenuCommand(unsigned(wParam & 0xFFFF));
        return 1;
    }
    // Value messages are offered to the button before the base class, which sees only what
    // OnValueMessage declines.
    if (OnValueMessage(message, wParam, lParam)) return 1;
    return CAlphaButton::OnQVMessage(message, wParam, lParam);
}

CDiffractWnd* CInfoValueButton::Frame() const
{
    // The window is looked up on each call rather than kept, so the answer follows the button's
    // current place in the window tree. It is null when there is no document window or when it is
    // of another type; callers must check.
    return qobject_cast<CDiffractWnd*>(CQVDocWnd::GetDocWnd(const_cast<CInfoValueButton*>(this)));
}

CPlotSettings* CInfoValueButton::Plot() const
{
    CDiffractWnd* frame = Frame();
    // Null means there are no settings to read, and the scalar buttons then fall back on the
    // preferences.
    return frame ? frame->GetPlotSettings() : nullptr;
}

CCrystal* CInfoValueButton::Crystal() const
{
    CDiffractWnd* frame = Frame();
    return frame ? frame->GetCrystal() : nullptr;
}

void CInfoValueButton::BroadcastValue(unsigned message, float value)
{
    // The arguments after the id are lParam, then wParam. The receiver gets the float back with
    // QVUnpackFloat.
    CQVMsgGeneral(message, QVPackFloat(value), 0, false).Deliver();
}

void CInfoValueButton::RefocusMainWindow()
{
    if (QWidget* main = GetMainWnd()) main->setFocus();
}

QString CInfoValueButton::Format(unsigned id, double a)
{
    return QString::fromStdU16String(CUtils::Format(LoadResString(id), a));
}

// ---- View direction ------------------------------------------------------------------

CInfoViewButton::CInfoViewButton(QWidget* parent) : CInfoValueButton(kControlId, kViewBitmap, kViewMenu, parent) {}

QString CInfoViewButton::Caption(float u, float v, float w)
{
    return QString::fromStdU16String(CUtils::Format(LoadResString(2474), double(u), double(v), double(w)));
}

void CInfoViewButton::RefreshCaption()
{
    if (const CCrystal* crystal = Crystal()) {
        // The caption shows what ShownViewDirection makes of the stored direction, not the stored
        // numbers themselves.
        const Vector3 shown = ShownViewDirection(crystal->viewDirection);
        setText(Caption(shown[0], shown[1], shown[2]));
    } else {
        setText(Caption(0.0f, 0.0f, 1.0f));
    }
}

bool CInfoViewButton::HandlePreset(unsigned id)
{
    // Filtering by id first keeps the preset lookup to this menu's own entries; any other command
    // returns false and goes on to the frame.
    if (id != Cmd::kDirection001 && id != Cmd::kDirection010 && id != Cmd::kDirection100 && id != Cmd::kDirection111 &&
        id != Cmd::kNormal001 && id != Cmd::kNormal010 && id != Cmd::kNormal100)
        return false;
    // The message carries the address of uvw, a local array, so receivers must read or copy the
    // numbers before Deliver returns; a pointer kept for later would dangle. wParam is 1 for a
    // direction and 0 for a plane normal. The values in second are not used here.
    float uvw[3], second[3];
    bool planeNormal = false;
    if (!CUtils::GetViewDirectionPreset(id, uvw, planeNormal, second)) return false;
    // A plane normal goes as its indices: the frame turns it into a direction.
    CQVMsgGeneral(QVMsgChangeViewDir.id, QVLParam(uvw), planeNormal ? 0 : 1, false).Deliver(CQVMessage::kSent);
    return true;
}

bool CInfoViewButton::OnValueMessage(unsigned message, QVWParam wParam, QVLParam lParam)
{
    if (QVMsgChangeViewDir.Matches(message)) {
        // The frame has stored the direction (converted when it was a plane
        // normal); without a crystal there is none to show.
        if (Crystal()) {
            RefreshCaption();
        } else if (const auto* v = reinterpret_cast<const float*>(lParam); v && wParam != 0) {
            // Without a crystal, a direction is shown just as it was sent. With wParam 0 the
            // numbers are plane indices, so the caption stays as it was.
            setText(Caption(v[0], v[1], v[2]));
        }
        return true;
    }
    if (QVMsgPlotMoved.Matches(message)) {
        // A turn of the pattern changes the view direction too. Without a crystal the notice is
        // still taken as handled, but the caption does not change.
        if (Crystal()) RefreshCaption();
        return true;
    }
    return false;
}

// ---- The scalar buttons --------------------------------------------------------------

struct CInfoScalarButton::Definition {
    int controlId, bitmapId, menuId;
    unsigned captionId; // the caption's format, of the one value
    // Held by reference, so the message's id is read when it is used and not while these static
    // tables are being initialised.
    const CQVRegisteredMessage& change;
    // Pointers to members let the one class read a different setting for each button: plot->*field
    // for the document, (*prefs).*preference without one.
    float CPlotSettings::*field;
    CPrefScalar<float> CPreferences::*preference;
    // The presets by menu id; when empty, the ids parsedFirst..parsedLast
    // are presets whose menu text begins with the value.
    std::span<const Preset> presets;
    // Both ends of the range are included; the two are ignored when presets is not empty.
    unsigned parsedFirst, parsedLast;
};

namespace {

using Definition = CInfoScalarButton::Definition;

// The preset table is empty, so values are read from the menu text for ids in the range given
// last.
const Definition kMagnification{CInfoMagButton::kControlId,
                                kMagBitmap,
                                kMagMenu,
                                2465,
                                QVMsgChangeScale,
                                &CPlotSettings::scale,
                                &CPreferences::XScale,
                                {},
                                Cmd::kMagnification100,
                                Cmd::kMagnification500};
// The table supplies the values, so the parsed range is left at 0, 0.
const Definition kSaturation{
    CInfoSatButton::kControlId,  kSatBitmap,         kSatMenu, 2464, QVMsgChangeSaturation, &CPlotSettings::saturation,
    &CPreferences::IntyScaleFac, kSaturationPresets, 0,        0};
const Definition kSpotSize{
    CInfoSpotSizeButton::kControlId, kSpotBitmap,  kSpotMenu, 2468, QVMsgChangeSpotSize, &CPlotSettings::spotWidth,
    &CPreferences::SpotWidth,        kSpotPresets, 0,         0};
// The tilt presets also come from their menu text; RegisterValueDialogMenus supplies that menu.
const Definition kTiltStep{CInfoTiltButton::kControlId,
                           kTiltBitmap,
                           kTiltMenu,
                           2470,
                           QVMsgChangeTiltAngle,
                           &CPlotSettings::tiltStep,
                           &CPreferences::RotatorAngle,
                           {},
                           Cmd::kTiltPresetFirst,
                           Cmd::kTiltPresetLast};

} // namespace

// Only a reference to the definition is kept, so it must outlive the button, as the static ones
// above do.
CInfoScalarButton::CInfoScalarButton(const Definition& definition, QWidget* parent)
    : CInfoValueButton(definition.controlId, definition.bitmapId, definition.menuId, parent), def_(definition)
{}

void CInfoScalarButton::ShowValue(float value) { setText(Format(def_.captionId, value)); }

void CInfoScalarButton::RefreshCaption()
{
    // The document's setting comes first, then the preference; with neither, the caption shows 0.
    float v = 0.0f;
    if (const CPlotSettings* plot = Plot()) v = plot->*def_.field;
    else if (auto prefs = CPreferences::Get()) v = ((*prefs).*def_.preference).Get();
    ShowValue(v);
}

bool CInfoScalarButton::HandlePreset(unsigned id)
{
    if (!def_.presets.empty()) {
        const float value = PresetFrom(def_.presets.data(), def_.presets.size(), id);
        // 0 means that the id is not in the table. Returning false lets OnMenuCommand post it to
        // the frame.
        if (value == 0.0f) return false;
        BroadcastValue(def_.change.id, value);
        return true;
    }
    // Example: kMagnification100 + 2 lies inside the range, its item reads "300 pixel/Å⁻¹", and
    // 300 is broadcast.
    if (id < def_.parsedFirst || id > def_.parsedLast) return false;
    float value = 0.0f;
    // An id in the range counts as handled even when its text gives no number: nothing is
    // broadcast then, and the command is not passed to the frame either.
    if (ParseLeadingFloat(MenuItemText(GetMenu(), id), value)) BroadcastValue(def_.change.id, value);
    return true;
}

bool CInfoScalarButton::OnValueMessage(unsigned message, QVWParam, QVLParam lParam)
{
    // This matches the Change message whoever sent it, so the caption follows changes made outside
    // this button's menu as well.
    if (!def_.change.Matches(message)) return false;
    // The frame has stored (and clamped) the value; show what it holds.
    if (Plot()) RefreshCaption();
    else ShowValue(QVUnpackFloat(lParam));
    return true;
}

CInfoMagButton::CInfoMagButton(QWidget* parent) : CInfoScalarButton(kMagnification, parent) {}

bool CInfoMagButton::PresetValue(const QString& itemText, float& value) { return ParseLeadingFloat(itemText, value); }

CInfoSatButton::CInfoSatButton(QWidget* parent) : CInfoScalarButton(kSaturation, parent) {}

float CInfoSatButton::PresetValue(unsigned id)
{
    return PresetFrom(kSaturationPresets, std::size(kSaturationPresets), id);
}

CInfoSpotSizeButton::CInfoSpotSizeButton(QWidget* parent) : CInfoScalarButton(kSpotSize, parent) {}

float CInfoSpotSizeButton::PresetValue(unsigned id) { return PresetFrom(kSpotPresets, std::size(kSpotPresets), id); }

CInfoTiltButton::CInfoTiltButton(QWidget* parent) : CInfoScalarButton(kTiltStep, parent)
{
    // The dialog's entry heads the presets.
    if (QMenu* holder = GetMenu()) {
        // The presets sit in a submenu of the holder, and only the first submenu found is
        // extended. The base constructor has already attached the menu, so it can be changed here.
        for (QAction* a : holder->actions()) {
            QMenu* popup = a->menu();
            if (!popup) continue;
            // Both insertions go before the old first item, which gives the order dialog,
            // separator, presets. In an empty popup first is null, and Qt then appends both at the
            // end.
            QAction* first = popup->actions().isEmpty() ? nullptr : popup->actions().first();
            auto* dialog = new QAction(Res(2469), popup);
            QVSetCommandId(dialog, Cmd::kTiltAngle);
            popup->insertAction(first, dialog);
            popup->insertSeparator(first);
            break;
        }
    }
}

// ---- Rotation counter ----------------------------------------------------------------

CInfoCounterButton::CInfoCounterButton(QWidget* parent)
    : CInfoValueButton(kControlId, kCounterBitmap, kCounterMenu, parent)
{}

QString CInfoCounterButton::Caption(float x, float y, float z)
{
    return QString::fromStdU16String(CUtils::Format(LoadResString(2471), double(x), double(y), double(z)));
}

// Changes the caption only. The crystal's angles stay as they are, and the next RefreshCaption
// shows those again.
void CInfoCounterButton::SetAngles(float x, float y, float z) { setText(Caption(x, y, z)); }

void CInfoCounterButton::RefreshCaption()
{
    if (const CCrystal* crystal = Crystal())
        SetAngles(crystal->rotationAngles[0], crystal->rotationAngles[1], crystal->rotationAngles[2]);
    else SetAngles(0.0f, 0.0f, 0.0f);
}

bool CInfoCounterButton::HandlePreset(unsigned id)
{
    if (id != Cmd::kZeroTiltCounter) return false;
    // The counter is cleared in the crystal itself and no Change message goes out, which is why
    // the caption is set directly on the next line.
    if (CCrystal* crystal = Crystal()) crystal->rotationAngles = {0.0f, 0.0f, 0.0f};
    SetAngles(0.0f, 0.0f, 0.0f);
    return true;
}

bool CInfoCounterButton::OnValueMessage(unsigned message, QVWParam, QVLParam lParam)
{
    // The message's lParam is read as a pointer to three floats, x, y and z, only when there is no
    // crystal; a null pointer leaves the caption unchanged.
    if (!QVMsgPlotMoved.Matches(message)) return false;
    // The crystal's own angles are what lParam points to when it comes from a
    // turn of the pattern; a notice without a crystal shows what it carries.
    if (Crystal()) RefreshCaption();
    else if (const auto* angles = reinterpret_cast<const float*>(lParam)) SetAngles(angles[0], angles[1], angles[2]);
    return true;
}
