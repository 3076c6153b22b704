// The application's preference set: the framework's store plus the program's
// own settings (window placement, stereogram, pattern display, simulation
// parameters, screen tools, background picture). Apart from a few values its
// defaults are the factory state of the document's records, so that a new
// document and a reset preference set always agree; the same copy from
// records remembers the current window's settings as the defaults for new
// windows. The set is also the source the records take their preference
// defaults from (RecordDefaults.h).
//
// The set in use is shared: a reader (any thread) holds the pointer that Get
// returns while it reads, so replacing the set never frees it under the reader.
#pragma once
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

#include "records/PlotSettings.h"
#include "framework/Preferences.h"
#include "records/RecordDefaults.h"
#include "records/SettingCheck.h"
#include "records/WindowState.h"

// What the application's preferences ask of the diffraction frame window (the
// main window of the process).
// Its SaveWindowPlacement stores "MainFrameMaximized" and, when not
// maximised, "MainFrameRect"; nothing while the frame is hidden or closing.
class IQVDiffractFramePrefs : public IQVFramePlacement {
public:
    // Fills the record from the live window.
    virtual void GetWindowState(CWindowState& out) const = 0;
    // The plot settings of the window's document; null when the window has no
    // document or it is closing.
    virtual const CPlotSettings* GetDocumentPlotSettings() const = 0;
};

// The preference value type of a record field's type.
template <class T>
struct PrefTypeFor {
    using type = T;
};
template <>
struct PrefTypeFor<std::u16string> {
    using type = QString;
};
template <>
struct PrefTypeFor<QVGraphics::CQVRect> {
    using type = QRect;
};
template <class T>
using PrefTypeOf = typename PrefTypeFor<T>::type;

// A table row's SettingCheck as the range of its preference value.
template <class T, auto check>
bool PrefInRange(const T& v)
{
    return check(v);
}

class CPreferences : public CQVPreferences, public CRecordDefaults {
public:
    // 6: the ranges of the spot width, the label font size, the tools'
    // divisions and the stereogram's pane width narrowed (ClampToNarrowedRanges).
    static constexpr unsigned kCurrentPrefsVersion = 6;
    static constexpr unsigned kMinPrefsVersion = 4;

    // Builds a set: defaults, then (unless `factory`) the stored values when
    // there are any and the version check allows them. The set becomes the
    // current store; it becomes the application's set through Recreate.
    explicit CPreferences(bool factory);
    ~CPreferences() override;

    // The application's set, or null before the first Recreate.
    static std::shared_ptr<CPreferences> Get();
    // Replaces the application's set with a new one, under the preference-set
    // lock with the background threads parked. Not `factory`: the stored
    // values are loaded and the whole set is written back at once (version
    // pair, upgraded and default values), unless a newer build wrote the
    // stored set, which stays as it was. `factory`: the factory values, and
    // nothing is written; the store keeps the old values until the save
    // points write the changed groups. The outgoing set's "LastVisitedFolder"
    // is saved first.
    static std::shared_ptr<CPreferences> Recreate(bool factory);
    // At program end: saves "LastVisitedFolder" and lets the set go.
    static void Release();
    // Called to park the background threads before a replacement and to
    // release them after it; without one, the watchdog's pause handshake
    // parks and releases the watchdog.
    static void SetBackgroundSync(std::function<void()> sync);

    // Copies record fields into the values: the window state's first, then
    // the plot settings' scalars, each tool found in the tool list
    // (crosshairs, grid, protractor, ruler; an absent tool leaves its values
    // alone) and the background picture. A null record is skipped.
    void SetFromRecords(const CPlotSettings* plotSettings, const CWindowState* windowState);

    unsigned GetCurrentPrefsVersion() const override { return kCurrentPrefsVersion; }
    unsigned GetMinPrefsVersion() const override { return kMinPrefsVersion; }
    void SaveMainFramePrefs() override;
    void StoreDocumentSettings() override;
    void RestoreSaved() override;
    void SetDefaults() override;
    bool Upgrade(unsigned storedVersion, bool skip) override;
    void ClampToNarrowedRanges(unsigned storedVersion) override;

    // CRecordDefaults: the registered value of the name, read under its lock.
    bool GetBool(std::u16string_view name, bool& out) const override;
    bool GetInt(std::u16string_view name, std::int32_t& out) const override;
    bool GetUInt(std::u16string_view name, std::uint32_t& out) const override;
    bool GetFloat(std::u16string_view name, float& out) const override;
    bool GetColor(std::u16string_view name, std::uint32_t& argb) const override;
    bool GetPoint(std::u16string_view name, std::int32_t& x, std::int32_t& y) const override;
    bool GetRect(std::u16string_view name, std::int32_t& left, std::int32_t& top, std::int32_t& right,
                 std::int32_t& bottom) const override;
    bool GetText(std::u16string_view name, std::u16string& out) const override;

    using Color = QVGraphics::CColor;
    using Point = QPoint;
    static constexpr std::uint16_t kRuntime = 0; // lives only while the program runs
    static constexpr std::uint16_t kGeneral = 0x0008;
    static constexpr std::uint16_t kSimulation = 0x0028;
    static constexpr std::uint16_t kPlacement = 0x0048;
    static constexpr std::uint16_t kActionTool = 0x0068;

    // The records' stored settings, one value per row of their tables (the
    // tables give the name, type and group; the member has the stored name).
#define ZP_WINDOW_SETTING(Type, member, PrefName, factory, group, section, tag, chunk, check)                          \
    CPrefScalar<PrefTypeOf<Type>> PrefName{QStringLiteral(#PrefName), group, this,                                     \
                                           &PrefInRange<PrefTypeOf<Type>, SettingCheck::check>};
#include "records/WindowState.inc"
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check)                                     \
    CPrefScalar<PrefTypeOf<Type>> PrefName{QStringLiteral(#PrefName), group, this,                                     \
                                           &PrefInRange<PrefTypeOf<Type>, SettingCheck::check>};
#include "records/PlotSettings.inc"
#define ZP_PICTURE_SETTING(member, PrefName, PrefType, group, read)                                                    \
    CPrefScalar<PrefType> PrefName{QStringLiteral(#PrefName), group, this};
#include "records/BackgroundPictureFlat.inc"
#define ZP_TOOL_SETTING(Kind, Rec, member, PrefName, PrefType, group, read, check)                                     \
    CPrefScalar<PrefType> PrefName{QStringLiteral(#PrefName), group, this, &PrefInRange<PrefType, SettingCheck::check>};
#include "records/ToolFlat.inc"

    // The program's values that no record holds.
    CPrefScalar<bool> MainFrameMaximized{QStringLiteral("MainFrameMaximized"), kPlacement, this};
    CPrefScalar<QRect> PrefsWinRect{QStringLiteral("PrefsWinRect"), kGeneral, this};
    CPrefScalar<Color> StereoPaneColor{QStringLiteral("StereoPaneColor"), kGeneral, this};
    CPrefScalar<Color> StereoImageColor{QStringLiteral("StereoImageColor"), kGeneral, this};
    CPrefScalar<bool> ViewDirByUVW{QStringLiteral("ViewDirByUVW"), kSimulation, this};
    CPrefScalar<bool> DontShowPictRotate{QStringLiteral("DontShowPictRotate"), kChoicesGroup, this};

private:
    template <class T>
    const CPrefScalar<T>* FindScalar(std::u16string_view name) const;
};
