#include "records/PlotSettings.h"

#include <algorithm>
#include <cmath>

#include "crystallography/DiffractionSettings.h"

#include "records/RecordDefaults.h"

namespace {

template <class E>
void ReadEnum(const CRecordDefaults& src, const char16_t* name, E& out)
{
    std::int32_t code = std::int32_t(out);
    if (src.GetInt(name, code)) out = E(code);
}

void ReadColor(const CRecordDefaults& src, const char16_t* name, QVGraphics::CColor& out)
{
    src.GetColor(name, out.argb);
}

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

CPlotSettings::CPlotSettings(bool factory) : CPlotSettings(factory, factory ? nullptr : GetRecordDefaults().get()) {}

CPlotSettings::CPlotSettings(bool factory, const CRecordDefaults* source)
{
    SetBuiltIns();
    tools.reserve(4);
    LoadDefaults(factory, source);
}

CPlotSettings::CPlotSettings(const CPlotSettings& other)
    : mode(other.mode), radiation(other.radiation), showHKL(other.showHKL),
      showLatticeAbsences(other.showLatticeAbsences), showSpacegroupAbsences(other.showSpacegroupAbsences),
      showOtherAbsences(other.showOtherAbsences), labelForbidden(other.labelForbidden), showDMin(other.showDMin),
      reflexionColor(other.reflexionColor), peakProfile(other.peakProfile), labelFontName(other.labelFontName),
      labelFontSize(other.labelFontSize), labelFontStyle(other.labelFontStyle), outlineLabels(other.outlineLabels),
      spotColor(other.spotColor), selectionColor(other.selectionColor), labelColor(other.labelColor),
      labelOutlineColor(other.labelOutlineColor), spotWidth(other.spotWidth),
      electronConvergence(other.electronConvergence), scale(other.scale), saturation(other.saturation),
      tiltStep(other.tiltStep), plotOffset(other.plotOffset), extraFloats{other.extraFloats[0], other.extraFloats[1],
                                                                          other.extraFloats[2], other.extraFloats[3]},
      lambdaElectron(other.lambdaElectron), lambdaXRay(other.lambdaXRay), lambdaLaueMin(other.lambdaLaueMin),
      lambdaLaueMax(other.lambdaLaueMax), lauePolarized(other.lauePolarized), dMin(other.dMin),
      restrictNumRefs(other.restrictNumRefs), maxNumRefs(other.maxNumRefs), crystalThickness(other.crystalThickness),
      intyLabelThreshold(other.intyLabelThreshold), exportSortType(other.exportSortType), gamma(other.gamma),
      poles(other.poles), picture(other.picture)
{
    tools.reserve(other.tools.size());
    for (const auto& tool : other.tools) tools.push_back(tool ? tool->Clone() : nullptr);
}

CPlotSettings& CPlotSettings::operator=(const CPlotSettings& other)
{
    if (this != &other) *this = CPlotSettings(other);
    return *this;
}

CPlotSettings::~CPlotSettings() = default;

void CPlotSettings::SetBuiltIns()
{
    mode = QVTypes::DiffractionMode::TEM;
    radiation = QVTypes::RadiationType::Electrons;
    showHKL = false;
    showLatticeAbsences = false;
    showSpacegroupAbsences = false;
    showOtherAbsences = false;
    labelForbidden = false;
    showDMin = true;
    reflexionColor = QVTypes::ReflexionColorType::Default;
    peakProfile = QVTypes::PeakProfileType::Gaussian;
    labelFontName = u"Arial";
    labelFontSize = 8.0f;
    labelFontStyle = 0;
    outlineLabels = true;
    spotColor = QVGraphics::CColor(0xFF000000u);
    selectionColor = QVGraphics::CColor(0xFFFFFF00u);
    labelColor = QVGraphics::CColor(0xFF0000FFu);
    labelOutlineColor = QVGraphics::CColor(0xFFFFFFFFu);
    spotWidth = 0.02f;
    electronConvergence = 1.0f;
    scale = 400.0f;
    saturation = 100.0f;
    tiltStep = 0.1f;
    plotOffset = QVGraphics::CQVPoint();
    extraFloats[0] = 0.06f;
    extraFloats[1] = 1.0f;
    extraFloats[2] = 0.06f;
    extraFloats[3] = 0.03f;
    lambdaElectron = 0.037f;
    lambdaXRay = 1.5406f;
    lambdaLaueMin = 0.5f;
    lambdaLaueMax = 5.0f;
    lauePolarized = false;
    dMin = 0.5f;
    restrictNumRefs = true;
    maxNumRefs = 20000;
    crystalThickness = 100.0f;
    intyLabelThreshold = 0.05f;
    exportSortType = QVTypes::ReflexionSortType::DSpacing;
    gamma = 2.2f;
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

void CPlotSettings::LoadDefaults(bool factory, const CRecordDefaults* source)
{
    if (factory) source = nullptr;

    // The axis poles z*, y*, x*: plane normals, labelled.
    StereoPole z = AxisPole(0, 0, 1, 0xFF0000FFu);
    StereoPole y = AxisPole(0, 1, 0, 0xFF009900u);
    StereoPole x = AxisPole(1, 0, 0, 0xFFFF0000u);

    if (source) {
        const CRecordDefaults& src = *source;
        ReadEnum(src, u"DiffractionMode", mode);
        ReadEnum(src, u"RadiationType", radiation);
        src.GetBool(u"ShowHKL", showHKL);
        src.GetBool(u"ShowLatticeAbsences", showLatticeAbsences);
        src.GetBool(u"ShowSpacegroupAbsences", showSpacegroupAbsences);
        src.GetBool(u"ShowOtherAbsences", showOtherAbsences);
        src.GetBool(u"LabelForbidden", labelForbidden);
        src.GetBool(u"ShowDMin", showDMin);
        ReadEnum(src, u"ReflexionColor", reflexionColor);
        ReadEnum(src, u"PeakProfile", peakProfile);
        src.GetText(u"LabelFontName", labelFontName);
        src.GetFloat(u"LabelFontSize", labelFontSize);
        src.GetUInt(u"LabelFontStyle", labelFontStyle);
        src.GetBool(u"OutlineLabels", outlineLabels);
        ReadColor(src, u"SpotColor", spotColor);
        ReadColor(src, u"SelectionColor", selectionColor);
        ReadColor(src, u"LabelColor", labelColor);
        ReadColor(src, u"LabelOutlineColor", labelOutlineColor);
        src.GetFloat(u"SpotWidth", spotWidth);
        float convergence = electronConvergence;
        src.GetFloat(u"ElectronConvergence", convergence);
        if (IsValidConvergence(convergence)) electronConvergence = convergence;
        src.GetFloat(u"XScale", scale);
        src.GetFloat(u"IntyScaleFac", saturation);
        src.GetFloat(u"RotatorAngle", tiltStep);
        // The pan offset is not a preference: it starts at the centre.
        plotOffset.x = plotOffset.y = plotOffset.x2 = plotOffset.y2 = 0;
        plotOffset.fx = plotOffset.fy = 0.0f;
        src.GetFloat(u"LambdaElectron", lambdaElectron);
        src.GetFloat(u"LambdaXRay", lambdaXRay);
        src.GetFloat(u"LambdaLaueMin", lambdaLaueMin);
        src.GetFloat(u"LambdaLaueMax", lambdaLaueMax);
        src.GetBool(u"LauePolarized", lauePolarized);
        src.GetFloat(u"DMin", dMin);
        src.GetBool(u"RestrictNumRefs", restrictNumRefs);
        src.GetUInt(u"MaxNumRefs", maxNumRefs);
        src.GetFloat(u"CrystalThickness", crystalThickness);
        src.GetFloat(u"IntyLabelThreshold", intyLabelThreshold);
        ReadEnum(src, u"ExportRefsSortType", exportSortType);
        src.GetFloat(u"Gamma", gamma);

        src.GetColor(u"ZStarColor", z.color);
        src.GetColor(u"YStarColor", y.color);
        src.GetColor(u"XStarColor", x.color);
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
    for (const auto& tool : tools)
        if (tool && tool->Kind() == kind) return tool.get();
    if (!create) return nullptr;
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
    const float ratio = std::fabs(s / old);
    if (ratio == 0.0f || !std::isfinite(ratio)) {
        // Nothing to zoom from (an old scale of 0 or not finite): back to the centre.
        plotOffset.x = plotOffset.y = plotOffset.x2 = plotOffset.y2 = 0;
        plotOffset.fx = plotOffset.fy = 0.0f;
        return;
    }
    plotOffset.fx *= ratio;
    plotOffset.fy *= ratio;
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
    s.maxNumRefs = static_cast<std::int32_t>(std::min<std::uint32_t>(plot.maxNumRefs, 0x7FFFFFFF));
    return s;
}
