#include "framework/AppPreferences.h"

#include <QWidget>

#include <algorithm>
#include <mutex>

#include "framework/DocWnd.h"
#include "framework/Watchdog.h"

namespace {

std::mutex gAppSetLock;
std::shared_ptr<CPreferences> gAppSet;
std::mutex gSyncLock;
std::function<void()> gBackgroundSync;

// Parks the background threads, or releases them again: the application's
// own synchronisation when it gave one, else the watchdog's pause handshake.
void SyncBackgroundThreads()
{
    std::function<void()> sync;
    {
        std::lock_guard lock(gSyncLock);
        sync = gBackgroundSync;
    }
    if (sync) sync();
    else WatchdogPauseHandshake();
}

void Publish(std::shared_ptr<CPreferences> set)
{
    SetRecordDefaults(set);
    std::shared_ptr<CPreferences> old;
    {
        std::lock_guard lock(gAppSetLock);
        old = std::exchange(gAppSet, std::move(set));
    }
    // `old` goes here, outside the lock; readers still holding it keep it.
}

// A record field's value as its preference holds it: by the field's type
// (ToPref), or by the PrefType column of the tool and picture tables.
template <class T>
const T& ToPref(const T& v)
{
    return v;
}
QString ToPref(const std::u16string& text) { return QString::fromStdU16String(text); }
QRect ToPref(const QVGraphics::CQVRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
// The tool and picture tables name the preference's type.
template <class P, class V>
P PrefCast(const V& v)
{
    if constexpr (std::is_same_v<P, QPoint>) return QPoint(v.x, v.y);
    else return P(v);
}

// The stored value of `value` in an older set, when that set's version took
// it (`took`) and the value's range refuses it: written back as `clamp` brings
// it into the range.
template <class T, class Took, class Clamp>
void ClampStoredValue(const CPrefScalar<T>& value, Took took, Clamp clamp)
{
    CPrefScalar<T> stored(value.Name(), 0, nullptr);
    if (stored.Load() != CPrefValue::kLoaded) return;
    const T v = stored.Get();
    if (value.InRange(v) || !took(v) || !value.InRange(clamp(v))) return;
    stored.Set(clamp(v));
    stored.Save();
}

} // namespace

CPreferences::CPreferences(bool factory)
{
    // One pass over the store for the whole start-up read.
    CPrefRegistryScope scope;
    const int version = PrefsVersion.Load();
    if (version == CPrefValue::kLoaded) storedPrefs = true;
    // A version that cannot be read leaves the set unread: the user is told,
    // as of any other damaged value.
    else if (version != CPrefValue::kMissing && !factory)
        CPrefRegistryScope::ReportWhenDone(CQVXBadPrefs(2, 0, __LINE__));
    ReadLocale();
    CPreferences::SetDefaults();
    CheckVersion(factory || !storedPrefs);
}

CPreferences::~CPreferences() = default;

std::shared_ptr<CPreferences> CPreferences::Get()
{
    std::lock_guard lock(gAppSetLock);
    return gAppSet;
}

void CPreferences::SetBackgroundSync(std::function<void()> sync)
{
    std::lock_guard lock(gSyncLock);
    gBackgroundSync = std::move(sync);
}

std::shared_ptr<CPreferences> CPreferences::Recreate(bool factory)
{
    CQVMutexLock setLock(&PreferenceSetLock());
    SyncBackgroundThreads();
    std::shared_ptr<CPreferences> fresh;
    {
        // The whole replacement reads the store once and writes it once,
        // while no other instance touches the preferences.
        CPrefRegistryScope scope;
        if (const std::shared_ptr<CPreferences> old = Get()) old->LastVisitedFolder.Save();
        fresh = std::make_shared<CPreferences>(factory);
        if (!factory) fresh->SaveGroup(kSaveAllMask, false);
    }
    Publish(fresh);
    SyncBackgroundThreads();
    return fresh;
}

void CPreferences::Release()
{
    CQVMutexLock setLock(&PreferenceSetLock());
    if (const std::shared_ptr<CPreferences> set = Get()) set->LastVisitedFolder.Save();
    Publish(nullptr);
}

void CPreferences::RestoreSaved() { Recreate(false); }

void CPreferences::SaveMainFramePrefs()
{
    auto* frame = dynamic_cast<IQVDiffractFramePrefs*>(GetMainWnd());
    if (!frame) return;
    frame->SaveWindowPlacement();
    SaveIfChanged(kPlacementGroup);
}

void CPreferences::StoreDocumentSettings()
{
    if (auto* frame = dynamic_cast<IQVDiffractFramePrefs*>(GetMainWnd())) {
        CWindowState windowState(false, this);
        frame->GetWindowState(windowState);
        // Without a usable document only the window's own values are kept.
        SetFromRecords(frame->GetDocumentPlotSettings(), &windowState);
    }
    SaveIfChanged(kGeneralGroup);
}

void CPreferences::SetDefaults()
{
    CQVPreferences::SetDefaults();
    PrefsVersion.Set(kCurrentPrefsVersion);
    MainFrameMaximized.Set(false);
    PrefsWinRect.Set(QRect());
    StereoImageColor.Set(Color(0xFF000000u));
    StereoPaneColor.Set(Color(0xFFFFFFFFu));
    ViewDirByUVW.Set(true);
    {
        const CWindowState windowState(true);
        const CPlotSettings plotSettings(true);
        SetFromRecords(&plotSettings, &windowState);
    }
    DontShowPictRotate.Set(false);
}

bool CPreferences::Upgrade(unsigned storedVersion, bool skip)
{
    const bool result = CQVPreferences::Upgrade(storedVersion, skip);
    if (skip) return result;
    CPrefRegistryScope scope;
    if (storedVersion < 2) {
        // The font size was an integer, and the toolbar switch had another name.
        CPrefScalar<int> oldFontSize(QStringLiteral("LabelFontSize"), 0, nullptr);
        if (oldFontSize.Load() == CPrefValue::kLoaded) LabelFontSize.Set(float(oldFontSize.Get()));
        CPrefScalar<bool> showToolbar(QStringLiteral("ShowToolbar"), 0, nullptr);
        if (showToolbar.Load() == CPrefValue::kLoaded) ToolbarVis = showToolbar;
    }
    if (storedVersion < 5) {
        // One switch for all absences became three.
        CPrefScalar<bool> showAbsences(QStringLiteral("ShowAbsences"), 0, nullptr);
        if (showAbsences.Load() == CPrefValue::kLoaded) {
            ShowLatticeAbsences = showAbsences;
            ShowSpacegroupAbsences = showAbsences;
            ShowOtherAbsences = showAbsences;
        }
    }
    return result;
}

void CPreferences::ClampToNarrowedRanges(unsigned storedVersion)
{
    if (storedVersion >= 6) return;
    CPrefRegistryScope scope;
    // Up to version 5 the preferences took any number here, and the records
    // any positive spot width and font size: a session could bring one in
    // that Set as Defaults then kept, and Add Division went past 65535.
    const auto atMost = [](float most) { return [most](float v) { return std::min(v, most); }; };
    ClampStoredValue(SpotWidth, SettingCheck::Positive, atMost(SettingCheck::kMaxSpotWidth));
    ClampStoredValue(LabelFontSize, SettingCheck::Positive, atMost(SettingCheck::kMaxFontSize));
    const auto divisions = [](std::int32_t v) { return std::clamp(v, 1, SettingCheck::kMaxDivisions); };
    ClampStoredValue(GridNumDivisionsX, SettingCheck::Any, divisions);
    ClampStoredValue(GridNumDivisionsY, SettingCheck::Any, divisions);
    ClampStoredValue(RulerNumDivisions, SettingCheck::Any, divisions);
    ClampStoredValue(StereoWinWidth, SettingCheck::Any,
                     [](std::int32_t v) { return std::clamp(v, 0, SettingCheck::kMaxPaneWidth); });
}

void CPreferences::SetFromRecords(const CPlotSettings* ps, const CWindowState* ws)
{
    if (ws) {
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory, group, section, tag, chunk, check)                          \
    PrefName.Set(ToPref(ws->member));
#include "records/WindowState.inc"
    }
    if (!ps) return;

#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check) PrefName.Set(ToPref(ps->member));
#include "records/PlotSettings.inc"

