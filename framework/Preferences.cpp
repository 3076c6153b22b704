#include "framework/Preferences.h"

#include <QFileInfo>
#include <QLocale>
#include <QWidget>

#include <atomic>

#include "framework-core/Exception.h"
#include "framework-core/FileExceptions.h"
#include "framework-core/Version.h"

namespace {

std::atomic<CQVPreferences*> gCurrent{nullptr};
std::atomic<bool> gSavePrefs{false};
// 0 until the application gives its version: the program's own is used.
std::atomic<std::uint32_t> gAppVersion{0};

// The packed version of the running program, as its version resource gives it
// (a release without a build number holds build 63).
std::uint32_t ProgramVersion()
{
    std::u16string name, legal, text;
    std::uint32_t packed = 0;
    GetVersionInfoStrings(name, legal, text, packed);
    return packed;
}

QString ProgramSubkey(const QString& subkey)
{
    return QString::fromUtf16(CQVPreferences::kProgramKey) + u'\\' +
           (subkey.isEmpty() ? QStringLiteral("Preferences") : subkey);
}

// The machine's store can take a write: its file, or the folder that would
// hold it, is writable.
bool MachineStoreWritable()
{
    const QFileInfo file(CRegistryStore::FileFor(RegRoot::LocalMachine));
    if (file.exists()) return file.isWritable();
    return QFileInfo(file.absolutePath()).isWritable();
}

} // namespace

CQVPreferences::CQVPreferences()
{
    // The base values exist now (member objects, registered in table order).
    // The previous store is not deleted here: its owners (readers on other
    // threads included) let go of it when they are done.
    gCurrent.store(this);
}

CQVPreferences::~CQVPreferences()
{
    CQVPreferences* self = this;
    gCurrent.compare_exchange_strong(self, nullptr);
}

CQVPreferences* CQVPreferences::Current() { return gCurrent.load(); }

void CQVPreferences::SetSavePrefsSwitch(bool on) { gSavePrefs.store(on); }
bool CQVPreferences::SavePrefsSwitch() { return gSavePrefs.load(); }
void CQVPreferences::SetAppVersion(std::uint32_t packed) { gAppVersion.store(packed); }
std::uint32_t CQVPreferences::AppVersion()
{
    const std::uint32_t given = gAppVersion.load();
    return given != 0 ? given : ProgramVersion();
}

bool CQVPreferences::CanUseMachinePrefs()
{
    CRegistryKey key;
    const bool ok = key.Open(RegRoot::LocalMachine, ProgramSubkey(QString()), true);
    key.Close();
    return ok;
}

std::optional<CPrefKey> CQVPreferences::OpenKey(const QString& subkey)
{
    const QString path = ProgramSubkey(subkey);
    if (machineWide && CanUseMachinePrefs() && MachineStoreWritable()) return CPrefKey{RegRoot::LocalMachine, path};
    return CPrefKey{RegRoot::CurrentUser, path};
}

void CQVPreferences::Register(CPrefValue* value) { values_.push_back(value); }

void CQVPreferences::Unregister(CPrefValue* value)
{
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (*it == value) {
            values_.erase(it);
            return;
        }
    }
}

CPrefValue* CQVPreferences::Find(QStringView name) const
{
    for (CPrefValue* v : values_)
        if (QStringView(v->Name()).compare(name, Qt::CaseInsensitive) == 0) return v;
    return nullptr;
}

// ---- Groups ---------------------------------------------------------------------------

std::uint32_t CQVPreferences::GroupChecksum(std::uint16_t mask) const
{
    std::uint32_t crc = CQVCrc32::kInitial;
    for (const CPrefValue* v : values_)
        if (v->Flags() & mask) crc = v->Checksum(crc);
    return ~crc;
}

bool CQVPreferences::GroupChanged(std::uint16_t mask)
{
    const std::uint16_t key = mask & 0x3FFF;
    const std::uint32_t crc = GroupChecksum(key);
    auto it = groupChecksums_.find(key);
    if (it != groupChecksums_.end() && it->second == crc) return false;
    groupChecksums_[key] = crc;
    return true;
}

