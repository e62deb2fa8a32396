// Paging: the sysop's paging hours, the page tune and the security change
// with the host's limits.
#include <gtest/gtest.h>

#include <optional>

#include "pc/keyboard.h"
#include "services/host/limits_record.h"
#include "services/host/page_status.h"
#include "services/screens/paging.h"
#include "tests/sysop/sysop_fixture.h"

namespace kelmar::test {
namespace {

// Runs the paging services against a simulated machine: its clock, speaker, keyboard, caller link
// and files are set up by a test, and the result is read back from them. The first test and the
// tune parser test are pure functions over tables; the others go through PagingTest, whose SetUp
// gives the hours and page length they start from. Time passes only on the simulated clock, so
// lengths can be compared to the millisecond. Keys for a page are queued with a future time before
// PlayPageTune is called, because that call returns only when the page has ended.
TEST(PagingHours, EndsAreExcludedAndMidnightWraps) {
  struct Case {
    const char *start, *end, *now;
    bool available;
  } cases[] = {
      {"08:00", "22:00", "08:00", false}, {"08:00", "22:00", "08:01", true},
      {"08:00", "22:00", "21:59", true},  {"08:00", "22:00", "22:00", false},
      {"08:00", "22:00", "03:00", false}, {"22:00", "08:00", "23:00", true},
      {"22:00", "08:00", "07:59", true},  {"22:00", "08:00", "12:00", false},
      {"22:00", "08:00", "22:00", false}, {"22:00", "08:00", "08:00", false},
      {"00:00", "00:00", "00:00", false}, {"00:00", "00:00", "00:01", true},
      {"00:00", "00:00", "23:59", true},
  };
  // Both ends are exclusive. With start before end, now must lie between them; otherwise now must
  // be after start or before end, so 22:00 to 08:00 accepts 23:00 and 07:59. Equal ends take the
  // second path, which leaves out just that one minute: 00:00 to 00:00 refuses 00:00 and accepts
  // 00:01.
  for (const auto& c : cases)
    EXPECT_EQ(WithinPagingHours(c.start, c.end, c.now), c.available) << c.start << "-" << c.end << " " << c.now;
}

class PagingTest : public SysopFixture {
 protected:
  // Thursday alone gets real hours, so a lookup with the wrong day index shows up as a different
  // answer. The page length is in seconds.
  void SetUp() override {
    // 2026-03-05 is a Thursday (day 4).
    for (std::size_t day = 0; day < 7; ++day) {
      door->bbs.host.pageStart[day] = "00:00";
      door->bbs.host.pageEnd[day] = "00:00";
    }
    door->bbs.host.pageStart[4] = "08:00";
    door->bbs.host.pageEnd[4] = "22:00";
    door->bbs.host.pageLength = 30;
  }
  // The comparison adds 1 or 0, so this counts the sounds started so far at exactly that pitch,
  // over the whole test and not just the last page.
  std::size_t Tones(std::uint16_t hertz) const {
    std::size_t n = 0;
    for (const auto& sound : sys.speaker.Sounds()) n += sound.hertz == hertz;
    return n;
  }
};

// Status 2 refuses even at noon, 3 accepts even at 03:00, and 1, an unlisted number or a missing
// file leave the decision to the day's hours.
TEST_F(PagingTest, SysopAvailableFollowsThePagingStatus) {
  struct Case {
    std::optional<const char*> file;
    unsigned hour, minute;
    bool available;
  } cases[] = {
      {"2\r\n", 12, 0, false}, {"3\r\n", 3, 0, true},   {"1\r\n", 12, 0, true},
      {"1\r\n", 22, 0, false}, {"1\r\n", 8, 1, true},   {std::nullopt, 12, 0, true},
      {std::nullopt, 23, 0, false},
      // Another number counts as paging hours.
      {"7\r\n", 12, 0, true},  {"7\r\n", 23, 0, false}, {"0\r\n", 23, 0, false},
  };
  for (const auto& c : cases) {
    // The file left by the previous row has to go, or a row without a file would read the old
    // status. Removing it a second time does no harm.
    if (c.file) WriteText("RA/PAGESTAT.RA", *c.file);
    else std::remove(Native("RA/PAGESTAT.RA").c_str());
    sys.clock.SetTimeOfDay(c.hour, c.minute);
    EXPECT_EQ(SysopAvailable(door->bbs), c.available) << c.file.value_or("none") << " " << c.hour << ":" << c.minute;
  }
  // The day's own hours: Friday has 00:00 to 00:00.
  WriteText("RA/PAGESTAT.RA", "1\r\n");
  // 23:00 is outside Thursday's hours but inside Friday's, so a true result shows that the hours
  // follow the date.
  sys.clock.Set(2026, 3, 6, 23, 0);
  EXPECT_TRUE(SysopAvailable(door->bbs));
  // Midnight is the one minute that 00:00 to 00:00 leaves out.
  sys.clock.Set(2026, 3, 6, 0, 0);
  EXPECT_FALSE(SysopAvailable(door->bbs));
}

// A step holds a tone flag, a pitch in hertz and a duration in hundredths of a second. Keywords
// match in either case, and a number that is missing or unreadable after the first argument
// becomes 0, but a keyword with no argument at all gives no step.
TEST(TuneFile, Lines) {
  struct Case {
    const char* line;
    std::optional<TuneStep> step;
  } cases[] = {
      {"TONE 440 50", TuneStep{true, 440, 50}},
      {"  tone 1000 20 ; high", TuneStep{true, 1000, 20}},
      {"TONE 1000 20;high", TuneStep{true, 1000, 20}},
      {"TONE 300 x", TuneStep{true, 300, 0}},
      {"TONE abc 10", TuneStep{true, 0, 10}},
      {"TONE 440", TuneStep{true, 440, 0}},
      {"WAIT 25", TuneStep{false, 0, 25}},
      {"wait 25 99 whatever", TuneStep{false, 0, 25}},
      {"WAIT", std::nullopt},
      {"TONE", std::nullopt},
      {"TONES 1 2", std::nullopt},
      {"; a comment", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTuneLine(c.line), c.step) << c.line;
  // Lines end at CR LF or a bare LF, and byte 0x1A ends the file, so D is dropped while the
  // unfinished line C is kept. The literal is split because \x1AD would be read as one hex escape.
  EXPECT_EQ(TuneFileLines("A\r\nB\nC\x1A" "D\r\n"), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(PagingTest, ATuneFilePlaysUntilThePageTimeRunsOut) {
  WriteText("RA/BEEP.TUN", "TONE 440 50\r\n");
  const auto start = sys.clock.MonotonicMs();
  // The arguments after the door are the sysop's keys, the caller's keys and the tune name. The
  // result is the key that ended the page, or 0 when its time ran out.
  EXPECT_EQ(PlayPageTune(*door, "CcAa", " ", "BEEP.TUN"), 0);
  // The one-line tune repeats: 30 s divided by 0.5 s a tone gives 60 tones.
  EXPECT_EQ(Tones(440), 60u);
  EXPECT_EQ(sys.clock.MonotonicMs() - start, 30'000u);
  EXPECT_FALSE(sys.speaker.Sounding());
  const auto& first = sys.speaker.Sounds().front();
  EXPECT_EQ(*first.endMs - first.startMs, 500u);
}

TEST_F(PagingTest, TuneSources) {
  door->bbs.host.pageLength = 1;
  // No file at all: the built-in tune, 600, 800 and 1000 Hz in turn.
  EXPECT_EQ(PlayPageTune(*door, "Aa", " ", ""), 0);
  // An assertion that stops the test, because the lines below index the first four sounds.
  ASSERT_GE(sys.speaker.Sounds().size(), 4u);
  EXPECT_EQ(sys.speaker.Sounds()[0].hertz, 600);
  EXPECT_EQ(sys.speaker.Sounds()[1].hertz, 800);
  EXPECT_EQ(sys.speaker.Sounds()[2].hertz, 1000);
  EXPECT_EQ(sys.speaker.Sounds()[3].hertz, 600);
  // An empty name takes PAGE.RA; a name that opens nowhere too.
  WriteText("RA/PAGE.RA", "; the host's tune\r\ntone 1000 20 ; high\r\nWAIT 30\r\n");
  // The built-in tune has already played 1000 Hz tones, so the counts below are measured from
  // here.
  const std::size_t before = Tones(1000);
  EXPECT_EQ(PlayPageTune(*door, "Aa", " ", "  "), 0);
  EXPECT_EQ(Tones(1000), before + 2);  // 0.2 s tone, 0.3 s pause, twice in a second
  // A name that cannot be found falls back to the same PAGE.RA, which adds two more tones.
  EXPECT_EQ(PlayPageTune(*door, "Aa", " ", "NOSUCH.TUN"), 0);
  EXPECT_EQ(Tones(1000), before + 4);
  // A name found in the door's directory.
  door->bbs.doorDirectory = "C:\\DOOR\\";
  WriteText("DOOR/MY.TUN", "TONE 2000 100\r\n");
  EXPECT_EQ(PlayPageTune(*door, "Aa", " ", "MY.TUN"), 0);
  // The tone lasts 100 hundredths, which fills the one-second page, so it sounds once.
  EXPECT_EQ(Tones(2000), 1u);
}

// The steps must still take their time when muted; skipping them would end the page early or spin
// through the tune.
TEST_F(PagingTest, ScrollLockSilencesButKeepsTheLength) {
  WriteText("RA/PAGE.RA", "TONE 440 50\r\n");
  sys.keyboard.SetShiftFlags(pc::kbflag::kScrollLock);
  const auto start = sys.clock.MonotonicMs();
  EXPECT_EQ(PlayPageTune(*door, "Aa", " ", ""), 0);
  EXPECT_EQ(Tones(440), 0u);
  EXPECT_EQ(sys.clock.MonotonicMs() - start, 30'000u);
}

// The time limit has to be checked before a step is played, not only after it.
TEST_F(PagingTest, PageLengthZeroEndsBeforeTheFirstTone) {
  door->bbs.host.pageLength = 0;
  EXPECT_EQ(PlayPageTune(*door, "Aa", " ", ""), 0);
  EXPECT_TRUE(sys.speaker.Sounds().empty());
}

TEST_F(PagingTest, TheRightKeysEndThePage) {
  Remote();
  // Longer than the last queued key, so that a key and not the time limit ends the page.
  door->bbs.host.pageLength = 60;
  const auto start = sys.clock.MonotonicMs();
  // The letter a is in the sysop's list only. Each side is checked against its own keys, so the
  // same letter from the caller is ignored, as is the sysop's blank below.
  sys.link.CallerSendsAt(start + 1'000, "a\x1b[A");      // not the caller's key; an extended key
  sys.keyboard.TypeAt(start + 2'000, " x");             // not the sysop's keys
  sys.keyboard.TypeExtendedAt(start + 2'500, pc::scan::kF8);
  sys.keyboard.TypeAt(start + 3'000, "a");
  EXPECT_EQ(PlayPageTune(*door, "CcAa", " ", ""), 'a');
  // The key at 3 s must be noticed within a second, so the player cannot wait for the whole tune
  // to finish before looking.
  EXPECT_LT(sys.clock.MonotonicMs() - start, 4'000u);
  EXPECT_FALSE(sys.speaker.Sounding());

  sys.link.CallerSendsAt(sys.clock.MonotonicMs() + 1'000, " ");
  EXPECT_EQ(PlayPageTune(*door, "CcAa", " ", ""), ' ');
}

TEST_F(PagingTest, ATuneWithoutDurationsWaitsInsteadOfSpinning) {
  WriteText("RA/PAGE.RA", "TONE 440 0\r\nTONE 880 0\r\n");
  sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 10'000, "a");
  const auto waits = sys.waiter.Waits();
  EXPECT_EQ(PlayPageTune(*door, "Aa", " ", ""), 'a');
  // About 182 PC timer ticks fit in the 10 s before the key, well under the bound, while a wait
  // for each zero-length step or a busy loop would not behave this way.
  EXPECT_LT(sys.waiter.Waits() - waits, 1'000u);  // one wait per tick, not per step
}

TEST_F(PagingTest, SecurityLimits) {
  // Builds one encoded record with just the two speed columns the cases use.
  auto record = [](std::uint16_t security, std::uint16_t minutes, std::uint16_t download38400,
                   std::uint16_t download2400) {
    LimitsRecord r;
    r.security = security;
    r.timeLimit = minutes;
    r.downloadLimit[static_cast<std::size_t>(LimitsSpeed::kOther)] = download38400;
    r.downloadLimit[static_cast<std::size_t>(LimitsSpeed::k2400)] = download2400;
    auto bytes = EncodeLimitsRecord(r);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  std::vector<std::uint8_t> file;
  // The records are deliberately out of order. For level 50 the record for 10 matches first, yet
  // the one for 20 must win, so the search has to go on to find the highest level not above the
  // caller's.
  for (auto r : {record(100, 200, 1000, 100), record(10, 30, 50, 5), record(20, 60, 500, 50)})
    file.insert(file.end(), r.begin(), r.end());
  file.push_back(0x33);  // a partial record at the end is not read
  WriteFile("RA/LIMITS.RA", file);

  struct Case {
    std::uint16_t level, baud;
    std::int16_t used;
    std::uint16_t timeLimit, downloadLimit;
  } cases[] = {
      {50, 38400, 0, 60, 500},   // the record for 20
      {50, 2400, 0, 60, 50},     // the column of the speed
      {20, 38400, 15, 45, 500},  // a record of the level itself
      {50, 38400, 70, 1, 500},   // used more than the limit: 1 minute
      {500, 38400, -5, 205, 1000},
      {5, 38400, 0, 1, 0},       // no record at or below: all zero
  };
  // The time left is the record's limit minus the minutes used, and at least 1: 60 - 15 = 45, 60 -
  // 70 gives 1, and a negative use adds time, 200 + 5 = 205.
  for (const auto& c : cases) {
    door->exitInfo.baudRate = c.baud;
    door->exitInfo.user.elapsed = c.used;
    ApplySecurityLimits(*door, c.level);
    EXPECT_EQ(door->exitInfo.user.security, c.level);
    EXPECT_EQ(door->exitInfo.timeLimit, c.timeLimit) << c.level << " " << c.used;
    EXPECT_EQ(door->exitInfo.downloadLimit, c.downloadLimit) << c.level << " " << c.baud;
  }

  // The current directory's LIMITS.RA comes first.
  WriteFile("LIMITS.RA", record(1, 11, 0, 0));
  // Speed and minutes used still hold the last row's values, 38400 and 0, so the limit is 11 - 0.
  // The other file would have given 60.
  ApplySecurityLimits(*door, 50);
  EXPECT_EQ(door->exitInfo.timeLimit, 11);

  // Without a file only the level changes.
  std::remove(Native("LIMITS.RA").c_str());
  std::remove(Native("RA/LIMITS.RA").c_str());
  // Values that no record above produces, so a leftover or a reset to zero would be noticed.
  door->exitInfo.timeLimit = 33;
  door->exitInfo.downloadLimit = 44;
  ApplySecurityLimits(*door, 7);
  EXPECT_EQ(door->exitInfo.user.security, 7);
  EXPECT_EQ(door->exitInfo.timeLimit, 33);
  EXPECT_EQ(door->exitInfo.downloadLimit, 44);
}

TEST_F(PagingTest, ReadErrorsAreRunTimeErrors) {
  WriteFile("RA/LIMITS.RA", std::vector<std::uint8_t>(80, 0));
  // The file exists and opens; it is the read that fails, and the error must reach the caller as a
  // halt instead of being taken for an empty file.
  sys.faults.Fail(Fault(pc::FileOp::kRead, pc::dos::kReadFault, "LIMITS.RA"));
  try {
    ApplySecurityLimits(*door, 10);
    // Reached only if nothing was thrown; without it a swallowed error would pass.
    ADD_FAILURE() << "no run-time error";
  } catch (const DoorHalt& halt) {
    EXPECT_EQ(halt.exitCode, 100);
  }
}

}  // namespace
}  // namespace kelmar::test