    // Each tool found in the list; an absent tool leaves its values alone.
    const CToolFlatRec* tools[4] = {};
    for (ToolKind kind : {ToolKind::Crosshairs, ToolKind::Grid, ToolKind::Protractor, ToolKind::Ruler})
        tools[std::size_t(kind)] = ps->FindTool(kind);
#define ZP_TOOL_SETTING(Kind, Rec, member, PrefName, PrefType, group, read, check)                                     \
    if (const CToolFlatRec* t = tools[std::size_t(ToolKind::Kind)])                                                    \
        PrefName.Set(PrefCast<PrefType>(static_cast<const Rec*>(t)->member));
#include "records/ToolFlat.inc"

    const CBackgroundPictureFlatRec& p = ps->picture;
#define ZP_PICTURE_SETTING(member, PrefName, PrefType, group, read) PrefName.Set(PrefCast<PrefType>(p.member));
#include "records/BackgroundPictureFlat.inc"
}

// ---- The records' source ------------------------------------------------------------

template <class T>
const CPrefScalar<T>* CPreferences::FindScalar(std::u16string_view name) const
{
    return dynamic_cast<const CPrefScalar<T>*>(Find(QStringView(name.data(), qsizetype(name.size()))));
}

bool CPreferences::GetBool(std::u16string_view name, bool& out) const
{
    const auto* v = FindScalar<bool>(name);
    if (v) out = v->Get();
    return v != nullptr;
}

