// CRC-32 as the program's files and preferences use it: polynomial 0x04C11DB7,
// most significant bit first, no reflection, initial value 0xFFFFFFFF and a
// final complement ("123456789" gives 0xFC891918).
#pragma once
#include <cstddef>
#include <cstdint>

class CQVCrc32 {
public:
    static constexpr std::uint32_t kInitial = 0xFFFFFFFFu;
    // Continues a running register over more bytes (no final complement).
    static std::uint32_t Update(std::uint32_t reg, const void* data, std::size_t size);
    static std::uint32_t Finish(std::uint32_t reg) { return ~reg; }
    static std::uint32_t Compute(const void* data, std::size_t size) { return Finish(Update(kInitial, data, size)); }
};
