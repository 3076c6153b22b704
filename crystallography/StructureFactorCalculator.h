// Structure factors of one crystal for one radiation (CStructureFactorCalculator).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crystallography/Crystal.h"
#include "crystallography/ScatteringFactors.h"

// Structure factors of one crystal for one radiation, with everything that
// does not depend on the reflexion worked out once: the distinct species
// mixtures, each position's generating symmetry operator (so that an
// anisotropic tensor is applied to h rotated by it), and the positions laid
// out for vectorised phase sums.
class CStructureFactorCalculator {
public:
    // Per-thread scratch: the factors at the last d* seen, so that a run of
    // reflexions with equal d* computes them once.
    struct Workspace {
        float dStar = -1.0f;       // of the weights
        float factorDStar = -1.0f; // of the scatterers' factors
        std::vector<float> scattererFactor;
        std::vector<float> groupFactor;
        std::vector<float> weight; // each position's factor for the current reflexion
        std::vector<float> elementFactor;
        std::vector<double> expIn, expOut;          // batches of exponentials
        std::vector<float> expInFloat, expOutFloat; // the per-d* ones, in float
        std::vector<float> sums;                    // one reflexion's per-scatterer sums
        // Where the positions come in pairs: per index n along the pair
        // operator's axis, each pair's cos(2 pi n x), then -sin(2 pi n x).
        std::vector<std::vector<float>> pairRows;
        // The pairs' weights at the anchor of d*^2 last met (its number; -1 none).
        float anchor = -1.0f;
        std::vector<float> anchorWeight;
    };

    CStructureFactorCalculator(const CCrystal& crystal, std::int32_t radiation);

    Workspace MakeWorkspace() const;
    // F and |F|² of one reflexion, whatever its status.
    void Compute(CCrystal::ReflexionRec& r, Workspace& w) const;
    // The number of position terms summed per reflexion.
    std::size_t TermCount() const { return terms_; }

    // Where at most kMaxSummedScatterers scatterers occur, F is the sum over
    // them of the scatterer's factor times a sum over its positions that does
    // not depend on the radiation (displacement factors, occupancy-free
    // weights and phases): a change of radiation then only combines these.
    // Beyond sixteen (mixtures of species count one each), the kept sums of a
    // list without a centre would outweigh the list itself, and the positions
    // are summed as one range with each scatterer's factor in their weights.
    static constexpr std::size_t kMaxSummedScatterers = 16;
    // The sums per scatterer cost more per reflexion than one sum (each
    // scatterer's range summed to a whole block, then combined) and pay where
    // a change of radiation would otherwise sum a long list again: they are
    // taken where the crystal's reflexions times the terms reach a least work
    // (a first pass of a few milliseconds), or where pairs halve the terms at
    // little padding. Tests of their roads on small crystals lower it; returns the
    // value before.
    static double SetLeastWorkForSumsPerScatterer(double work);
    bool SumsPerScatterer() const { return perScatterer_; }
    // Whether the sums are complex (two floats each) or real (a list closed
    // under inversion), and the floats per reflexion.
    bool ComplexSums() const { return !centrosymmetric_; }
    std::size_t SumWidth() const { return scatterers_.size() * (centrosymmetric_ ? 1 : 2); }
    // Whether a pair's two positions are summed as one product (FindPairOperator).
    bool PairedSums() const { return pairAxis_ >= 0; }
    // The sums of one reflexion, SumWidth() floats (SumsPerScatterer() only).
    void ComputeSums(const CCrystal::ReflexionRec& r, Workspace& w, float* sums) const;
    // F from the sums at d*.
    void CombineSums(float dStar, const float* sums, Workspace& w, float& re, float& im) const;
    // Everything the sums depend on besides the reflexion, as words: equal
    // words, equal sums.
    std::vector<std::uint32_t> SumsKey() const;

