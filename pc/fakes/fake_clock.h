// A clock for tests: a local date and time that only moves when the test (or
// the FakeWaiter) moves it. Ticks are derived from its time of day, so they
// restart at midnight exactly as the BIOS counter does. Its time zone is a
// fixed offset from UTC, 0 unless a test sets another.
#pragma once
#include <cstdint>

#include "pc/clock.h"

namespace pc {

class FakeClock : public Clock {
 public:
  // Starts on Tuesday 22 December 2026 at 12:00:00.000, MonotonicMs 0.
  FakeClock();

  // Sets the local date and time; MonotonicMs does not move (like the sysop
  // setting the PC's clock). Years 1980..2099.
  void Set(unsigned year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
           unsigned second = 0, unsigned ms = 0);
  // Sets the time of day and keeps the date.
  void SetTimeOfDay(unsigned hour, unsigned minute, unsigned second = 0, unsigned ms = 0);
  // Moves local time and MonotonicMs forward together (across midnight too).
  void Advance(std::uint64_t ms);
  // Advance to MonotonicMs `ms`; nothing when it is not in the future.
  void AdvanceTo(std::uint64_t monotonicMs);

  // Local time is UTC + `seconds` (e.g. 3600 for Central Europe in winter,
  // -18000 for New York) in LocalFromUtc and UtcFromLocal.
  void SetUtcOffset(std::int64_t seconds) { utcOffsetSeconds_ = seconds; }

  // Milliseconds since local midnight.
  std::uint32_t TimeOfDayMs() const { return static_cast<std::uint32_t>(wallMs_ % kDayMs); }

  std::uint32_t Ticks() override;
  DosDate Date() override;
  DosTime Time() override;
  std::uint64_t MonotonicMs() override { return monotonicMs_; }
  std::int64_t LocalFromUtc(std::int64_t utcSeconds) override {
    return utcSeconds + utcOffsetSeconds_;
  }
  std::int64_t UtcFromLocal(std::int64_t localSeconds) override {
    return localSeconds - utcOffsetSeconds_;
  }

 private:
  static constexpr std::uint64_t kDayMs = 86'400'000;
  std::uint64_t wallMs_ = 0;  // local time, ms since 1980-01-01 00:00:00
  std::uint64_t monotonicMs_ = 0;
  std::int64_t utcOffsetSeconds_ = 0;
};

}  // namespace pc
