// The session's screen-tool sections: one per tool of the plot settings'
// list. Positions are stored as x and -y, bearings folded into [0, 360) and
// negated, colours as four float fractions.
#include "ZPSessionFile.h"

#include <cmath>

#include "FileExceptions.h"
#include "PlotSettings.h"
#include "RecordDefaults.h"
#include "ToolFlat.h"

namespace {

constexpr std::uint32_t T(const char (&t)[5]) { return CZPSessionFile::Tag(t); }

// The tool's state from the preferences: what a value that cannot be used
// falls back to.
template <class R>
R PreferenceState(ToolKind kind)
{
    const std::shared_ptr<const CRecordDefaults> source = GetRecordDefaults();
    const std::unique_ptr<CToolFlatRec> rec = MakeToolFlatFromPrefs(kind, source.get());
    return static_cast<const R&>(*rec);
}

// A length or count that later divides or bounds drawing: above zero, else
// the preference's value, else the built-in one.
float Positive(float v, float preference, float builtIn)
{
    if (std::isfinite(v) && v > 0.0f) return v;
    if (std::isfinite(preference) && preference > 0.0f) return preference;
    return builtIn;
}

std::int32_t Positive(std::int32_t v, std::int32_t preference, std::int32_t builtIn)
{
    if (v > 0) return v;
    if (preference > 0) return preference;
    return builtIn;
}

} // namespace

void CZPSessionFile::WriteToolSections()
{
    for (const auto& tool : outSettings_->tools) {
        if (!tool) continue;
        switch (tool->Kind()) {
        case ToolKind::Grid: WriteGridSection(*tool); break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------- grid "SGR_"

void CZPSessionFile::WriteGridSection(const CToolFlatRec& tool)
{
    const auto& grid = static_cast<const CGridFlatRec&>(tool);
    const std::uint64_t section = BeginSection(T("SGR_"));
    WriteChunkHeader(T("*Grd"), 1);
    WriteBool(grid.visible);
    WriteChunkHeader(T("xCen"), 8);
    WriteFloat(grid.position.fx);
    WriteFloat(-grid.position.fy);
    WriteChunkHeader(T("LenX"), 4);
    WriteFloat(grid.lengthX);
    WriteChunkHeader(T("LenY"), 4);
    WriteFloat(grid.lengthY);
    WriteChunkHeader(T("AngX"), 4);
    WriteFloat(FoldDegrees(-grid.bearing));
    WriteChunkHeader(T("Beta"), 4);
    WriteFloat(grid.beta);
    WriteChunkHeader(T("DivX"), 2);
    Write16(static_cast<std::uint16_t>(grid.numDivisionsX));
    WriteChunkHeader(T("DivY"), 2);
    Write16(static_cast<std::uint16_t>(grid.numDivisionsY));
    WriteChunkHeader(T("Colr"), 16);
    WriteColorFloats(QVGraphics::CColor(grid.color));
    EndSection(T("SGR_"), section);
}

void CZPSessionFile::ReadGridSection()
{
    const CGridFlatRec builtIn;
    const auto preference = PreferenceState<CGridFlatRec>(ToolKind::Grid);
    CGridFlatRec rec;
    WalkSection(EndTag(T("SGR_")), [&](std::uint32_t tag, std::uint32_t) {
        switch (tag) {
        case T("*Grd"): rec.visible = GetBool(); break;
        case T("xCen"): {
            const float x = GetFloat();
            const float y = GetFloat();
            if (std::isfinite(x) && std::isfinite(y)) {
                SetFloatPointX(rec.position, x);
                SetFloatPointY(rec.position, -y);
            }
            break;
        }
        case T("LenX"): rec.lengthX = Positive(GetFloat(), preference.lengthX, builtIn.lengthX); break;
        case T("LenY"): rec.lengthY = Positive(GetFloat(), preference.lengthY, builtIn.lengthY); break;
        case T("AngX"): {
            const float v = GetFloat();
            rec.bearing = std::isfinite(v) ? FoldDegrees(-v) : preference.bearing;
            break;
        }
        case T("Beta"): {
            const float v = GetFloat();
            if (std::isfinite(v)) {
                rec.beta = FoldDegrees(v);
                if (rec.beta > 180.0f) rec.beta = 180.0f;
            } else {
                rec.beta = preference.beta;
            }
            break;
        }
        case T("DivX"):
            rec.numDivisionsX = Positive(std::int32_t{Get16()}, preference.numDivisionsX, builtIn.numDivisionsX);
            break;
        case T("DivY"):
            rec.numDivisionsY = Positive(std::int32_t{Get16()}, preference.numDivisionsY, builtIn.numDivisionsY);
            break;
        case T("Colr"): rec.color = GetColorFloats().argb; break;
        default: break;
        }
    });
    rec.bearing = FoldDegrees(rec.bearing);
    static_cast<CGridFlatRec&>(*settings_->FindTool(ToolKind::Grid, true)) = rec;
}
