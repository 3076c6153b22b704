// libFuzzer target: the space-group symbol and symmetry-operator text parsers.
#include <cstddef>
#include <cstdint>

#include "fuzz/SpaceGroupFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSpaceGroupText(data, size);
    return 0;
}
