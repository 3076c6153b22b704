#include "crystallography/ZoneAxes.h"

#include <algorithm>
#include <array>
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

constexpr unsigned kIdsCalculatingIntensities = 2650; // "Calculating intensities for %d reflexions..."
constexpr std::int32_t kIndexRange = 9;
constexpr std::int32_t kTableSize = 19 * 19 * 19 - 1; // every (h, k, l) in -9..9 but the origin
// A reflexion is seen when its intensity exceeds this fraction of the strongest.
constexpr float kSeenFraction = 1.1920929e-07f;

struct Index3 {
    std::int32_t h, k, l;
    bool operator==(const Index3&) const = default;
};

float DStarOf(const Matrix3& g, std::int32_t h, std::int32_t k, std::int32_t l)
{
    return CalcDStar(g, static_cast<float>(h), static_cast<float>(k), static_cast<float>(l));
}

// The lattice that integer vectors of one zone span, kept as an integer
// basis in echelon form: each row's first non-zero column (its pivot) lies
// right of the previous row's, and the pivot entries are positive.
class CZoneLattice {
public:
    void Add(const Index3& p)
    {
        std::int64_t x[3] = {p.h, p.k, p.l};
        for (int c = 0; c < 3; ++c) {
            if (x[c] == 0) continue;
            int r = 0;
            while (r < rank_ && pivot_[r] < c) ++r;
            if (r == rank_ || pivot_[r] != c) {
                // A new pivot column: x joins the basis (a zone spans a plane, so at most two rows).
                if (rank_ == 2) return;
                for (int i = rank_; i > r; --i) {
                    std::copy(row_[i - 1], row_[i - 1] + 3, row_[i]);
                    pivot_[i] = pivot_[i - 1];
                }
                const std::int64_t sign = x[c] < 0 ? -1 : 1;
                for (int j = 0; j < 3; ++j) row_[r][j] = sign * x[j];
                pivot_[r] = c;
                ++rank_;
                Reduce();
                return;
            }
            // Euclid on column c between the row and x: the row keeps the
            // greatest common divisor, x is left with 0 there.
            std::int64_t* row = row_[r];
            while (x[c] != 0) {
                const std::int64_t q = row[c] / x[c];
                for (int j = 0; j < 3; ++j) row[j] -= q * x[j];
                for (int j = 0; j < 3; ++j) std::swap(row[j], x[j]);
            }
            if (row[c] < 0)
                for (int j = 0; j < 3; ++j) row[j] = -row[j];
        }
        Reduce();
    }
    int Rank() const { return rank_; }
    Index3 Row(int i) const
    {
        return {static_cast<std::int32_t>(row_[i][0]), static_cast<std::int32_t>(row_[i][1]),
                static_cast<std::int32_t>(row_[i][2])};
    }

private:
    // The first row's entry under the second pivot is kept in [0, pivot),
    // so the numbers stay as small as the zone's indices.
    void Reduce()
    {
        if (rank_ < 2) return;
        const int c = pivot_[1];
        const std::int64_t a = row_[0][c], b = row_[1][c];
        const std::int64_t q = a >= 0 ? a / b : -((-a + b - 1) / b); // floor(a / b)
        for (int j = 0; j < 3; ++j) row_[0][j] -= q * row_[1][j];
    }

    std::int64_t row_[2][3]{};
    int pivot_[2]{};
    int rank_ = 0;
};

// Everything one BuildDirectionList call computes once.
class CZoneTable {
public:
    CZoneTable(const CCrystal& crystal, std::int32_t radiation) : crystal_(crystal)
    {
        CAbsenceRules rules(crystal);
        CStructureFactorCalculator calc(crystal, radiation);
        CStructureFactorCalculator::Workspace work = calc.MakeWorkspace();
        const float threshold = kSeenFraction * crystal.maxIntensity;
        CProgress<int> progress(kIdsCalculatingIntensities, 0, 0, kTableSize, kTableSize);
        StatusThreadRecord* record = CStatus::GetThreadRecord();
        int made = 0;
        for (std::int32_t h = -kIndexRange; h <= kIndexRange; ++h)
            for (std::int32_t k = -kIndexRange; k <= kIndexRange; ++k)
                for (std::int32_t l = -kIndexRange; l <= kIndexRange; ++l) {
                    if (h == 0 && k == 0 && l == 0) continue;
                    CCrystal::ReflexionRec r;
                    r.h = h;
                    r.k = k;
                    r.l = l;
                    r.dStar = DStarOf(crystal.GStar, h, k, l);
                    r.status = rules.Classify(h, k, l);
                    if (r.status == kReflexionAllowed) {
                        calc.Compute(r, work);
                        // Compared by multiplication, so a maximum of 0 gives no not-a-number.
                        if (r.intensity > threshold) seen_[Slot(h, k, l)] = 1;
                    }
                    AdvanceProgress(record, ++made);
                }
    }

