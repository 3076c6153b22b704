// Entry point of the session-file fuzz target, in the fuzz-entry
// library that the targets and the replay tests both link.
#pragma once
#include <cstddef>
#include <cstdint>

// Runs one input through Import as the document opens a session, into
// records that already hold a document. Returns whether it was read. Traps
// when the reader breaks its promises: the records changed by a failed read,
// records read that break their own rules (indices outside their lists,
// values that are not numbers, grid or ruler divisions of zero, ...), or a
// session written from the records read that cannot be read again.
bool FuzzSessionFile(const std::uint8_t* data, std::size_t size);