    // Sharing F between symmetry-equivalent reflexions: F(h R) = e^(-2 pi i h.t) F(h)
    // for each operator (R, t) of the group. Offered only when every site's
    // positions are exactly the full set of its images and no tensor depends
    // on the image; EquivalenceCount() is 0 otherwise.
    std::size_t EquivalenceCount() const { return equivalences_.size(); }
    // h R for the j-th operator.
    void EquivalentIndices(std::size_t j, const std::int32_t h[3], std::int32_t out[3]) const;
    // e^(-2 pi i h.t) for the j-th operator, as (c, s); false where the
    // derived F would not keep the exactness of a direct sum (a real F made
    // complex), so that reflexion is summed instead.
    bool PhaseShift(std::size_t j, const std::int32_t h[3], float& c, float& s) const;

private:
    void UpdateScattererFactors(float dStar, Workspace& w) const;
    // Whether the sums per scatterer pay for a list of this many reflexions.
    bool SumsPerScattererPay(std::size_t reflexions) const;
    // The positions' weights at d*, each group's scatterer's factor taken from
    // the workspace, or 1 for all with `unit` (the sums per scatterer).
    void UpdateWeights(float dStar, bool unit, Workspace& w) const;
    // An anisotropic group's weights, which depend on h itself.
    void UpdateAnisotropicWeights(const CCrystal::ReflexionRec& r, Workspace& w) const;
    // Groups reordered by scatterer, so that each scatterer's positions are one range.
    void SortGroupsByScatterer();
    // Where every group holds each position's inverse through the origin,
    // keeps one of each pair (weighted twice): F is then real.
    void HalveCentrosymmetric();
    // Fills equivalences_ when every group holds exactly the orbit of its
    // first position under the group's general positions.
    void CollectEquivalences(const CCrystal& crystal);
    // Finds the operator that pairs the positions, where there is one: where
    // the sums are real and per scatterer and every group is a pair, the
    // second position the image of the first under one operator that keeps
    // one axis's coordinate and reverses the other two, or the reverse, with
    // translations of 0 or 1/2 (a two-fold axis or screw, a mirror or glide:
    // P 1 21/c 1 once halved), a pair's two cosines are one product: of the
    // cosine or sine of the phase along the other two axes and one that
    // depends on the index along that axis alone, kept per index in the
    // workspace. Sets pairAxis_ and the pairs' arrays. It also chooses the
    // anchor step of the pairs' displacement factors (ChooseAnchorStep:
    // |B/4| times the step at most 1/128 for the largest B): with a B per pair
    // the exponentials are then worked out once per anchor, not once per d*.
    void FindPairOperator();
    // Sets anchorStep_ where every B is finite, not negative and one above 0.
    void ChooseAnchorStep();
    // Where there are anchors and d* is finite: each of the first n weights
    // exp(-B/4 d*^2) times its `scale`, carried from the anchor below d*^2
    // (worked out again where the workspace's anchor differs); true then.
    // With `size` 2 or 4, the n are groups of that many positions: their
    // factors so carried (`scale` 1 each) and spread over their positions.
    bool AnchoredWeights(float dStar, const float* scale, std::int32_t n, std::int32_t size, Workspace& w) const;
    // The row of index n (n >= 0) along the pair axis: cos, or -sin with `sine`.
    const float* PairRow(std::uint32_t n, bool sine, Workspace& w) const;
    // Each pair's weight at d* (one per group) in the workspace's weights.
    void UpdatePairWeights(float dStar, Workspace& w) const;

    struct Scatterer {
        std::int32_t count = 0;
        std::int32_t asf[3] = {-1, -1, -1};
        std::int32_t element[3] = {0, 0, 0}; // slot in elements_
        float occupancy[3] = {0, 0, 0};
    };
    enum GroupKind : std::int32_t { kNoDisplacement, kIsotropic, kAnisotropic };
    // Consecutive positions of one site sharing one displacement factor.
    struct Group {
        std::int32_t scatterer = 0;
        std::int32_t kind = kNoDisplacement;
        std::int32_t begin = 0, end = 0;
        double B = 0.0;
        double beta[6] = {0, 0, 0, 0, 0, 0}; // rotated by the images' operator
    };

