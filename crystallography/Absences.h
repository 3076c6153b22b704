// Systematic absences: the lattice absences of the centring and the
// space-group absences of the operators' translations, decided exactly.
//
// A reflexion h is a space-group absence when some operator (R, t) of the
// group leaves it fixed (hR = h) while h.t is not a whole number. The test is
// done in integer arithmetic, with translations counted in 2520ths (every
// fraction with a denominator up to 9 that an operator text can hold,
// 24ths included), so it neither marks allowed reflexions absent nor misses
// absences at high indices.
//
// The setting's origin shift drops out of the rule: moving the origin by o
// turns t into t + (R - I) o, and for hR = h the extra term h (R - I) o is 0.
#pragma once
#include <cstdint>
#include <vector>

#include "crystallography/Crystal.h"

class CAbsenceRules {
public:
    // Primitive, no operators: nothing is absent.
    CAbsenceRules() = default;
    // The crystal's space group (operators and lattice) and cell.
    explicit CAbsenceRules(const CCrystal& crystal);
    // An operator list with its lattice letter. hexagonalR: an R lattice on
    // hexagonal axes (obverse centring); an R lattice on rhombohedral axes is
    // primitive.
    CAbsenceRules(const SymOpList& ops, char16_t lattice, bool hexagonalR);

    bool IsLatticeAbsent(std::int32_t h, std::int32_t k, std::int32_t l) const;
    bool IsAllowedBySymmetry(std::int32_t h, std::int32_t k, std::int32_t l) const;
    // Origin, lattice absence, space-group absence or allowed.
    std::int32_t Classify(std::int32_t h, std::int32_t k, std::int32_t l) const;
    // Some operator has a translation that is not a whole lattice vector.
    bool HasTranslations() const { return !ops_.empty(); }

    // Translations are held in units of 1/kTranslationDenominator.
    static constexpr std::int64_t kTranslationDenominator = 2520;

private:
    struct Op {
        std::int32_t r[3][3]; // rotation part, row i: coefficients of x, y, z in coordinate i
        std::int64_t t[3];    // translation in 2520ths, in [0, 2520)
    };
    void AddOperators(const std::vector<SymOpIntMatrix>& ops);

    char16_t lattice_ = u'P';
    bool hexagonalR_ = false;
    std::vector<Op> ops_; // only the operators with a non-lattice translation
};

// Lattice absence of the crystal's centring. An R lattice counts as centred
// only on hexagonal axes: for a table group its setting says which, for a
// group known by its operators alone the cell does (gamma differs from beta).
bool IsLatticeAbsent(const CCrystal& crystal, std::int32_t h, std::int32_t k, std::int32_t l);
// True when no operator of the list forbids h (see CAbsenceRules). The origin
// shift is accepted for the callers' sake; it cannot change the answer.
bool IsAllowedBySymmetry(const SymOpList& ops, const Vector3& originShift, std::int32_t h, std::int32_t k,
                         std::int32_t l);

// The classification of one triple (origin, lattice absence, space-group
// absence, allowed), for the crystal's current group.
std::int32_t ClassifyReflexion(const CCrystal& crystal, std::int32_t h, std::int32_t k, std::int32_t l);
// Sets the status of every reflexion of the crystal (a parallel loop).
void ClassifyReflexions(CCrystal& crystal);
