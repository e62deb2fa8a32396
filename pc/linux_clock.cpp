#include "pc/linux_clock.h"

#include <ctime>

namespace pc {
namespace {

struct LocalNow {
  std::tm tm{};
  long nanoseconds = 0;
};

// The status line and the markup codes read the date and time often, so
// the local time of a second is worked out once (localtime_r is the costly
// part). The tick counter does not come from here (see Ticks).
LocalNow Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  thread_local time_t cachedSecond = -1;
  thread_local std::tm cachedTm{};
  if (ts.tv_sec != cachedSecond) {
    const time_t seconds = ts.tv_sec;
    localtime_r(&seconds, &cachedTm);
    cachedSecond = seconds;
  }
  LocalNow now;
  now.tm = cachedTm;
  now.nanoseconds = ts.tv_nsec;
  return now;
}

}  // namespace

LinuxClock::LinuxClock() {
  // Read afresh, not from the cache of Now(): a program (a test) may have
  // changed TZ within the second.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  startMonotonicMs_ = MonotonicMs();
  std::tm tm{};
  const time_t seconds = ts.tv_sec;
  localtime_r(&seconds, &tm);
  // A leap second (tm_sec 60) counts as the last second of the minute.
  const std::uint64_t second = tm.tm_sec > 59 ? 59 : static_cast<std::uint64_t>(tm.tm_sec);
  startDayMs_ = ((static_cast<std::uint64_t>(tm.tm_hour) * 60 + static_cast<std::uint64_t>(tm.tm_min)) *
                     60 + second) * 1000 +
                static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

std::uint32_t LinuxClock::Ticks() {
  constexpr std::uint64_t kMsPerDay = 24ull * 60 * 60 * 1000;
  const std::uint64_t ms = (startDayMs_ + (MonotonicMs() - startMonotonicMs_)) % kMsPerDay;
  return TicksAt(0, 0, 0, static_cast<unsigned>(ms));
}

DosDate LinuxClock::Date() {
  const LocalNow now = Now();
  DosDate date;
  date.year = static_cast<std::uint16_t>(now.tm.tm_year + 1900);
  date.month = static_cast<std::uint8_t>(now.tm.tm_mon + 1);
  date.day = static_cast<std::uint8_t>(now.tm.tm_mday);
  date.dayOfWeek = static_cast<std::uint8_t>(now.tm.tm_wday);
  return date;
}

DosTime LinuxClock::Time() {
  const LocalNow now = Now();
  DosTime time;
  time.hour = static_cast<std::uint8_t>(now.tm.tm_hour);
  time.minute = static_cast<std::uint8_t>(now.tm.tm_min);
  time.second = static_cast<std::uint8_t>(now.tm.tm_sec > 59 ? 59 : now.tm.tm_sec);
  time.hundredths = static_cast<std::uint8_t>(now.nanoseconds / 10000000);
  return time;
}

std::uint64_t LinuxClock::MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

std::int64_t LinuxClock::LocalFromUtc(std::int64_t utcSeconds) {
  const time_t t = static_cast<time_t>(utcSeconds);
  std::tm tm{};
  // A moment the C library cannot place (far out of range) keeps its count.
  if (localtime_r(&t, &tm) == nullptr) return utcSeconds;
  return utcSeconds + tm.tm_gmtoff;
}

std::int64_t LinuxClock::UtcFromLocal(std::int64_t localSeconds) {
  // The local count's calendar fields, then mktime to find the moment; with
  // tm_isdst -1 it decides from the zone's rules whether daylight saving was
  // in force at that local time.
  const time_t t = static_cast<time_t>(localSeconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return localSeconds;
  tm.tm_isdst = -1;
  const time_t utc = mktime(&tm);
  // -1 is mktime's error (no such moment in time_t); it is also the last
  // second of 1969, which no DOS date comes near.
  if (utc == static_cast<time_t>(-1)) return localSeconds;
  return static_cast<std::int64_t>(utc);
}

}  // namespace pc
