// Time limits that the FOSSIL layer and the door's remote link share.
#pragma once
#include <cstdint>

namespace pc {

// How long output may stand still while the carrier stays up. A caller whose
// terminal stopped reading (a client that keeps the connection open but never
// reads, a frozen terminal program) would otherwise hold the door for ever in
// a full transmit buffer, with no key check and no time count-down.
inline constexpr std::uint32_t kOutputStallLimitMs = 60'000;

}  // namespace pc
