// The species of a crystal site as the user types them: "Fe 0.5 Mn 0.5",
// "Fe1/2 Mn1/2", "Fe" (the whole site). What the crystal editor shows in its
// Site Occupancy column, and what it reads back.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crystallography/AtomType.h"
#include "diffraction/DiffractionErrors.h"

QV_DECLARE_EXCEPTION(CQVXSiteOccInvalid, CQVXDiffWnd, 22764);
QV_DECLARE_EXCEPTION(CQVXSiteOccSumNotOne, CQVXDiffWnd, 22765);
// A site has three species slots; a fourth would be lost.
QV_DECLARE_EXCEPTION(CQVXSiteOccTooMany, CQVXDiffWnd, 22780);

struct SiteSpecies {
    CAtomType type;
    std::uint32_t reserved = 0;
    float occupancy = 0.0f;
};

// The most species a site holds.
inline constexpr int kMaxSiteSpecies = 3;
// How far a sum of occupancies may exceed 1 (three thirds add up to a little over 1 in floats).
inline constexpr float kOccupancySumTolerance = 1e-4f;

// Reads an occupancy text: symbol and number pairs, the number a decimal or
// a fraction a/b; a symbol without a number after others is ignored. A sum
// below 0.0001 means the whole site: the first species typed at 1.0 ("Fe",
// "Fe 0"). The result is sorted by occupancy, largest first. Raises
// CQVXSiteOccInvalid (empty text, a number where a symbol belongs, a number
// or symbol that cannot be read), CQVXSiteOccSumNotOne (a sum above 1) or
// CQVXSiteOccTooMany (more than three species), all with severity 2.
std::vector<SiteSpecies> ParseSiteOccupancy(std::u16string_view text);

// "Fe 0.50  Mn 0.50": each species with an occupancy above 0, trailing blanks trimmed.
std::u16string FormatSiteOccupancy(const std::vector<SiteSpecies>& species);
