// The BIOS tick counter, the DOS date and time and the time zone: TicksAt,
// FakeClock, LinuxClock.
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "pc/fakes/fake_clock.h"
#include "pc/linux_clock.h"
#include "tests/harness/time_zone.h"

namespace kelmar::test {

using namespace ::pc;
namespace {

TEST(TicksAt, CountsAsTheBiosTimerDoes) {
  struct Case {
    unsigned h, m, s, ms;
    std::uint32_t ticks;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {0, 0, 0, 54, 0},        // the first tick comes after 54.9 ms
      {0, 0, 0, 55, 1},
      {0, 0, 1, 0, 18},
      {0, 1, 0, 0, 1092},      // 18.2 per second: the door's minute
      {1, 0, 0, 0, 65543},
      {12, 0, 0, 0, 786520},
      {23, 59, 59, 999, kTicksPerDay - 1},  // the counter never shows kTicksPerDay
      {24, 0, 0, 0, 0},        // midnight: back to 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TicksAt(c.h, c.m, c.s, c.ms), c.ticks) << c.h << ":" << c.m << ":" << c.s << "." << c.ms;
  }
}

TEST(FakeClock, MovesOnlyByHandAndRestartsTicksAtMidnight) {
  FakeClock clock;
  clock.Set(2000, 2, 28, 23, 59, 59, 500);
  EXPECT_EQ(clock.MonotonicMs(), 0u);
  EXPECT_EQ(clock.Ticks(), TicksAt(23, 59, 59, 500));
  const std::uint32_t before = clock.Ticks();
  clock.Advance(1000);
  EXPECT_EQ(clock.MonotonicMs(), 1000u);
  EXPECT_LT(clock.Ticks(), before);  // past midnight
  EXPECT_EQ(clock.Ticks(), TicksAt(0, 0, 0, 500));
  const DosDate d = clock.Date();
  EXPECT_EQ(d.year, 2000);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);          // a leap year
  EXPECT_EQ(d.dayOfWeek, 2);     // a Tuesday
  const DosTime t = clock.Time();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 50);

  clock.Set(1980, 1, 1);
  EXPECT_EQ(clock.Date().dayOfWeek, 2);  // 1980-01-01 was a Tuesday
  clock.Set(2026, 12, 31, 23, 0);
  clock.Advance(3'600'000);
  EXPECT_EQ(clock.Date().year, 2027);
  EXPECT_EQ(clock.Date().dayOfWeek, 5);  // 2027-01-01 is a Friday
  clock.SetTimeOfDay(6, 30);
  EXPECT_EQ(clock.Date().day, 1);
  EXPECT_EQ(clock.Ticks(), TicksAt(6, 30, 0));
  EXPECT_EQ(clock.MonotonicMs(), 1000u + 3'600'000u);  // setting the time does not move it
}

TEST(FakeClock, ZoneIsAFixedOffsetThatStartsAtUtc) {
  FakeClock clock;
  EXPECT_EQ(clock.LocalFromUtc(1782907200), 1782907200);
  EXPECT_EQ(clock.UtcFromLocal(1782907200), 1782907200);
  clock.SetUtcOffset(-18000);
  EXPECT_EQ(clock.LocalFromUtc(1782907200), 1782907200 - 18000);
  EXPECT_EQ(clock.UtcFromLocal(1782907200 - 18000), 1782907200);
  // The offset changes no local reading: still 2026-12-22 12:00.
  EXPECT_EQ(clock.Date().day, 22);
  EXPECT_EQ(clock.Ticks(), TicksAt(12, 0, 0));
}

using test::HaveZone;
using test::ZoneScope;

