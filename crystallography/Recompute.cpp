#include "crystallography/Recompute.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "crystallography/Intensities.h"
#include "crystallography/ReflexionGeneration.h"
#include "crystallography/ScatteringFactors.h"
#include "framework-core/Status.h"

namespace {

constexpr unsigned kIdsSortingReflexions = 2653; // "Sorting reflexions by d-spacing..."

// Cosines and sines below this magnitude count as 0 (right angles come out exact).
constexpr float kTrigZero = 1.0f / 16384.0f;

float Snap(float v) { return std::fabs(v) < kTrigZero ? 0.0f : v; }

float MassOf(const std::map<CAtomType, float>& masses, CAtomType type)
{
    const auto it = masses.find(type);
    if (it != masses.end() && it->second != 0.0f) return it->second;
    const auto oxygen = masses.find(CAtomType(std::uint16_t{0x4F00}));
    return oxygen != masses.end() ? oxygen->second : 0.0f;
}

} // namespace

Matrix3 CalcMetricTensor(float a, float b, float c, float alpha, float beta, float gamma)
{
    const float ca = Snap(std::cos(alpha * kDegToRadF));
    const float cb = Snap(std::cos(beta * kDegToRadF));
    const float cg = Snap(std::cos(gamma * kDegToRadF));
    const float g12 = a * b * cg, g13 = a * c * cb, g23 = b * c * ca;
    return {a * a, g12, g13, g12, b * b, g23, g13, g23, c * c};
}

bool CCrystal::DeriveCell(bool force)
{
    const float cell[6] = {a, b, c, alpha, beta, gamma};
    std::uint32_t bits[6];
    for (int i = 0; i < 6; ++i) bits[i] = std::bit_cast<std::uint32_t>(cell[i]);
    const bool same = derived_ && std::equal(bits, bits + 6, derivedCell_);
    if (same && !force) return false;

    const float al = alpha * kDegToRadF, be = beta * kDegToRadF, ga = gamma * kDegToRadF;
    auto cosOf = [](float x) {
        const float s = std::sin(x * 0.5f);
        return Snap(1.0f - 2.0f * s * s);
    };
    const float ca = cosOf(al), cb = cosOf(be), cg = cosOf(ga);
    const float sa = Snap(std::sin(al)), sb = Snap(std::sin(be)), sg = Snap(std::sin(ga));

    // Clamped before the arc cosine; a quotient that is not a number stays so.
    auto angle = [](float cosine) { return std::acos(std::clamp(cosine, -1.0f, 1.0f)) * kRadToDegF; };
    alphaStar = angle((cb * cg - ca) / (sb * sg));
    betaStar = angle((ca * cg - cb) / (sa * sg));
    gammaStar = angle((ca * cb - cg) / (sa * sb));

    const float sinAs = Snap(std::sin(alphaStar * kDegToRadF));
    const float sinBs = Snap(std::sin(betaStar * kDegToRadF));
    const float sinGs = Snap(std::sin(gammaStar * kDegToRadF));
    aStar = 1.0f / (a * sinBs * sg);
    bStar = 1.0f / (b * sinGs * sa);
    cStar = 1.0f / (c * sinAs * sb);
    volume = a * b * sg / cStar;

    G = CalcMetricTensor(a, b, c, alpha, beta, gamma);
    GStar = CalcMetricTensor(aStar, bStar, cStar, alphaStar, betaStar, gammaStar);
    UGStar = Multiply3x3(U, GStar);

    if (!same) changed = true;
    std::copy(bits, bits + 6, derivedCell_);
    derived_ = true;
    return true;
}

void CCrystal::SetCell(float newA, float newB, float newC, float newAlpha, float newBeta, float newGamma)
{
    a = newA, b = newB, c = newC;
    alpha = newAlpha, beta = newBeta, gamma = newGamma;
    UpdateCellMetrics();
}

