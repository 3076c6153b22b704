/*
 * Makes the saved state of a screen tool and turns it into the record the plot settings keep. A
 * state starts from its kind's factory values, and the rows of the tool table then overwrite what
 * the preferences hold. MakeToolRecord passes the finished state to the installed maker, or clones
 * it.
 */
#include "records/ToolFlat.h"

#include <atomic>
#include <cmath>

#include "records/RecordDefaults.h"
#include "records/SettingCheck.h"

float FoldDegrees(float degrees)
{
    if (!std::isfinite(degrees)) return 0.0f;
    const double x = degrees;
    const double whole = std::trunc(x);
    // Whole part and fraction are folded apart, in double: -370.5 gives -10, then -10.5, then
    // 349.5.
    double folded = std::fmod(std::fabs(whole), 360.0);
    if (whole < 0) folded = -folded;
    folded += x - whole;
    if (folded < 0) folded += 360.0;
    float result = float(folded);
    // Rounding to float can reach 360 again: -1e-9 becomes 359.999999999, which rounds to 360.0f.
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
    // Crosshairs have no record type of their own, and an unnamed kind ends here too.
    return std::make_unique<CToolFlatRec>();
}

namespace {

// The reads of ToolFlat.inc's `read` column.
template <class T, class Check>
void ReadPlain(const CRecordDefaults& src, std::u16string_view name, T& field, Check check)
{
    ReadSetting(src, name, field, check);
}
void ReadPoint(const CRecordDefaults& src, std::u16string_view name, QVGraphics::CQVPoint& field, auto)
{
    ReadValue(src, name, field);
}
void ReadColor(const CRecordDefaults& src, std::u16string_view name, std::uint32_t& argb, auto)
{
    src.GetColor(name, argb);
}
// Folded as the tool's SetAngle folds it.
template <class Check>
void ReadBearing(const CRecordDefaults& src, std::u16string_view name, float& degrees, Check check)
{
    // The check sees the raw value, before folding; a missing or refused one leaves the bearing
    // alone.
    float v = 0.0f;
    if (src.GetFloat(name, v) && check(v)) degrees = FoldDegrees(v);
}
// Whatever alpha the preference holds.
void ReadOpaqueColor(const CRecordDefaults& src, std::u16string_view name, std::uint32_t& argb, auto)
{
    src.GetColor(name, argb);
    // Applies even when the name is missing, so the default 0x4C1919FF becomes 0xFF1919FF.
    argb |= 0xFF000000u;
}

} // namespace

std::unique_ptr<CToolFlatRec> MakeToolFlatFromPrefs(ToolKind kind, const CRecordDefaults* source)
{
    std::unique_ptr<CToolFlatRec> rec = MakeToolFlat(kind);
    if (!source) return rec;
    const CRecordDefaults& src = *source;
// The kind test guards the cast: `member` exists only in the record type that MakeToolFlat built
// for that kind.
#define ZP_TOOL_SETTING(Kind, Rec, member, PrefName, PrefType, group, read, check)                                     \
    if (kind == ToolKind::Kind) Read##read(src, u"" #PrefName, static_cast<Rec&>(*rec).member, SettingCheck::check);
#include "records/ToolFlat.inc"
    return rec;
}

namespace {
std::atomic<ToolRecordMaker> g_toolRecordMaker{nullptr};
} // namespace

void SetToolRecordMaker(ToolRecordMaker maker) { g_toolRecordMaker.store(maker); }

std::unique_ptr<CToolFlatRec> MakeToolRecord(const CToolFlatRec& state)
{
    // Loaded once, so the pointer tested is the pointer called; a maker that returns null falls
    // through to the clone.
    if (const ToolRecordMaker maker = g_toolRecordMaker.load()) {
        if (std::unique_ptr<CToolFlatRec> tool = maker(state)) return tool;
    }
    return state.Clone();
}