    // The zone's cell: a reduced basis of the lattice that the zone's seen
    // reflexions span, so that every one of them is an integer combination of
    // the two vectors. Either vector may be a reflexion that is itself absent
    // or weak (it shows by double diffraction), never a centring absence,
    // since the lattice of the seen reflexions keeps the centring's rule.
    ZoneAxisRec Zone(std::int32_t u, std::int32_t v, std::int32_t w) const
    {
        ZoneAxisRec rec;
        rec.u = u;
        rec.v = v;
        rec.w = w;
        // The zone's (h k l) of the table: two indices free, the third solved
        // from hu + kv + lw = 0 with a non-zero component of [u v w].
        CZoneLattice lattice;
        const std::int32_t uvw[3] = {u, v, w};
        const int solved = w != 0 ? 2 : (v != 0 ? 1 : 0);
        const int free1 = solved == 0 ? 1 : 0, free2 = solved == 2 ? 1 : 2;
        if (uvw[solved] == 0) return rec;
        for (std::int32_t a = -kIndexRange; a <= kIndexRange; ++a)
            for (std::int32_t b = -kIndexRange; b <= kIndexRange; ++b) {
                const std::int64_t rest = std::int64_t(a) * uvw[free1] + std::int64_t(b) * uvw[free2];
                if (rest % uvw[solved] != 0) continue;
                const std::int64_t c = -rest / uvw[solved];
                if (c < -kIndexRange || c > kIndexRange) continue;
                std::int32_t x[3];
                x[free1] = a;
                x[free2] = b;
                x[solved] = static_cast<std::int32_t>(c);
                if (seen_[Slot(x[0], x[1], x[2])]) lattice.Add({x[0], x[1], x[2]});
            }
        if (lattice.Rank() == 0) return rec;
        if (lattice.Rank() == 1) {
            // One row: its shortest vector, the earlier of the pair in the table's order.
            const Index3 b = lattice.Row(0);
            rec.count = 1;
            rec.vector[0] = MakeVector(Before(Negated(b), b) ? Negated(b) : b);
            return rec;
        }
        Index3 a, b;
        ReducedBasis(lattice.Row(0), lattice.Row(1), a, b);

        ZoneAxisRec::Vector& v1 = rec.vector[0];
        ZoneAxisRec::Vector& v2 = rec.vector[1];
        v1 = MakeVector(a);
        v2 = MakeVector(b);
        float angle = AngleBetweenReflexions(crystal_, v1.h, v1.k, v1.l, v2.h, v2.k, v2.l);
        if (angle < 90.0f) {
            v2.h = -v2.h;
            v2.k = -v2.k;
            v2.l = -v2.l;
            angle = 180.0f - angle;
        }
        ZoneAxisRec::Vector& v3 = rec.vector[2];
        v3 = MakeVector({v1.h + v2.h, v1.k + v2.k, v1.l + v2.l});
        rec.count = 3;
        rec.ratio21 = v2.dStar / v1.dStar;
        rec.ratio31 = v3.dStar / v1.dStar;
        rec.ratio32 = v3.dStar / v2.dStar;
        rec.angle12 = angle;
        rec.angle13 = AngleBetweenReflexions(crystal_, v1.h, v1.k, v1.l, v3.h, v3.k, v3.l);
        rec.angle23 = AngleBetweenReflexions(crystal_, v2.h, v2.k, v2.l, v3.h, v3.k, v3.l);
        return rec;
    }

private:
    static Index3 Negated(const Index3& p) { return {-p.h, -p.k, -p.l}; }

    ZoneAxisRec::Vector MakeVector(const Index3& p) const
    {
        return {p.h, p.k, p.l, DStarOf(crystal_.GStar, p.h, p.k, p.l)};
    }

