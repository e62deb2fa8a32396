// DOS packed date and time <-> the seconds since 1970-01-01 00:00:00 UTC that
// Zmodem file information carries. A DOS date is local time, so the wire
// seconds pass through the machine's time zone for that moment (the clock's
// LocalFromUtc and UtcFromLocal); the calendar arithmetic between a packed
// date and a local count of seconds is done here.
#pragma once
#include <cstdint>

#include "pc/clock.h"
#include "pc/files.h"

namespace kelmar::zmodem {

// Days from 1970-01-01 to a calendar date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, unsigned month, unsigned day);

// A packed date and time as local seconds since 1970 (the local date and
// time counted as if they were UTC). Out-of-range fields count as the
// nearest valid month or day.
std::int64_t PackedToLocalSeconds(pc::PackedTime time);

// Local seconds as a packed date and time. A local time before 1980 gives
// 1980-01-01 00:00:00 (the first the DOS format holds); one after 2107 gives
// 2107-12-31 23:59:58 (the last). Odd seconds round down.
pc::PackedTime LocalSecondsToPacked(std::int64_t seconds);

// The UTC seconds a file's packed local date and time announce to the peer
// (0 for a local date that would come before 1970 UTC).
std::uint64_t PackedToWireSeconds(pc::Clock& clock, pc::PackedTime time);

// The packed local date and time of the moment a peer announced, with the
// limits of LocalSecondsToPacked applied to the local time.
pc::PackedTime WireSecondsToPacked(pc::Clock& clock, std::uint64_t seconds);

}  // namespace kelmar::zmodem
