// libFuzzer target: the session file reader (and the writer on what it read).
#include <cstddef>
#include <cstdint>

#include "fuzz/SessionFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSessionFile(data, size);
    return 0;
}
