// Entry point of the space-group text fuzz target, in the fuzz-entry
// library that the targets and the replay tests both link.
#pragma once
#include <cstddef>
#include <cstdint>

// Runs one input, read as text, through every space-group and operator-text
// parser: symbol parsing with and without cell angles, the table lookups,
// origin suffixes, operator normalising, codes and matrices both ways, and
// groups built from the lines of the text as operators. Returns whether the
// text named a table group. Traps when a parser breaks a promise: a failed
// parse that does not leave P 1, a group that is not closed or lacks its
// identity, a formatted operator that reads back as another one, a lookup
// that returns a row that does not fit. CQVXSymOpTerm is the one exception
// the parsers may raise; anything else escapes to the fuzzer.
bool FuzzSpaceGroupText(const std::uint8_t* data, std::size_t size);
