// The zone-axis records of bundled samples with glide planes and centred
// lattices (corundum R -3 c, the C-centred monoclinic CaTschermak, silicon
// F d -3 m) against the zone cells an independent library gives
// (scripts/gen_zone_cells.py): the two vectors of every record span the
// lattice of the zone's seen reflexions, and are a reduced basis of it.
// Test label: threads (the engine's OpenMP loops)
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "SampleCrystal.h"
#include "ZoneCellReference.h"
#include "crystallography/Absences.h"
#include "crystallography/Recompute.h"
#include "crystallography/ReflexionGeneration.h"
#include "crystallography/ZoneAxes.h"

namespace {

using Index = std::array<std::int64_t, 3>;

Index Cross(const Index& a, const Index& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Index Of(const ZoneAxisRec::Vector& v) { return {v.h, v.k, v.l}; }

// Whether x = a p + b q with whole a and b (p and q not parallel): the cross
// products x × q = a (p × q) and p × x = b (p × q) must be whole multiples.
bool IntegerCombination(const Index& p, const Index& q, const Index& x)
{
    const Index n = Cross(p, q), xq = Cross(x, q), px = Cross(p, x);
    int i = 0;
    while (n[i] == 0) ++i;
    if (xq[i] % n[i] != 0 || px[i] % n[i] != 0) return false;
    const std::int64_t a = xq[i] / n[i], b = px[i] / n[i];
    for (int j = 0; j < 3; ++j)
        if (x[j] != a * p[j] + b * q[j]) return false;
    return true;
}

// A sample read and recomputed for X-rays down to a d-spacing that takes in
// every (h k l) with indices up to 9, the zone table's range, and its list.
struct SampleZones {
    CCrystal crystal;
    CZoneAxisList list;
    std::vector<Index> seen; // the list's seen reflexions with indices up to 9

    explicit SampleZones(const char* file)
    {
        LoadSampleElements();
        crystal = ReadSample(file);
        DiffractionSettings settings;
        settings.mode = kModeReciprocalLattice;
        settings.radiation = kRadiationXRays;
        settings.restrictNumRefs = false;
        double dStarMax = 0;
        for (int h : {-9, 9})
            for (int k : {-9, 9})
                for (int l : {-9, 9}) dStarMax = std::max(dStarMax, double(CalcDStar(crystal.GStar, h, k, l)));
        settings.dMin = float(0.999 / dStarMax);
        EXPECT_TRUE(UpdateDiffraction(&crystal, &settings));
        for (const CCrystal::ReflexionRec& r : crystal.reflexions)
            if (std::abs(r.h) <= 9 && std::abs(r.k) <= 9 && std::abs(r.l) <= 9 && r.status == kReflexionAllowed &&
                r.intensity > 1.1920929e-07f * crystal.maxIntensity)
                seen.push_back({r.h, r.k, r.l});
        BuildDirectionList(crystal, settings, list);
    }
};

const SampleZones& Zones(const std::string& file)
{
    static std::map<std::string, SampleZones> cache;
    auto it = cache.find(file);
    if (it == cache.end()) it = cache.try_emplace(file, file.c_str()).first;
    return it->second;
}

} // namespace

TEST(SampleZoneCells, EveryRecordSpansTheSeenReflexionsOfItsZone)
{
    for (const ZoneIndexReference& reference : kZoneIndices) {
        SCOPED_TRACE(reference.crystal);
        const SampleZones& zones = Zones(reference.crystal);
        const CAbsenceRules rules(zones.crystal);
        ASSERT_EQ(zones.list.records.size(), std::strlen(reference.indices));
        int full = 0;
        for (std::size_t i = 0; i < zones.list.records.size(); ++i) {
            const ZoneAxisRec& z = zones.list.records[i];
            const char expected = reference.indices[i];
            SCOPED_TRACE(testing::Message() << "[" << z.u << " " << z.v << " " << z.w << "]");
            if (expected == '0') {
                EXPECT_EQ(z.count, 0);
                continue;
            }
            if (expected == '-') {
                // One row: every seen reflexion of the zone is a multiple of its vector.
                ASSERT_EQ(z.count, 1);
                const Index p = Of(z.vector[0]);
                EXPECT_EQ(p[0] * z.u + p[1] * z.v + p[2] * z.w, 0);
                EXPECT_NE(rules.Classify(z.vector[0].h, z.vector[0].k, z.vector[0].l), kReflexionLatticeAbsence);
                for (const Index& x : zones.seen)
                    if (x[0] * z.u + x[1] * z.v + x[2] * z.w == 0) {
                        const std::int64_t m = p[0] != 0 ? x[0] / p[0] : p[1] != 0 ? x[1] / p[1] : x[2] / p[2];
                        EXPECT_EQ(x, (Index{m * p[0], m * p[1], m * p[2]})) << x[0] << " " << x[1] << " " << x[2];
                    }
                continue;
            }
            ASSERT_EQ(z.count, 3);
            ++full;
            const Index p = Of(z.vector[0]), q = Of(z.vector[1]);
            // The lattice's index in the zone's plane: |p × q| in units of [u v w].
            const Index n = Cross(p, q);
            const Index uvw = {z.u, z.v, z.w};
            int j = 0;
            while (uvw[j] == 0) ++j;
            const std::int64_t index = std::llabs(n[j] / uvw[j]);
            EXPECT_EQ(Cross(n, uvw), (Index{0, 0, 0}));
            EXPECT_EQ(index, std::strchr("0123456789abcdefghijklmnopqrstuvwxyz", expected) -
                                 "0123456789abcdefghijklmnopqrstuvwxyz");
            for (const ZoneAxisRec::Vector& v : {z.vector[0], z.vector[1]})
                EXPECT_NE(rules.Classify(v.h, v.k, v.l), kReflexionLatticeAbsence) << v.h << " " << v.k << " " << v.l;
            EXPECT_EQ(Of(z.vector[2]), (Index{p[0] + q[0], p[1] + q[1], p[2] + q[2]}));
            EXPECT_GE(z.angle12, 90.0f - 1e-3f);
            for (const Index& x : zones.seen)
                if (x[0] * z.u + x[1] * z.v + x[2] * z.w == 0) {
                    EXPECT_TRUE(IntegerCombination(p, q, x)) << x[0] << " " << x[1] << " " << x[2];
                }
        }
        EXPECT_GT(full, 1000);
    }
}

TEST(SampleZoneCells, ChosenZonesHaveTheReducedCell)
{
    for (const ZoneCellReference& reference : kZoneCells) {
        if (std::string(reference.crystal) == "Monoclinic") continue; // the grid fit test's own crystal
        SCOPED_TRACE(testing::Message() << reference.crystal << " [" << reference.u << " " << reference.v << " "
                                        << reference.w << "]");
        const SampleZones& zones = Zones(reference.crystal);
        const ZoneAxisRec* z = nullptr;
        for (const ZoneAxisRec& r : zones.list.records)
            if (r.u == reference.u && r.v == reference.v && r.w == reference.w) z = &r;
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(z->count, 3);
        EXPECT_NEAR(z->vector[0].dStar, reference.dStar1, 1e-5 * reference.dStar1);
        EXPECT_NEAR(z->vector[1].dStar, reference.dStar2, 1e-5 * reference.dStar2);
        EXPECT_NEAR(z->ratio21, reference.ratio, 1e-5 * reference.ratio);
        EXPECT_NEAR(z->angle12, reference.angle, 0.01);
    }
    // Corundum's strongest reflexions, (3 0 0) and (-3 0 0), lie on the grid of [0 1 1].
    const SampleZones& corundum = Zones("Corundum.qvdf");
    for (const ZoneAxisRec& r : corundum.list.records)
        if (r.u == 0 && r.v == 1 && r.w == 1) {
            EXPECT_TRUE(IntegerCombination(Of(r.vector[0]), Of(r.vector[1]), {3, 0, 0}));
        }
}
