#include "records/ToolFlat.h"

#include <atomic>
#include <cmath>

#include "records/RecordDefaults.h"

float FoldDegrees(float degrees)
{
    if (!std::isfinite(degrees)) return 0.0f;
    const double x = degrees;
    const double whole = std::trunc(x);
    double folded = std::fmod(std::fabs(whole), 360.0);
    if (whole < 0) folded = -folded;
    folded += x - whole;
    if (folded < 0) folded += 360.0;
    float result = float(folded);
    if (result >= 360.0f) result = 0.0f;
    return result;
}

std::unique_ptr<CToolFlatRec> MakeToolFlat(ToolKind kind)
{
    switch (kind) {
    case ToolKind::Grid: return std::make_unique<CGridFlatRec>();
    case ToolKind::Protractor: return std::make_unique<CProtractorFlatRec>();
    case ToolKind::Ruler: return std::make_unique<CRulerFlatRec>();
    case ToolKind::Crosshairs: break;
    }
    return std::make_unique<CToolFlatRec>();
}

namespace {

// The base fields a grid, protractor or ruler reads: its offset as a point
// (the integer x and y copied into every view), colour, bearing (folded as the
// tool's SetAngle folds it), visible and locked.
void ReadPlacedTool(CToolFlatRec& rec, const CRecordDefaults& src, const char16_t* offset, const char16_t* color,
                    const char16_t* bearing, const char16_t* visible, const char16_t* locked)
{
    std::int32_t x = rec.position.x, y = rec.position.y;
    if (src.GetPoint(offset, x, y)) {
        rec.position.x = rec.position.x2 = x;
        rec.position.y = rec.position.y2 = y;
        rec.position.fx = float(x);
        rec.position.fy = float(y);
        rec.position.tag = QVGraphics::CQVPoint::kInSync;
    }
    src.GetColor(color, rec.color);
    float degrees = 0.0f;
    if (src.GetFloat(bearing, degrees)) rec.bearing = FoldDegrees(degrees);
    src.GetBool(visible, rec.visible);
    src.GetBool(locked, rec.locked);
}

template <class E>
void ReadEnum(const CRecordDefaults& src, const char16_t* name, E& out)
{
    std::int32_t code = std::int32_t(out);
    if (src.GetInt(name, code)) out = E(code);
}

} // namespace

std::unique_ptr<CToolFlatRec> MakeToolFlatFromPrefs(ToolKind kind, const CRecordDefaults* source)
{
    std::unique_ptr<CToolFlatRec> rec = MakeToolFlat(kind);
    if (!source) return rec;
    const CRecordDefaults& src = *source;
    switch (kind) {
    case ToolKind::Crosshairs:
        // The crosshairs always start fully opaque, whatever alpha the
        // preference holds.
        src.GetColor(u"CrosshairsColor", rec->color);
        rec->color |= 0xFF000000u;
        src.GetBool(u"CrosshairsVisible", rec->visible);
        break;
    case ToolKind::Grid: {
        auto& grid = static_cast<CGridFlatRec&>(*rec);
        src.GetFloat(u"GridBeta", grid.beta);
        src.GetFloat(u"GridLengthX", grid.lengthX);
        src.GetFloat(u"GridLengthY", grid.lengthY);
        src.GetInt(u"GridNumDivisionsX", grid.numDivisionsX);
        src.GetInt(u"GridNumDivisionsY", grid.numDivisionsY);
        ReadPlacedTool(grid, src, u"GridOffset", u"GridColor", u"GridBearing", u"GridVisible", u"GridLocked");
        break;
    }
    case ToolKind::Protractor: {
        auto& protractor = static_cast<CProtractorFlatRec&>(*rec);
        src.GetFloat(u"ProtractorLengthLeft", protractor.lengthLeft);
        src.GetFloat(u"ProtractorLengthRight", protractor.lengthRight);
        src.GetFloat(u"ProtractorAngle", protractor.angle);
        ReadPlacedTool(protractor, src, u"ProtractorOffset", u"ProtractorColor", u"ProtractorBearing",
                       u"ProtractorVisible", u"ProtractorLocked");
        break;
    }
    case ToolKind::Ruler: {
        auto& ruler = static_cast<CRulerFlatRec&>(*rec);
        src.GetFloat(u"RulerLength", ruler.length);
        src.GetInt(u"RulerNumDivisions", ruler.numDivisions);
        ReadEnum(src, u"RulerUnits", ruler.units);
        ReadEnum(src, u"RulerDisplay", ruler.display);
        ReadPlacedTool(ruler, src, u"RulerOffset", u"RulerColor", u"RulerBearing", u"RulerVisible", u"RulerLocked");
        break;
    }
    }
    return rec;
}

namespace {
std::atomic<ToolRecordMaker> g_toolRecordMaker{nullptr};
} // namespace

void SetToolRecordMaker(ToolRecordMaker maker) { g_toolRecordMaker.store(maker); }

std::unique_ptr<CToolFlatRec> MakeToolRecord(const CToolFlatRec& state)
{
    if (const ToolRecordMaker maker = g_toolRecordMaker.load()) {
        if (std::unique_ptr<CToolFlatRec> tool = maker(state)) return tool;
    }
    return state.Clone();
}
