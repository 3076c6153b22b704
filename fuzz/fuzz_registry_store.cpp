// libFuzzer target: the settings store's text parser.
#include <cstddef>
#include <cstdint>

#include "fuzz/RegistryStoreFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzRegistryText(data, size);
    return 0;
}
