// Tick counts of the BIOS timer for a time of day.
#include "pc/clock.h"

#include <algorithm>
#include <cstdint>

namespace pc {

std::uint32_t TicksAt(unsigned hour, unsigned minute, unsigned second, unsigned ms) {
  // The timer chip runs at 1 193 180 Hz and the BIOS counts one tick every
  // 65 536 of its cycles, so a time of day t (in ms) has reached
  // t * 1193180 / (65536 * 1000) ticks. The counter is reset to 0 when it
  // would reach kTicksPerDay, so the last few milliseconds of a day still
  // show the day's last tick.
  constexpr std::uint64_t kDayMs = 86'400'000;
  const std::uint64_t dayMs =
      (((static_cast<std::uint64_t>(hour) * 60 + minute) * 60 + second) * 1000 + ms) % kDayMs;
  const std::uint64_t ticks = dayMs * 1193180ULL / (65536ULL * 1000ULL);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ticks, kTicksPerDay - 1));
}

}  // namespace pc
