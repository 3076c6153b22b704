#include "crystallography/StructureFactorCalculator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "crystallography/DiffractionSettings.h"
#include "crystallography/FastExp.h"
#include "crystallography/Intensities.h"
#include "crystallography/PhaseSums.h"
#include "crystallography/PhaseTerms.h"
#include "crystallography/PositionWeights.h"

namespace {

// Positions of a B each from which their displacement factors are carried
// from anchors of d*^2 (with fewer, the anchors' own exponentials cost as much).
constexpr std::size_t kAnchoredPositions = 64;

// The least reflexions x terms of a list for which its sums are taken per
// scatterer (CStructureFactorCalculator::SetLeastWorkForSumsPerScatterer):
// a first pass of a few milliseconds on one core.
double g_leastWorkForSumsPerScatterer = 67108864.0;

// The terms summed over consecutive ranges, each to a whole block.
std::int64_t PaddedTerms(const std::vector<std::int32_t>& begin)
{
    std::int64_t n = 0;
    for (std::size_t s = 0; s + 1 < begin.size(); ++s)
        n += (begin[s + 1] - begin[s] + kSumBlock - 1) / kSumBlock * kSumBlock;
    return n;
}
// Tolerance when matching a position to a symmetry image of its site.
constexpr double kImageTolerance = 2.0e-3;

// beta' = R beta R^T, with beta given as (b11, b22, b33, b12, b13, b23) whose
// mixed terms carry the factor 2.
void RotateBeta(const double in[6], const float r[3][3], double out[6])
{
    const double B[3][3] = {
        {in[0], in[3] * 0.5, in[4] * 0.5}, {in[3] * 0.5, in[1], in[5] * 0.5}, {in[4] * 0.5, in[5] * 0.5, in[2]}};
    double RB[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int m = 0; m < 3; ++m) s += static_cast<double>(r[i][m]) * B[m][j];
            RB[i][j] = s;
        }
    double P[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int m = 0; m < 3; ++m) s += RB[i][m] * static_cast<double>(r[j][m]);
            P[i][j] = s;
        }
    out[0] = P[0][0];
    out[1] = P[1][1];
    out[2] = P[2][2];
    out[3] = 2.0 * P[0][1];
    out[4] = 2.0 * P[0][2];
    out[5] = 2.0 * P[1][2];
}

bool SameBeta(const double a[6], const double b[6])
{
    for (int i = 0; i < 6; ++i) {
        const double scale = std::max({std::fabs(a[i]), std::fabs(b[i]), 1e-300});
        if (std::fabs(a[i] - b[i]) > 1e-9 * scale) return false;
    }
    return true;
}

// The general position that takes the site to the position (first match),
// or null when none does.
const SymOpMatrix* GeneratingOperator(const std::vector<SymOpMatrix>& ops, const CCrystal::SiteRec& site,
                                      const CCrystal::PositionRec& p)
{
    const double s[3] = {site.x, site.y, site.z};
    const double q[3] = {p.x, p.y, p.z};
    for (const SymOpMatrix& op : ops) {
        bool match = true;
        for (int i = 0; i < 3 && match; ++i) {
            double v = op.t[i];
            for (int j = 0; j < 3; ++j) v += static_cast<double>(op.r[i][j]) * s[j];
            double d = v - q[i];
            d -= std::nearbyint(d);
            match = std::fabs(d) < kImageTolerance;
        }
        if (match) return &op;
    }
    return nullptr;
}

} // namespace