bool CPreferences::GetInt(std::u16string_view name, std::int32_t& out) const
{
    if (const auto* v = FindScalar<int>(name)) return out = v->Get(), true;
    const auto asCode = [&](auto* v) {
        if (v) out = std::int32_t(v->Get());
        return v != nullptr;
    };
    return asCode(FindScalar<QVTypes::DiffractionMode>(name)) || asCode(FindScalar<QVTypes::RadiationType>(name)) ||
           asCode(FindScalar<QVTypes::ReflexionColorType>(name)) ||
           asCode(FindScalar<QVTypes::PeakProfileType>(name)) || asCode(FindScalar<QVTypes::ReflexionSortType>(name)) ||
           asCode(FindScalar<QVTypes::RulerUnits>(name)) || asCode(FindScalar<QVTypes::RulerDisplay>(name));
}

bool CPreferences::GetUInt(std::u16string_view name, std::uint32_t& out) const
{
    const auto* v = FindScalar<unsigned>(name);
    if (v) out = v->Get();
    return v != nullptr;
}

bool CPreferences::GetFloat(std::u16string_view name, float& out) const
{
    const auto* v = FindScalar<float>(name);
    if (v) out = v->Get();
    return v != nullptr;
}

bool CPreferences::GetColor(std::u16string_view name, std::uint32_t& argb) const
{
    const auto* v = FindScalar<Color>(name);
    if (v) argb = v->Get().argb;
    return v != nullptr;
}

bool CPreferences::GetPoint(std::u16string_view name, std::int32_t& x, std::int32_t& y) const
{
    const auto* v = FindScalar<QPoint>(name);
    if (!v) return false;
    const QPoint p = v->Get();
    x = p.x();
    y = p.y();
    return true;
}

bool CPreferences::GetRect(std::u16string_view name, std::int32_t& left, std::int32_t& top, std::int32_t& right,
                           std::int32_t& bottom) const
{
    const auto* v = FindScalar<QRect>(name);
    if (!v) return false;
    const QRect r = v->Get();
    left = r.x();
    top = r.y();
    right = r.x() + r.width();
    bottom = r.y() + r.height();
    return true;
}

bool CPreferences::GetText(std::u16string_view name, std::u16string& out) const
{
    const auto* v = FindScalar<QString>(name);
    if (v) out = v->Get().toStdU16String();
    return v != nullptr;
}
