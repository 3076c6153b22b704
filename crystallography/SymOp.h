// Symmetry operators in their three forms: the packed 24-bit code, the
// fixed-column text kept in operator lists, and the float matrix the engine
// computes with; plus the lattice-centring helpers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework-core/Exception.h"

// One operator packed in 24 bits: bits 16-23 give the new x, 8-15 the new y,
// 0-7 the new z; in each byte the low nibble is the term index and the high
// nibble the translation index (see kSymOpTerms, kSymOpTranslations).
using SymOpCode = std::uint32_t;

inline constexpr SymOpCode kIdentityOpCode = 0x000204;  // x, y, z
inline constexpr SymOpCode kInversionOpCode = 0x010305; // -x, -y, -z
// An entry's code while it has not been computed from its text ("-1").
inline constexpr SymOpCode kNoOpCode = 0xFFFFFFFFu;

// The term and translation texts by nibble index.
inline constexpr const char16_t* kSymOpTerms[8] = {u"+x", u"-x", u"+y", u"-y", u"+z", u"-z", u"+x-y", u"-x+y"};
inline constexpr const char16_t* kSymOpTranslations[8] = {u"   ", u"1/6", u"1/4", u"1/3",
                                                          u"1/2", u"2/3", u"3/4", u"5/6"};

// Absolute tolerance for every comparison of operator elements.
inline constexpr float kSymOpTolerance = 1.0f / 1024.0f;

// One element of an operator list: the fixed-column text (three 7-character
// row fields at columns 0, 9 and 18) and its code, kNoOpCode until known.
struct SymOpEntry {
    std::u16string text;
    SymOpCode code = kNoOpCode;
};
using SymOpList = std::vector<SymOpEntry>;

// Rotation part r (row i: the coefficients of x, y, z in output coordinate i)
// and translation t.
struct SymOpMatrix {
    float r[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    float t[3] = {0, 0, 0};
};

// The exact form of an operator, as the engine computes with it: integer
// rotation elements and the translation in units of 1/kSymOpTranslationUnit.
// The unit holds every fraction an operator text can write (single-digit
// denominators), so nothing is rounded. The translation is kept as written
// (a text's "-1/2" stays -1260); callers reduce it where they need to.
inline constexpr std::int32_t kSymOpTranslationUnit = 2520;
struct SymOpIntMatrix {
    std::int32_t r[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    std::int32_t t[3] = {0, 0, 0};
};

// An operator text with a coordinate term that is none of the eight a code can
// hold (x, -x, y, -y, z, -z, x-y, -x+y). Argument: the operator text.
QV_DECLARE_EXCEPTION(CQVXSymOpTerm, CQVXZPEngine, 22790);

// The fixed-column text of a code ("%3s%-4s  %3s%-4s  %3s%-4s"); nibbles
// above 7 are clamped to 7.
std::u16string FormatOperatorCode(SymOpCode code);
// Fills the entry's text from its code when the text is empty; returns the text.
const std::u16string& FormatOperatorCode(SymOpEntry& entry);

// The code of a fixed-column text. A translation that is not one of the
// eight texts gives no translation; a term that is not one of the eight
// terms raises CQVXSymOpTerm.
SymOpCode ParseOperatorCode(std::u16string_view text);
// The entry's code when known, else the code of its text (not stored).
SymOpCode ParseOperatorCode(const SymOpEntry& entry);
// As ParseOperatorCode, but false instead of raising on an unknown term.
bool TryParseOperatorCode(std::u16string_view text, SymOpCode& code);

// Row field r (0 to 2) of a fixed-column text, trimmed; empty above 2.
std::u16string GetOperatorRow(std::u16string_view text, int row);
// The matrix of a fixed-column text.
SymOpMatrix ParseOperatorMatrix(std::u16string_view text);
// The exact matrix of a fixed-column text, read by the same rules as
// ParseOperatorMatrix (which is its float image).
SymOpIntMatrix ParseOperatorIntMatrix(std::u16string_view text);
// The exact matrix of a code, without going through its text (nibbles above
// 7 clamped to 7, as when formatting).
SymOpIntMatrix DecodeOperatorCode(SymOpCode code);
// The float image: rotation as is, translation divided by the unit.
SymOpMatrix ToFloatMatrix(const SymOpIntMatrix& m);
// The fixed-column text (right-aligned fields) and code of a matrix.
SymOpEntry FormatOperatorMatrix(const SymOpMatrix& m);
// Free-form text ("-x+1/2, y, z", "-x+0.5 y z") to fixed-column text.
std::u16string NormalizeOperatorText(std::u16string_view text);

// The centring translations of a lattice letter; vector 0 is always (0,0,0).
struct CentringVectors {
    int count = 1;
    float v[4][3] = {};
};
CentringVectors GetCentringVectors(char16_t lattice);
// The same vectors exactly, in units of 1/kSymOpTranslationUnit; returns the
// count (vector 0 is (0,0,0)).
int GetCentringVectors(char16_t lattice, std::int32_t v[4][3]);

// Appends the centred copies of every operator of the list.
void ExpandCentring(char16_t lattice, SymOpList& ops);
// Drops operators that are centred copies of earlier ones and strips a
// translation that is exactly a centring vector.
void ReduceByCentring(char16_t lattice, SymOpList& ops);
// Appends the identity when no entry is the identity.
void EnsureIdentity(SymOpList& ops);
// Rotation parts equal within the tolerance (translations not compared).
bool SameRotation(const SymOpMatrix& a, const SymOpMatrix& b);
