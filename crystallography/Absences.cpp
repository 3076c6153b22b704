/*
 * Sorts reflexions h k l into origin, lattice absence, space-group absence or allowed. A rules
 * object is built first, from a crystal or a bare operator list, and keeps the lattice letter, the
 * choice of R axes and the operators that translate. Classification only reads it, so one object
 * can serve a whole list on several threads, while the single-reflexion functions build one per
 * call.
 */
#include "crystallography/Absences.h"

namespace {

// Compares with 0, not 1, because the remainder of a negative odd number is -1.
bool IsOdd(std::int64_t v) { return (v % 2) != 0; }

// True for an R group whose reflexions follow the obverse centring. A table
// group knows its axes from its setting: hexagonal axes are centred (its
// general positions carry the centring), rhombohedral axes are primitive,
// whatever cell an editor has left beside it. A group known only by its
// operators has only the cell to go by: hexagonal axes when gamma differs
// from beta.
bool UsesHexagonalR(const CCrystal& crystal)
{
    const CSpaceGroup& g = crystal.spaceGroup;
    if (g.GetLatticeType() != u'R') return false;
    if (g.IsInTable()) return g.GetCentringType() == u'R';
    return crystal.gamma != crystal.beta;
}

} // namespace

CAbsenceRules::CAbsenceRules(const CCrystal& crystal)
    : lattice_(crystal.spaceGroup.GetLatticeType()), hexagonalR_(UsesHexagonalR(crystal))
{
    AddOperators(crystal.spaceGroup.GetIntegerOperators());
}

CAbsenceRules::CAbsenceRules(const SymOpList& ops, char16_t lattice, bool hexagonalR)
    : lattice_(lattice), hexagonalR_(hexagonalR)
{
    std::vector<SymOpIntMatrix> matrices;
    matrices.reserve(ops.size());
    for (const SymOpEntry& e : ops)
        matrices.push_back(e.text.empty() ? DecodeOperatorCode(e.code) : ParseOperatorIntMatrix(e.text));
    AddOperators(matrices);
}

void CAbsenceRules::AddOperators(const std::vector<SymOpIntMatrix>& ops)
{
    static_assert(kTranslationDenominator == kSymOpTranslationUnit, "translations are counted in one unit");
    for (const SymOpIntMatrix& m : ops) {
        Op op{};
        bool translated = false;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) op.r[i][j] = m.r[i][j];
            // Brings each translation into 0 to kTranslationDenominator - 1; the remainder keeps
            // the sign, so -1 becomes kTranslationDenominator - 1.
            std::int64_t ti = m.t[i] % kTranslationDenominator;
            if (ti < 0) ti += kTranslationDenominator;
            op.t[i] = ti;
            translated = translated || ti != 0;
        }
        // An operator without translation gives a phase of 0 for every reflexion and can forbid
        // none, so it is dropped.
        if (translated) ops_.push_back(op);
    }
}

bool CAbsenceRules::IsLatticeAbsent(std::int32_t h, std::int32_t k, std::int32_t l) const
{
    // Widened before adding, so that sums of large 32-bit indices cannot overflow.
    const std::int64_t H = h, K = k, L = l;
    switch (lattice_) {
    case u'A': return IsOdd(K + L);
    case u'B': return IsOdd(H + L);
    case u'C': return IsOdd(H + K);
    case u'I': return IsOdd(H + K + L);
    case u'F': {
        const bool allEven = !IsOdd(H) && !IsOdd(K) && !IsOdd(L);
        const bool allOdd = IsOdd(H) && IsOdd(K) && IsOdd(L);
        return !(allEven || allOdd);
    }
    // On hexagonal axes 1 0 1 gives -1 + 0 + 1 = 0 and is present; 1 0 0 gives -1 and is absent.
    case u'R': return hexagonalR_ && ((-H + K + L) % 3) != 0;
    default: return false;
    }
}

bool CAbsenceRules::IsAllowedBySymmetry(std::int32_t h, std::int32_t k, std::int32_t l) const
{
    const std::int64_t v[3] = {h, k, l};
    // An operator forbids a reflexion it maps onto itself with a phase that is not a whole turn. A
    // twofold screw along b keeps 0 k 0 and shifts by half a cell, so odd k is absent.
    for (const Op& op : ops_) {
        bool fixed = true;
        for (int j = 0; j < 3 && fixed; ++j) {
            // (hR)_j = sum over i of h_i R_ij
            const std::int64_t hr = v[0] * op.r[0][j] + v[1] * op.r[1][j] + v[2] * op.r[2][j];
            fixed = hr == v[j];
        }
        if (!fixed) continue;
        const std::int64_t ht = v[0] * op.t[0] + v[1] * op.t[1] + v[2] * op.t[2];
        if (ht % kTranslationDenominator != 0) return false;
    }
    return true;
}

std::int32_t CAbsenceRules::Classify(std::int32_t h, std::int32_t k, std::int32_t l) const
{
    // The order matters: the origin passes every later test, and a lattice absence must be named
    // before the operators, which may carry the centring too, are asked.
    if (h == 0 && k == 0 && l == 0) return kReflexionOrigin;
    if (IsLatticeAbsent(h, k, l)) return kReflexionLatticeAbsence;
    return IsAllowedBySymmetry(h, k, l) ? kReflexionAllowed : kReflexionSpaceGroupAbsence;
}

bool IsLatticeAbsent(const CCrystal& crystal, std::int32_t h, std::int32_t k, std::int32_t l)
{
    const CAbsenceRules rules(SymOpList{}, crystal.spaceGroup.GetLatticeType(), UsesHexagonalR(crystal));
    return rules.IsLatticeAbsent(h, k, l);
}

// The origin shift can be ignored: it alters a translation by (1 - R)p, whose product with h is
// zero whenever hR = h.
bool IsAllowedBySymmetry(const SymOpList& ops, const Vector3& /*originShift*/, std::int32_t h, std::int32_t k,
                         std::int32_t l)
{
    const CAbsenceRules rules(ops, u'P', false);
    return rules.IsAllowedBySymmetry(h, k, l);
}

std::int32_t ClassifyReflexion(const CCrystal& crystal, std::int32_t h, std::int32_t k, std::int32_t l)
{
    return CAbsenceRules(crystal).Classify(h, k, l);
}

void ClassifyReflexions(CCrystal& crystal)
{
    if (crystal.reflexions.empty()) return;
    const CAbsenceRules rules(crystal);
    CCrystal::ReflexionRec* refs = crystal.reflexions.data();
    const std::int64_t n = static_cast<std::int64_t>(crystal.reflexions.size());
#pragma omp parallel for schedule(dynamic, 1000)
    // Each pass writes only its own record's status.
    for (std::int64_t i = 0; i < n; ++i) refs[i].status = rules.Classify(refs[i].h, refs[i].k, refs[i].l);
}
