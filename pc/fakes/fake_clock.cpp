/*
 * Keeps local time as milliseconds since 1980 and a separate monotonic count. Advancing moves
 * both, while setting the date or time changes only the local one, so deadlines measured on the
 * monotonic count are unaffected. Dates are turned into day numbers counted from 1970 and back,
 * and time of day is the remainder within one day.
 */
#include "pc/fakes/fake_clock.h"

namespace pc {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so January and February count to the year before and the leap day
  // comes last.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // For 22 December the month index is 9, (153 * 9 + 2) / 5 gives 275 days before the month, and
  // the result is 296.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out leap days before dividing: day 1460, the first leap day, stays in year 3, where 1460
  // / 365 would give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

const std::int64_t kEpochDays = DaysFromCivil(1980, 1, 1);

}  // namespace

FakeClock::FakeClock() { Set(2026, 12, 22, 12, 0, 0, 0); }

void FakeClock::Set(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                    unsigned second, unsigned ms) {
  const std::int64_t days = DaysFromCivil(year, month, day) - kEpochDays;
  // A date before 1980 becomes 1 January 1980 but keeps its time of day.
  wallMs_ = static_cast<std::uint64_t>(days < 0 ? 0 : days) * kDayMs +
            ((static_cast<std::uint64_t>(hour) * 60 + minute) * 60 + second) * 1000 + ms;
}

void FakeClock::SetTimeOfDay(unsigned hour, unsigned minute, unsigned second, unsigned ms) {
  wallMs_ = wallMs_ / kDayMs * kDayMs +
            ((static_cast<std::uint64_t>(hour) * 60 + minute) * 60 + second) * 1000 + ms;
}

void FakeClock::Advance(std::uint64_t ms) {
  wallMs_ += ms;
  monotonicMs_ += ms;
}

void FakeClock::AdvanceTo(std::uint64_t monotonicMs) {
  // The test also keeps the unsigned difference from wrapping.
  if (monotonicMs > monotonicMs_) Advance(monotonicMs - monotonicMs_);
}

std::uint32_t FakeClock::Ticks() {
  const std::uint32_t t = TimeOfDayMs();
  return TicksAt(t / 3'600'000, t / 60'000 % 60, t / 1000 % 60, t % 1000);
}

DosDate FakeClock::Date() {
  const std::int64_t days = static_cast<std::int64_t>(wallMs_ / kDayMs) + kEpochDays;
  const Civil c = CivilFromDays(days);
  DosDate date;
  date.year = static_cast<std::uint16_t>(c.year);
  date.month = static_cast<std::uint8_t>(c.month);
  date.day = static_cast<std::uint8_t>(c.day);
  // 1970-01-01 was a Thursday (4).
  date.dayOfWeek = static_cast<std::uint8_t>(((days % 7) + 7 + 4) % 7);
  return date;
}

DosTime FakeClock::Time() {
  const std::uint32_t t = TimeOfDayMs();
  DosTime time;
  time.hour = static_cast<std::uint8_t>(t / 3'600'000);
  time.minute = static_cast<std::uint8_t>(t / 60'000 % 60);
  time.second = static_cast<std::uint8_t>(t / 1000 % 60);
  time.hundredths = static_cast<std::uint8_t>(t % 1000 / 10);
  return time;
}

}  // namespace pc
