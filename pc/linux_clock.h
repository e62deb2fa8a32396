// The BIOS tick counter and the DOS date and time from the system clock.
#pragma once
#include "pc/clock.h"

namespace pc {

// Local time from CLOCK_REALTIME (so libfaketime moves it and a changed time
// zone or daylight-saving switch shows as DOS would show it after the sysop
// set the clock); MonotonicMs from CLOCK_MONOTONIC. The tick counter starts at
// the local time of day when the clock is made and then runs on the monotonic
// clock, as the BIOS counter runs on from when it was set: a summer-time
// switch or a step of the system clock during a call moves Date() and Time()
// but not the count, so the caller is neither charged an hour nor given one,
// and no wait reads the jump as a day gone by. The conversions between UTC
// and local time follow TZ (or /etc/localtime) as the C library reads it: a
// program that changes TZ calls tzset() before it asks.
class LinuxClock : public Clock {
 public:
  LinuxClock();
  std::uint32_t Ticks() override;
  DosDate Date() override;
  DosTime Time() override;
  std::uint64_t MonotonicMs() override;
  std::int64_t LocalFromUtc(std::int64_t utcSeconds) override;
  std::int64_t UtcFromLocal(std::int64_t localSeconds) override;

 private:
  std::uint64_t startDayMs_ = 0;        // local time of day when made, in ms
  std::uint64_t startMonotonicMs_ = 0;  // MonotonicMs then
};

}  // namespace pc
