// libFuzzer target: the "ASF.dat" scattering-factor table reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/ScatteringFactorsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzScatteringFactorTable(data, size);
    return 0;
}