    std::int32_t radiation_;
    std::vector<Scatterer> scatterers_;
    std::vector<Group> groups_;
    std::vector<std::int32_t> elements_; // the table entries the scatterers use
    std::vector<ASFRec> elementEntries_; // a copy of each, read once per distinct d*
    std::vector<std::int32_t> isotropicGroups_;
    std::vector<std::int32_t> anisotropicGroups_;
    std::vector<float> isotropicB_;             // the distinct B of the isotropic groups
    std::vector<float> negQuarterB_;            // -B/4 of each, the exponent's factor of d*^2
    bool negQuarterBNonPositive_ = true;        // each -B/4 is finite, 0 or below
    std::vector<std::int32_t> isotropicBIndex_; // each isotropic group's slot in isotropicB_
    // Per group, in position order (each group's positions follow the last's):
    std::vector<std::int32_t> groupScatterer_; // its scatterer
    std::vector<std::int32_t> groupExp_;       // its slot in isotropicB_, isotropicB_.size() without one
    std::vector<std::int32_t> groupEnd_;       // the end of its positions
    std::int32_t uniformGroupSize_ = 0;        // 1, 2 or 4 when every group holds that many positions, else 0
    // How the displacement factors fall when uniformGroupSize_ is set: each
    // group its own B in group order, or one slot for all (the weights then
    // need no gathers where the scatterers' factors are 1 or at most four).
    enum UniformWeights : std::int32_t { kUniformNone, kUniformOwnB, kUniformSharedB };
    std::int32_t uniformWeights_ = kUniformNone;
    std::vector<double> anisotropicBeta_;  // b11 of every anisotropic group, then b22, ...
    std::vector<std::uint32_t> x_, y_, z_; // fractions of a turn in units of 2^-32
    std::vector<float> multiplicity_;      // 2 for a position standing for its inverse too, else 1
    std::vector<float> groupOnes_;         // the anchors' scale where groups hold several positions
    bool centrosymmetric_ = false;
    bool perScatterer_ = false;
    std::size_t terms_ = 0;                    // positions summed; the arrays may hold padding beyond them
    std::int32_t wholeRange_[2] = {0, 0};      // every position, as one range of the sums
    std::vector<std::int32_t> scattererBegin_; // scatterer s's positions: [begin[s], begin[s + 1])
    std::vector<float> unitFactors_;           // 1 per scatterer: the weights without the scatterer's factor
    struct Equivalence {
        std::int32_t r[3][3];
        std::int32_t t[3]; // in 1/kSymOpTranslationUnit
    };
    std::vector<Equivalence> equivalences_;        // the operators other than the identity
    std::int32_t pairAxis_ = -1;                   // the pair operator's axis alone, -1 where pairs are not summed
    bool pairHalfTurn_[3] = {false, false, false}; // its translation along each axis is 1/2
    std::int32_t pairOther_[2] = {0, 0};           // the two other axes, in order (u and v)
    // Per pair (group), padded by a block: the first position along the two
    // other axes in order, and along the axis alone; 2 x its positions' multiplicity.
    std::vector<std::uint32_t> pairU_, pairV_, pairAlone_;
    std::vector<float> pairWeight_;
    std::vector<std::int32_t> pairScattererBegin_; // scatterer s's pairs: [begin[s], begin[s + 1])
    // With a B per pair, or per position of a list of one position per
    // group (P 1, or P -1 once halved): the displacement factors are worked
    // out at anchors of d*^2 this far apart (0: at every d*), and carried from
    // the anchor below to each reflexion's d*^2 by a short series.
    float anchorStep_ = 0.0f;
    float anchorsPerUnit_ = 0.0f;
};