CStructureFactorCalculator::CStructureFactorCalculator(const CCrystal& crystal, std::int32_t radiation)
    : radiation_(radiation)
{
    std::vector<SymOpMatrix> images;
    bool imagesFetched = false;
    const std::int32_t positionCount = crystal.PositionCount();
    // The phase sums read the positions coordinate by coordinate.
    const auto appendPosition = [this, &crystal](std::int64_t p) {
        const CCrystal::PositionRec& pos = crystal.positions[static_cast<std::size_t>(p)];
        x_.push_back(FixedTurns(pos.x));
        y_.push_back(FixedTurns(pos.y));
        z_.push_back(FixedTurns(pos.z));
    };

    for (const CCrystal::SiteRec& site : crystal.sites) {
        if (!site.included) continue;
        // The site's mixture of species: only those that scatter.
        Scatterer sc;
        for (const CCrystal::SpeciesRec& sp : site.species) {
            if (!(sp.occupancy > 0.0f) || !ScatteringFactorEntry(sp.asfIndex)) continue;
            sc.asf[sc.count] = sp.asfIndex;
            sc.occupancy[sc.count] = sp.occupancy;
            ++sc.count;
        }
        if (sc.count == 0) continue;
        std::int32_t scIndex = -1;
        for (std::size_t i = 0; i < scatterers_.size() && scIndex < 0; ++i) {
            const Scatterer& o = scatterers_[i];
            bool same = o.count == sc.count;
            for (int j = 0; j < sc.count && same; ++j)
                same = o.asf[j] == sc.asf[j] && o.occupancy[j] == sc.occupancy[j];
            if (same) scIndex = static_cast<std::int32_t>(i);
        }
        if (scIndex < 0) {
            for (int j = 0; j < sc.count; ++j) {
                const auto it = std::find(elements_.begin(), elements_.end(), sc.asf[j]);
                sc.element[j] = static_cast<std::int32_t>(it - elements_.begin());
                if (it == elements_.end()) {
                    elements_.push_back(sc.asf[j]);
                    elementEntries_.push_back(*ScatteringFactorEntry(sc.asf[j]));
                }
            }
            scIndex = static_cast<std::int32_t>(scatterers_.size());
            scatterers_.push_back(sc);
        }

        // The site's positions, clipped to the position list.
        const std::int64_t first = std::max<std::int64_t>(0, site.firstPosition);
        const std::int64_t last = std::min<std::int64_t>(
            positionCount, static_cast<std::int64_t>(site.firstPosition) + std::max<std::int32_t>(0, site.positionCount));
        if (last <= first) continue;

        std::int32_t kind = kNoDisplacement;
        if (crystal.applyDisplacementFactors) {
            if (site.displacementType == 1) kind = kIsotropic;
            if (site.displacementType == 2 || site.displacementType == 3) kind = kAnisotropic;
        }

        if (kind != kAnisotropic) {
            Group g;
            g.scatterer = scIndex;
            g.kind = kind;
            g.B = site.B;
            g.begin = static_cast<std::int32_t>(x_.size());
            for (std::int64_t p = first; p < last; ++p) appendPosition(p);
            g.end = static_cast<std::int32_t>(x_.size());
            groups_.push_back(g);
            continue;
        }

        // Anisotropic: each position sees the tensor rotated by the operator
        // that made it; positions whose rotated tensors agree share a group.
        if (!imagesFetched) {
            images = crystal.spaceGroup.GetGeneralPositions();
            imagesFetched = true;
        }
        double beta[6];
        GetSiteBeta(crystal, site, beta);
        std::vector<std::array<double, 6>> rotated;
        std::vector<std::int32_t> groupOf;
        for (std::int64_t p = first; p < last; ++p) {
            const SymOpMatrix* op = GeneratingOperator(images, site, crystal.positions[static_cast<std::size_t>(p)]);
            std::array<double, 6> b{};
            if (op) RotateBeta(beta, op->r, b.data());
            else std::copy(beta, beta + 6, b.begin());
            std::int32_t gi = -1;
            for (std::size_t i = 0; i < rotated.size() && gi < 0; ++i)
                if (SameBeta(rotated[i].data(), b.data())) gi = static_cast<std::int32_t>(i);
            if (gi < 0) {
                gi = static_cast<std::int32_t>(rotated.size());
                rotated.push_back(b);
            }
            groupOf.push_back(gi);
        }
        for (std::size_t gi = 0; gi < rotated.size(); ++gi) {
            Group g;
            g.scatterer = scIndex;
            g.kind = kAnisotropic;
            std::copy(rotated[gi].begin(), rotated[gi].end(), g.beta);
            g.begin = static_cast<std::int32_t>(x_.size());
            for (std::int64_t p = first; p < last; ++p)
                if (groupOf[static_cast<std::size_t>(p - first)] == static_cast<std::int32_t>(gi)) appendPosition(p);
            g.end = static_cast<std::int32_t>(x_.size());
            groups_.push_back(g);
        }
    }
    perScatterer_ = scatterers_.size() <= kMaxSummedScatterers;
    if (perScatterer_) SortGroupsByScatterer();
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        if (groups_[g].kind == kAnisotropic) anisotropicGroups_.push_back(static_cast<std::int32_t>(g));
        if (groups_[g].kind == kIsotropic) isotropicGroups_.push_back(static_cast<std::int32_t>(g));
    }
    multiplicity_.assign(x_.size(), 1.0f);
    CollectEquivalences(crystal);
    HalveCentrosymmetric();
    if (perScatterer_) {
        // Groups follow one another by scatterer.
        scattererBegin_.assign(scatterers_.size() + 1, static_cast<std::int32_t>(x_.size()));
        std::size_t next = 0;
        for (const Group& g : groups_)
            for (; next <= static_cast<std::size_t>(g.scatterer); ++next) scattererBegin_[next] = g.begin;
    }
    terms_ = x_.size();
    wholeRange_[1] = static_cast<std::int32_t>(terms_);
    if (perScatterer_) unitFactors_.assign(scatterers_.size(), 1.0f);
    // The sums read up to a block past the last range.
    x_.resize(x_.size() + kSumBlock, 0u);
    y_.resize(y_.size() + kSumBlock, 0u);
    z_.resize(z_.size() + kSumBlock, 0u);
    multiplicity_.resize(x_.size(), 0.0f);
    for (std::int32_t g : isotropicGroups_) {
        const float B = static_cast<float>(groups_[static_cast<std::size_t>(g)].B);
        const auto it = std::find(isotropicB_.begin(), isotropicB_.end(), B);
        isotropicBIndex_.push_back(static_cast<std::int32_t>(it - isotropicB_.begin()));
        if (it == isotropicB_.end()) {
            isotropicB_.push_back(B);
            negQuarterB_.push_back(-0.25f * B);
            negQuarterBNonPositive_ = negQuarterBNonPositive_ && std::isfinite(negQuarterB_.back()) &&
                                      negQuarterB_.back() <= 0.0f;
        }
    }
    // The groups' fields the per-d* refresh reads, each in an array of its own;
    // a group without an isotropic B takes the slot after the distinct B's,
    // which holds 1.
    groupScatterer_.resize(groups_.size());
    groupExp_.assign(groups_.size(), static_cast<std::int32_t>(isotropicB_.size()));
    groupEnd_.resize(groups_.size());
    uniformGroupSize_ = groups_.empty() ? 0 : groups_[0].end - groups_[0].begin;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        groupScatterer_[g] = groups_[g].scatterer;
        groupEnd_[g] = groups_[g].end;
        if (groups_[g].end - groups_[g].begin != uniformGroupSize_) uniformGroupSize_ = 0;
    }
    if (uniformGroupSize_ != 1 && uniformGroupSize_ != 2 && uniformGroupSize_ != 4) uniformGroupSize_ = 0;
    for (std::size_t j = 0; j < isotropicGroups_.size(); ++j)
        groupExp_[static_cast<std::size_t>(isotropicGroups_[j])] = isotropicBIndex_[j];
    uniformWeights_ = kUniformNone;
    if (uniformGroupSize_ != 0) {
        bool own = true, shared = true;
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            own = own && groupExp_[g] == static_cast<std::int32_t>(g);
            shared = shared && groupExp_[g] == groupExp_[0];
        }
        uniformWeights_ = own ? kUniformOwnB : shared ? kUniformSharedB : kUniformNone;
    }
    // The rotated tensors coefficient by coefficient, for a vectorised loop.
    const std::size_t nAniso = anisotropicGroups_.size();
    anisotropicBeta_.assign(6 * nAniso, 0.0);
    for (std::size_t j = 0; j < nAniso; ++j)
        for (int c = 0; c < 6; ++c)
            anisotropicBeta_[c * nAniso + j] = groups_[static_cast<std::size_t>(anisotropicGroups_[j])].beta[c];
    FindPairOperator();
    if (perScatterer_ && !SumsPerScattererPay(crystal.reflexions.size())) {
        perScatterer_ = false;
        pairAxis_ = -1;
        anchorStep_ = anchorsPerUnit_ = 0.0f;
    }
    // Groups of one size, each with a B of its own: anchors as for the pairs,
    // where there are enough that their exponentials matter.
    if (pairAxis_ < 0 && perScatterer_ && uniformWeights_ == kUniformOwnB && uniformGroupSize_ != 0 &&
        isotropicB_.size() == groups_.size() && groups_.size() >= kAnchoredPositions) {
        ChooseAnchorStep();
        if (uniformGroupSize_ > 1) groupOnes_.assign(groups_.size(), 1.0f);
    }
}