    // The table's order: d* ascending, equal d* by (h, k, l), so the same
    // crystal always gives the same vectors.
    bool Before(const Index3& x, const Index3& y) const
    {
        const float dx = DStarOf(crystal_.GStar, x.h, x.k, x.l), dy = DStarOf(crystal_.GStar, y.h, y.k, y.l);
        if (dx != dy) return dx < dy;
        if (x.h != y.h) return x.h < y.h;
        if (x.k != y.k) return x.k < y.k;
        return x.l < y.l;
    }

    double Dot(const Index3& x, const Index3& y) const
    {
        const float* g = crystal_.GStar.data();
        const double a[3] = {double(x.h), double(x.k), double(x.l)}, b[3] = {double(y.h), double(y.k), double(y.l)};
        double s = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s += a[i] * double(g[3 * i + j]) * b[j];
        return s;
    }

    // Gauss's reduction of the basis (p, q), then, among the shortest
    // vectors of the lattice, the first in the table's order, and with it
    // the first of the shortest vectors not parallel to it that completes a
    // basis. For a reduced basis all of them are ± p, ± q or ± p ± q.
    void ReducedBasis(Index3 p, Index3 q, Index3& first, Index3& second) const
    {
        const auto cross = [](const Index3& x, const Index3& y) {
            return std::array<std::int64_t, 3>{std::int64_t(x.k) * y.l - std::int64_t(x.l) * y.k,
                                               std::int64_t(x.l) * y.h - std::int64_t(x.h) * y.l,
                                               std::int64_t(x.h) * y.k - std::int64_t(x.k) * y.h};
        };
        for (int pass = 0; pass < 1000; ++pass) {
            if (Dot(p, p) > Dot(q, q)) std::swap(p, q);
            const double mu = Dot(p, q) / Dot(p, p);
            if (!(std::fabs(mu) > 0.5)) break;
            const std::int32_t m = static_cast<std::int32_t>(std::lround(mu));
            q = {q.h - m * p.h, q.k - m * p.k, q.l - m * p.l};
        }
        const auto area = cross(p, q);
        std::vector<Index3> candidates;
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                if (i != 0 || j != 0) candidates.push_back({i * p.h + j * q.h, i * p.k + j * q.k, i * p.l + j * q.l});
        std::sort(candidates.begin(), candidates.end(),
                  [this](const Index3& x, const Index3& y) { return Before(x, y); });
        first = candidates.front();
        second = p == first || p == Negated(first) ? q : p;
        for (const Index3& c : candidates) {
            const auto a = cross(first, c);
            if (a == area || a == std::array<std::int64_t, 3>{-area[0], -area[1], -area[2]}) {
                second = c;
                break;
            }
        }
    }

    static std::size_t Slot(std::int32_t h, std::int32_t k, std::int32_t l)
    {
        constexpr std::int32_t span = 2 * kIndexRange + 1;
        return static_cast<std::size_t>(((h + kIndexRange) * span + k + kIndexRange) * span + l + kIndexRange);
    }

    const CCrystal& crystal_;
    // Per (h k l) of the table: 1 when it is allowed and seen.
    std::vector<std::uint8_t> seen_ = std::vector<std::uint8_t>(std::size_t(kTableSize) + 1, 0);
};

} // namespace

void BuildDirectionList(const CCrystal& crystal, const DiffractionSettings& settings, CZoneAxisList& list)
{
    std::vector<ZoneAxisRec> records;
    const CZoneTable table(crystal, settings.radiation);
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

bool FindNearestDirection(const CCrystal& crystal, const DiffractionSettings& settings, CZoneAxisList& list, float L1,
                          float L2, float L3, std::int32_t uvw[3], std::int32_t hkl1[3], std::int32_t hkl2[3],
                          float& misfit)
{
    const float r1 = L2 / L1, r2 = L3 / L1, r3 = L3 / L2;
    BuildDirectionList(crystal, settings, list);
    for (ZoneAxisRec& rec : list.records) {
        rec.misfit = FLT_MAX;
        if (rec.count >= 3) {
            const float d1 = rec.ratio21 - r1, d2 = rec.ratio31 - r2, d3 = rec.ratio32 - r3;
            const float m = d1 * d1 + d2 * d2 + d3 * d3;
            if (!std::isnan(m)) rec.misfit = m; // unmeasurable lengths score worst, never unordered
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
    const Vector3 p = Transform3(crystal.UGStar,
                                 {static_cast<float>(h1), static_cast<float>(k1), static_cast<float>(l1)});
    const Vector3 q = Transform3(crystal.UGStar,
                                 {static_cast<float>(h2), static_cast<float>(k2), static_cast<float>(l2)});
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
