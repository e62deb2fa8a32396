// DOS packed date and time <-> seconds since 1970-01-01 00:00:00, as Zmodem
// file information carries them. Both sides are local time; no zone applies.
#pragma once
#include <cstdint>

#include "pc/files.h"

namespace kelmar::zmodem {

// Days from 1970-01-01 to a calendar date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, unsigned month, unsigned day);

std::uint64_t PackedToUnixSeconds(pc::PackedTime time);

// A moment before 1980 gives 1980-01-01 00:00:00 (the first the DOS format
// holds); one after 2107 gives 2107-12-31 23:59:58 (the last).
pc::PackedTime UnixSecondsToPacked(std::uint64_t seconds);

}  // namespace kelmar::zmodem
