// Entry points of the crystal-file fuzz targets, in the fuzz-entry
// library that the targets and the replay tests both link.
#pragma once
#include <cstddef>
#include <cstdint>

// Runs one input through the reader as the document opens a file: the probe,
// then Import into a crystal that already holds a structure. Returns whether
// the file was read. Traps when the reader breaks its promises: the crystal
// changed by a failed read, or a site whose positions lie outside the list.
bool FuzzNativeCrystalFile(const std::uint8_t* data, std::size_t size);
bool FuzzLegacyCrystalFile(const std::uint8_t* data, std::size_t size);
