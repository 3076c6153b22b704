// The session's screen-tool sections: one per tool of the plot settings'
// list. Positions are stored as x and -y, bearings folded into [0, 360) and
// negated, colours as four float fractions. A value that would break drawing
// (a length or division count of zero, a unit or display code the tools do
// not know, a number that is not one) fails the check its setting has in
// the preferences (records/SettingCheck.h) and falls back to the tool's
// preference.
// Each section restores a tool of its own, so the list comes back in the
// order it was written, two tools of a kind included.
#include "files/ZPSessionFile.h"

#include <algorithm>
#include <cmath>

#include "framework-core/FileExceptions.h"
#include "records/PlotSettings.h"
#include "records/RecordDefaults.h"
#include "records/SettingCheck.h"
#include "records/ToolFlat.h"

namespace {

// Writes the tools in list order, one section each, and rebuilds them on reading. A reader fills a
// local record from chunks that may come in any order, settles what depends on several of them
// after WalkSection returns, and hands the record to RestoreTool. The tools gather in readTools_,
// and PlaceReadTools has to run after the whole file to move them into the settings. Refused
// lengths, counts and codes give way to the preference, while a missing chunk leaves the record's
// initial value.
constexpr std::uint32_t T(const char (&t)[5]) { return CZPSessionFile::Tag(t); }

// The tool's state from the preferences.
template <class R>
R PreferenceState(ToolKind kind)
{
    const std::shared_ptr<const CRecordDefaults> source = GetRecordDefaults();
    const std::unique_ptr<CToolFlatRec> rec = MakeToolFlatFromPrefs(kind, source.get());
    // The cast is unchecked, so R has to be the record type that belongs to `kind`. Returning by
    // value makes a copy before rec is destroyed.
    return static_cast<const R&>(*rec);
}

// A value read from the file when it passes its setting's check (the one
// the preferences apply), else the preference's, else the built-in one.
template <class V, class F>
V ToolValue(V v, F&& check, V preference, V builtIn)
{
    // The preference is tested as well, since it may be unusable too: a stored length of 0 gives
    // way to a preference of 50, but if the preference is also 0 the built-in length is used. The
    // built-in value is not tested.
    if (check(v)) return v;
    if (check(preference)) return preference;
    return builtIn;
}

// An angle read from the file, stored negated: the tool's bearing.
float Bearing(float stored, float fallback) { return SettingCheck::Finite(stored) ? FoldDegrees(-stored) : fallback; }

} // namespace

void CZPSessionFile::WriteToolSections()
{
    for (const auto& tool : outSettings_->tools) {
        // Empty entries get no section, so the list read back closes up.
        if (!tool) continue;
        switch (tool->Kind()) {
        case ToolKind::Crosshairs: WriteCrosshairsSection(*tool); break;
        case ToolKind::Grid: WriteGridSection(*tool); break;
        case ToolKind::Protractor: WriteProtractorSection(*tool); break;
        case ToolKind::Ruler: WriteRulerSection(*tool); break;
        }
    }
}

// The tool waits in readTools_, out of reach of the reset in ReadPlotSection, until PlaceReadTools
// runs.
void CZPSessionFile::RestoreTool(const CToolFlatRec& state) { readTools_.push_back(MakeToolRecord(state)); }

void CZPSessionFile::PlaceReadTools()
{
    if (readTools_.empty() || !settings_) return;
    // Indexed by the kind's number, which has to stay below 4; a further kind needs a further
    // slot.
    bool named[4] = {};
    for (const auto& tool : readTools_) named[std::size_t(tool->Kind())] = true;
    // All flags are set before this loop appends to readTools_. If the file held two rulers and
    // the list holds a ruler and crosshairs, the result is ruler, ruler, crosshairs; empty entries
    // are dropped.
    for (auto& tool : settings_->tools)
        if (tool && !named[std::size_t(tool->Kind())]) readTools_.push_back(std::move(tool));
    settings_->tools = std::move(readTools_);
    // A moved-from vector has no promised content, so it is emptied for the next read.
    readTools_.clear();
}

// ---------------------------------------------------------------- crosshairs "SXH_"

void CZPSessionFile::WriteCrosshairsSection(const CToolFlatRec& tool)
{
    const std::uint64_t section = BeginSection(T("SXH_"));
    WriteBoolChunk(T("*XHs"), tool.visible);
    WriteColorFloatsChunk(T("Colr"), QVGraphics::CColor(tool.color));
    EndSection(T("SXH_"), section);
}

void CZPSessionFile::ReadCrosshairsSection()
{
    // The crosshairs cross at the plot's centre: no position, bearing or lock.
    CToolFlatRec rec;
    WalkSection(EndTag(T("SXH_")), [&](std::uint32_t tag, std::uint32_t) {
        switch (tag) {
        case T("*XHs"): rec.visible = GetBool(); break;
        case T("Colr"): rec.color = GetColorFloats().argb; break;
        default: break;
        }
    });
    RestoreTool(rec);
}