bool CQVPreferences::LoadGroup(std::uint16_t mask, bool missingIsError)
{
    CPrefRegistryScope scope;
    bool ok = true;
    for (CPrefValue* v : values_) {
        if (!(v->Flags() & mask)) continue;
        const int result = v->Load();
        if (result != CPrefValue::kLoaded && (result != CPrefValue::kMissing || missingIsError)) ok = false;
    }
    return ok;
}

bool CQVPreferences::SaveGroup(std::uint16_t mask, bool force)
{
    mask &= 0x0FFF;
    if (!force && !GroupChanged(mask)) return true;
    CPrefRegistryScope scope;
    for (CPrefValue* v : values_)
        if (v->Flags() & mask) v->Save();
    if (scope.Commit()) return true;
    // Not saved, so not recorded as saved: the next save point tries again.
    groupChecksums_.erase(mask);
    return false;
}

CQVPreferences::SaveOutcome CQVPreferences::SaveOnPurpose(std::uint16_t mask)
{
    // Asked outside the preferences mutex, so that no other instance waits
    // for the user.
    const bool replace = StoredSetIsNewer();
    if (replace && !CQVXReplaceNewerPrefs(3, 0, __LINE__).Report()) return SaveOutcome::kKept;
    std::optional<CPrefWriteFailure> failure;
    {
        CPrefRegistryScope scope;
        scope.SaveOnPurpose(replace);
        // Over a newer set, all of this build's set with its version: a part
        // would leave a mix that neither build wrote.
        if (!(replace ? SaveGroup(kSaveAllMask, true) : SaveGroup(mask, false))) failure = scope.Failure();
    }
    if (!failure) return SaveOutcome::kSaved;
    CPrefRegistryScope::ReportWhenDone(
        CQVXPrefsNotSaved(2, 0, __LINE__, failure->file.toStdU16String(), SystemErrorText(failure->error)));
    return SaveOutcome::kFailed;
}

bool CQVPreferences::StoredSetIsNewer()
{
    CPrefScalar<unsigned> stored(QStringLiteral("PrefsVersion"), 0, nullptr);
    stored.Set(0);
    return stored.Load() == CPrefValue::kLoaded && stored.Get() > GetCurrentPrefsVersion();
}

void CQVPreferences::SaveIfChanged(std::uint16_t mask) { SaveGroup(mask, false); }

// ---- Save points ------------------------------------------------------------------------

void CQVPreferences::SaveFramePrefs()
{
    auto* frame = dynamic_cast<IQVFramePlacement*>(CQVDocWnd::GetDocWnd(nullptr));
    if (!frame) return;
    frame->SaveWindowPlacement();
    SaveIfChanged(kPlacementGroup);
}

void CQVPreferences::SavePaletteStates(const std::vector<QWidget*>* extra, bool onlyListed)
{
    std::vector<QWidget*> windows;
    if (extra) windows = *extra;
    if (!onlyListed) windows.push_back(QVHelpViewerWindow());
    bool asked = false;
    for (QWidget* w : windows) {
        auto* palette = dynamic_cast<IQVPaletteWindow*>(w);
        if (!palette) continue;
        palette->SaveWindowState();
        asked = true;
    }
    if (asked) SaveIfChanged(kPlacementGroup);
}

void CQVPreferences::SaveOptionGroups() { SaveIfChanged(kOptionGroupsMask); }

void CQVPreferences::SaveWindowState()
{
    SavePaletteStates(nullptr, false);
    SaveMainFramePrefs();
    SaveFramePrefs();
}

void CQVPreferences::SaveUpdateCheckPrefs()
{
    if (!GroupChanged(kUpdateCheckGroup)) return;
    CPrefRegistryScope scope;
    const auto saveMembers = [this] {
        for (CPrefValue* v : values_)
            if (v->Flags() & kUpdateCheckGroup) v->Save();
    };
    saveMembers();
    // Once more for the machine (or the user again when the machine's key
    // cannot be written).
    const bool was = machineWide;
    machineWide = true;
    saveMembers();
    machineWide = was;
}

