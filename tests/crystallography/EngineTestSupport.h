// Helpers for the diffraction engine's tests: a scattering-factor table from
// the reference fixtures, crystals built from fixture sites with their
// positions expanded by the group's general positions, and an alert recorder.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "crystallography/Crystal.h"
#include "AlertRecorder.h"
#include "EngineFixtures.h"
#include "framework-core/Exception.h"
#include "crystallography/Recompute.h"
#include "framework-core/Report.h"
#include "crystallography/ScatteringFactors.h"
#include "crystallography/SpaceGroup.h"
#include "crystallography/StructureFactorCalculator.h"

namespace engine_test {

// Loads the fixture elements (H, C, N, O, Na, Si, Cl) as the process-wide
// scattering-factor table, through a file in ASF.dat's format.
inline void LoadFixtureTable()
{
    // ZP_TEST_TMP, when set, replaces the system's temporary directory.
    const char* tmp = std::getenv("ZP_TEST_TMP");
    std::filesystem::path dir = tmp ? tmp : std::filesystem::temp_directory_path();
    dir /= "engine-asf";
    std::filesystem::create_directories(dir);
    // The process id in the name keeps test processes that run side by side from writing over one
    // another's table.
    const std::filesystem::path file = dir / ("ASF-" + std::to_string(::getpid()) + ".dat");
    std::FILE* f = std::fopen(file.c_str(), "w");
    // An ASSERT returns from this function only, which is why it returns void; the caller goes on
    // after a failure.
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "! test elements\n");
    for (const EngineFixtureASF& e : kEngineASF) {
        std::fprintf(f, "%s %d", e.symbol, e.z);
        // Nine significant digits are enough for a float to survive the trip through text
        // unchanged.
        for (double c : e.coef) std::fprintf(f, " %.9g", c);
        std::fprintf(f, " %.9g\n", e.neutron);
    }
    // Closing flushes the buffered text, so it has to come before the load reads the file.
    std::fclose(f);
    ASSERT_TRUE(LoadScatteringFactors(file.u16string()));
    std::filesystem::remove(file);
}

// Matches the symbol exactly, case included. An unknown one records a failure without stopping the
// test, and the first element is returned so that the reference stays valid.
inline const EngineFixtureASF& FixtureElement(const char* symbol)
{
    for (const EngineFixtureASF& e : kEngineASF)
        if (std::strcmp(e.symbol, symbol) == 0) return e;
    ADD_FAILURE() << "no fixture element " << symbol;
    return kEngineASF[0];
}

// The X-ray form factor of a fixture element at d*, in double.
inline double XRayFactor(const char* symbol, double dStar)
{
    const EngineFixtureASF& e = FixtureElement(symbol);
    const double s2 = 0.25 * dStar * dStar;
    double f = e.coef[8];
    // The coefficients alternate, amplitude at 2i and exponent at 2i + 1 for four Gaussians, with
    // the constant at index 8. At d* = 0 the factor is the sum of the amplitudes and the constant.
    for (int i = 0; i < 4; ++i) f += e.coef[2 * i] * std::exp(-e.coef[2 * i + 1] * s2);
    return f;
}

// The first table row with that IT number (and origin choice, when not 0).
inline int RowOf(int number, int origin = 0)
{
    for (int i = 0; i < kSpaceGroupSettingCount; ++i)
        if (kSpaceGroupSettings[i].number == number && (origin == 0 || kSpaceGroupSettings[i].origin == origin))
            return i;
    // The failure does not stop the test, so row 0 is returned as an index that can still be used.
    ADD_FAILURE() << "no row for " << number;
    return 0;
}

// Compares the whole string, so spaces count: the symbol is written as in "P 1 21/c 1".
inline int RowOfFullSymbol(const char* symbol)
{
    for (int i = 0; i < kSpaceGroupSettingCount; ++i)
        if (std::strcmp(kSpaceGroupSettings[i].fullSymbol, symbol) == 0) return i;
    ADD_FAILURE() << "no row " << symbol;
    return 0;
}

