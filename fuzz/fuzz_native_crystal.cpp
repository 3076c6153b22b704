// libFuzzer target: the native crystal data file reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/CrystalFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzNativeCrystalFile(data, size);
    return 0;
}
