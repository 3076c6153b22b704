// Entry point of the preference-value fuzz target, in the Qt part of the
// fuzz-entry library that the targets and the replay tests both link.
#pragma once
#include <cstddef>
#include <cstdint>

// Takes one input as the user's settings-store file (a text the store's
// parser refuses is skipped) and builds the application's preference set from
// it, as start-up does, then the document's records from that set. Returns
// whether the text reached the values. Traps when decoding breaks a promise:
// a set that, saved whole and loaded again, holds other values than the one
// that was saved.
bool FuzzPreferenceStore(const std::uint8_t* data, std::size_t size);
