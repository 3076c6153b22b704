// The process-wide table of registered message names: each distinct name gets
// one id in 0xC000-0xFFFF, handed out in registration order, so a build whose
// registrations run in a fixed order gives every process the same ids. Names
// compare without regard to ASCII case, as registered window messages do.
#pragma once
#include <string>
#include <string_view>

constexpr unsigned kFirstRegisteredMessage = 0xC000;
constexpr unsigned kLastRegisteredMessage = 0xFFFF;

// The id of the name, registering it on first use; 0 for an empty name or
// when the range is used up. Thread-safe.
unsigned QVRegisterMessageName(std::u16string_view name);
// The name registered under an id; empty when there is none.
std::u16string QVRegisteredMessageName(unsigned id);
