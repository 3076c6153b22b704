// The payload of "ChangeViewDir" (wParam 1: a direction [uvw], 0: a plane
// normal (hkl)). The sent form points lParam at three floats, which live
// while the send waits; the posted form carries the values themselves, since
// nothing the sender points at need still be there when it arrives: x and y
// as float bits in lParam's low and high halves, z in wParam's low half, the
// direction flag in bit 32 of wParam.
#pragma once
#include "platform/MessageEvent.h"

#include <cstdint>
#include <cstring>

struct QVViewDirPayload {
    QVWParam wParam = 0;
    QVLParam lParam = 0;
};

inline QVViewDirPayload QVPackViewDir(const float dir[3], bool asDirection)
{
    static_assert(sizeof(QVLParam) >= 8 && sizeof(QVWParam) >= 8, "the posted view direction needs 64-bit parameters");
    std::uint32_t bits[3];
    std::memcpy(bits, dir, sizeof bits);
    QVViewDirPayload p;
    p.lParam = QVLParam(std::uint64_t(bits[0]) | (std::uint64_t(bits[1]) << 32));
    p.wParam = QVWParam(std::uint64_t(bits[2]) | (std::uint64_t(asDirection ? 1 : 0) << 32));
    return p;
}

inline void QVUnpackViewDir(QVWParam wParam, QVLParam lParam, float dir[3], bool& asDirection)
{
    const std::uint32_t bits[3] = {std::uint32_t(std::uint64_t(lParam)), std::uint32_t(std::uint64_t(lParam) >> 32),
                                   std::uint32_t(wParam)};
    std::memcpy(dir, bits, sizeof bits);
    asDirection = (std::uint64_t(wParam) >> 32) != 0;
}