// ---------------------------------------------------------------- grid "SGR_"

void CZPSessionFile::WriteGridSection(const CToolFlatRec& tool)
{
    // WriteToolSections has matched the kind, which is what this unchecked cast relies on.
    const auto& grid = static_cast<const CGridFlatRec&>(tool);
    const std::uint64_t section = BeginSection(T("SGR_"));
    WriteBoolChunk(T("*Grd"), grid.visible);
    WriteScreenPointChunk(T("xCen"), grid.position);
    WriteFloatChunk(T("LenX"), grid.lengthX);
    WriteFloatChunk(T("LenY"), grid.lengthY);
    // A bearing of 30 is stored as 330, and Bearing turns 330 back into 30. Beta below is written
    // with its own sign.
    WriteFloatChunk(T("AngX"), FoldDegrees(-grid.bearing));
    WriteFloatChunk(T("Beta"), grid.beta);
    WriteU16Chunk(T("DivX"), static_cast<std::uint16_t>(grid.numDivisionsX));
    WriteU16Chunk(T("DivY"), static_cast<std::uint16_t>(grid.numDivisionsY));
    WriteColorFloatsChunk(T("Colr"), QVGraphics::CColor(grid.color));
    EndSection(T("SGR_"), section);
}

void CZPSessionFile::ReadGridSection()
{
    const CGridFlatRec builtIn;
    const auto preference = PreferenceState<CGridFlatRec>(ToolKind::Grid);
    // Starts from the built-in values, which remain for chunks the file lacks; the preference
    // serves only for refused values.
    CGridFlatRec rec;
    WalkSection(EndTag(T("SGR_")), [&](std::uint32_t tag, std::uint32_t) {
        switch (tag) {
        case T("*Grd"): rec.visible = GetBool(); break;
        case T("xCen"): GetScreenPoint(rec.position); break;
        case T("LenX"):
            rec.lengthX = ToolValue(GetFloat(), SettingCheck::Positive, preference.lengthX, builtIn.lengthX);
            break;
        case T("LenY"):
            rec.lengthY = ToolValue(GetFloat(), SettingCheck::Positive, preference.lengthY, builtIn.lengthY);
            break;
        case T("AngX"): rec.bearing = Bearing(GetFloat(), preference.bearing); break;
        case T("Beta"): {
            const float v = GetFloat();
            if (SettingCheck::Finite(v)) {
                // Folding comes first, then the cap: 400 becomes 40, 200 becomes 180, and -30
                // folds to 330 and so also ends at 180.
                rec.beta = FoldDegrees(v);
                if (rec.beta > 180.0f) rec.beta = 180.0f;
            } else {
                rec.beta = preference.beta;
            }
            break;
        }
        case T("DivX"):
            // The braces widen the 16-bit count to the type of the preference, as ToolValue needs
            // one type for all its values.
            rec.numDivisionsX = ToolValue(std::int32_t{Get16()}, SettingCheck::Divisions, preference.numDivisionsX,
                                          builtIn.numDivisionsX);
            break;
        case T("DivY"):
            rec.numDivisionsY = ToolValue(std::int32_t{Get16()}, SettingCheck::Divisions, preference.numDivisionsY,
                                          builtIn.numDivisionsY);
            break;
        case T("Colr"): rec.color = GetColorFloats().argb; break;
        default: break;
        }
    });
    // Bearing folds a number from the file but returns the preference untouched, so the result is
    // folded once more here.
    rec.bearing = FoldDegrees(rec.bearing);
    RestoreTool(rec);
}

// ---------------------------------------------------------------- protractor "SPR_"

void CZPSessionFile::WriteProtractorSection(const CToolFlatRec& tool)
{
    const auto& p = static_cast<const CProtractorFlatRec&>(tool);
    const std::uint64_t section = BeginSection(T("SPR_"));
    WriteBoolChunk(T("*Pro"), p.visible);
    WriteBoolChunk(T("Lock"), p.locked);
    WriteScreenPointChunk(T("xCen"), p.position);
    WriteFloatChunk(T("LenL"), p.lengthLeft);
    WriteFloatChunk(T("LenR"), p.lengthRight);
    WriteFloatChunk(T("AngL"), FoldDegrees(-p.bearing));
    // The record holds the left arm and the opening, the file both arms. With bearing 30 and angle
    // 50 the right arm is at -20, so 330 and 20 are stored.
    WriteFloatChunk(T("AngR"), FoldDegrees(-(p.bearing - p.angle)));
    WriteColorFloatsChunk(T("Colr"), QVGraphics::CColor(p.color));
    EndSection(T("SPR_"), section);
}

