#include "crystallography/SpaceGroup.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsInversion(const SymOpMatrix& m)
{
    static const SymOpMatrix minusOne = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {0, 0, 0}};
    return SameRotation(m, minusOne);
}

// The codes of a list with each translation reduced modulo the centring of
// the lattice (the smallest code among an operator's centred copies), sorted.
// Two lists of one group may pick different copies: reducing a list strips a
// translation that equals a centring vector, which the table does not do.
std::vector<SymOpCode> CentredCodes(const SymOpList& ops, char16_t lattice)
{
    const CentringVectors c = GetCentringVectors(lattice);
    std::vector<SymOpCode> codes;
    codes.reserve(ops.size());
    for (const auto& e : ops) {
        SymOpCode best = ParseOperatorCode(e);
        const SymOpMatrix m = ParseOperatorMatrix(e.text.empty() ? FormatOperatorCode(e.code) : e.text);
        for (int k = 1; k < c.count; ++k) {
            SymOpMatrix copy = m;
            for (int a = 0; a < 3; ++a) copy.t[a] += c.v[k][a];
            best = std::min(best, FormatOperatorMatrix(copy).code);
        }
        codes.push_back(best);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

} // namespace

CSpaceGroup::CSpaceGroup() { BuildIntegerOperators(); }

CSpaceGroup::CSpaceGroup(int itNumber)
{
    int row = 0;
    for (int i = 0; i < kSpaceGroupSettingCount; ++i) {
        if (kSpaceGroupSettings[i].number == itNumber) {
            row = i;
            break;
        }
    }
    SetTableIndex(row, 0, kSymbolNumber);
}

CSpaceGroup::CSpaceGroup(std::u16string_view symbol, float a, float b, float c) { Parse(symbol, 0, 0, a, b, c); }

CSpaceGroup::CSpaceGroup(const SymOpList& ops, char16_t lattice)
    : inTable_(false), row_(-1), origin_(0), kind_(kSymbolAuto), lattice_(lattice ? lattice : u'P')
{
    SymOpList list = ops;
    ReduceByCentring(lattice_, list);
    EnsureIdentity(list);
    // Codes once: an operator no code can hold is reported here.
    for (auto& e : list) {
        e.code = ParseOperatorCode(e);
        FormatOperatorCode(e);
    }
    std::stable_sort(list.begin(), list.end(), [](const SymOpEntry& x, const SymOpEntry& y) { return x.code < y.code; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const SymOpEntry& x, const SymOpEntry& y) { return x.code == y.code; }),
               list.end());
    ops_ = std::move(list);
    BuildIntegerOperators();
}

CSpaceGroup::CSpaceGroup(const CSpaceGroup& other) { *this = other; }

CSpaceGroup& CSpaceGroup::operator=(const CSpaceGroup& other)
{
    if (this == &other) return *this;
    std::vector<SymOpMatrix> positions;
    bool built, known, centro;
    {
        std::lock_guard<std::mutex> lock(other.cacheLock_);
        positions = other.positions_;
        built = other.positionsBuilt_;
        known = other.centroKnown_;
        centro = other.centrosymmetric_;
    }
    inTable_ = other.inTable_;
    row_ = other.row_;
    origin_ = other.origin_;
    kind_ = other.kind_;
    lattice_ = other.lattice_;
    ops_ = other.ops_;
    intOps_ = other.intOps_;
    std::lock_guard<std::mutex> lock(cacheLock_);
    positions_ = std::move(positions);
    positionsBuilt_ = built;
    centroKnown_ = known;
    centrosymmetric_ = centro;
    return *this;
}

void CSpaceGroup::SetTableIndex(int row, int origin, int kind)
{
    if (row < 0 || row >= kSpaceGroupSettingCount) row = 0;
    inTable_ = true;
    row_ = row;
    kind_ = kind;
    lattice_ = 0;
    const int own = kSpaceGroupSettings[row].origin;
    origin_ = (origin != 0 && origin != own) ? own : origin;
    ops_.clear();
    BuildIntegerOperators();
    std::lock_guard<std::mutex> lock(cacheLock_);
    positions_.clear();
    positionsBuilt_ = false;
    centroKnown_ = false;
    centrosymmetric_ = false;
}

int CSpaceGroup::GetNumber() const { return inTable_ ? kSpaceGroupSettings[row_].number : 0; }

char16_t CSpaceGroup::GetLatticeType() const
{
    return inTable_ ? static_cast<char16_t>(kSpaceGroupSettings[row_].lattice) : lattice_;
}

char16_t CSpaceGroup::GetCentringType() const
{
    if (inTable_ && kSpaceGroupSettings[row_].setting == kSettingRhombohedralAxes) return u'P';
    return GetLatticeType();
}

