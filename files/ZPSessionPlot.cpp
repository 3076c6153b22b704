// The session's plot settings "PLT_" and the stereogram sections: the pane's
// settings "STG_" and the pole list "STD_".
#include "files/ZPSessionFile.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "framework-core/FileExceptions.h"
#include "records/PlotSettings.h"
#include "records/WindowState.h"

namespace {

constexpr std::uint32_t T(const char (&t)[5]) { return CZPSessionFile::Tag(t); }

// Each pole takes at least "hkl " with its 12 bytes.
constexpr std::uint64_t kPoleBytes = 20;

bool Positive(float v) { return std::isfinite(v) && v > 0.0f; }

// Stores the value when the test accepts it; otherwise the field keeps the
// preference default the section started from.
template <class V, class F>
void Accept(V& field, V value, F&& valid)
{
    if (valid(value)) field = value;
}

template <class E>
void AcceptEnum(E& field, std::int32_t code, E low, E high)
{
    if (code >= std::int32_t(low) && code <= std::int32_t(high)) field = E(code);
}

} // namespace

// ---------------------------------------------------------------- plot settings "PLT_"

void CZPSessionFile::WritePlotSection()
{
    const CPlotSettings& p = *outSettings_;
    const std::uint64_t section = BeginSection(T("PLT_"));
    auto u16Chunk = [this](std::uint32_t tag, std::int32_t v) {
        WriteChunkHeader(tag, 2);
        Write16(static_cast<std::uint16_t>(v));
    };
    auto boolChunk = [this](std::uint32_t tag, bool v) {
        WriteChunkHeader(tag, 1);
        WriteBool(v);
    };
    auto floatChunk = [this](std::uint32_t tag, float v) {
        WriteChunkHeader(tag, 4);
        WriteFloat(v);
    };
    auto colorChunk = [this](std::uint32_t tag, QVGraphics::CColor c) {
        WriteChunkHeader(tag, 6);
        WriteColor16(c);
    };
    u16Chunk(T("PLT#"), std::int32_t(p.mode));
    u16Chunk(T("RAD#"), std::int32_t(p.radiation));
    boolChunk(T("*HKL"), p.showHKL);
    boolChunk(T("*LAB"), p.showLatticeAbsences);
    boolChunk(T("*SAB"), p.showSpacegroupAbsences);
    boolChunk(T("*OAB"), p.showOtherAbsences);
    u16Chunk(T("COL#"), std::int32_t(p.reflexionColor));
    u16Chunk(T("PRO#"), std::int32_t(p.peakProfile));
    boolChunk(T("LABS"), p.labelForbidden);
    boolChunk(T("*MIN"), p.showDMin);
    WriteChunkHeader(T("LFON"), 2ull * p.labelFontName.size());
    WriteWideChars(p.labelFontName);
    const float size = std::isfinite(p.labelFontSize) ? std::clamp(p.labelFontSize, 0.0f, 65535.0f) : 0.0f;
    u16Chunk(T("LSIZ"), QVGraphics::RoundToInt(size));
    boolChunk(T("OUTL"), p.outlineLabels);
    colorChunk(T("BCOL"), p.picture.backColor);
    colorChunk(T("RCOL"), p.spotColor);
    colorChunk(T("SCOL"), p.selectionColor);
    colorChunk(T("LCOL"), p.labelColor);
    colorChunk(T("OCOL"), p.labelOutlineColor);
    floatChunk(T("RSIZ"), p.spotWidth);
    floatChunk(T("CTEM"), p.electronConvergence);
    floatChunk(T("SCAL"), p.scale);
    WriteChunkHeader(T("OFFS"), 8);
    WriteScreenPoint(p.plotOffset);
    floatChunk(T("ISAT"), p.saturation);
    floatChunk(T("ANGL"), p.tiltStep);
    floatChunk(T("WXRD"), p.lambdaXRay);
    floatChunk(T("WTEM"), p.lambdaElectron);
    WriteChunkHeader(T("WLAU"), 8);
    WriteFloat(p.lambdaLaueMin);
    WriteFloat(p.lambdaLaueMax);
    boolChunk(T("LPOL"), p.lauePolarized);
    floatChunk(T("DMIN"), p.dMin);
    WriteChunkHeader(T("NMAX"), 5);
    WriteBool(p.restrictNumRefs);
    Write32(p.maxNumRefs);
    floatChunk(T("THCK"), p.crystalThickness);
    floatChunk(T("LMIN"), p.intyLabelThreshold);
    u16Chunk(T("XSRT"), std::int32_t(p.exportSortType));
    floatChunk(T("GAMM"), p.gamma);
    EndSection(T("PLT_"), section);
}

