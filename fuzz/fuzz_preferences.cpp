// libFuzzer target: the preference values decoded from the settings store.
#include <cstddef>
#include <cstdint>

#include "fuzz/PreferencesFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPreferenceStore(data, size);
    return 0;
}