// ---- Defaults, version and migration -------------------------------------------------------

void CQVPreferences::SetDefaults()
{
    BasePrefsVersion.Set(kBasePrefsVersion);
    PrefsVersion.Set(0);
    AppVersionInt.Set(0);
    UpdateCheckNotify.Set(true);
    UpdateCheckHadInternet.Set(true);
    UpdateCheckInterval.Set(0);
    // 1 January 1970 00:00:00.000, a Thursday.
    UpdateCheckLastCheck.Set(QVSystemTime{1970, 1, 4, 1, 0, 0, 0, 0});
    UpdateCheckLastUpdate.Set(0);
    UpdateCheckLastUpgrade.Set(0);
    FirstLaunch.Set(true);
    ReleaseNotesShown.Set(0);
    LastVisitedFolder.Set(CQVPath());
    LastFileType.Clear(false);
    ToolbarVis.Set(true);
    ToolbarLarge.Set(false);
    ToolbarShowIcon.Set(true);
    ToolbarShowText.Set(true);
    ToolbarState.Clear(false);
    HelpWinVisible.Set(false);
    HelpWinRect.Set(QRect());
    DontHidePalettes.Set(false);
    DontInitPalettes.Set(false);
    // CustomColors keep what they hold.
}

bool CQVPreferences::Upgrade(unsigned, bool skip)
{
    if (skip) return true;
    CPrefRegistryScope scope;
    CPrefScalar<bool> updateCheckAuto(QStringLiteral("UpdateCheckAuto"), kMigration, nullptr);
    if (updateCheckAuto.Load() == CPrefValue::kLoaded) {
        UpdateCheckNotify.Set(updateCheckAuto.Get());
        // Migrate once: the new value and the removal of the old one are
        // written together, so the old value cannot override it again.
        UpdateCheckNotify.Save();
        if (const std::optional<CPrefKey> key = OpenKey(QString())) scope.Delete(*key, updateCheckAuto.Name());
    }
    return true;
}

void CQVPreferences::ClampToNarrowedRanges(unsigned) {}

bool CQVPreferences::CheckVersion(bool fresh)
{
    CPrefRegistryScope scope;
    bool r = false;
    PrefsVersion.Load(); // a missing value keeps the version the defaults set
    const unsigned stored = PrefsVersion.Get();
    if (GetMinPrefsVersion() <= stored) {
        CPrefScalar<unsigned> storedVersion(QStringLiteral("PrefsVersion"), 0, nullptr);
        storedVersion.Set(0);
        const int read = storedVersion.Load();
        if (read == CPrefValue::kLoaded && GetCurrentPrefsVersion() < storedVersion.Get() && !SavePrefsSwitch()) {
            // Written by a newer program: keep the defaults.
            CPrefRegistryScope::ReportWhenDone(CQVXBadPrefsVersion(2, 0, __LINE__));
            r = true;
        } else if (!fresh) {
            if (stored < GetCurrentPrefsVersion()) ClampToNarrowedRanges(stored);
            const bool loaded = LoadGroup(kLoadMask, false);
            const bool upgraded = Upgrade(stored, false);
            LoadGroup(kReadOnly, false);
            r = loaded && upgraded;
            if (!r) {
                CPrefRegistryScope::ReportWhenDone(CQVXBadPrefs(2, 0, __LINE__));
            }
        }
    }
    PrefsVersion.Set(GetCurrentPrefsVersion());
    AppVersionInt.Set(AppVersion());
    return r;
}

void CQVPreferences::ReadLocale()
{
    const QLocale user = QLocale::system();
    userLanguage = QLocale::languageToCode(user.language());
    userCountry = QLocale::territoryToCode(user.territory());
    const QStringList ui = user.uiLanguages();
    const QLocale uiLocale = ui.isEmpty() ? user : QLocale(ui.first());
    uiLanguage = QLocale::languageToCode(uiLocale.language());
    uiCountry = QLocale::territoryToCode(uiLocale.territory());
}

QString CQVPreferences::GetLocaleString() const
{
    return userLanguage + u':' + userCountry + u':' + uiLanguage + u':' + uiCountry;
}
