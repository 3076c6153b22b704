// Registry helpers shared by the preference store and the application shell.
#pragma once
#include "platform/RegistryStore.h"

// Copies every value and subkey of `source` into `destination`, recursively,
// in one rewrite of the destination's store. False (nothing written) when a
// key cannot be read or the destination is not open for writing.
bool CopyRegistryKey(const CRegistryKey& source, CRegistryKey& destination);