void CZPSessionFile::ReadPlotSection()
{
    CPlotSettings& p = *settings_;
    // Tools, picture and poles start again from the preferences too; the
    // sections that follow restore them.
    p.Reset();
    auto nonNegative = [](float v) { return std::isfinite(v) && v >= 0.0f; };
    auto finite = [](float v) { return std::isfinite(v); };
    WalkSection(EndTag(T("PLT_")), [&](std::uint32_t tag, std::uint32_t length) {
        using namespace QVTypes;
        switch (tag) {
        case T("PLT#"):
            AcceptEnum(p.mode, Get16(), DiffractionMode::ReciprocalLattice, DiffractionMode::LaueCylinder);
            break;
        case T("RAD#"): AcceptEnum(p.radiation, Get16(), RadiationType::Electrons, RadiationType::Neutrons); break;
        case T("*HKL"): p.showHKL = GetBool(); break;
        case T("*LAB"): p.showLatticeAbsences = GetBool(); break;
        case T("*SAB"): p.showSpacegroupAbsences = GetBool(); break;
        case T("*OAB"): p.showOtherAbsences = GetBool(); break;
        case T("*ABS"): // the single absence flag of older sessions
            p.showLatticeAbsences = p.showSpacegroupAbsences = p.showOtherAbsences = GetBool();
            break;
        case T("COL#"):
            AcceptEnum(p.reflexionColor, Get16(), ReflexionColorType::Default, ReflexionColorType::Wavelength);
            break;
        case T("PRO#"):
            AcceptEnum(p.peakProfile, Get16(), PeakProfileType::Gaussian, PeakProfileType::PseudoVoigt);
            break;
        case T("LABS"): p.labelForbidden = GetBool(); break;
        case T("*MIN"): p.showDMin = GetBool(); break;
        case T("LFON"):
            if (length != 0) {
                std::u16string face = ReadWideChars(length / 2);
                const FontResolver& resolve = GetFontResolver();
                if (!writtenOnWindows && resolve) face = resolve(face);
                p.labelFontName = std::move(face);
            }
            break;
        case T("LSIZ"): {
            const std::uint16_t points = Get16();
            if (points > 0) p.labelFontSize = points;
            break;
        }
        case T("OUTL"): p.outlineLabels = GetBool(); break;
        case T("BCOL"): p.picture.backColor = GetColor16(); break;
        case T("RCOL"): p.spotColor = GetColor16(); break;
        case T("SCOL"): p.selectionColor = GetColor16(); break;
        case T("LCOL"): p.labelColor = GetColor16(); break;
        case T("OCOL"): p.labelOutlineColor = GetColor16(); break;
        case T("RSIZ"): Accept(p.spotWidth, GetFloat(), Positive); break;
        case T("CTEM"): Accept(p.electronConvergence, GetFloat(), CPlotSettings::IsValidConvergence); break;
        case T("SCAL"): {
            const float scale = GetFloat();
            if (Positive(scale)) p.scale = std::clamp(scale, CPlotSettings::kMinScale, CPlotSettings::kMaxScale);
            break;
        }
        case T("OFFS"): GetScreenPoint(p.plotOffset); break;
        case T("ISAT"): Accept(p.saturation, GetFloat(), Positive); break;
        case T("ANGL"): Accept(p.tiltStep, GetFloat(), finite); break;
        case T("WXRD"): Accept(p.lambdaXRay, GetFloat(), Positive); break;
        case T("WTEM"): Accept(p.lambdaElectron, GetFloat(), Positive); break;
        case T("WLAU"): {
            const float low = GetFloat();
            const float high = GetFloat();
            if (Positive(low) && Positive(high) && low <= high) {
                p.lambdaLaueMin = low;
                p.lambdaLaueMax = high;
            }
            break;
        }
        case T("LPOL"): p.lauePolarized = GetBool(); break;
        case T("DMIN"): Accept(p.dMin, GetFloat(), Positive); break;
        case T("NMAX"): {
            p.restrictNumRefs = GetBool();
            const std::uint32_t cap = Get32();
            // The engine counts reflexions in 32-bit signed integers.
            if (cap > 0 && cap <= static_cast<std::uint32_t>(INT32_MAX)) p.maxNumRefs = cap;
            break;
        }
        case T("THCK"): Accept(p.crystalThickness, GetFloat(), Positive); break;
        case T("LMIN"): Accept(p.intyLabelThreshold, GetFloat(), nonNegative); break;
        case T("XSRT"):
            AcceptEnum(p.exportSortType, Get16(), ReflexionSortType::Indices, ReflexionSortType::IntensityAscending);
            break;
        case T("GAMM"): Accept(p.gamma, GetFloat(), Positive); break;
        default: break;
        }
    });
}

// ---------------------------------------------------------------- stereogram settings "STG_"