// Takes the angles in degrees. The metric tensor is worked out from the narrowed floats, not from
// the arguments, so that it agrees with the cell the crystal holds.
inline void SetCell(CCrystal& c, double a, double b, double cc, double alpha, double beta, double gamma)
{
    c.a = static_cast<float>(a);
    c.b = static_cast<float>(b);
    c.c = static_cast<float>(cc);
    c.alpha = static_cast<float>(alpha);
    c.beta = static_cast<float>(beta);
    c.gamma = static_cast<float>(gamma);
    c.G = CalcMetricTensor(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
    UpdateMetrics(c);
}

// Appends a site and its distinct images under the group's general positions.
inline CCrystal::SiteRec& AddSite(CCrystal& c, const char* symbol, double x, double y, double z, double occupancy = 1.0)
{
    CCrystal::SiteRec site;
    // Widens the symbol character by character, which is right for plain ASCII only.
    site.species[0].type = CAtomType(std::u16string(symbol, symbol + std::strlen(symbol)));
    site.species[0].occupancy = static_cast<float>(occupancy);
    site.x = static_cast<float>(x);
    site.y = static_cast<float>(y);
    site.z = static_cast<float>(z);
    site.included = true;
    // The images of a site lie in one run of the shared positions array, so its start is noted
    // before any is appended.
    site.firstPosition = c.PositionCount();
    // The crystal's space group must be set before this call, because the images come from its
    // operations.
    for (const SymOpMatrix& op : c.spaceGroup.GetGeneralPositions()) {
        double p[3];
        const double s[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            p[i] = op.t[i];
            for (int j = 0; j < 3; ++j) p[i] += op.r[i][j] * s[j];
            // Wraps the image into the cell: -x with x = 0.11 gives -0.11, less floor -1, which is
            // 0.89.
            p[i] -= std::floor(p[i]);
        }
        // On a special position several operations give the same point, which is stored once. Only
        // this site's own run is searched, so two sites at one place each keep their positions.
        bool seen = false;
        for (std::int32_t q = site.firstPosition; q < c.PositionCount() && !seen; ++q) {
            const CCrystal::PositionRec& o = c.positions[static_cast<std::size_t>(q)];
            const double o3[3] = {o.x, o.y, o.z};
            bool same = true;
            for (int i = 0; i < 3; ++i) {
                double d = p[i] - o3[i];
                // Taking off the nearest integer compares across the cell edge: 0.99999 against 0
                // leaves -0.00001, which is the same point within 1e-4.
                d -= std::nearbyint(d);
                same = same && std::fabs(d) < 1e-4;
            }
            seen = same;
        }
        if (!seen)
            c.positions.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
    }
    // The count must be filled in before the push, which stores a copy of the site.
    site.positionCount = c.PositionCount() - site.firstPosition;
    c.sites.push_back(site);
    // The caller may go on setting fields through this reference, but only until the next site is
    // added, since that append may move the stored sites.
    return c.sites.back();
}

// A crystal from fixture sites in a table row, displacement factors applied.
inline CCrystal MakeFixtureCrystal(const EngineFixtureCell& cell, int row, const EngineFixtureSite* sites, std::size_t n)
{
    CCrystal c;
    // The group comes before the sites, as AddSite expands them with it; the origin choice is read
    // from the same row.
    c.spaceGroup.SetTableIndex(row, kSpaceGroupSettings[row].origin, CSpaceGroup::kSymbolFull);
    SetCell(c, cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma);
    c.applyDisplacementFactors = true;
    for (std::size_t i = 0; i < n; ++i) {
        const EngineFixtureSite& s = sites[i];
        CCrystal::SiteRec& site = AddSite(c, s.symbol, s.x, s.y, s.z, s.occupancy);
        site.displacementType = s.displacementType;
        // disp[0] is B and is copied for every type; disp[1] to disp[6] hold the tensor in the
        // order 11, 22, 33, 12, 13, 23 and are used for types 2 and 3 only.
        site.B = static_cast<float>(s.disp[0]);
        const auto v = [&](int j) { return static_cast<float>(s.disp[j]); };
        if (s.displacementType == 2) {
            site.U11 = v(1), site.U22 = v(2), site.U33 = v(3), site.U12 = v(4), site.U13 = v(5), site.U23 = v(6);
        } else if (s.displacementType == 3) {
            site.b11 = v(1), site.b22 = v(2), site.b33 = v(3), site.b12 = v(4), site.b13 = v(5), site.b23 = v(6);
        }
    }
    return c;
}

// A monoclinic crystal in the group given whose sites each have a B of their own.
inline CCrystal SitesWithBs(const char* group)
{
    CCrystal c;
    c.spaceGroup.SetTableIndex(RowOfFullSymbol(group), 0, CSpaceGroup::kSymbolFull);
    SetCell(c, 6.1, 7.3, 8.2, 90, 101.3, 90);
    c.applyDisplacementFactors = true;
    // C and O occur twice, each time with another B, so an element alone does not settle a site's
    // displacement factor.
    const char* elements[] = {"C", "N", "O", "S", "C", "O"};
    for (int s = 0; s < 6; ++s) {
        // fmod keeps the coordinates below 1: for s = 2 they are 0.346, 0.258 and 0.734.
        CCrystal::SiteRec& site = AddSite(c, elements[s], std::fmod(0.11 + 0.618 * s, 1.0),
                                          std::fmod(0.43 + 0.414 * s, 1.0), std::fmod(0.27 + 0.732 * s, 1.0));
        site.displacementType = 1;
        // B rises from 0.6 for the first site to 2.85 for the sixth.
        site.B = 0.6f + 0.45f * static_cast<float>(s);
    }
    return c;
}

// While it lives, small crystals take the sums per scatterer (and the pairs)
// as large ones do: for tests of those roads and of the sums kept between
// passes.
class SumsPerScattererForSmallCrystals {
public:
    // The setter hands back the former threshold, which is kept for the destructor. The setting is
    // static, so it holds for all calculators while the guard lives, and nested guards must end in
    // reverse order.
    SumsPerScattererForSmallCrystals() : before_(CStructureFactorCalculator::SetLeastWorkForSumsPerScatterer(0.0)) {}
    ~SumsPerScattererForSmallCrystals() { CStructureFactorCalculator::SetLeastWorkForSumsPerScatterer(before_); }
    // A copy would put the old threshold back a second time, perhaps while another guard is still
    // in force.
    SumsPerScattererForSmallCrystals(const SumsPerScattererForSmallCrystals&) = delete;
    SumsPerScattererForSmallCrystals& operator=(const SumsPerScattererForSmallCrystals&) = delete;

private:
    double before_;
};

// This group has an inversion centre, in contrast to the next one.
inline CCrystal MonoclinicWithBs() { return SitesWithBs("P 1 21/c 1"); }
// No centre: its F are complex.
inline CCrystal AcentricWithBs() { return SitesWithBs("P 1 21 1"); }

// Only the mode, the radiation and the limit on the reflexion count vary between callers;
// wavelengths and resolution stay fixed, so that lists made with it can be compared.
inline DiffractionSettings Settings(std::int32_t mode, std::int32_t radiation, bool restrict, std::int32_t maxRefs)
{
    DiffractionSettings s;
    s.mode = mode;
    s.radiation = radiation;
    s.lambdaElectron = 0.037f;
    s.lambdaXRay = 1.5406f;
    s.dMin = 0.6f;
    s.restrictNumRefs = restrict;
    s.maxNumRefs = maxRefs;
    return s;
}

// Compares with exact equality, floats included, and in order: a list kept between passes must
// match a fresh one with no tolerance.
inline void ExpectSameList(const CCrystal& kept, const CCrystal& fresh)
{
    // The loop indexes both lists by the length of the first, so unequal lengths must end the
    // comparison here.
    ASSERT_EQ(kept.ReflexionCount(), fresh.ReflexionCount());
    EXPECT_EQ(kept.maxIntensity, fresh.maxIntensity);
    EXPECT_EQ(kept.strongestReflexion, fresh.strongestReflexion);
    for (std::size_t i = 0; i < kept.reflexions.size(); ++i) {
        const CCrystal::ReflexionRec& a = kept.reflexions[i];
        const CCrystal::ReflexionRec& b = fresh.reflexions[i];
        // ASSERT stops at the first reflexion that differs, and the index printed tells which one.
        ASSERT_EQ(std::tie(a.status, a.h, a.k, a.l), std::tie(b.status, b.h, b.k, b.l)) << i;
        ASSERT_EQ(std::tie(a.dStar, a.intensity, a.fReal, a.fImag, a.gx, a.gy, a.gz),
                  std::tie(b.dStar, b.intensity, b.fReal, b.fImag, b.gx, b.gy, b.gz))
            << i;
        ASSERT_EQ(std::tie(a.displayedIntensity, a.intensityFactor, a.selected, a.visible),
                  std::tie(b.displayedIntensity, b.intensityFactor, b.selected, b.visible))
            << i;
        // The array is compared element by element, as == on two arrays would compare their
        // addresses.
        ASSERT_TRUE(std::equal(std::begin(a.screenPoint), std::end(a.screenPoint), std::begin(b.screenPoint))) << i;
    }
}

} // namespace engine_test