double CStructureFactorCalculator::SetLeastWorkForSumsPerScatterer(double work)
{
    return std::exchange(g_leastWorkForSumsPerScatterer, work);
}

bool CStructureFactorCalculator::SumsPerScattererPay(std::size_t reflexions) const
{
    if (static_cast<double>(reflexions) * static_cast<double>(terms_) >= g_leastWorkForSumsPerScatterer) return true;
    // Pairs halve the terms: worth it where the ranges' padding is not much.
    if (pairAxis_ < 0) return false;
    const std::int64_t pairs = pairScattererBegin_.back() - pairScattererBegin_.front();
    return 2 * PaddedTerms(pairScattererBegin_) <= 3 * pairs;
}

void CStructureFactorCalculator::CollectEquivalences(const CCrystal& crystal)
{
    // A tensor rotated per image would have to follow the operator too: those
    // structures sum every reflexion.
    if (!anisotropicGroups_.empty() || groups_.empty()) return;
    const std::vector<SymOpIntMatrix>& reps = crystal.spaceGroup.GetIntegerOperators();
    if (reps.size() < 2) return;
    struct FixedOp {
        std::uint32_t r[3][3];
        std::uint32_t t[3];
    };
    std::vector<FixedOp> ops;
    for (const SymOpMatrix& op : crystal.spaceGroup.GetGeneralPositions()) {
        FixedOp f{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const float e = op.r[i][j];
                if (e != std::nearbyint(e)) return;
                f.r[i][j] = static_cast<std::uint32_t>(static_cast<std::int32_t>(e));
            }
            f.t[i] = FixedTurns(op.t[i]);
        }
        ops.push_back(f);
    }
    // Images match a stored position within 2^-22 turn, as for the inverse pairs.
    constexpr std::uint32_t kTolerance = 1024;
    const auto near = [](std::uint32_t a, std::uint32_t b) {
        const std::int32_t d = static_cast<std::int32_t>(a - b);
        return d >= -static_cast<std::int32_t>(kTolerance) && d <= static_cast<std::int32_t>(kTolerance);
    };
    std::vector<std::pair<std::uint32_t, std::int32_t>> sorted; // x, position
    std::vector<char> hit;
    for (const Group& g : groups_) {
        sorted.clear();
        for (std::int32_t p = g.begin; p < g.end; ++p) sorted.emplace_back(x_[static_cast<std::size_t>(p)], p);
        std::sort(sorted.begin(), sorted.end());
        hit.assign(static_cast<std::size_t>(g.end - g.begin), 0);
        const std::size_t p0 = static_cast<std::size_t>(g.begin);
        const std::uint32_t q[3] = {x_[p0], y_[p0], z_[p0]};
        for (const FixedOp& op : ops) {
            std::uint32_t v[3];
            for (int i = 0; i < 3; ++i) v[i] = op.r[i][0] * q[0] + op.r[i][1] * q[1] + op.r[i][2] * q[2] + op.t[i];
            // The stored positions within the tolerance of the image: exactly one.
            int matches = 0;
            const auto scan = [&](std::uint32_t lo, std::uint32_t hi) {
                auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(lo, INT32_MIN));
                for (; it != sorted.end() && it->first <= hi; ++it) {
                    const std::size_t j = static_cast<std::size_t>(it->second);
                    if (near(y_[j], v[1]) && near(z_[j], v[2])) {
                        ++matches;
                        hit[static_cast<std::size_t>(it->second - g.begin)] = 1;
                    }
                }
            };
            const std::uint32_t lo = v[0] - kTolerance, hi = v[0] + kTolerance;
            if (lo <= hi) {
                scan(lo, hi);
            } else {
                scan(lo, UINT32_MAX);
                scan(0, hi);
            }
            if (matches != 1) return;
        }
        // Every stored position is an image: no stray or repeated position.
        if (std::find(hit.begin(), hit.end(), 0) != hit.end()) return;
    }
    for (const SymOpIntMatrix& op : reps) {
        bool identity = true;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) identity = identity && op.r[i][j] == (i == j ? 1 : 0);
            identity = identity && op.t[i] % kSymOpTranslationUnit == 0;
        }
        if (identity) continue;
        Equivalence e{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) e.r[i][j] = op.r[i][j];
            e.t[i] = op.t[i];
        }
        equivalences_.push_back(e);
    }
}

