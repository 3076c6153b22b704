/*
 * Computes the checksum a byte at a time with a 256-entry table that is built on first use.
 */
#include "framework-core/Crc32.h"

#include <array>

namespace {

const std::array<std::uint32_t, 256>& Table()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            // The byte enters at the top of the register: for entry 1, seven shifts give
            // 0x80000000 and the eighth leaves 0x04C11DB7.
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            t[i] = r;
        }
        return t;
    }();
    return table;
}

} // namespace

std::uint32_t CQVCrc32::Update(std::uint32_t reg, const void* data, std::size_t size)
{
    const auto& t = Table();
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) reg = (reg << 8) ^ t[((reg >> 24) ^ p[i]) & 0xFFu];
    return reg;
}