TEST(LinuxClock, ConvertsWithTheZonesOffsetAtThatMoment) {
  struct Case {
    const char* zone;
    std::int64_t utc;
    std::int64_t offset;  // local - UTC at that moment
  } cases[] = {
      {"UTC", 1782907200, 0},                     // 2026-07-01 12:00 UTC
      {"Europe/Amsterdam", 1782907200, 7200},     // summer time
      {"Europe/Amsterdam", 1768478400, 3600},     // 2026-01-15 12:00 UTC: winter
      {"Europe/Amsterdam", 1774745999, 3600},     // 2026-03-29 00:59:59 UTC, the last winter second
      {"Europe/Amsterdam", 1774746000, 7200},     // 01:00 UTC: summer time begins
      {"Europe/Amsterdam", 4118126400, 7200},     // 2100-07-01: the rule goes on
      {"America/New_York", 1782907200, -14400},
      {"America/New_York", 1768478400, -18000},
      {"Asia/Kolkata", 1768478400, 19800},
  };
  std::set<std::string> missing;
  LinuxClock clock;
  for (const Case& c : cases) {
    if (!HaveZone(c.zone)) {
      missing.insert(c.zone);
      continue;
    }
    ZoneScope zone(c.zone);
    EXPECT_EQ(clock.LocalFromUtc(c.utc), c.utc + c.offset) << c.zone << " " << c.utc;
    EXPECT_EQ(clock.UtcFromLocal(c.utc + c.offset), c.utc) << c.zone << " " << c.utc;
  }
  // Local 02:30 on the day summer time begins never happens, and on the day
  // it ends it happens twice: either way one of the two moments a zone offset
  // of +1 or +2 hours gives is the answer.
  if (HaveZone("Europe/Amsterdam")) {
    ZoneScope zone("Europe/Amsterdam");
    for (std::int64_t local : {std::int64_t{1774751400}, std::int64_t{1792895400}}) {
      const std::int64_t utc = clock.UtcFromLocal(local);
      EXPECT_TRUE(utc == local - 7200 || utc == local - 3600) << local << " gave " << utc;
    }
  }
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) names += " " + m;
    GTEST_SKIP() << "no zoneinfo for" << names;
  }
}

TEST(LinuxClock, FollowsLocalTime) {
  setenv("TZ", "Asia/Kolkata", 1);  // +05:30, so a wrong zone shows
  tzset();
  LinuxClock clock;
  const time_t now = time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const DosDate d = clock.Date();
  const DosTime t = clock.Time();
  const std::uint32_t ticks = clock.Ticks();
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(d.year, tm.tm_year + 1900);
  EXPECT_EQ(d.month, tm.tm_mon + 1);
  EXPECT_EQ(d.dayOfWeek, tm.tm_wday);
  EXPECT_EQ(t.hour, tm.tm_hour);
  EXPECT_EQ(t.minute / 2, tm.tm_min / 2);  // a minute may turn meanwhile
  const std::uint32_t expected = TicksAt(tm.tm_hour, tm.tm_min, tm.tm_sec);
  EXPECT_LT((ticks + kTicksPerDay - expected) % kTicksPerDay, 40u);  // within 2 s
  const std::uint64_t a = clock.MonotonicMs();
  EXPECT_GE(clock.MonotonicMs(), a);
}

constexpr char kLibfaketime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// What the clock probe printed: two lines, and how it ended.
struct Probe {
  std::string first, second;
  int status = -1;
};

// Runs the clock probe under libfaketime, started at the moment `utcStart`
// (seconds since 1970) and running ten times as fast, over a wait of
// `waitMs`, with local time in `zone`. The start is given as an offset from
// now, because a local time can name two moments when summer time ends.
Probe ProbeUnderFaketime(const std::string& zone, std::int64_t utcStart, int waitMs) {
  const std::string probe = std::string(KELMAR_BINARY_DIR) + "/tests/pc_core/pc_clock_probe";
  const std::int64_t offset = utcStart - static_cast<std::int64_t>(time(nullptr));
  // (verify_asan_link_order=0: a sanitizer build accepts the preloaded library.)
  const std::string command = "ASAN_OPTIONS=verify_asan_link_order=0 TZ=" + zone +
                              " LD_PRELOAD=" + kLibfaketime + " FAKETIME='" + (offset < 0 ? "" : "+") +
                              std::to_string(offset) + " x10' FAKETIME_DONT_RESET=1 " + probe +
                              " " + std::to_string(waitMs);
  Probe run;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return run;
  char first[128] = {}, second[128] = {};
  if (fgets(first, sizeof first, p) != nullptr && fgets(second, sizeof second, p) != nullptr) {
    run.first = first;
    run.second = second;
  }
  run.status = pclose(p);
  return run;
}

