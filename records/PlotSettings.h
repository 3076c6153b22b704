// The document's plot settings: everything that shapes the simulated pattern
// and its display, the stereogram poles, the saved states of the screen tools
// and of the background picture. One lives in each document; temporaries are
// built for the factory settings and from the preferences. The engine reads
// it as its simulation settings, and the session file writes and reads it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/BackgroundPictureFlat.h"
#include "records/ClonePtr.h"
#include "graphics-types/Color.h"
#include "graphics-types/QVRect.h"
#include "records/QVTypes.h"
#include "records/SettingCheck.h"
#include "records/ToolFlat.h"

class CRecordDefaults;

class CPlotSettings {
public:
    // One stereogram pole.
    struct StereoPole {
        std::int32_t h = 0, k = 0, l = 0;
        bool isDirection = false; // false: plane normal (hkl); true: direction [uvw]
        bool showPole = true;
        bool showTrace = false;
        bool showLabel = true;
        std::uint32_t color = 0xFF000000u; // ARGB

        bool operator==(const StereoPole&) const = default;
    };

    static constexpr float kMinScale = 10.0f;
    static constexpr float kMaxScale = 10000.0f;
    // The beam convergence (semi-angle, degrees) the user may set; a value
    // read from elsewhere is taken only inside this range.
    static constexpr float kMinConvergence = SettingCheck::kMinConvergence;
    static constexpr float kMaxConvergence = SettingCheck::kMaxConvergence;
    static bool IsValidConvergence(float degrees) { return SettingCheck::Convergence(degrees); }

    using ExtraFloats = std::array<float, 4>;

    // factory: the factory settings; otherwise the preferences' values (from
    // the process-wide source of RecordDefaults.h).
    explicit CPlotSettings(bool factory);
    // As above, with the preferences taken from `source` (null: built-ins).
    CPlotSettings(bool factory, const CRecordDefaults* source);
    // Copies are deep (the tools are cloned), member by member.

    // Back to the preferences' values with fresh tools, picture and poles;
    // the document uses it when its contents are deleted.
    void Reset();
    void Reset(const CRecordDefaults* source);
    // Fills the settings, poles, tools and picture from the factory values or
    // from the preferences (see the constructor).
    void LoadDefaults(bool factory);
    void LoadDefaults(bool factory, const CRecordDefaults* source);

    // The first tool of the given kind; when there is none and `create` is
    // set, one built from the preferences is put at the front of the list
    // (a live tool once the tool layer is installed, see MakeToolRecord).
    CToolFlatRec* FindTool(ToolKind kind, bool create);
    const CToolFlatRec* FindTool(ToolKind kind) const;

    // The wavelength of the selected radiation: electrons, or X-rays and
    // neutrons; 0 for an unknown radiation.
    float GetWavelength() const;
    bool IsLaueMode() const;
    // Stores the scale clamped to [10, 10000] and zooms the plot offset by
    // the ratio of the new to the old scale, about the plot centre.
    void SetScale(float s);

    // The stored settings, each declared once in the table.
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check) Type member;
#define ZP_PLOT_CARRIED(Type, member, factory, tag, chunk) Type member;
#include "records/PlotSettings.inc"

    std::vector<StereoPole> poles;
    // The screen tools, front first: live tools (which are records of their
    // kind) once the tool layer is installed, else their saved states.
    // LoadDefaults makes grid, protractor, ruler and crosshairs in that order.
    std::vector<CClonePtr<CToolFlatRec>> tools;
    CBackgroundPictureFlatRec picture;

private:
    void SetBuiltIns();
};

// The simulation settings the engine reads from a document's plot settings.
struct DiffractionSettings;
DiffractionSettings MakeDiffractionSettings(const CPlotSettings& plot);
