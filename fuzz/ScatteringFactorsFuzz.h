// Entry point of the scattering-factor table fuzz target, in the fuzz-entry
// library that the targets and the replay tests both link.
#pragma once
#include <cstddef>
#include <cstdint>

// Loads one input as the "ASF.dat" table into the process-wide table.
// Returns whether it was accepted. Traps when the loader breaks its promises:
// an accepted table that is empty, holds an entry with no symbol, an atomic
// number outside 1 to 118, a number that is not finite, or an entry that an earlier one hides from lookup by
// symbol; a refused table that leaves entries behind.
bool FuzzScatteringFactorTable(const std::uint8_t* data, std::size_t size);
