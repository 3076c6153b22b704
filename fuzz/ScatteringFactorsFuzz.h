// Entry point of the scattering-factor table fuzz target, in the fuzz-entry
// library that the targets and the replay tests both link.
#pragma once
#include <cstddef>
#include <cstdint>

// Parses one input as the text of the "ASF.dat" table, as the loader does
// with the file's bytes. Returns whether it gave a table with entries. Traps
// when the parser breaks its promises: an accepted table that holds an entry
// with no symbol, an atomic number outside 1 to 118, a number that is not
// finite, or an entry that an earlier one hides from lookup by element.
bool FuzzScatteringFactorTable(const std::uint8_t* data, std::size_t size);
