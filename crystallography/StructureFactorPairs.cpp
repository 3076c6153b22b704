// Pairs of positions related by a two-fold axis or screw, a mirror or a
// glide, summed as one product, and their displacement factors carried from
// anchors of d*^2.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "crystallography/PhaseTerms.h"
#include "crystallography/PositionWeights.h"
#include "crystallography/StructureFactorCalculator.h"

void CStructureFactorCalculator::FindPairOperator()
{
    if (!perScatterer_ || !centrosymmetric_ || !anisotropicGroups_.empty() || groups_.empty()) return;
    const std::size_t nGroups = groups_.size();
    for (std::size_t g = 0; g < nGroups; ++g) {
        if (groups_[g].begin != static_cast<std::int32_t>(2 * g) ||
            groups_[g].end != static_cast<std::int32_t>(2 * g + 2))
            return;
        if (multiplicity_[2 * g] != multiplicity_[2 * g + 1]) return;
    }
    const std::uint32_t* coordinate[3] = {x_.data(), y_.data(), z_.data()};
    // Within 2^-22 turn of the image, as for the inverse pairs.
    constexpr std::int32_t kTolerance = 1024;
    const auto matches = [&](int alone, bool keptAlone, std::uint32_t halfTurns) {
        for (std::size_t g = 0; g < nGroups; ++g) {
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t a = coordinate[i][2 * g], b = coordinate[i][2 * g + 1];
                const bool kept = (i == alone) == keptAlone;
                const std::uint32_t image = (kept ? a : 0u - a) + (((halfTurns >> i) & 1u) != 0 ? 0x80000000u : 0u);
                const std::int32_t d = static_cast<std::int32_t>(b - image);
                if (d < -kTolerance || d > kTolerance) return false;
            }
        }
        return true;
    };
    for (int alone = 0; alone < 3; ++alone) {
        for (const bool keptAlone : {true, false}) {
            for (std::uint32_t halfTurns = 0; halfTurns < 8; ++halfTurns) {
                if (!matches(alone, keptAlone, halfTurns)) continue;
                pairAxis_ = alone;
                for (int i = 0; i < 3; ++i) pairHalfTurn_[i] = ((halfTurns >> i) & 1u) != 0;
                pairOther_[0] = alone == 0 ? 1 : 0;
                pairOther_[1] = alone == 2 ? 1 : 2;
                pairU_.assign(nGroups + kSumBlock, 0u);
                pairV_.assign(nGroups + kSumBlock, 0u);
                pairAlone_.assign(nGroups + kSumBlock, 0u);
                pairWeight_.assign(nGroups + kSumBlock, 0.0f);
                for (std::size_t g = 0; g < nGroups; ++g) {
                    pairU_[g] = coordinate[pairOther_[0]][2 * g];
                    pairV_[g] = coordinate[pairOther_[1]][2 * g];
                    pairAlone_[g] = coordinate[alone][2 * g];
                    pairWeight_[g] = 2.0f * multiplicity_[2 * g];
                }
                pairScattererBegin_.resize(scattererBegin_.size());
                for (std::size_t s = 0; s < scattererBegin_.size(); ++s)
                    pairScattererBegin_[s] = scattererBegin_[s] / 2;
                ChooseAnchorStep();
                return;
            }
        }
    }
}

void CStructureFactorCalculator::ChooseAnchorStep()
{
    // Anchors of d*^2 close enough that |B/4| times the step is at most
    // 1/128, where every -B/4 is a number 0 or below (one series term fewer at
    // every d* than a step of 1/32 needs; the anchors' exponentials stay few).
    float largest = 0.0f;
    for (const float c : negQuarterB_) largest = std::max(largest, -c);
    if (negQuarterBNonPositive_ && largest > 0.0f && std::isfinite(128.0f * largest)) {
        anchorsPerUnit_ = 128.0f * largest;
        anchorStep_ = 1.0f / anchorsPerUnit_;
    }
}

const float* CStructureFactorCalculator::PairRow(std::uint32_t n, bool sine, Workspace& w) const
{
    if (w.pairRows.size() <= n) w.pairRows.resize(static_cast<std::size_t>(n) + 1);
    std::vector<float>& row = w.pairRows[n];
    const std::size_t stride = pairAlone_.size();
    if (row.empty()) {
        row.assign(2 * stride, 0.0f);
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            float c = 0.0f, s = 0.0f;
            PhaseTerm(n * pairAlone_[g], c, s);
            row[g] = c;
            row[stride + g] = 0.0f - s;
        }
    }
    return row.data() + (sine ? stride : 0);
}

bool CStructureFactorCalculator::AnchoredWeights(float dStar, const float* scale, std::int32_t n, std::int32_t size,
                                                 Workspace& w) const
{
    const float s2 = dStar * dStar;
    if (!(anchorStep_ > 0.0f) || !std::isfinite(s2)) return false;
    const float a = std::floor(s2 * anchorsPerUnit_);
    const float at = a * anchorStep_;
    if (!(a == w.anchor)) {
        w.anchor = a;
        AnchorWeights(negQuarterB_.data(), at, scale, w.anchorWeight.data(), n);
    }
    if (size == 1) ExpandWeights(negQuarterB_.data(), w.anchorWeight.data(), s2 - at, w.weight.data(), n);
    else
        ExpandGroupWeights(negQuarterB_.data(), w.anchorWeight.data(), s2 - at, multiplicity_.data(),
                           w.groupFactor.data(), w.weight.data(), n, size);
    return true;
}

void CStructureFactorCalculator::UpdatePairWeights(float dStar, Workspace& w) const
{
    const std::int32_t nGroups = static_cast<std::int32_t>(groups_.size());
    float* groupFactor = w.groupFactor.data();
    float* weight = w.weight.data();
    if (uniformWeights_ == kUniformOwnB && isotropicB_.size() == groups_.size()) {
        // Every pair its own B: the exponentials once per anchor of d*^2, the
        // pairs' weights of the reflexions up to the next one carried from there.
        // (The groups' own factors are not needed: pairs have no anisotropic group.)
        if (AnchoredWeights(dStar, pairWeight_.data(), nGroups, 1, w)) return;
        OwnDisplacementWeights(negQuarterB_.data(), negQuarterBNonPositive_, dStar, pairWeight_.data(), groupFactor,
                               weight, nGroups, 1);
        return;
    }
    float* expOut = w.expOutFloat.data();
    const std::size_t nB = isotropicB_.size();
    DisplacementFactors(negQuarterB_.data(), dStar, expOut, static_cast<std::int32_t>(nB));
    expOut[nB] = 1.0f;
    GroupFactors(unitFactors_.data(), groupScatterer_.data(), expOut, groupExp_.data(), groupFactor, nGroups);
    for (std::int32_t g = 0; g < nGroups; ++g) weight[g] = groupFactor[g] * pairWeight_[static_cast<std::size_t>(g)];
}
