// DOS packed dates and the UTC seconds of Zmodem file information (see dos_time.h).
#include "zmodem/dos_time.h"

#include <algorithm>

namespace kelmar::zmodem {

// Years are counted from March 1, which puts the leap day last and lets one formula give the start
// of each month.
std::int64_t DaysFromCivil(int year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  // March 1 gives 0; January 1 gives (153 * 10 + 2) / 5 = 306, the days from March through
  // December.
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days. 1970-01-01 has era 4 and doe 135080, together 719468, so it comes
  // out as 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t PackedToLocalSeconds(pc::PackedTime time) {
  unsigned date = time >> 16, clock = time & 0xFFFF;
  int year = static_cast<int>((date >> 9) & 0x7F) + 1980;
  unsigned month = (date >> 5) & 0x0F, day = date & 0x1F;
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  if (day < 1) day = 1;
  unsigned hour = clock >> 11, minute = (clock >> 5) & 0x3F, second = (clock & 0x1F) * 2;
  std::int64_t days = DaysFromCivil(year, month, day);
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

pc::PackedTime LocalSecondsToPacked(std::int64_t seconds) {
  const std::int64_t first = DaysFromCivil(1980, 1, 1) * 86400;
  const std::int64_t last = DaysFromCivil(2107, 12, 31) * 86400 + 86398;
  // Within the limits the count is positive, so the divisions below need no rounding down for
  // negatives, and the year fits its seven bits.
  seconds = std::clamp(seconds, first, last);
  std::int64_t z = seconds / 86400 + 719468;
  unsigned rest = static_cast<unsigned>(seconds % 86400);
  const std::int64_t era = z / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The leap days are taken out first, so that a leap year's last day does not count as the next
  // year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int year = static_cast<int>(yoe + era * 400);
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March: doy 306 gives 1532 / 153 = 10, which is January, and the day below comes to
  // 306 - 306 + 1 = 1.
  const unsigned mp = (5 * doy + 2) / 153;
  unsigned day = doy - (153 * mp + 2) / 5 + 1;
  unsigned month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  unsigned hour = rest / 3600, minute = rest / 60 % 60, second = rest % 60;
  std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) | (month << 5) | day;
  std::uint32_t clock = (hour << 11) | (minute << 5) | (second / 2);
  return (date << 16) | clock;
}

std::uint64_t PackedToWireSeconds(pc::Clock& clock, pc::PackedTime time) {
  const std::int64_t utc = clock.UtcFromLocal(PackedToLocalSeconds(time));
  // Cast to unsigned, a negative count would become a huge one.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(utc, 0));
}

pc::PackedTime WireSecondsToPacked(pc::Clock& clock, std::uint64_t seconds) {
  // The receiver caps announced seconds far below this; the cap keeps any
  // other caller's count inside the signed range the clock works in.
  constexpr std::uint64_t kFar = std::uint64_t{1} << 40;  // about the year 36 800
  const auto utc = static_cast<std::int64_t>(std::min(seconds, kFar));
  return LocalSecondsToPacked(clock.LocalFromUtc(utc));
}

}  // namespace kelmar::zmodem