bool CCrystal::UpdateCellMetrics()
{
    if (!DeriveCell(false)) return false;
    density = CalcDensity(*this);
    return true;
}

void CalcReciprocalCell(CCrystal& crystal)
{
    crystal.DeriveCell(true);
    crystal.density = CalcDensity(crystal);
}

float CalcDensity(const CCrystal& crystal)
{
    if (crystal.volume == 0.0f) return 0.0f;
    const std::map<CAtomType, float>& masses = GetAtomicMassTable();
    float sum = 0.0f;
    for (const CCrystal::SiteRec& site : crystal.sites) {
        float m = 0.0f;
        for (const CCrystal::SpeciesRec& sp : site.species)
            if (static_cast<double>(sp.occupancy) > 0.001) m += sp.occupancy * MassOf(masses, sp.type);
        sum += static_cast<float>(site.positionCount) * m;
    }
    return 1660.56f * sum / crystal.volume;
}

void UpdateMetrics(CCrystal& crystal)
{
    // The reciprocal cell brings G* and UG* with it.
    CalcReciprocalCell(crystal);
}

float LimitingWavelength(const DiffractionSettings& settings)
{
    if (IsLaueMode(settings.mode)) return settings.lambdaLaueMin;
    if (settings.radiation == kRadiationElectrons) return settings.lambdaElectron;
    if (settings.radiation == kRadiationXRays || settings.radiation == kRadiationNeutrons) return settings.lambdaXRay;
    return 0.0f;
}

float CalcResolutionLimit(const DiffractionSettings& settings)
{
    const float bragg = LimitingWavelength(settings) / 2.0f;
    // A wavelength that is not a number sets no Bragg limit.
    if (std::isnan(bragg) || settings.dMin > bragg) return settings.dMin;
    return bragg;
}

bool RecomputeDiffraction(CCrystal* crystal, const DiffractionSettings* settings, bool* declined)
{
    if (declined) *declined = false;
    if (!crystal || !settings) return false;
    // Generation needs G* of this cell, also when the caller wrote the cell
    // without updating the metrics; the sites may have changed the density.
    if (!crystal->UpdateCellMetrics()) crystal->density = CalcDensity(*crystal);
    const float dMin = CalcResolutionLimit(*settings);
    bool no = false;
    const bool any = GenerateReflexions(*crystal, settings->restrictNumRefs, dMin, settings->maxNumRefs,
                                        LimitingWavelength(*settings), &no);
    if (declined) *declined = no;
    if (!any) return false;
    // The list kept may belong to another cell: what is shown must be this one's.
    if (no) FitReflexionsToCell(*crystal, settings->restrictNumRefs, dMin, settings->maxNumRefs);
    CStatus status(kIdsSortingReflexions);
    ResolveAtomTypes(*crystal);
    CalcIntensities(*crystal, *settings);
    return true;
}

bool UpdateDiffraction(CCrystal* crystal, const DiffractionSettings* settings, bool* declined)
{
    bool no = false;
    const bool done = RecomputeDiffraction(crystal, settings, &no);
    if (declined) *declined = no;
    if (!done) return false;
    // G and G* are in step with the cell since the recompute.
    crystal->UpdateOrientation(false);
    // A declined list is not the one these settings ask for: still to be made.
    crystal->changed = no;
    return true;
}

bool ApplyCrystalEdit(CCrystal* crystal, const DiffractionSettings* settings, bool newOrientation, bool* declined)
{
    if (declined) *declined = false;
    if (!crystal) return false;
    // The metrics once for the edited cell (nothing when the editor has set
    // it through SetCell already).
    crystal->UpdateCellMetrics();
    if (newOrientation) {
        CalcOrientationMatrix(crystal->viewDirection, crystal->G, crystal->U);
        crystal->UGStar = Multiply3x3(crystal->U, crystal->GStar);
    }
    return UpdateDiffraction(crystal, settings, declined);
}
