// The framework's seven default sysop keys, driven through the key check as
// the sysop presses them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/core/exit_chain.h"
#include "framework/core/input.h"
#include "framework/core/remote_link.h"
#include "framework/core/startup.h"
#include "framework/core/sysop_hooks.h"
#include "framework/sysop_keys/sysop_keys.h"
#include "pc/keyboard.h"
#include "services/host/limits_record.h"
#include "tests/sysop/sysop_fixture.h"

namespace kelmar::test {
namespace {

class SysopKeysTest : public SysopFixture {
 protected:
  void SetUp() override {
    InstallFramework(*door);
    InstallPromptKeys(door->hooks);
    door->hooks.timeWarning = DefaultTimeWarning;
    door->hooks.idle = DefaultIdle;
    ShowStatusPage(*door, 1, PageShow::kRedraw);
  }
  // The sysop presses an ALT or cursor key; the key check runs it.
  void Press(std::uint8_t scan, std::string_view then = {}) {
    sys.keyboard.TypeExtended(scan);
    sys.keyboard.Type(then);
    KeyWaiting(*door);
  }
  // The same, for a key that ends the door; returns the exit code.
  int PressToEnd(std::uint8_t scan, std::string_view then = {}) {
    try {
      Press(scan, then);
    } catch (const DoorHalt& halt) {
      return halt.exitCode;
    }
    ADD_FAILURE() << "the door did not end";
    return -1;
  }
};

TEST_F(SysopKeysTest, DefaultSlots) {
  for (std::uint8_t scan : {pc::scan::kAltO, pc::scan::kAltS, pc::scan::kAltH, pc::scan::kAltL,
                            pc::scan::kAltN, pc::scan::kUp, pc::scan::kDown})
    EXPECT_NE(door->hooks.Find(scan), nullptr) << int(scan);
  int set = 0;
  // Looks at every possible scan code, so a key hooked by mistake is caught as well as a missing
  // one.
  for (int scan = 0; scan < 256; ++scan) set += door->hooks.Find(static_cast<std::uint8_t>(scan)) != nullptr;
  EXPECT_EQ(set, 7);
}

TEST_F(SysopKeysTest, SecurityEntry) {
  // A digit that would take the number past 65000 is dropped and the entry goes on: after 9999
  // another 9 would make 99999, and after 65000 the 1 would make 650001.
  struct Case {
    std::string keys;
    std::uint16_t security;
  } cases[] = {
      {"25\r", 25},                // typing replaces the old value
      {"\r", 50},                  // Enter at once re-applies the old level
      {"999999\r", 9999},          // a fifth 9 would pass 65000
      {"65000\r", 65000},
      {"650001\r", 65000},
      {"\b\r", 5},                 // backspace first keeps the rest of the old value
      {"12\b3\r", 13},
      {"x7y\r", 7},                // other keys are ignored
      {"7\x1b", 50},               // Escape changes nothing
  };
  for (const Case& c : cases) {
    // Reset for each case, because several answers are built from the old value: backspace turns
    // 50 into 5.
    door->exitInfo.user.security = 50;
    Press(pc::scan::kAltS, c.keys);
    EXPECT_EQ(door->exitInfo.user.security, c.security) << c.keys;
    // The prompt must use up all its keys; one left over would reach the door as input.
    EXPECT_EQ(sys.keyboard.Unread(), 0u) << c.keys;
    EXPECT_EQ(Row(24).substr(0, 12), "Joe Caller f") << c.keys;  // the page is back
  }
  EXPECT_TRUE(door->input.localKeys.empty());
}

TEST_F(SysopKeysTest, SecurityEntryTakesTheLimits) {
  LimitsRecord record;
  record.security = 20;
  record.timeLimit = 90;
  record.downloadLimit[static_cast<std::size_t>(LimitsSpeed::kLocal)] = 321;
  WriteFile("RA/LIMITS.RA", EncodeLimitsRecord(record));
  door->exitInfo.user.elapsed = 30;
  Press(pc::scan::kAltS, "25\r");
  EXPECT_EQ(door->exitInfo.user.security, 25);
  // Level 25 takes the record for 20, and 90 minutes less the 30 used leave 60. The local column
  // applies because the door runs at 0 baud.
  EXPECT_EQ(door->exitInfo.timeLimit, 60);
  EXPECT_EQ(door->exitInfo.downloadLimit, 321);
  EXPECT_EQ(Row(25).substr(0, 28), "Security: 25    Time: 60 min");
}

TEST_F(SysopKeysTest, SecurityPromptIsDrawnInTheStatusColour) {
  door->out->SetCurrentColour(0x1E);
  int prompts = 0;
  // The prompt shows while the sysop types: look at it from the wait.
  sys.waiter.beforeWait = [&] {
    if (Row(24).starts_with("Enter new security: 4_")) {
      ++prompts;
      EXPECT_EQ(Attr(1, 24), 0x70);
      EXPECT_EQ(Row(25), std::string(80, ' '));
      // Enter ends the prompt, so the text is matched just once; without it the prompt would go on
      // waiting.
      sys.keyboard.Type("\r");
    }
  };
  sys.keyboard.TypeExtended(pc::scan::kAltS);
  // The digit comes a little later, so that the prompt has to wait and the check above gets its
  // turn.
  sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 10, "4");
  KeyWaiting(*door);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(door->exitInfo.user.security, 4);
  EXPECT_EQ(door->out->CurrentColour(), 0x1E);
}

TEST_F(SysopKeysTest, PagingOptionsWritePageStat) {
  // The order matters: Escape writes nothing, so the last case expects the file that "xh" left.
  // That case also shows an unknown key being passed over.
  struct Case {
    std::string keys;
    std::string file;
  } cases[] = {{"o", "2\r\n"}, {"N", "3\r\n"}, {"xh", "1\r\n"}, {"\x1b", "1\r\n"}};
  for (const Case& c : cases) {
    // A tone is left sounding, as during a page, to show that opening the prompt silences it.
    sys.speaker.Tone(440);
    Press(pc::scan::kAltO, c.keys);
    EXPECT_FALSE(sys.speaker.Sounding());
    EXPECT_EQ(ReadText("RA/PAGESTAT.RA"), c.file) << c.keys;
    EXPECT_EQ(Row(24).substr(0, 12), "Joe Caller f");
  }
}

TEST_F(SysopKeysTest, PromptsWaitOnlyForTheLocalKeyboard) {
  Remote();
  sys.keyboard.TypeExtended(pc::scan::kAltO);
  // This input is there from the start, yet the prompt must wait five seconds for the local "n".
  sys.link.CallerSends("\x1b[Ahello");
  sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 5'000, "n");
  KeyWaiting(*door);
  EXPECT_EQ(ReadText("RA/PAGESTAT.RA"), "3\r\n");
  // The caller's keys waited, translated, for the door.
  std::string keys;
  while (KeyWaiting(*door)) keys.push_back(static_cast<char>(InputKey(*door)));
  // Cursor up arrives as a zero and scan code 0x48, followed by five letters. The length is given
  // because the string begins with a zero byte.
  EXPECT_EQ(keys, std::string("\0\x48hello", 7));
}

TEST_F(SysopKeysTest, APromptDoesNotSpinOnACallerWhoFilledTheKeyBuffer) {
  Remote();
  door->input.remoteKeys.assign(kKeyBufferLimit, 'x');
  sys.link.CallerSends("more");  // cannot be taken: the buffer is full
  sys.keyboard.TypeExtended(pc::scan::kAltO);
  sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 5'000, "n");
  // A wait that woke for the untaken bytes would wake at once, again and
  // again, and never come to the sysop's key.
  int waits = 0;
  sys.waiter.beforeWait = [&] {
    if (++waits > 100) throw std::runtime_error("the prompt's wait spins");
  };
  EXPECT_NO_THROW(KeyWaiting(*door));
  EXPECT_EQ(ReadText("RA/PAGESTAT.RA"), "3\r\n");
  EXPECT_LT(waits, 20);
}

TEST_F(SysopKeysTest, PromptsGiveWayWhenTheCallerHangsUp) {
  Remote();
  sys.keyboard.TypeExtended(pc::scan::kAltS);
  // Carrier falls while the prompt is waiting, with no key typed, so only the loss itself can end
  // the prompt.
  sys.link.DropCarrierAt(sys.clock.MonotonicMs() + 1'000);
  EXPECT_NO_THROW(KeyWaiting(*door));  // the prompt ends as with Escape
  EXPECT_EQ(door->exitInfo.user.security, 50);
  EXPECT_THROW(KeyWaiting(*door), DoorHalt);  // the next key check ends the door
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos);
}

TEST_F(SysopKeysTest, PromptsAreOffWhileTheStatusLineIsHeld) {
  door->statusLine.hold = true;
  Press(pc::scan::kAltS, "9\r");
  Press(pc::scan::kAltO, "o");
  EXPECT_EQ(door->exitInfo.user.security, 50);
  EXPECT_FALSE(Exists("RA/PAGESTAT.RA"));
}

TEST_F(SysopKeysTest, SysopNextToggles) {
  Press(pc::scan::kAltN);
  EXPECT_EQ(door->exitInfo.sysopNext, 1);
  EXPECT_EQ(Row(25).substr(38, 4), "[SN]");
  Press(pc::scan::kAltN);
  EXPECT_EQ(door->exitInfo.sysopNext, 0);
  EXPECT_EQ(Row(25).substr(38, 4), "    ");
}

TEST_F(SysopKeysTest, TimeKeys) {
  Press(pc::scan::kUp);
  EXPECT_EQ(door->exitInfo.timeLimit, 46);
  // The minute is taken from the time used as well as added to the limit. A later security change,
  // which subtracts the time used, therefore keeps it: 60 - (-1) = 61.
  EXPECT_EQ(door->exitInfo.user.elapsed, -1);
  EXPECT_EQ(Row(25).substr(22, 8), "46 mins ");
  Press(pc::scan::kDown);
  EXPECT_EQ(door->exitInfo.timeLimit, 45);
  EXPECT_EQ(Row(25).substr(22, 8), "45 mins ");
}

TEST_F(SysopKeysTest, OneMinuteLessWithOneMinuteLeftEndsTheDoor) {
  Remote();
  door->exitInfo.timeLimit = 1;
  EXPECT_EQ(PressToEnd(pc::scan::kDown), 0);
  // The last minute is really taken off before the door ends, so the exit record shows 0 left.
  EXPECT_EQ(door->exitInfo.timeLimit, 0);
  EXPECT_NE(sys.link.Sent().find("Sorry, daily time limit exceeded -- call back tomorrow."), std::string::npos);
}

TEST_F(SysopKeysTest, HangUp) {
  EXPECT_EQ(PressToEnd(pc::scan::kAltH), 0);  // local: at once

  Remote();
  Press(pc::scan::kAltH);  // a caller: only DTR drops
  // The door goes on until carrier is gone; dropping DTR just asks the modem to hang up, and the
  // key check afterwards ends the door.
  EXPECT_FALSE(sys.link.Dtr());
  sys.link.DropCarrier();  // the modem hangs up
  EXPECT_THROW(KeyWaiting(*door), DoorHalt);
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos);
}