void CZPSessionFile::ReadProtractorSection()
{
    const CProtractorFlatRec builtIn;
    const auto preference = PreferenceState<CProtractorFlatRec>(ToolKind::Protractor);
    CProtractorFlatRec rec;
    // Stays 0 when the right arm is missing or not a number; the opening is then the left arm's
    // bearing, at most 180.
    float rightArm = 0.0f;
    WalkSection(EndTag(T("SPR_")), [&](std::uint32_t tag, std::uint32_t) {
        switch (tag) {
        case T("*Pro"): rec.visible = GetBool(); break;
        case T("Lock"): rec.locked = GetBool(); break;
        case T("xCen"): GetScreenPoint(rec.position); break;
        case T("LenL"):
            rec.lengthLeft = ToolValue(GetFloat(), SettingCheck::Positive, preference.lengthLeft, builtIn.lengthLeft);
            break;
        case T("LenR"):
            rec.lengthRight = ToolValue(GetFloat(), SettingCheck::Positive, preference.lengthRight, builtIn.lengthRight);
            break;
        case T("AngL"): rec.bearing = Bearing(GetFloat(), preference.bearing); break;
        case T("AngR"): rightArm = Bearing(GetFloat(), rightArm); break;
        case T("Colr"): rec.color = GetColorFloats().argb; break;
        default: break;
        }
    });
    // The opening runs from the right arm round to the left one.
    float left = rec.bearing;
    // Stored arms of 330 and 20 arrive here as left 30 and rightArm 340, so left becomes 390 and
    // the opening 50.
    if (left < rightArm) left += 360.0f;
    // Arms the other way round are capped: left 10 and right 20 give 370 - 20 = 350, which is kept
    // as 180.
    rec.angle = std::clamp(left - rightArm, 0.0f, 180.0f);
    rec.bearing = FoldDegrees(rec.bearing);
    RestoreTool(rec);
}

// ---------------------------------------------------------------- ruler "SRU_"

void CZPSessionFile::WriteRulerSection(const CToolFlatRec& tool)
{
    const auto& r = static_cast<const CRulerFlatRec&>(tool);
    const std::uint64_t section = BeginSection(T("SRU_"));
    WriteBoolChunk(T("*Rul"), r.visible);
    WriteBoolChunk(T("Lock"), r.locked);
    WriteScreenPointChunk(T("xCen"), r.position);
    WriteFloatChunk(T("RLen"), r.length);
    WriteFloatChunk(T("Angl"), FoldDegrees(-r.bearing));
    WriteU16Chunk(T("NDiv"), static_cast<std::uint16_t>(r.numDivisions));
    WriteChunkHeader(T("Uni?"), 1);
    // Units and display take one byte each, so their codes have to fit in 0 to 255.
    Write8(static_cast<std::uint8_t>(r.units));
    WriteChunkHeader(T("Dsp?"), 1);
    Write8(static_cast<std::uint8_t>(r.display));
    WriteColorFloatsChunk(T("Colr"), QVGraphics::CColor(r.color));
    EndSection(T("SRU_"), section);
}

void CZPSessionFile::ReadRulerSection()
{
    const CRulerFlatRec builtIn;
    const auto preference = PreferenceState<CRulerFlatRec>(ToolKind::Ruler);
    CRulerFlatRec rec;
    WalkSection(EndTag(T("SRU_")), [&](std::uint32_t tag, std::uint32_t) {
        switch (tag) {
        case T("*Rul"): rec.visible = GetBool(); break;
        case T("Lock"): rec.locked = GetBool(); break;
        case T("xCen"): GetScreenPoint(rec.position); break;
        case T("RLen"):
            rec.length = ToolValue(GetFloat(), SettingCheck::Positive, preference.length, builtIn.length);
            break;
        case T("Angl"): rec.bearing = Bearing(GetFloat(), preference.bearing); break;
        case T("NDiv"):
            rec.numDivisions = ToolValue(std::int32_t{Get16()}, SettingCheck::Divisions, preference.numDivisions,
                                         builtIn.numDivisions);
            break;
        case T("Uni?"):
            // The byte is cast to the enum first; Known then decides whether it is a code the
            // ruler has, and an unknown one gives way to the preference's units.
            rec.units = ToolValue(QVTypes::RulerUnits(Get8()), SettingCheck::Known, preference.units, builtIn.units);
            break;
        case T("Dsp?"):
            rec.display = ToolValue(QVTypes::RulerDisplay(Get8()), SettingCheck::Known, preference.display,
                                    builtIn.display);
            break;
        case T("Colr"): rec.color = GetColorFloats().argb; break;
        default: break;
        }
    });
    // As for the grid, this folds a bearing taken from the preferences.
    rec.bearing = FoldDegrees(rec.bearing);
    RestoreTool(rec);
}