void CStructureFactorCalculator::EquivalentIndices(std::size_t j, const std::int32_t h[3], std::int32_t out[3]) const
{
    const Equivalence& e = equivalences_[j];
    for (int c = 0; c < 3; ++c) out[c] = h[0] * e.r[0][c] + h[1] * e.r[1][c] + h[2] * e.r[2][c];
}

bool CStructureFactorCalculator::PhaseShift(std::size_t j, const std::int32_t h[3], float& c, float& s) const
{
    const Equivalence& e = equivalences_[j];
    constexpr std::int64_t unit = kSymOpTranslationUnit;
    std::int64_t m = (static_cast<std::int64_t>(h[0]) * e.t[0] + static_cast<std::int64_t>(h[1]) * e.t[1] +
                      static_cast<std::int64_t>(h[2]) * e.t[2]) %
                     unit;
    if (m < 0) m += unit;
    if (m > unit / 2) m -= unit; // (-1/2, 1/2] turn
    // Whole and half turns exactly, as the direct sums give them; a real F
    // takes no other shift.
    if (m == 0 || m == unit / 2) {
        c = m == 0 ? 1.0f : -1.0f;
        s = 0.0f;
        return true;
    }
    if (centrosymmetric_) return false;
    if (m == unit / 4 || m == -unit / 4) {
        c = 0.0f;
        s = m > 0 ? -1.0f : 1.0f;
        return true;
    }
    // sin and cos are odd and even, so h and -h get exactly conjugate shifts.
    const double a = -2.0 * 3.14159265358979323846 * static_cast<double>(m) / static_cast<double>(unit);
    c = static_cast<float>(std::cos(a));
    s = static_cast<float>(std::sin(a));
    return true;
}

