/*
 * Builds a document's plot settings in layers and answers small questions about them. The settings
 * table's built-in values go in first, then each value that the preferences hold and the table's
 * check accepts. Poles, tools and the picture are rebuilt after that, so LoadDefaults never adds
 * to an earlier set. A change of scale carries the pan offset with it, and the engine receives its
 * own copy of the fields it needs.
 */
#include "records/PlotSettings.h"

#include <algorithm>
#include <cmath>

#include "crystallography/DiffractionSettings.h"

#include "records/RecordDefaults.h"

namespace {

CPlotSettings::StereoPole AxisPole(std::int32_t h, std::int32_t k, std::int32_t l, std::uint32_t color)
{
    CPlotSettings::StereoPole pole;
    pole.h = h;
    pole.k = k;
    pole.l = l;
    pole.isDirection = false;
    pole.showPole = true;
    pole.showTrace = false;
    pole.showLabel = true;
    pole.color = color;
    return pole;
}

} // namespace

// The shared_ptr returned by GetRecordDefaults lives until the delegated constructor has finished,
// so the raw pointer stays valid even if another thread replaces the source meanwhile.
CPlotSettings::CPlotSettings(bool factory) : CPlotSettings(factory, factory ? nullptr : GetRecordDefaults().get()) {}

CPlotSettings::CPlotSettings(bool factory, const CRecordDefaults* source)
{
    SetBuiltIns();
    tools.reserve(4);
    LoadDefaults(factory, source);
}

void CPlotSettings::SetBuiltIns()
{
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check) member = factory;
// These rows name no preference, so the table read in LoadDefaults has nothing to put in them.
#define ZP_PLOT_CARRIED(Type, member, factory, tag, chunk) member = factory;
#include "records/PlotSettings.inc"
}

void CPlotSettings::Reset() { Reset(GetRecordDefaults().get()); }

void CPlotSettings::Reset(const CRecordDefaults* source)
{
    // Every field starts again from its built-in value, so a value the
    // preferences lack cannot keep what the document held before.
    SetBuiltIns();
    tools.clear();
    picture = CBackgroundPictureFlatRec();
    poles.clear();
    LoadDefaults(false, source);
}

void CPlotSettings::LoadDefaults(bool factory) { LoadDefaults(factory, factory ? nullptr : GetRecordDefaults().get()); }