bool HaveLibfaketime() {
  struct stat st {};
  return stat(kLibfaketime, &st) == 0;
}

// Summer time starts (02:00 becomes 03:00) and ends (03:00 becomes 02:00)
// during a call: the local time shows the switch, the tick count goes on by
// the seconds that passed, so nobody is charged an hour or handed one.
TEST(LinuxClock, TicksRunOnThroughASummerTimeSwitch) {
  if (!HaveLibfaketime()) GTEST_SKIP() << "libfaketime is not installed";
  if (!HaveZone("Europe/Amsterdam")) GTEST_SKIP() << "no zoneinfo";
  struct Case {
    std::int64_t utcStart;  // two seconds before the switch, 00:59:58 UTC
    unsigned hourBefore, hourAfter;
  };
  for (const Case& c : {Case{1806195598, 1, 3}, Case{1824944398, 2, 2}}) {
    // 4 s of fake time: past the switch by about two seconds.
    const Probe run = ProbeUnderFaketime("Europe/Amsterdam", c.utcStart, 4000);
    EXPECT_EQ(run.status, 0) << c.utcStart;
    unsigned y, mo, d, dow, h1, mi1, s1, ticks1, h2, mi2, s2, ticks2;
    ASSERT_EQ(sscanf(run.first.c_str(), "%u-%u-%u %u %u:%u:%u %u", &y, &mo, &d, &dow, &h1, &mi1, &s1, &ticks1), 8)
        << c.utcStart;
    ASSERT_EQ(sscanf(run.second.c_str(), "%u-%u-%u %u %u:%u:%u %u", &y, &mo, &d, &dow, &h2, &mi2, &s2, &ticks2), 8)
        << c.utcStart;
    EXPECT_EQ(h1 * 100 + mi1, c.hourBefore * 100 + 59) << run.first;
    EXPECT_EQ(h2 * 100 + mi2, c.hourAfter * 100) << run.second;
    // About 4 s of ticks (18.2 a second), give or take the probe's start-up.
    EXPECT_GE(ticks2, ticks1 + 18 * 3) << run.first << run.second;
    EXPECT_LE(ticks2, ticks1 + 18 * 8) << run.first << run.second;
  }
}

// The real clock under libfaketime, started two seconds before midnight and
// running ten times as fast: local time comes from CLOCK_REALTIME (which
// libfaketime moves), the wait's deadline follows the same clock, and the
// tick count restarts after midnight while the date moves on.
TEST(LinuxClock, CrossesMidnightUnderLibfaketime) {
  if (!HaveLibfaketime()) GTEST_SKIP() << "libfaketime is not installed";
  const Probe run = ProbeUnderFaketime("UTC", 1798761598, 4000);  // 2026-12-31 23:59:58
  EXPECT_EQ(run.status, 0);
  unsigned y, mo, d, dow, h, mi, s, ticks;
  ASSERT_EQ(sscanf(run.first.c_str(), "%u-%u-%u %u %u:%u:%u %u", &y, &mo, &d, &dow, &h, &mi, &s, &ticks), 8);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 20261231u);
  EXPECT_EQ(dow, 4u);  // a Thursday
  EXPECT_EQ(h * 100 + mi, 2359u);
  EXPECT_GT(ticks, kTicksPerDay - 60);
  ASSERT_EQ(sscanf(run.second.c_str(), "%u-%u-%u %u %u:%u:%u %u", &y, &mo, &d, &dow, &h, &mi, &s, &ticks), 8);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 20270101u) << run.second;
  EXPECT_EQ(dow, 5u);
  EXPECT_EQ(h * 100 + mi, 0u);
  EXPECT_LT(ticks, 18u * 5);  // a few seconds into the new day
}

}  // namespace
}  // namespace kelmar::test