TEST_F(SysopKeysTest, LockOutWithoutTheFileShowsText37) {
  Remote();
  door->exitInfo.user.elapsed = 10;
  EXPECT_EQ(PressToEnd(pc::scan::kAltL), 0);
  EXPECT_EQ(door->exitInfo.user.security, 0);
  EXPECT_EQ(door->exitInfo.timeLimit, 0);
  // The 45 minutes left are booked as used: 10 + 45 = 55.
  EXPECT_EQ(door->exitInfo.user.elapsed, 55);
  EXPECT_FALSE(sys.link.Dtr());
  // Output still waiting for the caller is thrown away once.
  EXPECT_EQ(sys.link.OutputPurges(), 1u);
  const std::string sent = sys.link.Sent();
  EXPECT_NE(sent.find("Sorry, but your access to this system has been suspended by the sysop."), std::string::npos);
  EXPECT_NE(Log().find("User disconnected after lockout message."), std::string::npos);
}

TEST_F(SysopKeysTest, LockOutShowsTheFileInstead) {
  Remote();
  door->bbs.host.textPath = "C:\\RA\\TEXT";
  MakeDir("RA/TEXT");
  WriteText("RA/TEXT/LOCKOUT.ANS", "You are locked out, friend.");
  EXPECT_EQ(PressToEnd(pc::scan::kAltL), 0);
  const std::string sent = sys.link.Sent();
  EXPECT_NE(sent.find("You are locked out, friend."), std::string::npos);
  EXPECT_EQ(sent.find("suspended by the sysop"), std::string::npos);
}

TEST_F(SysopKeysTest, KeysDoNotNest) {
  // A hooked key pressed while a procedure runs reaches the door as an
  // ordinary extended key.
  door->hooks.keys[pc::scan::kAltW] = [](Door& d) { KeyWaiting(d); };
  sys.keyboard.TypeExtended(pc::scan::kAltW);
  sys.keyboard.TypeExtended(pc::scan::kAltN);
  KeyWaiting(*door);
  EXPECT_EQ(door->exitInfo.sysopNext, 0);
  // ALT-N stays queued for the door as a zero and its scan code, 0x31, instead of toggling the
  // flag.
  EXPECT_EQ(door->input.localKeys, std::string("\0\x31", 2));
  // Hooks must be on again afterwards, or no sysop key would work for the rest of the session.
  EXPECT_TRUE(door->hooks.hooksEnabled);
}

}  // namespace
}  // namespace kelmar::test
