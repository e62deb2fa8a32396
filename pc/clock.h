// The BIOS tick counter, the DOS date and time, and the machine's time zone.
#pragma once
#include <cstdint>

namespace pc {

// Ticks per day of the BIOS counter at 0040:006C: 1 193 180 / 65 536 Hz.
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;  // 1 573 040

struct DosDate {
  std::uint16_t year = 1980;  // 1980..2099
  std::uint8_t month = 1;     // 1..12
  std::uint8_t day = 1;       // 1..31
  std::uint8_t dayOfWeek = 2; // 0 = Sunday (1980-01-01 was a Tuesday)
};

struct DosTime {
  std::uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks since local midnight, about 18.2 per second; restarts at 0 at midnight.
  virtual std::uint32_t Ticks() = 0;
  virtual DosDate Date() = 0;  // local date
  virtual DosTime Time() = 0;  // local time
  // Milliseconds on a steady clock; deadlines of the PC layer's own waits use it.
  virtual std::uint64_t MonotonicMs() = 0;

  // The time zone. A moment is counted in seconds since 1970-01-01 00:00 UTC,
  // as Zmodem and Unix count it; a local date and time is counted the same
  // way as if it were UTC ("local seconds"), so that DOS dates, which are
  // local, can be worked out with plain calendar arithmetic.
  // The local seconds of a moment, with the zone's offset in force at that
  // moment (daylight saving included).
  virtual std::int64_t LocalFromUtc(std::int64_t utcSeconds) = 0;
  // The moment a local date and time stands for. A local time that a
  // daylight-saving switch skips or shows twice gives one of the moments
  // next to it.
  virtual std::int64_t UtcFromLocal(std::int64_t localSeconds) = 0;
};

// Tick count of a local time of day (h:m:s.ms), as the BIOS counts it.
std::uint32_t TicksAt(unsigned hour, unsigned minute, unsigned second, unsigned ms = 0);

}  // namespace pc
