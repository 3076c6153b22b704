/*
 * Works out the atomic inputs to diffraction for single sites and hands whole-reflexion sums to
 * the structure-factor calculator. Species are first matched to the scattering table, which leaves
 * an index in each one; the site factor later looks its entry up by that index, so the matching
 * has to come first. Displacement goes through one six-term tensor, used both to evaluate a factor
 * directly and to rewrite U sites as beta sites. Results are returned or written into the
 * crystal's own records.
 */
#include "crystallography/Intensities.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "crystallography/ScatteringFactors.h"
#include "framework-core/Exception.h"

namespace {

// A species counts when its occupancy is above this (compared in double).
constexpr double kOccupancyThreshold = 0.001;

// One species' scattering factor from its table entry (e = -d*²/4).
float SpeciesFactor(const ASFRec& entry, std::int32_t radiation, float dStar)
{
    // A neutron length doesn't vary with d*, so the Gaussian sum is skipped.
    if (radiation == kRadiationNeutrons) return entry.neutronLength;
    const float e = -0.25f * dStar * dStar;
    const double ed = static_cast<double>(e);
    float fx = 0.0f;
    for (const ASFRec::Gaussian& g : entry.gauss)
        fx += g.a * static_cast<float>(std::exp(static_cast<double>(g.b) * ed));
    fx += entry.c;
    // For d* above 0, e is negative, so the negative constant gives a positive factor wherever Z
    // exceeds the X-ray value.
    if (radiation == kRadiationElectrons) return (static_cast<float>(entry.Z) - fx) * -850.0f / e;
    return fx;
}

float IsotropicFactor(double B, float dStar)
{
    // With B = 2 and d* = 0.5, e is -0.125 and the factor about 0.88.
    const float e = -0.25f * static_cast<float>(B) * dStar * dStar;
    return static_cast<float>(std::exp(static_cast<double>(e)));
}

double BetaExponent(const double b[6], double h, double k, double l)
{
    // Mixed products enter once, because b[3] to b[5] already carry their factor 2.
    return b[0] * h * h + b[1] * k * k + b[2] * l * l + b[3] * h * k + b[4] * h * l + b[5] * k * l;
}

} // namespace

void ResolveAtomTypes(CCrystal& crystal)
{
    const std::vector<ASFRec>& table = GetScatteringFactorTable();
    std::vector<CAtomType> types;
    // Built in table order, so a position in this list is also the index into the table.
    types.reserve(table.size());
    for (const ASFRec& e : table) types.push_back(CAtomType(e.Symbol()));

    std::u16string missing;
    std::vector<CAtomType> listed;
    for (CCrystal::SiteRec& site : crystal.sites) {
        for (CCrystal::SpeciesRec& sp : site.species) {
            // Written as a negation so that a not-a-number occupancy is skipped too. A skipped
            // species keeps the asfIndex it had.
            if (!(static_cast<double>(sp.occupancy) > kOccupancyThreshold)) continue;
            const auto it = std::find(types.begin(), types.end(), sp.type);
            if (it != types.end()) {
                sp.asfIndex = static_cast<std::int32_t>(it - types.begin());
                continue;
            }
            // Set before the duplicate check, so repeated species of a missing type get -1 as
            // well, though the type is named once.
            sp.asfIndex = -1; // scatters nothing
            if (std::find(listed.begin(), listed.end(), sp.type) != listed.end()) continue;
            listed.push_back(sp.type);
            if (!missing.empty()) missing += u", ";
            missing += sp.type.GetSymbol();
        }
    }
    if (!listed.empty()) {
        CQVXDiffractNoASF alert(2, 0, __LINE__, missing);
        alert.Report();
    }
}

float CalcScatteringFactor(const CCrystal::SiteRec& site, std::int32_t radiation, float dStar)
{
    float f = 0.0f;
    for (const CCrystal::SpeciesRec& sp : site.species) {
        if (!(sp.occupancy > 0.0f)) continue;
        const ASFRec* entry = ScatteringFactorEntry(sp.asfIndex);
        if (!entry) continue;
        f += sp.occupancy * SpeciesFactor(*entry, radiation, dStar);
    }
    return f;
}

void GetSiteBeta(const CCrystal& crystal, const CCrystal::SiteRec& site, double beta[6])
{
    for (int i = 0; i < 6; ++i) beta[i] = 0.0;
    if (site.displacementType == 3) {
        const float b[6] = {site.b11, site.b22, site.b33, site.b12, site.b13, site.b23};
        for (int i = 0; i < 6; ++i) beta[i] = b[i];
    } else if (site.displacementType == 2) {
        // With a* = 0.1 and U11 = 0.05, beta[0] is 19.74 x 0.01 x 0.05, about 0.0099.
        const double p2 = 2.0 * kPi * kPi;
        const double as = crystal.aStar, bs = crystal.bStar, cs = crystal.cStar;
        beta[0] = p2 * as * as * site.U11;
        beta[1] = p2 * bs * bs * site.U22;
        beta[2] = p2 * cs * cs * site.U33;
        beta[3] = 2.0 * p2 * as * bs * site.U12;
        beta[4] = 2.0 * p2 * as * cs * site.U13;
        beta[5] = 2.0 * p2 * bs * cs * site.U23;
    }
}

float CalcDebyeWaller(const CCrystal& crystal, const CCrystal::SiteRec& site, const CCrystal::ReflexionRec& r)
{
    switch (site.displacementType) {
    case 1: return IsotropicFactor(site.B, r.dStar);
    case 2:
    case 3: {
        double beta[6];
        GetSiteBeta(crystal, site, beta);
        return static_cast<float>(std::exp(-BetaExponent(beta, r.h, r.k, r.l)));
    }
    default: return 1.0f;
    }
}

// Sites already at type 3 are passed over, so a second call changes nothing. The betas include the
// reciprocal lengths of the moment and don't follow a later change of cell.
bool ConvertUToBeta(CCrystal& crystal)
{
    if (!crystal.applyDisplacementFactors) return true;
    for (CCrystal::SiteRec& site : crystal.sites) {
        if (site.displacementType != 2) continue;
        double beta[6];
        GetSiteBeta(crystal, site, beta);
        site.b11 = static_cast<float>(beta[0]);
        site.b22 = static_cast<float>(beta[1]);
        site.b33 = static_cast<float>(beta[2]);
        site.b12 = static_cast<float>(beta[3]);
        site.b13 = static_cast<float>(beta[4]);
        site.b23 = static_cast<float>(beta[5]);
        // Changed last: GetSiteBeta chooses by this type, and from here on reads the stored b
        // values instead of U.
        site.displacementType = 3;
    }
    return true;
}

bool SameSiteSpecies(const CCrystal::SiteRec& site, const CCrystal::SiteRec& previous)
{
    // Compared slot by slot, so the same species in another order count as different.
    for (int i = 0; i < 3; ++i) {
        if (site.species[i].type != previous.species[i].type) return false;
        if (site.species[i].occupancy != previous.species[i].occupancy) return false;
    }
    return true;
}

bool CalcStructureFactor(const CCrystal& crystal, std::int32_t radiation, CCrystal::ReflexionRec& r)
{
    if (r.status != kReflexionAllowed) return true;
    // Calculator and workspace are built anew on each call; CalcIntensities shares one calculator
    // over the whole list instead.
    const CStructureFactorCalculator calc(crystal, radiation);
    CStructureFactorCalculator::Workspace w = calc.MakeWorkspace();
    calc.Compute(r, w);
    return true;
}
