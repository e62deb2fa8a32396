// Whole-program tests of the caller's time: the built door on a small BBS,
// the caller on a socket pair, the console on a pty, and the clocks running
// 60 times faster under libfaketime (a minute of the door's time passes in a
// second).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "framework/records/exitinfo_record.h"
#include "services/host/host_config_record.h"
#include "services/host/language_record.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;


using test::Bytes;

class TimingTest : public ::testing::Test {
 protected:
  TimingTest() {
    h.env["KELMAR_DRIVE_C"] = h.Dir().string();
    h.env["KELMAR_DOOR_DIR"] = "C:\\DOOR";
    h.env["RA"] = "C:\\RA";
  }

  // A RemoteAccess host in C:\RA and a caller at 38400 bps with `minutes`
  // left, who has used 20 minutes today.
  void WriteBbs(std::uint16_t minutes, std::string menuFile = {}) {
    HostConfig host = test::HostInRa("Timing BBS");
    host.textPath = "C:\\RA\\TEXT";
    DoorConfig config;
    config.noteName = "NOTE";
    config.titleLine = "Timing title";
    config.menuFile = menuFile;
    test::WriteHostFiles(h, host, config);

    ExitInfoRecord record = DecodeExitInfo({});
    record.baudRate = 38400;
    record.user.name = "Timing Caller";
    record.user.attribute |= kAttrAnsi;
    record.user.language = 1;
    record.user.elapsed = 20;
    record.user.security = 50;
    record.timeLimit = minutes;
    record.statusLinePage = 1;
    h.WriteFile("RA/EXITINFO.BBS", Bytes(EncodeExitInfo(record)));
  }

  // The clocks run 60 times faster for the rest of the test (skipped without
  // libfaketime).
  void SpeedUp() {
    if (test::FaketimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    h.faketime = "+0 x60";
  }

  void StartToTitle() {
    ASSERT_TRUE(h.Start(kDoor, h.Dir()));
    ASSERT_TRUE(h.WaitForCallerText("continue", kWait)) << h.Output();
  }
  void StartToMenu() { test::StartToMenu(h, h.Dir()); }
  bool Sent(const std::string& text) const { return h.CallerBytes().find(text) != std::string::npos; }
  std::size_t At(const std::string& text) const { return h.CallerBytes().find(text); }
  ExitInfoRecord DropFile() {
    auto bytes = h.ReadFile("RA/EXITINFO.BBS");
    EXPECT_TRUE(bytes && bytes->size() == kExitInfoSize);
    return DecodeExitInfo(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  }
  std::string Log() { return h.ReadFile("RA/RA.LOG").value_or(""); }

  test::Harness h;
};

TEST_F(TimingTest, FiveMinutesWarnAtThreeTwoOneAndEndAtZero) {
  SpeedUp();
  if (IsSkipped()) return;
  WriteBbs(5);
  StartToMenu();
  const std::string limit = "Sorry, daily time limit exceeded -- call back tomorrow.";
  // The caller keeps typing a key the menu ignores, so the idle limit does
  // not end the call first.
  for (int i = 0; i < 60 && !Sent(limit); ++i) {
    h.CallerTypes("z");
    h.WaitFor([&] { return Sent(limit); }, 500ms);
  }
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << h.Output();

  const std::size_t three = At("WARNING -- Time remaining: 3 minutes!\a");
  const std::size_t two = At("WARNING -- Time remaining: 2 minutes!\a");
  const std::size_t one = At("WARNING -- Time remaining: 1 minutes!\a");
  const std::size_t zero = At(limit);
  ASSERT_NE(three, std::string::npos) << h.CallerBytes();
  ASSERT_NE(two, std::string::npos);
  ASSERT_NE(one, std::string::npos);
  ASSERT_NE(zero, std::string::npos);
  EXPECT_LT(three, two);
  EXPECT_LT(two, one);
  EXPECT_LT(one, zero);
  EXPECT_FALSE(Sent("Time remaining: 4 minutes"));

  const ExitInfoRecord back = DropFile();
  EXPECT_EQ(back.timeLimit, 0);
  EXPECT_EQ(back.user.elapsed, 25);
}

TEST_F(TimingTest, IdleCallerIsWarnedAtThreeAndLetGoAtFour) {
  SpeedUp();
  if (IsSkipped()) return;
  WriteBbs(30);
  StartToMenu();
  const std::string warning = "You are about to be disconnected for inactivity!\a";
  const std::string gone = "* User Inactivity Timeout, Disconnecting *\a";
  ASSERT_TRUE(h.WaitFor([&] { return Sent(gone); }, 20s)) << h.CallerBytes();
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  ASSERT_NE(At(warning), std::string::npos);
  EXPECT_LT(At(warning), At(gone));
  EXPECT_NE(Log().find("Keyboard inactivity timeout. User disconnected."), std::string::npos) << Log();
  // Four minutes went by without a key; they count as used.
  const ExitInfoRecord back = DropFile();
  EXPECT_GE(back.user.elapsed, 24);
  EXPECT_LE(back.user.elapsed, 25);
  EXPECT_EQ(back.timeLimit + back.user.elapsed, 50);
}

TEST_F(TimingTest, HangingUpInTheMiddleOfALongScreenEndsTheDoor) {
  // A menu screen that takes 40 seconds of the door's time to show: each
  // line is followed by a one-second pause (^W).
  std::string screen;
  for (int i = 1; i <= 40; ++i) screen += "Slow line " + std::to_string(i) + "\r\n\x17";
  WriteBbs(30, "SLOW");
  h.WriteFile("RA/TEXT/SLOW.ANS", screen);
  // Real time: the screen is still being written when the caller goes.
  StartToTitle();
  h.CallerTypes("\r");
  ASSERT_TRUE(h.WaitForCallerText("Slow line 2", kWait)) << h.Output();
  const auto hungUp = std::chrono::steady_clock::now();
  h.HangUp();
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, kShortWait);
  EXPECT_FALSE(Sent("Slow line 10"));
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos) << Log();
  const ExitInfoRecord back = DropFile();
  EXPECT_EQ(back.user.name, "Timing Caller");
  EXPECT_EQ(back.timeLimit + back.user.elapsed, 50);
  EXPECT_EQ(back.timeOfWrite.size(), 5u);
}

