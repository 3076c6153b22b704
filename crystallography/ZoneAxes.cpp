#include "crystallography/ZoneAxes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "crystallography/Absences.h"
#include "crystallography/DiffractionProgress.h"
#include "crystallography/Intensities.h"
#include "framework-core/Progress.h"
#include "crystallography/ReflexionGeneration.h"

namespace {

constexpr unsigned kIdsCalculatingIntensities = 2650;  // "Calculating intensities for %d reflexions..."
constexpr std::int32_t kIndexRange = 9;
constexpr std::int32_t kTableSize = 19 * 19 * 19 - 1;  // every (h, k, l) in -9..9 but the origin
// A reflexion is seen when its intensity exceeds this fraction of the strongest.
constexpr float kSeenFraction = 1.1920929e-07f;

struct Index3 {
    std::int32_t h, k, l;
};

float DStarOf(const Matrix3& g, std::int32_t h, std::int32_t k, std::int32_t l)
{
    return CalcDStar(g, static_cast<float>(h), static_cast<float>(k), static_cast<float>(l));
}

bool Parallel(const Index3& a, const Index3& b)
{
    const std::int64_t x = static_cast<std::int64_t>(a.k) * b.l - static_cast<std::int64_t>(a.l) * b.k;
    const std::int64_t y = static_cast<std::int64_t>(a.l) * b.h - static_cast<std::int64_t>(a.h) * b.l;
    const std::int64_t z = static_cast<std::int64_t>(a.h) * b.k - static_cast<std::int64_t>(a.k) * b.h;
    return x == 0 && y == 0 && z == 0;
}

// Everything one BuildDirectionList call computes once.
class CZoneTable {
public:
    CZoneTable(const CCrystal& crystal, std::int32_t radiation)
        : crystal_(crystal), rules_(crystal), calc_(crystal, radiation), work_(calc_.MakeWorkspace()),
          threshold_(kSeenFraction * crystal.maxIntensity)
    {
        table_.reserve(kTableSize);
        CProgress<int> progress(kIdsCalculatingIntensities, 0, 0, kTableSize, kTableSize);
        StatusThreadRecord* record = CStatus::GetThreadRecord();
        for (std::int32_t h = -kIndexRange; h <= kIndexRange; ++h)
            for (std::int32_t k = -kIndexRange; k <= kIndexRange; ++k)
                for (std::int32_t l = -kIndexRange; l <= kIndexRange; ++l) {
                    if (h == 0 && k == 0 && l == 0) continue;
                    CCrystal::ReflexionRec r;
                    r.h = h;
                    r.k = k;
                    r.l = l;
                    r.dStar = DStarOf(crystal.GStar, h, k, l);
                    r.status = rules_.Classify(h, k, l);
                    if (r.status == kReflexionAllowed) calc_.Compute(r, work_);
                    table_.push_back(r);
                    AdvanceProgress(record, static_cast<int>(table_.size()));
                }
        // d* ascending, equal d* by (h, k, l): the same table always gives the same zones.
        order_.resize(table_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::int32_t>(i);
        std::sort(order_.begin(), order_.end(), [this](std::int32_t a, std::int32_t b) {
            const CCrystal::ReflexionRec& x = table_[static_cast<std::size_t>(a)];
            const CCrystal::ReflexionRec& y = table_[static_cast<std::size_t>(b)];
            if (x.dStar != y.dStar) return x.dStar < y.dStar;
            if (x.h != y.h) return x.h < y.h;
            if (x.k != y.k) return x.k < y.k;
            return x.l < y.l;
        });
    }

    ZoneAxisRec Zone(std::int32_t u, std::int32_t v, std::int32_t w)
    {
        ZoneAxisRec rec;
        rec.u = u;
        rec.v = v;
        rec.w = w;
        // The first two non-parallel reflexions of the zone (any status): the
        // partners a weak candidate may be rescued with.
        const Index3* q1 = nullptr;
        const Index3* q2 = nullptr;
        Index3 q1v{}, q2v{};
        for (const std::int32_t i : order_) {
            const CCrystal::ReflexionRec& r = table_[static_cast<std::size_t>(i)];
            if (!InZone(r, u, v, w)) continue;
            const Index3 p{r.h, r.k, r.l};
            if (!q1) {
                q1v = p;
                q1 = &q1v;
            } else if (!Parallel(q1v, p)) {
                q2v = p;
                q2 = &q2v;
                break;
            }
        }
        Index3 held[2]{};
        float heldD[2]{};
        int count = 0;
        for (const std::int32_t i : order_) {
            const CCrystal::ReflexionRec& r = table_[static_cast<std::size_t>(i)];
            if (!InZone(r, u, v, w)) continue;
            const Index3 p{r.h, r.k, r.l};
            if (r.status == 0 || r.status == kReflexionOrigin || r.status == kReflexionLatticeAbsence) continue;
            if (count == 1 && Parallel(held[0], p)) continue;
            if (!Seen(r.intensity)) {
                // The first zone reflexion not parallel to p.
                const Index3* q = q1 && !Parallel(*q1, p) ? q1 : (q2 && !Parallel(*q2, p) ? q2 : nullptr);
                if (!q || !Rescued(p, *q)) continue;
            }
            held[count] = p;
            heldD[count] = r.dStar;
            ++count;
            if (count == 2) break;
        }
        for (int i = 0; i < count; ++i) rec.vector[i] = {held[i].h, held[i].k, held[i].l, heldD[i]};
        rec.count = count;
        if (count < 2) return rec;

        ZoneAxisRec::Vector& a = rec.vector[0];
        ZoneAxisRec::Vector& b = rec.vector[1];
        float angle = AngleBetweenReflexions(crystal_, a.h, a.k, a.l, b.h, b.k, b.l);
        if (angle < 90.0f) {
            b.h = -b.h;
            b.k = -b.k;
            b.l = -b.l;
            angle = 180.0f - angle;
        }
        ZoneAxisRec::Vector& c = rec.vector[2];
        c.h = a.h + b.h;
        c.k = a.k + b.k;
        c.l = a.l + b.l;
        c.dStar = DStarOf(crystal_.GStar, c.h, c.k, c.l);
        rec.count = 3;
        rec.ratio21 = b.dStar / a.dStar;
        rec.ratio31 = c.dStar / a.dStar;
        rec.ratio32 = c.dStar / b.dStar;
        rec.angle12 = angle;
        rec.angle13 = AngleBetweenReflexions(crystal_, a.h, a.k, a.l, c.h, c.k, c.l);
        rec.angle23 = AngleBetweenReflexions(crystal_, b.h, b.k, b.l, c.h, c.k, c.l);
        return rec;
    }

private:
    static bool InZone(const CCrystal::ReflexionRec& r, std::int32_t u, std::int32_t v, std::int32_t w)
    {
        return static_cast<std::int64_t>(r.h) * u + static_cast<std::int64_t>(r.k) * v +
                   static_cast<std::int64_t>(r.l) * w ==
               0;
    }

    // Compared by multiplication, so a maximum of 0 gives no not-a-number.
    bool Seen(float intensity) const { return intensity > threshold_; }

    // A weak p is still seen in the pattern when p + q, or failing that
    // q - p, is an allowed and strong reflexion.
    bool Rescued(const Index3& p, const Index3& q)
    {
        return StrongAllowed({p.h + q.h, p.k + q.k, p.l + q.l}) || StrongAllowed({q.h - p.h, q.k - p.k, q.l - p.l});
    }

    // Sums and differences of two table entries have indices within -18..18;
    // each is worked out once per list.
    static constexpr std::int32_t kSumRange = 2 * kIndexRange;
    static constexpr std::int32_t kSumSpan = 2 * kSumRange + 1;

    bool StrongAllowed(const Index3& s)
    {
        const std::size_t slot = static_cast<std::size_t>(((s.h + kSumRange) * kSumSpan + s.k + kSumRange) * kSumSpan +
                                                          s.l + kSumRange);
        if (strong_[slot] == 0) strong_[slot] = ComputeStrongAllowed(s) ? 1 : 2;
        return strong_[slot] == 1;
    }

    bool ComputeStrongAllowed(const Index3& s)
    {
        if (rules_.Classify(s.h, s.k, s.l) != kReflexionAllowed) return false;
        CCrystal::ReflexionRec r;
        r.status = kReflexionAllowed;
        r.h = s.h;
        r.k = s.k;
        r.l = s.l;
        r.dStar = DStarOf(crystal_.GStar, s.h, s.k, s.l);
        calc_.Compute(r, work_);
        return Seen(r.intensity);
    }

    const CCrystal& crystal_;
    CAbsenceRules rules_;
    CStructureFactorCalculator calc_;
    CStructureFactorCalculator::Workspace work_;
    float threshold_;
    std::vector<CCrystal::ReflexionRec> table_;
    std::vector<std::int32_t> order_;
    std::vector<std::int8_t> strong_ = std::vector<std::int8_t>(kSumSpan * kSumSpan * kSumSpan, 0);  // 0 unknown, 1 yes, 2 no
};

} // namespace

void BuildDirectionList(const CCrystal& crystal, const DiffractionSettings& settings, CZoneAxisList& list)
{
    std::vector<ZoneAxisRec> records;
    CZoneTable table(crystal, settings.radiation);
    for (std::int32_t U = 0; U <= kIndexRange; ++U)
        for (std::int32_t V = 0; V <= kIndexRange; ++V)
            for (std::int32_t W = 0; W <= kIndexRange; ++W) {
                if (HasCommonDivisor(U, V, W)) continue;
                records.push_back(table.Zone(U, V, W));
                if (U != 0 && V != 0 && W != 0) records.push_back(table.Zone(-U, -V, W));
                if (V != 0 && (U != 0 || W != 0)) records.push_back(table.Zone(U, -V, W));
                if (U != 0 && (V != 0 || W != 0)) records.push_back(table.Zone(-U, V, W));
            }
    list.records = std::move(records);
    list.cursor = list.records.size();
}

bool FindNearestDirection(const CCrystal& crystal, const DiffractionSettings& settings, CZoneAxisList& list,
                          float L1, float L2, float L3, std::int32_t uvw[3], std::int32_t hkl1[3],
                          std::int32_t hkl2[3], float& misfit)
{
    const float r1 = L2 / L1, r2 = L3 / L1, r3 = L3 / L2;
    BuildDirectionList(crystal, settings, list);
    for (ZoneAxisRec& rec : list.records) {
        rec.misfit = FLT_MAX;
        if (rec.count >= 3) {
            const float d1 = rec.ratio21 - r1, d2 = rec.ratio31 - r2, d3 = rec.ratio32 - r3;
            const float m = d1 * d1 + d2 * d2 + d3 * d3;
            if (!std::isnan(m)) rec.misfit = m;  // unmeasurable lengths score worst, never unordered
        }
    }
    std::stable_sort(list.records.begin(), list.records.end(),
                     [](const ZoneAxisRec& a, const ZoneAxisRec& b) { return a.misfit < b.misfit; });
    if (list.records.empty()) return false;
    list.cursor = 0;
    const ZoneAxisRec& best = list.records.front();
    uvw[0] = best.u;
    uvw[1] = best.v;
    uvw[2] = best.w;
    hkl1[0] = best.vector[0].h;
    hkl1[1] = best.vector[0].k;
    hkl1[2] = best.vector[0].l;
    hkl2[0] = best.vector[1].h;
    hkl2[1] = best.vector[1].k;
    hkl2[2] = best.vector[1].l;
    misfit = best.misfit;
    return true;
}

float AngleBetweenReflexions(const CCrystal& crystal, std::int32_t h1, std::int32_t k1, std::int32_t l1,
                             std::int32_t h2, std::int32_t k2, std::int32_t l2)
{
    const Vector3 p = Transform3(crystal.UGStar, {static_cast<float>(h1), static_cast<float>(k1), static_cast<float>(l1)});
    const Vector3 q = Transform3(crystal.UGStar, {static_cast<float>(h2), static_cast<float>(k2), static_cast<float>(l2)});
    const float pp = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    const float qq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    if (!(pp > 0.0f) || !(qq > 0.0f)) return 0.0f;
    float c = (p[0] * q[0] + p[1] * q[1] + p[2] * q[2]) / std::sqrt(pp * qq);
    if (c >= 1.0f) return 0.0f;
    if (c < -1.0f) c = -1.0f;
    return std::acos(c) * kRadToDegF;
}

bool HasCommonDivisor(std::int32_t u, std::int32_t v, std::int32_t w)
{
    const std::int64_t a = std::llabs(u), b = std::llabs(v), c = std::llabs(w);
    const std::int64_t sum = a + b + c;
    if (sum == 0) return true;
    if (sum == 1) return false;
    // A divisor above 1 of all three (0 is divisible by anything).
    return std::gcd(std::gcd(a, b), c) > 1;
}

bool CompareIndexMagnitudes(const std::int32_t a[3], const std::int32_t b[3])
{
    for (int i = 0; i < 3; ++i) {
        const std::int64_t x = std::llabs(a[i]), y = std::llabs(b[i]);
        if (x != y) return x < y;
    }
    return false;
}
