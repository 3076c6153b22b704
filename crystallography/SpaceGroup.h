// The space-group settings table and the space-group object every crystal
// holds: a row of the table, or a group known only by its operator list.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "crystallography/SymOp.h"

// One setting of a space-group type.
struct SpaceGroupRec {
    std::uint8_t number;     // IT number, 1 to 230
    const char* schoenflies; // "C2h(5)"; first row of a number and both R rows, else ""
    const char* shortSymbol; // "P 21/c", or ""
    const char* fullSymbol;  // "P 1 21/c 1"; its first character names the lattice (but see lattice)
    std::uint8_t setting;    // setting code (0, 10-13, 20-23, 30-33, 101-106, 111, 112)
    std::uint8_t origin;     // origin choice: 0 none, 1 or 2
    const char* originText;  // site symmetry at the origin of that choice, or ""
    std::uint8_t opCount;    // coset representatives stored (centring not included)
    SymOpCode ops[48];       // the first opCount are used, identity first
    // The lattice letter whose centring completes the operators: the full
    // symbol's first letter, except on the row kept under the invalid symbol
    // "A 2/a 1 1", which is the B-centred group of "B 2/b 1 1".
    char lattice;
    // The row a symbol without an origin resolves to, among rows that share
    // the symbol but differ in origin: the International Tables setting (for
    // IT 17 and 20 the row with the standard origin, for the other groups
    // origin choice 1). True on every row that shares its symbol with none.
    bool symbolDefault;
};

inline constexpr int kSpaceGroupSettingCount = 529;
// Rows ordered by IT number, the standard setting first (for R groups the
// hexagonal-axes row). Constant data: usable from any static initialiser.
extern const SpaceGroupRec kSpaceGroupSettings[kSpaceGroupSettingCount];

// Setting codes.
enum SpaceGroupSetting : int {
    kSettingStandard = 0,
    kSettingUniqueA = 10,
    kSettingUniqueB = 20,
    kSettingUniqueC = 30,
    kSettingCellChoiceABC = 101,
    kSettingRhombohedralAxes = 111,
    kSettingHexagonalAxes = 112,
};

enum CrystalSystem : int {
    kTriclinic = 1,
    kMonoclinic = 2,
    kOrthorhombic = 3,
    kTetragonal = 4,
    kTrigonal = 5,
    kRhombohedral = 6, // a trigonal row on rhombohedral axes
    kHexagonal = 7,
    kCubic = 8,
};
CrystalSystem GetCrystalSystem(int row);

// Strips a trailing "[origin 1]", "[1]", "[origin 2]" or "[2]" (any case and
// spacing) from the text; returns the origin it names, 0 when none.
int ParseOriginSuffix(std::u16string& text);
// True when a, b and c round to the same whole number and, where the angles
// are given, alpha = beta = gamma and not 90 degrees.
bool IsRhombohedralCell(float a, float b, float c);
bool IsRhombohedralCell(float a, float b, float c, float alpha, float beta, float gamma);

class CSpaceGroup {
public:
    // How a group was named.
    enum SymbolKind : int {
        kSymbolAuto = 0,
        kSymbolFull = 1,
        kSymbolShort = 2,
        kSymbolSchoenflies = 3,
        kSymbolNumber = 4,
    };

    // P 1, row 0 of the table.
    CSpaceGroup();
    // The first row with that IT number (row 0 when none), named by number.
    explicit CSpaceGroup(int itNumber);
    // The group a symbol names (Parse with origin 0 and setting 0); P 1 when
    // the symbol names none.
    CSpaceGroup(std::u16string_view symbol, float a, float b, float c);
    // A group known only by its operators: the list is reduced by the
    // lattice centring, given the identity, sorted by code and made unique.
    // Raises CQVXSymOpTerm when an operator has a term no code can hold.
    CSpaceGroup(const SymOpList& ops, char16_t lattice);

    CSpaceGroup(const CSpaceGroup& other);
    CSpaceGroup& operator=(const CSpaceGroup& other);
    ~CSpaceGroup() = default;

    // Makes the group that row of the table (row 0 when out of range).
    void SetTableIndex(int row, int origin, int kind);

    bool IsInTable() const { return inTable_; }
    int GetTableIndex() const { return row_; }
    int GetOriginChoice() const { return origin_; }
    int GetSymbolKind() const { return kind_; }
    // The row's IT number; 0 when not in the table.
    int GetNumber() const;
    // The first letter of the row's full symbol, or the stored letter.
    char16_t GetLatticeType() const;
    // The letter whose centring translations complete the group: the lattice
    // letter, except 'P' for a row on rhombohedral axes (a primitive cell).
    char16_t GetCentringType() const;

    // The coset representatives (no centred copies): the row's operators for
    // a table group, else the group's own list.
    SymOpList GetOperators() const;
    // The same operators in exact integer form, in the same order; made once
    // when the group is made, so the engine never reads operator texts.
    const std::vector<SymOpIntMatrix>& GetIntegerOperators() const { return intOps_; }
    // Every general position: the operators followed by their centred copies.
    // Built once and cached.
    std::vector<SymOpMatrix> GetGeneralPositions() const;

    // Works out once whether the group contains the inversion -1.
    void UpdateCentrosymmetric() const;
    bool IsCentrosymmetric() const;

    // Same table row, or the same sorted operator codes.
    bool IsSameAs(const CSpaceGroup& other) const;

    // The symbol of the given kind (see SymbolKind); a group that is not in
    // the table gives "(Using %c lattice with %d GEPs)".
    std::u16string GetSymbol(int kind) const;
    // The shift between the two origin choices of the group's IT number.
    bool GetOriginShift(float* shift = nullptr) const;

    // Makes the group the row the text names: an IT number, a Schoenflies or
    // a Hermann-Mauguin symbol, with an optional origin suffix. Origin and
    // setting 0 mean any. The cell decides hexagonal or rhombohedral axes for
    // R symbols; angles (alpha, beta, gamma), when given, must agree too.
    // False leaves P 1.
    bool Parse(std::u16string_view text, int origin, int setting, float a, float b, float c,
               const float* angles = nullptr);

    // Table lookups: a row index or -1; they never raise.
    static int FindByNumber(std::u16string_view text, int origin, int setting);
    static int FindBySchoenflies(std::u16string_view text, int origin, int setting);
    static int FindByHMSymbol(std::u16string_view text, int origin, int setting, int& kind);
    static int FindAlternativeSymbol(int origin, std::u16string_view text);

private:
    void BuildGeneralPositions() const;
    void BuildIntegerOperators();

    bool inTable_ = true;
    int row_ = 0;
    int origin_ = 0;
    int kind_ = kSymbolAuto;
    char16_t lattice_ = u'P';
    SymOpList ops_;                      // own operators; empty for a table group
    std::vector<SymOpIntMatrix> intOps_; // the operators of the group, parsed once

    mutable std::mutex cacheLock_; // guards the two caches below
    mutable std::vector<SymOpMatrix> positions_;
    mutable bool positionsBuilt_ = false;
    mutable bool centroKnown_ = false;
    mutable bool centrosymmetric_ = false;
};

// Frees a group held through a pointer and clears the pointer.
void DeleteSpaceGroup(CSpaceGroup*& group);
