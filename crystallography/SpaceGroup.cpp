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
            for (int a = 0; a < 3; ++a)
                copy.t[a] += c.v[k][a];
            best = std::min(best, FormatOperatorMatrix(copy).code);
        }
        codes.push_back(best);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

} // namespace

CSpaceGroup::CSpaceGroup() = default;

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

CSpaceGroup::CSpaceGroup(std::u16string_view symbol, float a, float b, float c)
{
    Parse(symbol, 0, 0, a, b, c);
}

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
    std::stable_sort(list.begin(), list.end(),
                     [](const SymOpEntry& x, const SymOpEntry& y) { return x.code < y.code; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const SymOpEntry& x, const SymOpEntry& y) { return x.code == y.code; }),
               list.end());
    ops_ = std::move(list);
}

CSpaceGroup::CSpaceGroup(const CSpaceGroup& other)
{
    *this = other;
}

CSpaceGroup& CSpaceGroup::operator=(const CSpaceGroup& other)
{
    if (this == &other)
        return *this;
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
    std::lock_guard<std::mutex> lock(cacheLock_);
    positions_ = std::move(positions);
    positionsBuilt_ = built;
    centroKnown_ = known;
    centrosymmetric_ = centro;
    return *this;
}

void CSpaceGroup::SetTableIndex(int row, int origin, int kind)
{
    if (row < 0 || row >= kSpaceGroupSettingCount)
        row = 0;
    inTable_ = true;
    row_ = row;
    kind_ = kind;
    lattice_ = 0;
    const int own = kSpaceGroupSettings[row].origin;
    origin_ = (origin != 0 && origin != own) ? own : origin;
    ops_.clear();
    std::lock_guard<std::mutex> lock(cacheLock_);
    positions_.clear();
    positionsBuilt_ = false;
    centroKnown_ = false;
    centrosymmetric_ = false;
}

int CSpaceGroup::GetNumber() const
{
    return inTable_ ? kSpaceGroupSettings[row_].number : 0;
}

char16_t CSpaceGroup::GetLatticeType() const
{
    return inTable_ ? static_cast<char16_t>(kSpaceGroupSettings[row_].fullSymbol[0]) : lattice_;
}

char16_t CSpaceGroup::GetCentringType() const
{
    if (inTable_ && kSpaceGroupSettings[row_].setting == kSettingRhombohedralAxes)
        return u'P';
    return GetLatticeType();
}

SymOpList CSpaceGroup::GetOperators() const
{
    if (!inTable_) {
        if (!ops_.empty())
            return ops_;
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

void CSpaceGroup::BuildGeneralPositions() const
{
    // The centred copies go into the cache only: the operator list stays the
    // coset representatives, which is what the absence test sums over.
    SymOpList list = GetOperators();
    ExpandCentring(GetCentringType(), list);
    positions_.clear();
    positions_.reserve(list.size());
    for (const auto& e : list)
        positions_.push_back(ParseOperatorMatrix(e.text));
    positionsBuilt_ = true;
}

std::vector<SymOpMatrix> CSpaceGroup::GetGeneralPositions() const
{
    std::lock_guard<std::mutex> lock(cacheLock_);
    if (!positionsBuilt_)
        BuildGeneralPositions();
    return positions_;
}

void CSpaceGroup::UpdateCentrosymmetric() const
{
    std::lock_guard<std::mutex> lock(cacheLock_);
    if (centroKnown_)
        return;
    if (!positionsBuilt_)
        BuildGeneralPositions();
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
    if (inTable_ && other.inTable_)
        return row_ == other.row_;
    // Equal operators on different lattices are different groups.
    if (GetLatticeType() != other.GetLatticeType())
        return false;
    const SymOpList a = GetOperators();
    const SymOpList b = other.GetOperators();
    if (a.size() != b.size())
        return false;
    return CentredCodes(a, GetLatticeType()) == CentredCodes(b, GetLatticeType());
}

void DeleteSpaceGroup(CSpaceGroup*& group)
{
    delete group;
    group = nullptr;
}
