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

class CPreferences : public CQVPreferences, public CRecordDefaults {
public:
    static constexpr unsigned kCurrentPrefsVersion = 5;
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
    // pair, upgraded and default values). `factory`: the factory values, and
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
    static constexpr std::uint16_t kGeneral = 0x0008;
    static constexpr std::uint16_t kSimulation = 0x0028;
    static constexpr std::uint16_t kPlacement = 0x0048;

    // The program's values, in registration order.
    CPrefScalar<QRect> MainFrameRect{QStringLiteral("MainFrameRect"), kPlacement, this};
    CPrefScalar<bool> MainFrameMaximized{QStringLiteral("MainFrameMaximized"), kPlacement, this};
    CPrefScalar<unsigned> CurActionTool{QStringLiteral("CurActionTool"), 0x0068, this};
    CPrefScalar<QRect> PrefsWinRect{QStringLiteral("PrefsWinRect"), kGeneral, this};
    CPrefScalar<bool> ShowStereogram{QStringLiteral("ShowStereogram"), kGeneral, this};
    CPrefScalar<int> StereoWinWidth{QStringLiteral("StereoWinWidth"), kPlacement, this};
    CPrefScalar<bool> ShowStereonet{QStringLiteral("ShowStereonet"), kGeneral, this};
    CPrefScalar<bool> ShowSouthProjections{QStringLiteral("ShowSouthProjections"), kGeneral, this};
    CPrefScalar<bool> LabelSouthProjections{QStringLiteral("LabelSouthProjections"), kGeneral, this};
    CPrefScalar<bool> PlotReciprocalLatticeVectors{QStringLiteral("PlotReciprocalLatticeVectors"), kGeneral, this};
    CPrefScalar<bool> PlotReciprocalLatticeTraces{QStringLiteral("PlotReciprocalLatticeTraces"), kGeneral, this};
    CPrefScalar<Color> XStarColor{QStringLiteral("XStarColor"), this};
    CPrefScalar<Color> YStarColor{QStringLiteral("YStarColor"), this};
    CPrefScalar<Color> ZStarColor{QStringLiteral("ZStarColor"), this};
    CPrefScalar<Color> StereoPaneColor{QStringLiteral("StereoPaneColor"), this};
    CPrefScalar<Color> StereoImageColor{QStringLiteral("StereoImageColor"), this};
    CPrefScalar<QVTypes::DiffractionMode> DiffractionMode{this};
    CPrefScalar<QVTypes::RadiationType> RadiationType{this};
    CPrefScalar<bool> ShowHKL{QStringLiteral("ShowHKL"), kGeneral, this};
    CPrefScalar<bool> ShowLatticeAbsences{QStringLiteral("ShowLatticeAbsences"), kGeneral, this};
    CPrefScalar<bool> ShowSpacegroupAbsences{QStringLiteral("ShowSpacegroupAbsences"), kGeneral, this};
    CPrefScalar<bool> ShowOtherAbsences{QStringLiteral("ShowOtherAbsences"), kGeneral, this};
    CPrefScalar<bool> LabelForbidden{QStringLiteral("LabelForbidden"), kGeneral, this};
    CPrefScalar<bool> ShowDMin{QStringLiteral("ShowDMin"), kGeneral, this};
    CPrefScalar<QVTypes::ReflexionColorType> ReflexionColor{this};
    CPrefScalar<QVTypes::PeakProfileType> PeakProfile{this};
    CPrefScalar<QString> LabelFontName{QStringLiteral("LabelFontName"), kGeneral, this};
    CPrefScalar<float> LabelFontSize{QStringLiteral("LabelFontSize"), kGeneral, this};
    CPrefScalar<unsigned> LabelFontStyle{QStringLiteral("LabelFontStyle"), kGeneral, this};
    CPrefScalar<bool> OutlineLabels{QStringLiteral("OutlineLabels"), kGeneral, this};
    CPrefScalar<Color> SpotColor{QStringLiteral("SpotColor"), this};
    CPrefScalar<Color> SelectionColor{QStringLiteral("SelectionColor"), this};
    CPrefScalar<Color> LabelColor{QStringLiteral("LabelColor"), this};
    CPrefScalar<Color> LabelOutlineColor{QStringLiteral("LabelOutlineColor"), this};
    CPrefScalar<float> SpotWidth{QStringLiteral("SpotWidth"), kSimulation, this};
    CPrefScalar<float> ElectronConvergence{QStringLiteral("ElectronConvergence"), kSimulation, this};
    CPrefScalar<float> XScale{QStringLiteral("XScale"), kSimulation, this};
    CPrefScalar<float> IntyScaleFac{QStringLiteral("IntyScaleFac"), kSimulation, this};
    CPrefScalar<float> RotatorAngle{QStringLiteral("RotatorAngle"), kSimulation, this};
    CPrefScalar<float> LambdaElectron{QStringLiteral("LambdaElectron"), kSimulation, this};
    CPrefScalar<float> LambdaXRay{QStringLiteral("LambdaXRay"), kSimulation, this};
    CPrefScalar<float> LambdaLaueMin{QStringLiteral("LambdaLaueMin"), kSimulation, this};
    CPrefScalar<float> LambdaLaueMax{QStringLiteral("LambdaLaueMax"), kSimulation, this};
    CPrefScalar<bool> LauePolarized{QStringLiteral("LauePolarized"), kSimulation, this};
    CPrefScalar<float> DMin{QStringLiteral("DMin"), kGeneral, this};
    CPrefScalar<bool> RestrictNumRefs{QStringLiteral("RestrictNumRefs"), kGeneral, this};
    CPrefScalar<unsigned> MaxNumRefs{QStringLiteral("MaxNumRefs"), kGeneral, this};
    CPrefScalar<float> CrystalThickness{QStringLiteral("CrystalThickness"), kSimulation, this};
    CPrefScalar<float> IntyLabelThreshold{QStringLiteral("IntyLabelThreshold"), kGeneral, this};
    CPrefScalar<QVTypes::ReflexionSortType> ExportRefsSortType{this};
    CPrefScalar<float> Gamma{QStringLiteral("Gamma"), kGeneral, this};
    // The picture's values live only while the program runs (flags 0).
    CPrefScalar<bool> BGPictShow{QStringLiteral("BGPictShow"), 0, this};
    CPrefScalar<bool> BGPictInvert{QStringLiteral("BGPictInvert"), 0, this};
    CPrefScalar<bool> BGPictAutoScale{QStringLiteral("BGPictAutoScale"), 0, this};
    CPrefScalar<QPoint> BGPictOffset{QStringLiteral("BGPictOffset"), 0, this};
    CPrefScalar<float> BGPictScale{QStringLiteral("BGPictScale"), 0, this};
    CPrefScalar<float> BGPictOpacity{QStringLiteral("BGPictOpacity"), 0, this};
    CPrefScalar<float> BGPictAngle{QStringLiteral("BGPictAngle"), 0, this};
    CPrefScalar<Color> WinBackColor{QStringLiteral("WinBackColor"), this};
    CPrefScalar<Color> CrosshairsColor{QStringLiteral("CrosshairsColor"), this};
    CPrefScalar<bool> CrosshairsVisible{QStringLiteral("CrosshairsVisible"), kGeneral, this};
    CPrefScalar<QPoint> GridOffset{QStringLiteral("GridOffset"), kGeneral, this};
    CPrefScalar<Color> GridColor{QStringLiteral("GridColor"), this};
    CPrefScalar<float> GridBearing{QStringLiteral("GridBearing"), kGeneral, this};
    CPrefScalar<bool> GridVisible{QStringLiteral("GridVisible"), kGeneral, this};
    CPrefScalar<bool> GridLocked{QStringLiteral("GridLocked"), kGeneral, this};
    CPrefScalar<float> GridBeta{QStringLiteral("GridBeta"), kGeneral, this};
    CPrefScalar<float> GridLengthX{QStringLiteral("GridLengthX"), kGeneral, this};
    CPrefScalar<float> GridLengthY{QStringLiteral("GridLengthY"), kGeneral, this};
    CPrefScalar<int> GridNumDivisionsX{QStringLiteral("GridNumDivisionsX"), kGeneral, this};
    CPrefScalar<int> GridNumDivisionsY{QStringLiteral("GridNumDivisionsY"), kGeneral, this};
    CPrefScalar<QPoint> ProtractorOffset{QStringLiteral("ProtractorOffset"), kGeneral, this};
    CPrefScalar<Color> ProtractorColor{QStringLiteral("ProtractorColor"), this};
    CPrefScalar<float> ProtractorBearing{QStringLiteral("ProtractorBearing"), kGeneral, this};
    CPrefScalar<bool> ProtractorVisible{QStringLiteral("ProtractorVisible"), kGeneral, this};
    CPrefScalar<bool> ProtractorLocked{QStringLiteral("ProtractorLocked"), kGeneral, this};
    CPrefScalar<float> ProtractorLengthLeft{QStringLiteral("ProtractorLengthLeft"), kGeneral, this};
    CPrefScalar<float> ProtractorLengthRight{QStringLiteral("ProtractorLengthRight"), kGeneral, this};
    CPrefScalar<float> ProtractorAngle{QStringLiteral("ProtractorAngle"), kGeneral, this};
    CPrefScalar<QPoint> RulerOffset{QStringLiteral("RulerOffset"), kGeneral, this};
    CPrefScalar<Color> RulerColor{QStringLiteral("RulerColor"), this};
    CPrefScalar<float> RulerBearing{QStringLiteral("RulerBearing"), kGeneral, this};
    CPrefScalar<bool> RulerVisible{QStringLiteral("RulerVisible"), kGeneral, this};
    CPrefScalar<bool> RulerLocked{QStringLiteral("RulerLocked"), kGeneral, this};
    CPrefScalar<float> RulerLength{QStringLiteral("RulerLength"), kGeneral, this};
    CPrefScalar<int> RulerNumDivisions{QStringLiteral("RulerNumDivisions"), kGeneral, this};
    CPrefScalar<QVTypes::RulerUnits> RulerUnits{this};
    CPrefScalar<QVTypes::RulerDisplay> RulerDisplay{this};
    CPrefScalar<bool> ViewDirByUVW{QStringLiteral("ViewDirByUVW"), kSimulation, this};
    CPrefScalar<bool> DontShowPictRotate{QStringLiteral("DontShowPictRotate"), kChoicesGroup, this};

private:
    template <class T>
    const CPrefScalar<T>* FindScalar(std::u16string_view name) const;
};
