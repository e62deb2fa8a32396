// The key check: the caller's key translation, the merging of local and
// remote keys, the sysop keys, and the time, idle and carrier watch.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/door_fixture.h"
#include "framework/core/exit_chain.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/sysop_hooks.h"
#include "pc/keyboard.h"

namespace kelmar::test {
namespace {

class InputTest : public DoorFixture {
 protected:
  void SetUp() override {
    door->phase.frameworkStarted = true;
    door->bbs.host.logFileName = "C:\\RA\\RA.LOG";
    door->exitInfo.timeLimit = 60;
    door->exitInfo.statusLinePage = 1;
  }
  // The key check does not depend on the caller's emulation: a plain one.
  void Remote() { DoorRig::Remote(Terminal::kPlain); }
  // The keys InputKey returns for `count` keys.
  std::string Keys(std::size_t count) {
    std::string keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(static_cast<char>(InputKey(*door)));
    return keys;
  }
};

TEST_F(InputTest, RemoteSequencesBecomeExtendedKeys) {
  Remote();
  struct Case {
    std::string sent;
    std::string keys;
  } cases[] = {
      {"\x1B[A", Ext(72)}, {"\x1B[B", Ext(80)}, {"\x1B[C", Ext(77)}, {"\x1B[D", Ext(75)},
      {"\x1B[H", Ext(71)}, {"\x1B[K", Ext(79)}, {"\x1B[Zq", "q"}, {"\x1Bx", "\x1Bx"},
      {"\x1B[1~", Ext(71)}, {"\x1B[3~", Ext(83)}, {"\x1BOA", Ext(72)}, {"\x1B[1;5C", Ext(116)},
      {"\x01", Ext(115)}, {"\x06", Ext(116)}, {"\x07", Ext(83)}, {"\x12", Ext(73)},
      {"\x03", Ext(81)}, {"\x16", Ext(82)}, {"\x7F", Ext(83)}, {std::string("\0;", 2), Ext(59)},
      {"a", "a"},
  };
  for (const auto& c : cases) {
    sys.link.CallerSends(c.sent);
    EXPECT_EQ(Keys(c.keys.size()), c.keys) << c.sent;
    EXPECT_TRUE(door->input.remoteKeys.empty());
  }
}

TEST_F(InputTest, SlowSequencesAreBoundedInTime) {
  Remote();
  sys.link.CallerSends("\x1B");  // ESC alone: delivered as ESC after 100 ms
  const auto start = sys.clock.MonotonicMs();
  EXPECT_EQ(Keys(1), "\x1B");
  EXPECT_GE(sys.clock.MonotonicMs() - start, 100u);
  EXPECT_LT(sys.clock.MonotonicMs() - start, 200u);

  sys.link.CallerSends("\x1B[");  // no final byte: dropped after 500 ms
  sys.link.CallerSendsAt(sys.clock.MonotonicMs() + 501, "x");
  EXPECT_EQ(Keys(1), "x");
  sys.link.CallerSends("\x1B");
  sys.link.CallerSendsAt(sys.clock.MonotonicMs() + 50, "[");
  sys.link.CallerSendsAt(sys.clock.MonotonicMs() + 300, "A");
  EXPECT_EQ(Keys(2), Ext(72));
}

// The caller's character set, taken from the door at each key check: UTF-8
// becomes CP437 keys, and a character cut short is given up after the same
// time as ESC alone, with no key.
TEST_F(InputTest, Utf8CallerTypesCp437Keys) {
  Remote();
  sys.link.CallerSends("\xC4\xE2\x94\x80");
  EXPECT_EQ(Keys(2), "\xC4\xE2");  // CP437: each byte is a key
  FlushInput(*door);
  door->emulation.callerCharset = CallerCharset::kUtf8;
  sys.link.CallerSends("<─┘");
  EXPECT_EQ(Keys(3), "<\xC4\xD9");
  const auto start = sys.clock.MonotonicMs();
  sys.link.CallerSends("\xE2\x94");
  sys.link.CallerSendsAt(start + kUtf8NextByteMs + 1, "\x80" "a");
  EXPECT_EQ(Keys(1), "a");
  EXPECT_EQ(sys.clock.MonotonicMs() - start, kUtf8NextByteMs + 1);
  sys.link.CallerSends("\xE2");
  sys.link.CallerSendsAt(sys.clock.MonotonicMs() + kUtf8NextByteMs, "\x94\x80");
  EXPECT_EQ(Keys(1), "\xC4");
  EXPECT_TRUE(door->input.remoteKeys.empty());
}

// What the caller's bytes give when they arrive at once, with the ones that
// end in an unfinished sequence flushed by its time running out.
struct RemoteCase {
  std::string sent;
  std::string keys;
};
std::string X(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }
template <std::size_t N>
std::string B(const char (&bytes)[N]) {  // the bytes of a literal that may hold NUL
  return std::string(bytes, N - 1);
}
const std::vector<RemoteCase>& RemoteCases() {
  static const std::vector<RemoteCase> cases = {
      {"\x1B[A", X(72)},
      {B("a\0;\x1B[Db"), "a" + X(59) + X(75) + "b"},
      {"\x1B[Zq", "q"},
      {"\x1B\x1B[A", "\x1B" + X(72)},  // a second ESC may begin a sequence
      {"\x1B\x7F\x01", "\x1B\x7F" + X(115)},  // any other byte after ESC is taken as it is
      {"\x1B[\x1B[C", X(77)},  // ESC ends a sequence and begins the next
      {B("\0\x1B\0\0"), X(27) + X(0)},
      {"\x16\x1B", X(82) + "\x1B"},
      {"x\x1B[", "x"},
      {B("\x1B\0x\x1B[\0y"), B("\x1B\0x") + X('y')},
      {"\x1B[1;5C\x1BOH\x1B[?1;2cz", X(116) + X(71) + "z"},
      {B("\0"), ""},
  };
  return cases;
}

// A sequence split anywhere, the rest coming within the time it may take,
// gives the same keys as when it arrives at once.
TEST_F(InputTest, RemoteSequencesSplitAtEveryByte) {
  Remote();
  for (const RemoteCase& c : RemoteCases()) {
    for (std::size_t split = 0; split <= c.sent.size(); ++split) {
      if (split > 0) sys.link.CallerSends(c.sent.substr(0, split));
      if (split < c.sent.size()) sys.link.CallerSendsAt(sys.clock.MonotonicMs() + 99, c.sent.substr(split));
      EXPECT_EQ(Keys(c.keys.size()), c.keys) << testing::PrintToString(c.sent) << " split at " << split;
      DoorWait(*door, 600);  // the end of the last sequence, if unfinished
      EXPECT_TRUE(door->input.remoteKeys.empty()) << testing::PrintToString(c.sent) << " split at " << split;
      EXPECT_EQ(sys.link.Unreceived(), 0u);
    }
  }
}

// Every byte of the sequences 99 ms after the one before.
TEST_F(InputTest, RemoteSequencesByteByByte) {
  Remote();
  for (const RemoteCase& c : RemoteCases()) {
    const auto start = sys.clock.MonotonicMs();
    for (std::size_t i = 0; i < c.sent.size(); ++i) sys.link.CallerSendsAt(start + 99 * i, c.sent.substr(i, 1));
    EXPECT_EQ(Keys(c.keys.size()), c.keys) << testing::PrintToString(c.sent);
    DoorWait(*door, 600);
    EXPECT_TRUE(door->input.remoteKeys.empty()) << testing::PrintToString(c.sent);
  }
}

// The rest of a sequence is waited for up to its bound, counted from the
// byte before: a byte on the bound still belongs to it, one a millisecond
// later does not.
TEST_F(InputTest, RemoteSequenceBoundsInEachState) {
  Remote();
  struct Bound {
    std::string first;
    std::uint32_t ms;
    std::string next;
    std::string inTime;  // the keys when `next` comes on the bound
    std::string late;    // the keys when it comes after
  } bounds[] = {
      {B("\0"), kNulSecondByteMs, "A", X('A'), "A"},
      {"\x1B", kEscSecondByteMs, "\x01", "\x1B\x01", "\x1B" + X(115)},
      {"\x1B[", kEscSequenceByteMs, "A", X(pc::scan::kUp), "A"},
      {"\x1BO", kEscSequenceByteMs, "A", X(pc::scan::kUp), "A"},
      {"\x1B[1;5", kEscSequenceByteMs, "C", X(pc::scan::kCtrlRight), "C"},
  };
  for (const Bound& b : bounds) {
    for (std::uint32_t after : {b.ms, b.ms + 1}) {
      const auto start = sys.clock.MonotonicMs();
      sys.link.CallerSends(b.first);
      sys.link.CallerSendsAt(start + after, b.next);
      const std::string& want = after == b.ms ? b.inTime : b.late;
      const std::string what = testing::PrintToString(b.first) + " +" + std::to_string(after);
      EXPECT_EQ(Keys(want.size()), want) << what;
      EXPECT_EQ(sys.clock.MonotonicMs() - start, after) << what;
      EXPECT_TRUE(door->input.remoteKeys.empty()) << what;
    }
  }
}

// Each byte's bound counts from the byte before it, not from the start.
TEST_F(InputTest, RemoteSequenceBoundCountsFromTheByteBefore) {
  Remote();
  for (std::uint32_t after : {kEscSequenceByteMs, kEscSequenceByteMs + 1}) {
    const auto start = sys.clock.MonotonicMs();
    sys.link.CallerSends("\x1B");
    sys.link.CallerSendsAt(start + 90, "[");
    sys.link.CallerSendsAt(start + 90 + after, "A");
    const std::string want = after == kEscSequenceByteMs ? X(pc::scan::kUp) : "A";
    EXPECT_EQ(Keys(want.size()), want) << after;
    EXPECT_EQ(sys.clock.MonotonicMs() - start, 90 + after);
  }
}

// A signal or the carrier's loss ends the wait for the rest of a sequence:
// what came of it counts as if its time had run out.
TEST_F(InputTest, SignalsAndCarrierLossEndTheSequenceWait) {
  Remote();
  struct Case {
    std::string sent;
    std::string keys;
  } cases[] = {{"\x1B", "\x1B"}, {"\x1B[", ""}, {"\x1B[3", ""}, {B("\0"), ""}};
  for (bool signal : {true, false}) {
    for (const Case& c : cases) {
      const std::string what = testing::PrintToString(c.sent) + (signal ? " signal" : " carrier");
      const auto start = sys.clock.MonotonicMs();
      sys.link.CallerSends(c.sent);
      if (signal) {
        sys.events.RaiseAt(start + 50, pc::SignalEvent::kTerminate);
      } else {
        sys.link.DropCarrierAt(start + 50);
      }
      EXPECT_EQ(KeyWaiting(*door), !c.keys.empty()) << what;
      EXPECT_EQ(door->input.remoteKeys, c.keys) << what;
      EXPECT_EQ(sys.clock.MonotonicMs() - start, 50u) << what;
      // The next key check would end the door; the test goes on instead.
      EXPECT_EQ(sys.events.TakePending(), signal ? pc::SignalEvent::kTerminate : pc::SignalEvent::kNone);
      sys.link.RaiseCarrier();
      door->input.remoteKeys.clear();
    }
  }
}

// The sysop's keys wait while the rest of a caller's sequence is waited for.
TEST_F(InputTest, LocalKeysDoNotEndTheSequenceWait) {
  Remote();
  const auto start = sys.clock.MonotonicMs();
  sys.link.CallerSends("\x1B[");
  sys.keyboard.TypeAt(start + 20, "k");
  sys.link.CallerSendsAt(start + 400, "B");
  EXPECT_TRUE(KeyWaiting(*door));
  EXPECT_EQ(sys.clock.MonotonicMs() - start, 400u);
  EXPECT_EQ(door->input.remoteKeys, X(pc::scan::kDown));
  EXPECT_TRUE(door->input.localKeys.empty());
  EXPECT_EQ(Keys(3), "k" + X(pc::scan::kDown));
}

TEST_F(InputTest, LocalKeysFirstButRemotePairsStayTogether) {
  Remote();
  sys.link.CallerSends("\x1B[A");
  KeyWaiting(*door);  // the remote pair is collected
  sys.keyboard.Type("x");
  EXPECT_EQ(Keys(1), "x");  // local keys first
  EXPECT_EQ(Keys(1), std::string(1, '\0'));
  // The 0 is out and its scan code is still owed. A local key let in now would be paired with that
  // 0 and read as the wrong extended key.
  EXPECT_TRUE(door->input.remoteExtendedPending);
  sys.keyboard.Type("y");
  EXPECT_EQ(Keys(2), "\x48y");  // the scan code before the waiting local key
}

TEST_F(InputTest, FunctionKeysAndSysopKeys) {
  door->line.localMode = true;
  int calls = 0;
  door->hooks.keys[pc::scan::kF8] = [&](Door&) { ++calls; };
  door->hooks.keys[pc::scan::kAltW] = [&](Door& d) {
    ++calls;
    EXPECT_FALSE(d.hooks.hooksEnabled);
    sys.keyboard.TypeExtended(pc::scan::kAltW);  // pressed again while running
    KeyWaiting(d);  // takes the "k" typed before
    KeyWaiting(d);
  };
  sys.keyboard.TypeExtended(pc::scan::kF1);
  sys.keyboard.TypeExtended(pc::scan::kF9);
  sys.keyboard.TypeExtended(pc::scan::kF8);
  sys.keyboard.TypeExtended(pc::scan::kAltW);
  sys.keyboard.Type("k");
  // F1 and F9 give no key, F8 calls its procedure, a hooked key pressed
  // during a procedure reaches the door as an ordinary extended key.
  EXPECT_EQ(Keys(3), "k" + Ext(pc::scan::kAltW));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(door->exitInfo.statusLinePage, 8);
  EXPECT_TRUE(door->hooks.hooksEnabled);
}

TEST_F(InputTest, InputKeyFromDropsOtherKeysAndExtendedOnes) {
  door->line.localMode = true;
  sys.keyboard.TypeExtended(pc::scan::kUp);
  sys.keyboard.Type("zq");
  EXPECT_EQ(InputKeyFrom(*door, "Qq"), 'q');
  sys.keyboard.TypeExtended(pc::scan::kDown);
  EXPECT_EQ(InputKeyFrom(*door, std::string_view("\0", 1)), 0);
  EXPECT_FALSE(KeyWaiting(*door));
}

TEST_F(InputTest, TimeWarningsAndTheEndOfTime) {
  door->line.localMode = true;
  door->exitInfo.timeLimit = 5;
  std::vector<int> warned;
  door->hooks.timeWarning = [&](Door&, std::uint16_t m) { warned.push_back(m); };
  const auto start = sys.clock.MonotonicMs();
  EXPECT_EQ(RunDoor(*door, [](Door& d) { InputKey(d); }), 0);
  EXPECT_EQ(warned, (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_EQ(door->exitInfo.timeLimit, 0);
  EXPECT_EQ(door->exitInfo.user.elapsed, 5);
  const auto minutes = (sys.clock.MonotonicMs() - start) / 60000.0;
  EXPECT_NEAR(minutes, 5.0, 0.1);
}

TEST_F(InputTest, DefaultTimeWarningTexts) {
  door->line.localMode = true;
  door->exitInfo.timeLimit = 3;
  door->hooks.timeWarning = DefaultTimeWarning;
  RunDoor(*door, [](Door& d) { InputKey(d); });
  const std::string screen = Screen();
  EXPECT_NE(screen.find("WARNING -- Time remaining: 2 minutes!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("WARNING -- Time remaining: 1 minutes!"), std::string::npos);
  EXPECT_NE(screen.find("Sorry, daily time limit exceeded -- call back tomorrow."), std::string::npos);
}

TEST_F(InputTest, StoppedClockKeepsTheTimeButIdleStillCounts) {
  door->line.localMode = true;
  door->input.clockStopped = true;
  std::vector<int> idle;
  door->hooks.idle = [&](Door&, std::uint16_t m) {
    idle.push_back(m);
    return false;
  };
  sys.keyboard.TypeAt(10 * 60 * 1000, "x");
  EXPECT_EQ(InputKey(*door), 'x');
  EXPECT_EQ(door->exitInfo.timeLimit, 60);
  EXPECT_EQ(idle, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(InputTest, IdleCallerIsWarnedThenDisconnected) {
  Remote();
  door->hooks.idle = DefaultIdle;
  EXPECT_EQ(RunDoor(*door, [](Door& d) { InputKey(d); }), 0);
  const std::string sent = sys.link.Sent();
  EXPECT_NE(sent.find("You are about to be disconnected for inactivity!\a"), std::string::npos);
  EXPECT_NE(sent.find("* User Inactivity Timeout, Disconnecting *\a"), std::string::npos);
  EXPECT_NE(Log().find("Keyboard inactivity timeout. User disconnected."), std::string::npos);
  EXPECT_FALSE(sys.link.Dtr());
}

TEST_F(InputTest, CarrierLossEndsTheDoor) {
  Remote();
  // Nobody types, so only the carrier check can end this wait.
  sys.link.DropCarrierAt(30000);
  EXPECT_EQ(RunDoor(*door, [](Door& d) { InputKey(d); }), 0);
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos);
}

TEST_F(InputTest, AdjustTimeAndTheTimeKeys) {
  door->line.localMode = true;
  AdjustTime(*door, 3);
  EXPECT_EQ(door->exitInfo.timeLimit, 63);
  EXPECT_EQ(door->exitInfo.user.elapsed, -3);
  AdjustTime(*door, -2);
  EXPECT_EQ(door->exitInfo.timeLimit, 61);
  door->exitInfo.timeLimit = 1;
  EXPECT_EQ(RunDoor(*door, [](Door& d) { OneMinuteLess(d); }), 0);  // the last minute: the end
  EXPECT_EQ(door->exitInfo.timeLimit, 0);
}

TEST_F(InputTest, IdleWaitDoesNotSpin) {
  door->line.localMode = true;
  sys.keyboard.TypeAt(30 * 60 * 1000, "x");
  door->hooks.idle = [](Door&, std::uint16_t) { return false; };
  InputKey(*door);
  // One wake a second at most while nothing happens.
  EXPECT_LE(sys.waiter.Waits(), 1900u);
}

TEST_F(InputTest, SignalsBeforeStartEndTheDoorToo) {
  door->phase.frameworkStarted = false;
  sys.events.RaiseAt(500, pc::SignalEvent::kTerminate);
  EXPECT_EQ(RunDoor(*door, [](Door& d) { InputKey(d); }), 0);
}

}  // namespace
}  // namespace kelmar::test