TEST_F(TimingTest, SysopTimeKeysOnCtrlPgUpAndCtrlPgDn) {
  WriteBbs(2);
  StartToMenu();
  ASSERT_TRUE(h.WaitForConsoleText("Time: 2 mins", kWait)) << h.ConsoleScreen().Text();
  h.SysopTypes("\x1b[5;5~");  // Ctrl-PgUp: one minute more
  ASSERT_TRUE(h.WaitForConsoleText("Time: 3 mins", kWait)) << h.ConsoleScreen().Text();
  // The arrows are the editors' again: Up changes nothing.
  h.SysopTypes("\x1b[A");
  h.WaitFor([] { return false; }, 300ms);
  EXPECT_TRUE(h.ConsoleScreen().Contains("Time: 3 mins"));
  const std::string limit = "Sorry, daily time limit exceeded -- call back tomorrow.";
  for (int minutesLeft = 2; minutesLeft >= 0; --minutesLeft) {
    h.SysopTypes("\x1b[6;5~");  // Ctrl-PgDn: one minute less, taken at once
    const std::string expected =
        minutesLeft > 0 ? "WARNING -- Time remaining: " + std::to_string(minutesLeft) + " minutes!" : limit;
    ASSERT_TRUE(h.WaitFor([&] { return Sent(expected); }, kWait)) << expected << "\n" << h.CallerBytes();
    if (minutesLeft == 0) break;
    // A sysop key pressed while the previous one still runs is an ordinary
    // key (sysop keys do not nest): let the warning finish first.
    ASSERT_TRUE(h.WaitForConsoleText("Time: " + std::to_string(minutesLeft) + " mins", kWait))
        << h.ConsoleScreen().Text();
    h.WaitFor([] { return false; }, 300ms);
  }
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  const ExitInfoRecord back = DropFile();
  EXPECT_EQ(back.timeLimit, 0);
  EXPECT_EQ(back.user.elapsed, 22);  // 20, one minute given, three taken
}

TEST_F(TimingTest, AltWRepaintsTheCallersScreenFromTheLocalOne) {
  WriteBbs(30);
  StartToMenu();
  ASSERT_TRUE(h.WaitForConsoleText("min. remaining", kWait));
  // Line noise garbles the caller's screen.
  h.CallerScreen().Feed("\x1b[2J\x1b[3;3H\x1b[41mgarbage from the line");
  auto same = [&] {
    for (int row = 1; row <= 23; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (row == 23 && column == 80) continue;
        pc::Cell a = h.CallerScreen().Cell(column, row), b = h.ConsoleScreen().Cell(column, row);
        if (a.ch == 0) a.ch = ' ';
        if (b.ch == 0) b.ch = ' ';
        if (!(a == b)) return false;
      }
    }
    return true;
  };
  ASSERT_FALSE(same());
  h.SysopTypes("\x1bw");  // ALT-W
  EXPECT_TRUE(h.WaitFor(same, kWait)) << "caller:\n" << h.CallerScreen().Text() << "console:\n"
                                    << h.ConsoleScreen().Text();
  EXPECT_FALSE(h.CallerScreen().Contains("garbage"));
  h.CallerTypes("Q");
  ASSERT_TRUE(h.WaitExit(kWait));
}

}  // namespace
}  // namespace kelmar::test