void CStructureFactorCalculator::HalveCentrosymmetric()
{
    // Every group must hold, for each position, its inverse through the origin:
    // a position and its inverse share the weight and the cosine, and their
    // sines cancel. Coordinates are stored in float, so an inverse written as
    // 1 - x is off by up to an ulp of the float; within kInverseTolerance counts
    // as the inverse (the phase then moves by at most (|h| + |k| + |l|) 2^-22
    // turns, far below the precision of a float sum). A position that is its
    // own inverse (every coordinate 0 or 1/2) counts once. Anything else keeps
    // the full sum, as does a group too large for the pairwise search.
    constexpr std::int32_t kInverseTolerance = 1024; // 2^-22 turn
    constexpr std::int32_t kLargestGroup = 1024;
    const auto near = [](std::uint32_t a, std::uint32_t b) {
        const std::int32_t d = static_cast<std::int32_t>(a + b); // 0 for an exact inverse
        return d >= -kInverseTolerance && d <= kInverseTolerance;
    };
    std::vector<std::int32_t> kept;
    std::vector<float> multiplicity;
    std::vector<Group> groups = groups_;
    std::vector<char> used;
    for (Group& g : groups) {
        if (g.end - g.begin > kLargestGroup) return;
        used.assign(static_cast<std::size_t>(g.end - g.begin), 0);
        const std::int32_t begin = static_cast<std::int32_t>(kept.size());
        for (std::int32_t p = g.begin; p < g.end; ++p) {
            if (used[static_cast<std::size_t>(p - g.begin)]) continue;
            used[static_cast<std::size_t>(p - g.begin)] = 1;
            const std::size_t i = static_cast<std::size_t>(p);
            if (x_[i] == 0u - x_[i] && y_[i] == 0u - y_[i] && z_[i] == 0u - z_[i]) {
                kept.push_back(p);
                multiplicity.push_back(1.0f);
                continue;
            }
            std::int32_t partner = -1;
            for (std::int32_t q = p + 1; q < g.end && partner < 0; ++q) {
                const std::size_t j = static_cast<std::size_t>(q);
                if (!used[static_cast<std::size_t>(q - g.begin)] && near(x_[i], x_[j]) && near(y_[i], y_[j]) &&
                    near(z_[i], z_[j]))
                    partner = q;
            }
            if (partner < 0) return;
            used[static_cast<std::size_t>(partner - g.begin)] = 1;
            kept.push_back(p);
            multiplicity.push_back(2.0f);
        }
        g.begin = begin;
        g.end = static_cast<std::int32_t>(kept.size());
    }
    std::vector<std::uint32_t> x, y, z;
    for (std::int32_t p : kept) {
        const std::size_t i = static_cast<std::size_t>(p);
        x.push_back(x_[i]);
        y.push_back(y_[i]);
        z.push_back(z_[i]);
    }
    x_.swap(x);
    y_.swap(y);
    z_.swap(z);
    multiplicity_.swap(multiplicity);
    groups_.swap(groups);
    centrosymmetric_ = true;
}

void CStructureFactorCalculator::SortGroupsByScatterer()
{
    std::vector<Group> groups = groups_;
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.scatterer < b.scatterer; });
    std::vector<std::uint32_t> x, y, z;
    x.reserve(x_.size());
    y.reserve(y_.size());
    z.reserve(z_.size());
    for (Group& g : groups) {
        const std::int32_t begin = static_cast<std::int32_t>(x.size());
        for (std::int32_t p = g.begin; p < g.end; ++p) {
            x.push_back(x_[static_cast<std::size_t>(p)]);
            y.push_back(y_[static_cast<std::size_t>(p)]);
            z.push_back(z_[static_cast<std::size_t>(p)]);
        }
        g.begin = begin;
        g.end = static_cast<std::int32_t>(x.size());
    }
    groups_.swap(groups);
    x_.swap(x);
    y_.swap(y);
    z_.swap(z);
}

