// The framework's preference store: the one object that owns every preference
// value of the process, knows where they live in the settings store, sets
// their defaults, loads them at start-up with the version check, migrates
// settings written by older versions and saves them group by group. A group is
// the set of values whose flag words share a bit with a mask; it is written
// back only when the combined checksum of its values differs from the one the
// store last recorded for that mask, so the frequent save points write nothing
// when nothing changed. The application derives its own set from it
// (AppPreferences.h).
#pragma once
#include <QString>
#include <QStringView>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "framework/DocWnd.h"
#include "framework/PrefInstances.h"
#include "framework/PrefValue.h"

class QWidget;

// Asked before a save the user made replaces a set that a newer build wrote.
QV_DECLARE_EXCEPTION(CQVXReplaceNewerPrefs, CQVXPreferences, 21385);

// What the save points ask of a document frame window beside what CQVDocWnd
// offers: to store its placement in its preference values.
class IQVFramePlacement {
public:
    virtual ~IQVFramePlacement() = default;
    virtual void SaveWindowPlacement() = 0;
};

// The toolkit's 8-byte records, stored as their 8-byte images (padding zeroed).
template <>
struct PrefBinaryForm<QVFileDialogFilterSelRec> {
    static constexpr std::uint32_t kSize = 8;
    static void Encode(const QVFileDialogFilterSelRec& v, std::uint8_t* p)
    {
        PrefBytes::Put32(p, v.filterKey);
        PrefBytes::Put32(p + 4, std::uint32_t(v.filterIndex));
    }
    static QVFileDialogFilterSelRec Decode(const std::uint8_t* p)
    {
        QVFileDialogFilterSelRec r;
        r.filterKey = PrefBytes::Get32(p);
        r.filterIndex = std::int32_t(PrefBytes::Get32(p + 4));
        return r;
    }
    // A filter's number in its dialog's list (0: none), which the dialog
    // doubles to find the filter's text.
    static bool Fits(const std::uint8_t* p)
    {
        const auto index = std::int32_t(PrefBytes::Get32(p + 4));
        return index >= 0 && index <= 0xFFFF;
    }
};

template <>
struct PrefBinaryForm<QVToolbarInitRec> {
    static constexpr std::uint32_t kSize = 8;
    static void Encode(const QVToolbarInitRec& v, std::uint8_t* p)
    {
        PrefBytes::Put32(p, v.code);
        p[4] = v.flags;
        p[5] = p[6] = p[7] = 0; // padding, whatever the record held there
    }
    static QVToolbarInitRec Decode(const std::uint8_t* p)
    {
        QVToolbarInitRec r;
        r.code = PrefBytes::Get32(p);
        r.flags = p[4];
        return r;
    }
};

QV_PREF_FIXED_NAME(std::vector<QVFileDialogFilterSelRec>, u"LastFileType", 0x0010);
QV_PREF_FIXED_NAME(std::vector<QVToolbarInitRec>, u"ToolbarState", 0x0058);

class CQVPreferences {
public:
    // Flag bits of the values and the masks of the group operations.
    enum : std::uint16_t {
        kVersionGroup = 0x0001,
        kUpdateCheckGroup = 0x0004,
        kGeneralGroup = 0x0008,
        kChoicesGroup = 0x0010,
        kOptionsGroup = 0x0020,
        kPlacementGroup = 0x0040,
        kSavedByUser = 0x2000,
        kMigration = 0x4000,
        kReadOnly = 0x8000,
        kLoadMask = 0x0FFC,
        kSaveAllMask = 0x0FFD,
        kOptionGroupsMask = 0x0030,
    };
    static constexpr unsigned kBasePrefsVersion = 23;
    // The program's key; the values live in its subkey "Preferences".
    static constexpr const char16_t kProgramKey[] = u"Software\\Quorvandelix Software\\Zelta";