SymOpList CSpaceGroup::GetOperators() const
{
    if (!inTable_) {
        if (!ops_.empty()) return ops_;
        SymOpEntry id;
        id.code = kIdentityOpCode;
        FormatOperatorCode(id);
        return {id};
    }
    const SpaceGroupRec& rec = kSpaceGroupSettings[row_];
    SymOpList list(rec.opCount);
    for (int i = 0; i < rec.opCount; ++i) {
        list[i].code = rec.ops[i];
        FormatOperatorCode(list[i]);
    }
    return list;
}

void CSpaceGroup::BuildIntegerOperators()
{
    intOps_.clear();
    if (inTable_) {
        const SpaceGroupRec& rec = kSpaceGroupSettings[row_];
        intOps_.reserve(rec.opCount);
        for (int i = 0; i < rec.opCount; ++i) intOps_.push_back(DecodeOperatorCode(rec.ops[i]));
    } else if (ops_.empty()) {
        intOps_.push_back(DecodeOperatorCode(kIdentityOpCode));
    } else {
        // The text is what the list shows; it may hold a translation (an
        // eighth) that the code cannot.
        intOps_.reserve(ops_.size());
        for (const auto& e : ops_)
            intOps_.push_back(e.text.empty() ? DecodeOperatorCode(e.code) : ParseOperatorIntMatrix(e.text));
    }
}

void CSpaceGroup::BuildGeneralPositions() const
{
    // The operators, then each one's centred copies in centring order,
    // reduced into the cell; an operator that a later one already lists as
    // its centred copy gives none for that vector (only a list that holds
    // centred copies of its own can have one). The copies go into the cache
    // only: the operator list stays the coset representatives, which is what
    // the absence test sums over.
    constexpr std::int32_t unit = kSymOpTranslationUnit;
    auto sameRotation = [](const SymOpIntMatrix& a, const SymOpIntMatrix& b) {
        return std::equal(&a.r[0][0], &a.r[0][0] + 9, &b.r[0][0]);
    };
    auto modUnit = [](std::int64_t v) { return static_cast<std::int32_t>(((v % unit) + unit) % unit); };
    std::int32_t centring[4][3];
    const int count = GetCentringVectors(GetCentringType(), centring);
    positions_.clear();
    positions_.reserve(intOps_.size() * static_cast<std::size_t>(count));
    for (const auto& op : intOps_) positions_.push_back(ToFloatMatrix(op));
    for (std::size_t i = 0; i < intOps_.size(); ++i) {
        for (int k = 1; k < count; ++k) {
            const SymOpIntMatrix& op = intOps_[i];
            bool listed = false;
            for (std::size_t j = i + 1; j < intOps_.size() && !listed; ++j) {
                listed = sameRotation(op, intOps_[j]);
                for (int a = 0; a < 3 && listed; ++a)
                    listed = modUnit(static_cast<std::int64_t>(op.t[a]) - intOps_[j].t[a] - centring[k][a]) == 0;
            }
            if (listed) continue;
            SymOpIntMatrix copy = op;
            for (int a = 0; a < 3; ++a) copy.t[a] = modUnit(static_cast<std::int64_t>(op.t[a]) + centring[k][a]);
            positions_.push_back(ToFloatMatrix(copy));
        }
    }
    positionsBuilt_ = true;
}

std::vector<SymOpMatrix> CSpaceGroup::GetGeneralPositions() const
{
    std::lock_guard<std::mutex> lock(cacheLock_);
    if (!positionsBuilt_) BuildGeneralPositions();
    return positions_;
}

void CSpaceGroup::UpdateCentrosymmetric() const
{
    std::lock_guard<std::mutex> lock(cacheLock_);
    if (centroKnown_) return;
    if (!positionsBuilt_) BuildGeneralPositions();
    centroKnown_ = true;
    centrosymmetric_ = std::any_of(positions_.begin(), positions_.end(), IsInversion);
}

bool CSpaceGroup::IsCentrosymmetric() const
{
    UpdateCentrosymmetric();
    std::lock_guard<std::mutex> lock(cacheLock_);
    return centrosymmetric_;
}

bool CSpaceGroup::IsSameAs(const CSpaceGroup& other) const
{
    if (inTable_ && other.inTable_) return row_ == other.row_;
    // Equal operators on different lattices are different groups.
    if (GetLatticeType() != other.GetLatticeType()) return false;
    const SymOpList a = GetOperators();
    const SymOpList b = other.GetOperators();
    if (a.size() != b.size()) return false;
    return CentredCodes(a, GetLatticeType()) == CentredCodes(b, GetLatticeType());
}

void DeleteSpaceGroup(CSpaceGroup*& group)
{
    delete group;
    group = nullptr;
}
