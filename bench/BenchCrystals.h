// Crystals the benchmark programs share, built in code so that every run and
// every build measures the same structure.
#pragma once
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "crystallography/Crystal.h"
#include "crystallography/Recompute.h"
#include "crystallography/ScatteringFactors.h"
#include "crystallography/SpaceGroup.h"
#include "framework-core/Report.h"

namespace bench {

// The row of the space-group table with this full symbol (and origin choice
// when not 0); 0 when there is none.
inline int RowOf(const char* fullSymbol, int origin = 0)
{
    for (int i = 0; i < kSpaceGroupSettingCount; ++i)
        if (std::strcmp(kSpaceGroupSettings[i].fullSymbol, fullSymbol) == 0 &&
            (origin == 0 || kSpaceGroupSettings[i].origin == origin))
            return i;
    return 0;
}

// Expands a site to every general position of the crystal's group, reduced
// into the cell, and appends it.
inline void AddGeneralSite(CCrystal& c, CCrystal::SiteRec site)
{
    const std::vector<SymOpMatrix> ops = c.spaceGroup.GetGeneralPositions();
    site.included = true;
    site.firstPosition = c.PositionCount();
    site.positionCount = static_cast<std::int32_t>(ops.size());
    for (const SymOpMatrix& op : ops) {
        const float p[3] = {site.x, site.y, site.z};
        float q[3];
        for (int i = 0; i < 3; ++i) {
            q[i] = op.t[i] + op.r[i][0] * p[0] + op.r[i][1] * p[1] + op.r[i][2] * p[2];
            q[i] -= std::floor(q[i]);
        }
        c.positions.push_back({q[0], q[1], q[2]});
    }
    c.sites.push_back(site);
}

// The large crystal a user may well open: P 1 21/c 1, 20 x 22 x 24 Å,
// beta 101.3°, 1,000 general sites (4,000 atoms) of C, N, O and S, each with
// an isotropic B of its own, evenly from 0.6 to 3.0 Å² (as real structures
// have, every site's differs). At d-min 0.5 Å the list holds 346,961
// reflexions.
inline CCrystal LargeMonoclinic()
{
    CCrystal c;
    c.spaceGroup.SetTableIndex(RowOf("P 1 21/c 1"), 0, CSpaceGroup::kSymbolFull);
    c.SetCell(20.0f, 22.0f, 24.0f, 90.0f, 101.3f, 90.0f);
    c.applyDisplacementFactors = true;
    constexpr int kSites = 1000;
    const char16_t* elements[] = {u"C", u"C", u"N", u"O", u"C", u"O", u"C", u"S"};
    for (int s = 0; s < kSites; ++s) {
        CCrystal::SiteRec site;
        site.species[0].type = CAtomType(std::u16string_view(elements[s % 8]));
        site.species[0].occupancy = 1.0f;
        // Scattered, irrational-looking coordinates.
        site.x = static_cast<float>(std::fmod(0.1234 + 0.618034 * s, 1.0));
        site.y = static_cast<float>(std::fmod(0.4321 + 0.414214 * s, 1.0));
        site.z = static_cast<float>(std::fmod(0.2718 + 0.732051 * s, 1.0));
        site.displacementType = 1;
        site.B = 0.6f + 2.4f * static_cast<float>(s) / static_cast<float>(kSites - 1);
        AddGeneralSite(c, site);
    }
    UpdateMetrics(c);
    // Oriented as a crystal read from a file is: U from the view direction [0 0 1].
    CalcOrientationMatrix(c.viewDirection, c.G, c.U);
    c.UGStar = Multiply3x3(c.U, c.GStar);
    return c;
}

// How the sites of a benchmark structure carry their isotropic B: each its
// own (evenly from 0.6 to 3.0 Å², as refined structures have), or one of 24
// values shared by groups of sites (B given to a tenth).
enum class BShare { kPerSite, kGroups };

// A structure of `sites` general sites drawn in turn from the first
// `elements` (4, 7 or 12) of C N O S Cl Fe Cu P Si Na Mg Zn, in the group of
// this full symbol and the cell given.
inline CCrystal StructureIn(const char* group, int sites, int elements, BShare bShare, float a, float b, float c,
                            float alpha, float beta, float gamma)
{
    CCrystal x;
    x.spaceGroup.SetTableIndex(RowOf(group), 0, CSpaceGroup::kSymbolFull);
    x.SetCell(a, b, c, alpha, beta, gamma);
    x.applyDisplacementFactors = true;
    const char16_t* names[] = {u"C", u"N", u"O", u"S", u"Cl", u"Fe", u"Cu", u"P", u"Si", u"Na", u"Mg", u"Zn"};
    for (int s = 0; s < sites; ++s) {
        CCrystal::SiteRec site;
        site.species[0].type = CAtomType(std::u16string_view(names[s % elements]));
        site.species[0].occupancy = 1.0f;
        site.x = static_cast<float>(std::fmod(0.1234 + 0.618034 * s, 1.0));
        site.y = static_cast<float>(std::fmod(0.4321 + 0.414214 * s, 1.0));
        site.z = static_cast<float>(std::fmod(0.2718 + 0.732051 * s, 1.0));
        site.displacementType = 1;
        site.B = bShare == BShare::kPerSite ? 0.6f + 2.4f * static_cast<float>(s) / static_cast<float>(sites - 1)
                                            : 0.6f + 0.1f * static_cast<float>(s % 24);
        AddGeneralSite(x, site);
    }
    UpdateMetrics(x);
    CalcOrientationMatrix(x.viewDirection, x.G, x.U);
    x.UGStar = Multiply3x3(x.U, x.GStar);
    return x;
}

// In P 1 21/c 1 (centric: 4 positions per site) or P 1 21 1 (acentric: 2
// positions), in a monoclinic cell (beta the only angle that is not 90°).
inline CCrystal Structure(int sites, int elements, BShare bShare, bool centric, float a, float b, float c, float beta)
{
    return StructureIn(centric ? "P 1 21/c 1" : "P 1 21 1", sites, elements, bShare, a, b, c, 90.0f, beta, 90.0f);
}

// The large crystal's cell (347k reflexions at d-min 0.5 Å) with 1,000 sites.
inline CCrystal LargeStructure(int elements, BShare bShare, bool centric)
{
    return Structure(1000, elements, bShare, centric, 20.0f, 22.0f, 24.0f, 101.3f);
}

// 4,000 atoms in the large cell in another group: P 1 (4,000 sites), P -1
// (2,000), P 1 21 1 (2,000), P 1 21/c 1 or P b c a (1,000; `Pbca` takes an
// orthogonal cell of the same lengths).
inline CCrystal LargeIn(const char* group, int elements, BShare bShare)
{
    const bool orthorhombic = std::string_view(group) == "P 21/b 21/c 21/a";
    const int positions = orthorhombic                              ? 8
                          : std::string_view(group) == "P 1"        ? 1
                          : std::string_view(group) == "P 1 21/c 1" ? 4
                                                                    : 2;
    return StructureIn(group, 4000 / positions, elements, bShare, 20.0f, 22.0f, 24.0f, 90.0f,
                       orthorhombic ? 90.0f : 101.3f, 90.0f);
}

// A small crystal of 100 sites of seven elements, a B each, P 1 21/c 1 in
// a 7.12 x 9.45 x 10.31 Å cell (beta 107.3°): at d-min 0.52 Å 19,721
// reflexions. scripts/bench-gemmi-sf builds the same structure.
inline CCrystal SmallSevenElements() { return Structure(100, 7, BShare::kPerSite, true, 7.12f, 9.45f, 10.31f, 107.3f); }

// Moves one position of the crystal up by a float's last bit on odd steps and
// back down on even ones, so that an intensity pass repeated in a loop meets a structure
// other than the last: the engine keeps the per-scatterer sums of the last
// structure, and a benchmark of the sums themselves must not be served them.
// The step is far within the engine's tolerance for symmetry images, so the
// same sums are shared as before.
inline void NudgePosition(CCrystal& c, std::int64_t step)
{
    for (CCrystal::PositionRec& p : c.positions) {
        if (!(p.x > 0.25f && p.x < 0.75f)) continue;
        p.x = std::nextafter(p.x, step % 2 == 1 ? 1.0f : 0.0f);
        return;
    }
}

// The engine as the program runs it (one OpenMP thread), alerts answered
// "Continue" (to large lists) and the scattering factors loaded; without the
// table every site scatters nothing and the figures would mean nothing, so
// the program named stops.
inline void StartEngine(const char* program)
{
    static bool done = false;
    if (done) return;
    done = true;
    omp_set_dynamic(0);
    omp_set_num_threads(1);
    SetQuietMode(false);
    SetAlertHandler([](int, const CQVException&) { return 1; });
    if (!LoadScatteringFactors()) {
        std::fprintf(stderr,
                     "%s: \"ASF.dat\" not found (a build without the source tree's data needs it beside the program "
                     "or in the data folders)\n",
                     program);
        std::exit(1);
    }
}

} // namespace bench