    CQVPreferences();
    CQVPreferences(const CQVPreferences&) = delete;
    CQVPreferences& operator=(const CQVPreferences&) = delete;
    virtual ~CQVPreferences();

    // The store that is alive (the newest one built), or null.
    static CQVPreferences* Current();

    // The key of the program's subkey (the preferences when empty): the
    // machine's when the machine-wide flag is set and the machine's
    // preferences can be used and written, otherwise the user's.
    virtual std::optional<CPrefKey> OpenKey(const QString& subkey);
    // The version of the stored set that this build writes, and the oldest
    // whose groups are still loaded.
    virtual unsigned GetCurrentPrefsVersion() const = 0;
    virtual unsigned GetMinPrefsVersion() const = 0;
    // Asks the main document frame to store its placement, then saves group
    // 0x0040 when it changed. Nothing without such a frame.
    virtual void SaveFramePrefs();
    virtual void SaveMainFramePrefs() = 0;
    // Asks the listed palettes (only them when `onlyListed` is set; otherwise
    // the listed ones and the help viewer) to store their state, then saves
    // group 0x0040 when any was asked and it changed.
    virtual void SavePaletteStates(const std::vector<QWidget*>* extra, bool onlyListed);
    // Remembers the active window's settings as the defaults for new windows.
    virtual void StoreDocumentSettings() = 0;
    // Saves the values with flags in 0x0030 when that group changed.
    virtual void SaveOptionGroups();
    virtual void SaveWindowState();
    // Rebuilds the set from the stored values.
    virtual void RestoreSaved() = 0;
    virtual void SetDefaults();
    // The framework's migration of an older stored set; derived sets call it first.
    virtual bool Upgrade(unsigned storedVersion, bool skip);
    // Runs before an older stored set is loaded: a value that set's version
    // took and this version's narrower range refuses is written back into
    // the range (in the start-up scope), so that it loads as the user left it
    // and is not called damaged. Nothing in the framework's own set.
    virtual void ClampToNarrowedRanges(unsigned storedVersion);

    // Complement of the running CRC of every value sharing a bit with the
    // mask, in registration order; 0 for a group with no member.
    std::uint32_t GroupChecksum(std::uint16_t mask) const;
    // Whether the group's checksum differs from the one recorded for the
    // mask (bits 14 and 15 dropped); records the new one.
    bool GroupChanged(std::uint16_t mask);
    // Loads every member; false when one failed (a missing one only when
    // `missingIsError`).
    bool LoadGroup(std::uint16_t mask, bool missingIsError);
    // Saves every member of the group (bits above 0x0800 dropped), unless
    // `force` is clear and the group did not change. One atomic write. False
    // when the store could not be written; the group then counts as changed,
    // so that the next save writes it again.
    bool SaveGroup(std::uint16_t mask, bool force);
    enum class SaveOutcome { kSaved, kKept, kFailed };
    // A save the user asked for (the Preferences' Apply): the group when it
    // changed. Over a set that a newer build wrote the user is asked first
    // (CQVXReplaceNewerPrefs): agreed, this build's whole set replaces it;
    // declined, nothing is written (kKept). A failed write is said, each time,
    // in an alert naming the store and the reason (kFailed).
    SaveOutcome SaveOnPurpose(std::uint16_t mask);
    // Whether the stored set names a version newer than this build's.
    bool StoredSetIsNewer();
    // The start-up version check and load (see Preferences.cpp).
    bool CheckVersion(bool fresh);
    void ReadLocale();
    // Saves the update-check values to the user's key and, when possible,
    // to the machine's.
    void SaveUpdateCheckPrefs();
    // User language, user country, interface language, interface country, joined by ':'.
    QString GetLocaleString() const;

    // Registration of the values (their constructors and destructors).
    void Register(CPrefValue* value);
    void Unregister(CPrefValue* value);
    const std::vector<CPrefValue*>& Values() const { return values_; }
    // The registered value of the name (registry names compare without case), or null.
    CPrefValue* Find(QStringView name) const;

