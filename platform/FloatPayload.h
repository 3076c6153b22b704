// A float carried in a message's parameter: its bits in the parameter's low
// 32 bits, so that the value arrives exactly as sent, posted or sent.
#pragma once
#include "platform/MessageEvent.h"

#include <bit>
#include <cstdint>

inline QVLParam QVPackFloat(float value) { return QVLParam(std::bit_cast<std::uint32_t>(value)); }

inline float QVUnpackFloat(QVLParam lParam)
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<std::uintptr_t>(lParam)));
}
