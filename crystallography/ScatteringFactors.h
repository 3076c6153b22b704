// Element data: the scattering-factor table read from "ASF.dat" at start-up
// and the atomic masses used for the density.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "crystallography/AtomType.h"

// One element of the table. X-ray form factor:
// fX(s) = sum of a exp(-b s^2) over the four Gaussians, + c; s = sin(theta)/lambda in 1/Å.
struct ASFRec {
    struct Gaussian {
        float a = 0.0f, b = 0.0f;
    };

    ASFRec() = default;
    // coefficients: a1 b1 a2 b2 a3 b3 a4 b4 c.
    ASFRec(std::u16string_view symbol, std::int32_t z, const std::array<float, 9>& coefficients, float neutronLength,
           std::u16string_view name, float reservedFloat);

    // Copies at most the first 9 characters of the text, up to a terminator,
    // dropping white space.
    void SetSymbol(std::u16string_view text);
    std::u16string_view Symbol() const { return {symbol, static_cast<std::size_t>(symbolLength)}; }

    char16_t symbol[10] = {};
    std::int32_t symbolLength = 0;
    std::uint32_t reserved = 0;
    std::int32_t Z = 0; // atomic number: the electron count for electron scattering
    float reservedFloat = 0.0f;
    Gaussian gauss[4];
    float c = 0.0f;
    float neutronLength = 0.0f; // coherent scattering length, fm
    std::u16string name;
};

// The process-wide table, in file order; a species' scattering-factor index
// is a position in it. Loaded once at start-up and read-only afterwards, so
// the engine's loops read it without a lock.
const std::vector<ASFRec>& GetScatteringFactorTable();
// The table's entry at a scattering-factor index; null outside the table.
const ASFRec* ScatteringFactorEntry(std::int32_t index);

// Empties the table and reloads it from "ASF.dat", found by LocateDataFile;
// true when the table holds at least one entry afterwards, false when the
// file is missing, cannot be read or holds no data line. A damaged table
// raises CQVXFileASFDamaged and leaves the table empty. The program's
// start-up stops in both cases.
bool LoadScatteringFactors();
// The same from a given file.
bool LoadScatteringFactors(const std::u16string& path);

// The entries of a table's text. Comment lines ('!' or "//"), blank lines and
// lines that begin with anything but a capital letter are passed over; every
// other line must be one entry: a symbol of at most 9 characters, an atomic
// number from 1 to 118, and ten finite numbers, nothing more. Raises
// CQVXFileASFDamaged naming `path`, the line and what is wrong for bytes
// that are not text, a line longer than 255 characters, a damaged entry, a
// second entry of an element, a last data line without its line end, or a
// file of more than 1 MiB.
std::vector<ASFRec> ParseScatteringFactorTable(std::string_view bytes, const std::u16string& path);

// The position of the first entry whose symbol names the type; -1 when none.
std::int32_t FindScatteringFactor(CAtomType type);

// Atomic masses in g/mol by element, built on first use.
const std::map<CAtomType, float>& GetAtomicMassTable();
