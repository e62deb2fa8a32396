// The BIOS tick counter and the DOS date and time from the system clock.
#pragma once
#include "pc/clock.h"

namespace pc {

// Local time from CLOCK_REALTIME (so libfaketime moves it and a changed time
// zone or daylight-saving switch shows as DOS would show it after the sysop
// set the clock); MonotonicMs from CLOCK_MONOTONIC. The conversions between
// UTC and local time follow TZ (or /etc/localtime) as the C library reads it:
// a program that changes TZ calls tzset() before it asks.
class LinuxClock : public Clock {
 public:
  std::uint32_t Ticks() override;
  DosDate Date() override;
  DosTime Time() override;
  std::uint64_t MonotonicMs() override;
  std::int64_t LocalFromUtc(std::int64_t utcSeconds) override;
  std::int64_t UtcFromLocal(std::int64_t localSeconds) override;
};

}  // namespace pc