std::vector<std::uint32_t> CStructureFactorCalculator::SumsKey() const
{
    std::vector<std::uint32_t> key;
    const auto add = [&key](const auto& values) {
        key.push_back(static_cast<std::uint32_t>(values.size()));
        for (const auto v : values) {
            if constexpr (sizeof(v) == 8) {
                const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
                key.push_back(static_cast<std::uint32_t>(bits));
                key.push_back(static_cast<std::uint32_t>(bits >> 32));
            } else {
                key.push_back(std::bit_cast<std::uint32_t>(v));
            }
        }
    };
    key.push_back(centrosymmetric_ ? 1u : 0u);
    key.push_back(static_cast<std::uint32_t>(scatterers_.size()));
    add(x_);
    add(y_);
    add(z_);
    add(multiplicity_);
    add(scattererBegin_);
    add(groupEnd_);
    add(groupExp_);
    add(isotropicB_);
    add(anisotropicGroups_);
    add(anisotropicBeta_);
    for (const Equivalence& e : equivalences_) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) key.push_back(static_cast<std::uint32_t>(e.r[i][j]));
        for (int i = 0; i < 3; ++i) key.push_back(static_cast<std::uint32_t>(e.t[i]));
    }
    return key;
}

CStructureFactorCalculator::Workspace CStructureFactorCalculator::MakeWorkspace() const
{
    Workspace w;
    w.scattererFactor.assign(scatterers_.size(), 0.0f);
    w.groupFactor.assign(groups_.size(), 0.0f);
    w.weight.assign(x_.size(), 0.0f);
    w.elementFactor.assign(elements_.size(), 0.0f);
    const std::size_t exps = std::max({4 * elements_.size(), isotropicGroups_.size() + 1, anisotropicGroups_.size()});
    w.expIn.assign(exps, 0.0);
    w.expOut.assign(exps, 0.0);
    w.expInFloat.assign(exps, 0.0f);
    w.expOutFloat.assign(exps, 0.0f);
    w.sums.assign(SumWidth(), 0.0f);
    if (pairAxis_ >= 0) w.anchorWeight.assign(pairWeight_.size(), 0.0f);
    else if (anchorStep_ > 0.0f) w.anchorWeight.assign(x_.size(), 0.0f);
    return w;
}

void CStructureFactorCalculator::UpdateScattererFactors(float dStar, Workspace& w) const
{
    // Each element's factor once per distinct d*, its exponentials in one batch.
    w.factorDStar = dStar;
    const float e = -0.25f * dStar * dStar;
    float* expIn = w.expInFloat.data();
    float* expOut = w.expOutFloat.data();
    if (radiation_ != kRadiationNeutrons) {
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            const ASFRec& entry = elementEntries_[i];
            for (int g = 0; g < 4; ++g) expIn[4 * i + g] = entry.gauss[g].b * e;
        }
        ExpBatchFloat(expIn, expOut, static_cast<std::int32_t>(4 * elements_.size()));
    }
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const ASFRec& entry = elementEntries_[i];
        if (radiation_ == kRadiationNeutrons) {
            w.elementFactor[i] = entry.neutronLength;
            continue;
        }
        float fx = 0.0f;
        for (int g = 0; g < 4; ++g) fx += entry.gauss[g].a * expOut[4 * i + g];
        fx += entry.c;
        w.elementFactor[i] = radiation_ == kRadiationElectrons ? (static_cast<float>(entry.Z) - fx) * -850.0f / e : fx;
    }
    // Each mixture's factor, before any displacement factor.
    for (std::size_t s = 0; s < scatterers_.size(); ++s) {
        const Scatterer& sc = scatterers_[s];
        float f = 0.0f;
        for (int j = 0; j < sc.count; ++j)
            f += sc.occupancy[j] * w.elementFactor[static_cast<std::size_t>(sc.element[j])];
        w.scattererFactor[s] = f;
    }
}