    // Process-wide settings of the running program.
    // The "SavePrefs" switch: load a stored set even when it is newer than this build.
    static void SetSavePrefsSwitch(bool on);
    static bool SavePrefsSwitch();
    // The running program's packed version number, written as "AppVersionInt".
    static void SetAppVersion(std::uint32_t packed);
    static std::uint32_t AppVersion();
    // Whether the machine-wide preferences key exists.
    static bool CanUseMachinePrefs();

private:
    std::vector<CPrefValue*> values_; // declared before the values, which register in it

public:
    // The base values, in registration order.
    CPrefScalar<unsigned> BasePrefsVersion{QStringLiteral("BasePrefsVersion"), kVersionGroup, this};
    CPrefScalar<unsigned> PrefsVersion{QStringLiteral("PrefsVersion"), kVersionGroup, this};
    CPrefScalar<unsigned> AppVersionInt{QStringLiteral("AppVersionInt"), kVersionGroup, this};
    CPrefScalar<bool> UpdateCheckNotify{QStringLiteral("UpdateCheckNotify"), 0x001C, this};
    CPrefScalar<bool> UpdateCheckHadInternet{QStringLiteral("UpdateCheckHadInternet"), 0x001C, this};
    CPrefScalar<unsigned> UpdateCheckInterval{QStringLiteral("UpdateCheckInterval"), 0x001C, this};
    CPrefScalar<QVSystemTime> UpdateCheckLastCheck{this};
    CPrefScalar<unsigned> UpdateCheckLastUpdate{QStringLiteral("UpdateCheckLastUpdate"), 0x001C, this};
    CPrefScalar<unsigned> UpdateCheckLastUpgrade{QStringLiteral("UpdateCheckLastUpgrade"), 0x001C, this};
    CPrefScalar<bool> FirstLaunch{QStringLiteral("FirstLaunch"), kChoicesGroup, this};
    CPrefScalar<unsigned> ReleaseNotesShown{QStringLiteral("ReleaseNotesShown"), kSavedByUser, this};
    CPrefScalar<CQVPath> LastVisitedFolder{this};
    CPrefArray<QVFileDialogFilterSelRec, std::vector<QVFileDialogFilterSelRec>> LastFileType{this};
    CPrefArray<QVGraphics::CColor, std::deque<QVGraphics::CColor>> CustomColors{this};
    CPrefScalar<bool> ToolbarVis{QStringLiteral("ToolbarVis"), 0x0058, this};
    CPrefScalar<bool> ToolbarLarge{QStringLiteral("ToolbarLarge"), 0x0058, this};
    CPrefScalar<bool> ToolbarShowIcon{QStringLiteral("ToolbarShowIcon"), 0x0058, this};
    CPrefScalar<bool> ToolbarShowText{QStringLiteral("ToolbarShowText"), 0x0058, this};
    CPrefArray<QVToolbarInitRec, std::vector<QVToolbarInitRec>> ToolbarState{this};
    CPrefScalar<bool> HelpWinVisible{QStringLiteral("HelpWinVisible"), 0x0048, this};
    CPrefScalar<QRect> HelpWinRect{QStringLiteral("HelpWinRect"), 0x0048, this};
    CPrefScalar<bool> DontHidePalettes{QStringLiteral("DontHidePalettes"), kReadOnly, this};
    CPrefScalar<bool> DontInitPalettes{QStringLiteral("DontInitPalettes"), kReadOnly, this};

    // Set when the application set's first read of "PrefsVersion" succeeded.
    bool storedPrefs = false;
    // While set, OpenKey tries the machine's key first.
    bool machineWide = false;
    QString userLanguage, userCountry, uiLanguage, uiCountry;

protected:
    // Saves the group's members when it changed (the fixed save points).
    void SaveIfChanged(std::uint16_t mask);

private:
    std::map<std::uint16_t, std::uint32_t> groupChecksums_;
};