void CZPSessionFile::WriteStereogramSection()
{
    const CWindowState& w = *outWindow_;
    const std::uint64_t section = BeginSection(T("STG_"));
    auto boolChunk = [this](std::uint32_t tag, bool v) {
        WriteChunkHeader(tag, 1);
        WriteBool(v);
    };
    boolChunk(T("VIS?"), w.stereoShown);
    WriteChunkHeader(T("Wdth"), 2);
    Write16(static_cast<std::uint16_t>(std::clamp<std::int32_t>(w.stereoWidth, 0, 0xFFFF)));
    boolChunk(T("*NET"), w.showStereonet);
    boolChunk(T("*Sth"), w.showSouthProjections);
    boolChunk(T("LSth"), w.labelSouthProjections);
    boolChunk(T("*RLv"), w.plotVectors);
    boolChunk(T("*RLt"), w.plotTraces);
    for (auto [tag, color] : {std::pair{T("cXst"), w.xAxisColor}, {T("cYst"), w.yAxisColor}, {T("cZst"), w.zAxisColor}}) {
        WriteChunkHeader(tag, 6);
        WriteColor16(color);
    }
    EndSection(T("STG_"), section);
}

void CZPSessionFile::ReadStereogramSection()
{
    CWindowState& w = *window_;
    WalkSection(EndTag(T("STG_")), [&](std::uint32_t tag, std::uint32_t) {
        switch (tag) {
        case T("VIS?"): w.stereoShown = GetBool(); break;
        case T("Wdth"): w.stereoWidth = Get16(); break;
        case T("*NET"): w.showStereonet = GetBool(); break;
        case T("*Sth"): w.showSouthProjections = GetBool(); break;
        case T("LSth"): w.labelSouthProjections = GetBool(); break;
        case T("*RLv"): w.plotVectors = GetBool(); break;
        case T("*RLt"): w.plotTraces = GetBool(); break;
        case T("cXst"): w.xAxisColor = GetColor16(); break;
        case T("cYst"): w.yAxisColor = GetColor16(); break;
        case T("cZst"): w.zAxisColor = GetColor16(); break;
        default: break;
        }
    });
}

// ---------------------------------------------------------------- stereogram poles "STD_"

void CZPSessionFile::WritePoleSection()
{
    const std::vector<CPlotSettings::StereoPole>& poles = outSettings_->poles;
    const std::uint64_t section = BeginSection(T("STD_"));
    WriteChunkHeader(T("nPOL"), 4);
    Write32(static_cast<std::uint32_t>(poles.size()));
    for (const CPlotSettings::StereoPole& pole : poles) {
        WriteChunkHeader(T("hkl "), 12);
        Write32(static_cast<std::uint32_t>(pole.h));
        Write32(static_cast<std::uint32_t>(pole.k));
        Write32(static_cast<std::uint32_t>(pole.l));
        for (auto [tag, v] : {std::pair{T("Vec?"), pole.isDirection},
                              {T("*Pol"), pole.showPole},
                              {T("*Trc"), pole.showTrace},
                              {T("*Lbl"), pole.showLabel}}) {
            WriteChunkHeader(tag, 1);
            WriteBool(v);
        }
        WriteChunkHeader(T("pCol"), 6);
        WriteColor16(QVGraphics::CColor(pole.color));
    }
    EndSection(T("STD_"), section);
}

void CZPSessionFile::ReadPoleSection()
{
    std::vector<CPlotSettings::StereoPole>& poles = settings_->poles;
    const std::uint64_t sectionEnd = limit_;
    std::uint64_t expected = 0;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t current = kNone; // the pole the attributes apply to
    WalkSection(EndTag(T("STD_")), [&](std::uint32_t tag, std::uint32_t) {
        switch (tag) {
        case T("nPOL"): {
            expected = Get32();
            poles.clear();
            current = kNone;
            // The count is the file's word: room only for what the section can hold.
            const std::uint64_t pos = GetPosition();
            poles.reserve(static_cast<std::size_t>(std::min(expected, (sectionEnd - pos) / kPoleBytes)));
            break;
        }
        case T("hkl "): {
            if (poles.size() >= expected) QVThrow<CQVXFileNumPolesErr>(2, 0, __LINE__);
            Need(12);
            CPlotSettings::StereoPole pole;
            pole.isDirection = false;
            pole.showPole = pole.showTrace = pole.showLabel = true;
            pole.color = 0xFF0000FFu;
            pole.h = static_cast<std::int32_t>(Read32());
            pole.k = static_cast<std::int32_t>(Read32());
            pole.l = static_cast<std::int32_t>(Read32());
            current = poles.size();
            poles.push_back(pole);
            break;
        }
        // Attributes before the first pole have nothing to apply to.
        case T("Vec?"):
            if (current != kNone) poles[current].isDirection = GetBool();
            break;
        case T("*Pol"):
            if (current != kNone) poles[current].showPole = GetBool();
            break;
        case T("*Trc"):
            if (current != kNone) poles[current].showTrace = GetBool();
            break;
        case T("*Lbl"):
            if (current != kNone) poles[current].showLabel = GetBool();
            break;
        case T("pCol"):
            if (current != kNone) poles[current].color = GetColor16().argb;
            break;
        default: break;
        }
    });
}
