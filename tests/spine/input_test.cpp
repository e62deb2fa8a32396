// The key check: the caller's key translation, the merging of local and
// remote keys, the sysop keys, and the time, idle and carrier watch.
#include <gtest/gtest.h>

#include "fixture.h"
#include "framework/exit_chain.h"
#include "framework/input.h"
#include "framework/output_driver.h"
#include "framework/sysop_hooks.h"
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
  void Remote() {
    door->line.localMode = false;
    door->line.fossilPort = 0;
    sys.link.RaiseCarrier();
    ASSERT_EQ(sys.pc().fossil.Initialize(0), pc::kFossilSignature);
    door->out->InstallChannel();
  }
  // The keys InputKey returns for `count` keys.
  std::string Keys(std::size_t count) {
    std::string keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(static_cast<char>(InputKey(*door)));
    return keys;
  }
  std::string Ext(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }
  std::string Log() const { return ReadText("RA/RA.LOG"); }
};

TEST_F(InputTest, RemoteSequencesBecomeExtendedKeys) {
  Remote();
  struct Case {
    std::string sent;
    std::string keys;
  } cases[] = {
      {"\x1B[A", Ext(72)}, {"\x1B[B", Ext(80)}, {"\x1B[C", Ext(77)}, {"\x1B[D", Ext(75)},
      {"\x1B[H", Ext(71)}, {"\x1B[K", Ext(79)}, {"\x1B[Z", "\x1B[Z"}, {"\x1Bx", "\x1Bx"},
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

  sys.link.CallerSends("\x1B[");  // no final byte: ESC "[" as typed
  EXPECT_EQ(Keys(2), "\x1B[");
  sys.link.CallerSends("\x1B");
  sys.link.CallerSendsAt(sys.clock.MonotonicMs() + 50, "[");
  sys.link.CallerSendsAt(sys.clock.MonotonicMs() + 300, "A");
  EXPECT_EQ(Keys(2), Ext(72));
}

TEST_F(InputTest, LocalKeysFirstButRemotePairsStayTogether) {
  Remote();
  sys.link.CallerSends("\x1B[A");
  KeyWaiting(*door);  // the remote pair is collected
  sys.keyboard.Type("x");
  EXPECT_EQ(Keys(1), "x");  // local keys first
  EXPECT_EQ(Keys(1), std::string(1, '\0'));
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