// With `factory` set or a null source the table's fields are left as they are, so the constructor
// and Reset call SetBuiltIns first. Poles, tools and picture are replaced in either case.
void CPlotSettings::LoadDefaults(bool factory, const CRecordDefaults* source)
{
    if (factory) source = nullptr;

    // The axis poles z*, y*, x*: plane normals, labelled.
    StereoPole z = AxisPole(0, 0, 1, 0xFF0000FFu);
    StereoPole y = AxisPole(0, 1, 0, 0xFF009900u);
    StereoPole x = AxisPole(1, 0, 0, 0xFFFF0000u);

    if (source) {
        const CRecordDefaults& src = *source;
#define ZP_PLOT_SETTING(Type, member, PrefName, factory, group, tag, chunk, check)                                     \
    ReadSetting(src, u"" #PrefName, member, SettingCheck::check);
#include "records/PlotSettings.inc"
        // The pan offset is not a preference: it starts at the centre.
        plotOffset.x = plotOffset.y = plotOffset.x2 = plotOffset.y2 = 0;
        plotOffset.fx = plotOffset.fy = 0.0f;

        // A colour the source lacks leaves the pole with the one AxisPole gave it.
        src.GetColor(u"ZStarColor", z.color);
        src.GetColor(u"YStarColor", y.color);
        src.GetColor(u"XStarColor", x.color);
        // One pair of flags serves all three axes; the starting values repeat AxisPole's, for a
        // source without these names.
        bool showPole = true, showTrace = false;
        src.GetBool(u"PlotReciprocalLatticeVectors", showPole);
        src.GetBool(u"PlotReciprocalLatticeTraces", showTrace);
        for (StereoPole* pole : {&z, &y, &x}) {
            pole->showPole = showPole;
            pole->showTrace = showTrace;
        }
    }
    // The poles are rebuilt, not appended to earlier ones.
    poles.clear();
    poles.push_back(z);
    poles.push_back(y);
    poles.push_back(x);

    tools.clear();
    for (ToolKind kind : {ToolKind::Grid, ToolKind::Protractor, ToolKind::Ruler, ToolKind::Crosshairs})
        tools.push_back(MakeToolRecord(*(source ? MakeToolFlatFromPrefs(kind, source) : MakeToolFlat(kind))));

    picture = CBackgroundPictureFlatRec::FromPrefs(source);
}

CToolFlatRec* CPlotSettings::FindTool(ToolKind kind, bool create)
{
    // Returned pointers are owned by `tools`: they end when LoadDefaults or Reset clears the list.
    for (const auto& tool : tools)
        if (tool && tool->Kind() == kind) return tool.get();
    if (!create) return nullptr;
    // The insertion moves the owning pointers, not the tools, so tool pointers handed out earlier
    // still hold.
    tools.insert(tools.begin(), MakeToolRecord(*MakeToolFlatFromPrefs(kind, GetRecordDefaults().get())));
    return tools.front().get();
}

const CToolFlatRec* CPlotSettings::FindTool(ToolKind kind) const
{
    for (const auto& tool : tools)
        if (tool && tool->Kind() == kind) return tool.get();
    return nullptr;
}

float CPlotSettings::GetWavelength() const
{
    switch (radiation) {
    case QVTypes::RadiationType::Electrons: return lambdaElectron;
    case QVTypes::RadiationType::XRays:
    case QVTypes::RadiationType::Neutrons: return lambdaXRay;
    }
    // Reached by a radiation code outside the named values, which the enum's 32-bit type can hold.
    return 0.0f;
}

bool CPlotSettings::IsLaueMode() const
{
    return mode == QVTypes::DiffractionMode::LaueFrontPlate || mode == QVTypes::DiffractionMode::LaueBackPlate ||
           mode == QVTypes::DiffractionMode::LaueCylinder;
}

void CPlotSettings::SetScale(float s)
{
    if (std::isnan(s)) return; // no scale to clamp: keep the current one
    if (s < kMinScale) s = kMinScale;
    if (s > kMaxScale) s = kMaxScale;
    const float old = scale;
    scale = s;
    // The ratio uses the clamped scale: from 5000, a request for 20000 stores 10000 and gives 2,
    // so an offset of 30 becomes 60.
    const float ratio = std::fabs(s / old);
    // An old scale of 0 gives an infinite ratio, an infinite one gives 0 and NaN gives NaN; any of
    // them would spoil the offset for good.
    if (ratio == 0.0f || !std::isfinite(ratio)) {
        // Nothing to zoom from (an old scale of 0 or not finite): back to the centre.
        plotOffset.x = plotOffset.y = plotOffset.x2 = plotOffset.y2 = 0;
        plotOffset.fx = plotOffset.fy = 0.0f;
        return;
    }
    plotOffset.fx *= ratio;
    plotOffset.fy *= ratio;
    // Only the floats were scaled, so the tag must name them before Synchronize runs.
    plotOffset.tag = QVGraphics::CQVPoint::kFloats;
    plotOffset.Synchronize();
}

DiffractionSettings MakeDiffractionSettings(const CPlotSettings& plot)
{
    DiffractionSettings s;
    s.mode = static_cast<std::int32_t>(plot.mode);
    s.radiation = static_cast<std::int32_t>(plot.radiation);
    s.lambdaElectron = plot.lambdaElectron;
    s.lambdaXRay = plot.lambdaXRay;
    s.lambdaLaueMin = plot.lambdaLaueMin;
    s.dMin = plot.dMin;
    s.restrictNumRefs = plot.restrictNumRefs;
    // Capped before the cast: 0xFFFFFFFF would otherwise turn into -1 in the signed field.
    s.maxNumRefs = static_cast<std::int32_t>(std::min<std::uint32_t>(plot.maxNumRefs, 0x7FFFFFFF));
    return s;
}