void CStructureFactorCalculator::UpdateWeights(float dStar, bool unit, Workspace& w) const
{
    w.dStar = dStar;
    if (unit && pairAxis_ >= 0) {
        UpdatePairWeights(dStar, w);
        return;
    }
    float* groupFactor = w.groupFactor.data();
    const std::int32_t nGroups = static_cast<std::int32_t>(groups_.size());
    const float* multiplicity = multiplicity_.data();
    float* weight = w.weight.data();
    // Each group with an isotropic B of its own (not a lone group without
    // one), no scatterer's factor: the exponentials and the weights in one loop.
    if (unit && uniformWeights_ == kUniformOwnB && isotropicB_.size() == groups_.size()) {
        // (Where each group holds one position its factor is not needed.)
        if (uniformGroupSize_ == 1 ? AnchoredWeights(dStar, multiplicity, nGroups, 1, w)
                                   : AnchoredWeights(dStar, groupOnes_.data(), nGroups, uniformGroupSize_, w))
            return;
        OwnDisplacementWeights(negQuarterB_.data(), negQuarterBNonPositive_, dStar, multiplicity, groupFactor, weight,
                               nGroups, uniformGroupSize_);
        return;
    }
    // Isotropic displacement depends on d* alone: one exponential per distinct
    // B, and a last slot of 1 for the groups without one.
    float* expOut = w.expOutFloat.data();
    const std::size_t nB = isotropicB_.size();
    DisplacementFactors(negQuarterB_.data(), dStar, expOut, static_cast<std::int32_t>(nB));
    expOut[nB] = 1.0f;
    // Each site group's factor (x 1 is exact), then its positions' weights (an
    // anisotropic group's are replaced per reflexion). Groups follow one
    // another in position order. Where all hold 1, 2 or 4 positions with a B
    // each in group order or one B (or none) for all, and the scatterers'
    // factors are 1 (the sums per scatterer) or at most four, both in one loop
    // without gathers.
    const std::vector<float>& scattererFactors = unit ? unitFactors_ : w.scattererFactor;
    if (uniformWeights_ != kUniformNone && (unit || scatterers_.size() <= 4)) {
        // (The sums per scatterer read no scatterer's factor, however many occur.)
        float scattererFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::copy_n(scattererFactors.begin(), std::min<std::size_t>(4, scattererFactors.size()), scattererFactor);
        SpreadUniformWeights(
            scattererFactor, groupScatterer_.data(), uniformWeights_ == kUniformOwnB ? expOut : expOut + groupExp_[0],
            uniformWeights_ == kUniformOwnB, unit, multiplicity, groupFactor, weight, nGroups, uniformGroupSize_);
        return;
    }
    // Otherwise, groups of one size in one loop with gathers, or any groups
    // in two loops.
    if (uniformGroupSize_ != 0) {
        GatheredWeights(scattererFactors.data(), groupScatterer_.data(), expOut, groupExp_.data(), multiplicity,
                        groupFactor, weight, nGroups, uniformGroupSize_);
        return;
    }
    GroupFactors(scattererFactors.data(), groupScatterer_.data(), expOut, groupExp_.data(), groupFactor, nGroups);
    const std::int32_t* end = groupEnd_.data();
    std::int32_t p = 0;
    for (std::int32_t g = 0; g < nGroups; ++g)
        for (const float f = groupFactor[g]; p < end[g]; ++p) weight[p] = f * multiplicity[p];
}

void CStructureFactorCalculator::UpdateAnisotropicWeights(const CCrystal::ReflexionRec& r, Workspace& w) const
{
    const std::size_t nAniso = anisotropicGroups_.size();
    if (nAniso == 0) return;
    const double h = r.h, k = r.k, l = r.l;
    const double q[6] = {h * h, k * k, l * l, h * k, h * l, k * l};
    const double* b = anisotropicBeta_.data();
    double* in = w.expIn.data();
#pragma omp simd
    for (std::size_t j = 0; j < nAniso; ++j)
        in[j] = -(b[j] * q[0] + b[nAniso + j] * q[1] + b[2 * nAniso + j] * q[2] + b[3 * nAniso + j] * q[3] +
                  b[4 * nAniso + j] * q[4] + b[5 * nAniso + j] * q[5]);
    ExpBatch(w.expIn.data(), w.expOut.data(), static_cast<std::int32_t>(nAniso));
    float* weight = w.weight.data();
    for (std::size_t j = 0; j < nAniso; ++j) {
        const Group& gr = groups_[static_cast<std::size_t>(anisotropicGroups_[j])];
        const float f = w.groupFactor[static_cast<std::size_t>(anisotropicGroups_[j])] * static_cast<float>(w.expOut[j]);
        for (std::int32_t p = gr.begin; p < gr.end; ++p) weight[p] = f * multiplicity_[p];
    }
}

