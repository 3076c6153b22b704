// Entry point of the settings-store fuzz target, in the Qt part of the
// fuzz-entry library that the targets and the replay tests both link.
#pragma once
#include <cstddef>
#include <cstdint>

// Parses one input as the text of a settings-store file. Returns whether it
// was accepted. Traps when the parser breaks its promises: a refusal that
// names no line of the text or touches the tree it was given; an accepted
// text whose tree, written out, does not read back as the same tree, or
// whose written form changes when written a second time.
bool FuzzRegistryText(const std::uint8_t* data, std::size_t size);