void CStructureFactorCalculator::ComputeSums(const CCrystal::ReflexionRec& r, Workspace& w, float* sums) const
{
    if (!(r.dStar == w.dStar)) UpdateWeights(r.dStar, true, w);
    UpdateAnisotropicWeights(r, w);
    // Indices wrap into unsigned 32 bits: the phase only matters modulo 2^32.
    const std::uint32_t h = static_cast<std::uint32_t>(r.h), k = static_cast<std::uint32_t>(r.k),
                        l = static_cast<std::uint32_t>(r.l);
    const std::int32_t ranges = static_cast<std::int32_t>(scatterers_.size());
    if (pairAxis_ >= 0) {
        // A pair's cosines: 2 cos(u) cos(v) where the operator's translation
        // gives the index a whole turn, -2 sin(u) sin(v) where it gives a half
        // turn; v along the axis alone, from the row of |n| (cos is even, sin
        // odd: a negative n takes minus the sine of u).
        const std::int32_t idx[3] = {r.h, r.k, r.l};
        const std::int32_t n = idx[pairAxis_];
        std::int32_t parity = 0;
        for (int i = 0; i < 3; ++i)
            if (pairHalfTurn_[i]) parity += idx[i];
        const bool sine = (parity & 1) != 0;
        // cos(u - a quarter turn) is sin(u), cos(u + a quarter turn) is -sin(u).
        const std::uint32_t offset = !sine ? 0u : n < 0 ? (1u << 30) : (3u << 30);
        const float* row = PairRow(static_cast<std::uint32_t>(n < 0 ? -n : n), sine, w);
        RangePairSums(pairU_.data(), pairV_.data(), row, w.weight.data(), pairScattererBegin_.data(), ranges,
                      static_cast<std::uint32_t>(idx[pairOther_[0]]), static_cast<std::uint32_t>(idx[pairOther_[1]]),
                      offset, sums);
        return;
    }
    if (centrosymmetric_)
        RangeCosineSums(x_.data(), y_.data(), z_.data(), w.weight.data(), scattererBegin_.data(), ranges, h, k, l, sums);
    else
        RangePhaseSums(x_.data(), y_.data(), z_.data(), w.weight.data(), scattererBegin_.data(), ranges, h, k, l, sums);
}

void CStructureFactorCalculator::CombineSums(float dStar, const float* sums, Workspace& w, float& re, float& im) const
{
    if (!(dStar == w.factorDStar)) UpdateScattererFactors(dStar, w);
    const float* f = w.scattererFactor.data();
    float c = 0.0f, s = 0.0f;
    if (centrosymmetric_) {
        for (std::size_t j = 0; j < scatterers_.size(); ++j) c += f[j] * sums[j];
    } else {
        for (std::size_t j = 0; j < scatterers_.size(); ++j) {
            c += f[j] * sums[2 * j];
            s += f[j] * sums[2 * j + 1];
        }
    }
    re = c;
    im = s;
}

void CStructureFactorCalculator::Compute(CCrystal::ReflexionRec& r, Workspace& w) const
{
    if (w.scattererFactor.size() != scatterers_.size() || w.groupFactor.size() != groups_.size() ||
        w.weight.size() != x_.size() || w.elementFactor.size() != elements_.size() ||
        w.expInFloat.size() != w.expIn.size() || w.sums.size() != SumWidth())
        w = MakeWorkspace();
    if (perScatterer_) {
        float re = 0.0f, im = 0.0f;
        ComputeSums(r, w, w.sums.data());
        CombineSums(r.dStar, w.sums.data(), w, re, im);
        r.fReal = re;
        r.fImag = im;
        r.intensity = re * re + im * im;
        return;
    }
    if (!(r.dStar == w.dStar)) {
        UpdateScattererFactors(r.dStar, w);
        UpdateWeights(r.dStar, false, w);
    }
    UpdateAnisotropicWeights(r, w);
    // All positions as one range, summed as the ranges per scatterer are.
    const std::uint32_t h = static_cast<std::uint32_t>(r.h), k = static_cast<std::uint32_t>(r.k),
                        l = static_cast<std::uint32_t>(r.l);
    if (centrosymmetric_) {
        float re = 0.0f;
        RangeCosineSums(x_.data(), y_.data(), z_.data(), w.weight.data(), wholeRange_, 1, h, k, l, &re);
        r.fReal = re;
        r.fImag = 0.0f;
        r.intensity = re * re;
        return;
    }
    float sums[2] = {0.0f, 0.0f};
    RangePhaseSums(x_.data(), y_.data(), z_.data(), w.weight.data(), wholeRange_, 1, h, k, l, sums);
    const float re = sums[0], im = sums[1];
    r.fReal = re;
    r.fImag = im;
    r.intensity = re * re + im * im;
}
