// The platform services in the door on the fake PC: the multitasker's name
// where the door shows it, the start-up refusal without swap room, the
// sysop's shell on ALT-J, and the caller's child program.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/kelmar_app.h"
#include "framework/core/child_program.h"
#include "framework/core/exit_chain.h"
#include "framework/core/startup.h"
#include "pc/keyboard.h"
#include "tests/harness/kelmar_fixture.h"

namespace kelmar::test {
namespace {

class DoorPlatformTest : public KelmarFixture {
 protected:
  std::string SwapFile() const { return sys.root() + "/KELMAR.$$$"; }
};

TEST_F(DoorPlatformTest, TheMultitaskersNameOnTheStartLineStatusLineVersionScreenInternalMenuAndLog) {
  sys.multitaskers.AsWindowsEnhanced(3, 10);
  RemoteCaller("Kelmar Sysop");
  CallerKeys(5000, "\rV\r#*Q");
  EXPECT_EQ(Run(), 0);
  const std::string sent = sys.link.Sent();
  EXPECT_NE(sent.find("\xFE Kelmar v1.30 running under Windows v3.10 enhanced firing up.... "), std::string::npos);
  EXPECT_NE(sent.find("Running under Windows v3.10 enhanced"), std::string::npos);
  EXPECT_NE(sent.find("Multitasker : "), std::string::npos);
  EXPECT_NE(Log().find("Kelmar fired up/Windows v3.10 enhanced\r\n"), std::string::npos) << Log();
  // 36 characters, centred on 80 columns: 40 - 18 blanks before.
  EXPECT_EQ(door->statusLine.texts.productLine, std::string(22, ' ') + "Kelmar 1.30   Windows v3.10 enhanced");
}

// Under DESQview the door's waits give their time slices back; elsewhere not.
TEST_F(DoorPlatformTest, WaitsGiveTimeSlicesToDesqviewOnly) {
  sys.multitaskers.AsDesqview(2, 26);
  RemoteCaller();
  CallerKeys(5000, "\rQ");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(sys.link.Sent().find(" running under DESQview v2.26 firing up"), std::string::npos);
  EXPECT_GT(sys.multitaskers.TimeSlicesReleased(), 10u);

  pc::FakeMultitaskers& none = sys.multitaskers;
  none.answers = {};
  door = std::make_unique<Door>(sys.pc());
  RemoteCaller();
  const std::size_t before = none.TimeSlicesReleased();
  CallerKeys(sys.clock.MonotonicMs() + 5000, "\rQ");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(none.TimeSlicesReleased(), before);
}

TEST_F(DoorPlatformTest, WithoutSwapRoomTheDoorDoesNotStart) {
  RemoteCaller();
  sys.faults.Fail({.op = pc::FileOp::kCreate, .error = pc::dos::kAccessDenied, .path = "KELMAR.$$$"});
  EXPECT_EQ(Run(), 0);
  const std::string sent = sys.link.Sent();
  const auto first = sent.find("Unable to allocate swap space\r\nKelmar cannot swap to disk or EMS-memory.....\r\n");
  EXPECT_NE(first, std::string::npos) << sent;
  EXPECT_EQ(sent.find("to continue"), std::string::npos);  // no title screen
  EXPECT_EQ(Log().find("Kelmar fired up"), std::string::npos);
  EXPECT_EQ(DecodeExitInfo(ReadFile("RA/EXITINFO.BBS")).timeOfWrite.size(), 5u);  // written back
}

TEST_F(DoorPlatformTest, EmsWhenTheConfigurationAllowsItAndTheSwapFileGoesAtTheEnd) {
  DoorConfig config;
  config.noteName = "NOTE";
  config.useEms = 1;
  WriteFile("DOOR/KELMAR.CFG", EncodeDoorConfig(config));
  sys.ems.Install(100);
  RemoteCaller();
  sys.programs.Script(pc::dos::kOk, 0, [this](const pc::FakePrograms::Call&) {
    EXPECT_FALSE(std::filesystem::exists(SwapFile()));
    EXPECT_EQ(sys.ems.OpenHandles(), 1u);
  });
  sys.keyboard.TypeExtendedAt(8000, pc::scan::kAltJ);
  CallerKeys(5000, "\r");
  CallerKeys(12000, "Q");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(sys.programs.Calls().size(), 1u);
  EXPECT_EQ(sys.ems.OpenHandles(), 0u);  // released by the exit chain

  // Without EMS the swap file is there for the call and gone after it.
  door = std::make_unique<Door>(sys.pc());
  WriteDoorConfig();
  RemoteCaller();
  sys.programs.Script(pc::dos::kOk, 0,
                      [this](const pc::FakePrograms::Call&) { EXPECT_TRUE(std::filesystem::exists(SwapFile())); });
  const std::uint64_t now = sys.clock.MonotonicMs();
  sys.keyboard.TypeExtendedAt(now + 8000, pc::scan::kAltJ);
  CallerKeys(now + 5000, "\r");
  CallerKeys(now + 12000, "Q");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(sys.programs.Calls().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(SwapFile()));
}

// A shell that does not start: the sysop reads why on the status line and
// in the log; the caller sees the shell's waiting text as always, and the
// door goes on.
TEST_F(DoorPlatformTest, AShellThatDoesNotStartIsToldToTheSysop) {
  RemoteCaller();
  sys.environment.Set("COMSPEC", "/x/y");
  std::string shown;
  sys.programs.Script(pc::dos::kFileNotFound, 0, [](const pc::FakePrograms::Call&) {});
  sys.keyboard.TypeExtendedAt(8000, pc::scan::kAltJ);
  // During the two seconds the reason stands on the status rows.
  sys.waiter.beforeWait = [&] {
    if (Row(24).find("cannot be started") != std::string::npos) shown = Row(24);
  };
  CallerKeys(5000, "\r");
  CallerKeys(12000, "Q");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(Log().find("COMSPEC /x/y cannot be started: not found\r\n"), std::string::npos) << Log();
  EXPECT_NE(shown.find("COMSPEC /x/y cannot be started: not found"), std::string::npos) << shown;
  EXPECT_EQ(sys.link.Sent().find("cannot be started"), std::string::npos);
  EXPECT_NE(sys.link.Sent().find("Please wait... Sysop has shelled to dos. "), std::string::npos);
}

// ALT-J: the shell runs for four and a half minutes while the caller waits
// (past the idle limit of four); the caller is not logged off for
// inactivity, the time limit counts the minutes.
TEST_F(DoorPlatformTest, TheSysopsShellOnAltJ) {
  RemoteCaller();
  sys.environment.Set("COMSPEC", "/bin/sh");
  bool checked = false;
  sys.programs.Script(pc::dos::kOk, 0, [&](const pc::FakePrograms::Call& call) {
    checked = true;
    EXPECT_EQ(call.program, "/bin/sh");
    EXPECT_EQ(call.tail, "");
    EXPECT_FALSE(call.callerTerminal);  // the local console
    EXPECT_EQ(Row(1, 1, 23), "Type 'EXIT' for Kelmar.");
    EXPECT_TRUE(door->line.remoteSuspended);
    EXPECT_FALSE(door->input.idleTimerOn);
    sys.clock.Advance(270 * 1000);
  });
  sys.keyboard.TypeExtendedAt(8000, pc::scan::kAltJ);
  CallerKeys(5000, "\r");
  CallerKeys(270 * 1000 + 30000, "Q");
  EXPECT_EQ(Run(), 0);
  ASSERT_TRUE(checked);
  const std::string log = Log();
  EXPECT_NE(log.find("KM: Sysop entered dosshell"), std::string::npos);
  EXPECT_EQ(log.find("inactivity"), std::string::npos) << log;
  EXPECT_NE(log.find("Kelmar closed, Return to BBS"), std::string::npos) << log;
  EXPECT_LE(DecodeExitInfo(ReadFile("RA/EXITINFO.BBS")).timeLimit, 30 - 4);
  const std::string sent = sys.link.Sent();
  EXPECT_NE(sent.find("Please wait... Sysop has shelled to dos. "), std::string::npos);
  EXPECT_EQ(sent.find("Type 'EXIT'"), std::string::npos);  // the local screen only
}

// The caller's program gets the caller's terminal; in local mode the console.
class CallerProgramTest : public DoorFixture {
 protected:
  void SetUp() override {
    StandardHost();
    WriteExitInfoFile("Test Caller", 2400);
    sys.link.RaiseCarrier();
    StartDoor(*door);
    ASSERT_TRUE(door->platform.swapper.InitSwap(door->platform.memory.HeapEnd(), "KELMAR.$$$"));
  }
};

TEST_F(CallerProgramTest, RelayedToTheCallerWithTheIdleCountStartedAfresh) {
  sys.programs.Script(pc::dos::kOk, 0, [this](const pc::FakePrograms::Call&) { sys.clock.Advance(20 * 60 * 1000); });
  const std::uint16_t before = door->exitInfo.timeLimit;
  EXPECT_EQ(RunCallerProgram(*door, "/bin/sh", "/C EDITOR 1 2400"), 0);
  ASSERT_EQ(sys.programs.Calls().size(), 1u);
  const auto& call = sys.programs.Calls()[0];
  ASSERT_TRUE(call.callerTerminal);
  EXPECT_EQ(call.callerTerminal->port, 0);
  EXPECT_EQ(call.callerTerminal->type, "ansi");
  EXPECT_EQ(call.callerTerminal->columns, 80);
  EXPECT_EQ(call.callerTerminal->rows, 25);
  EXPECT_EQ(door->input.idleTicks, 0);
  EXPECT_TRUE(door->input.idleTimerOn);
  EXPECT_EQ(door->exitInfo.timeLimit, before - 20);

  door->line.localMode = true;
  RunCallerProgram(*door, "/bin/sh", "/C EDITOR");
  EXPECT_FALSE(sys.programs.Calls()[1].callerTerminal);
}

// The image cannot come back: the door ends with the swapper's code, and its
// exit chain still writes the drop file back and removes the swap file.
TEST_F(CallerProgramTest, AnImageThatCannotComeBackEndsTheDoorWithItsCode) {
  door = std::make_unique<Door>(sys.pc());
  InstallFramework(*door);
  InstallPlatform(*door);
  const int code = RunDoor(*door, [](Door& d) {
    StartDoor(d);
    ASSERT_TRUE(d.platform.swapper.InitSwap(d.platform.memory.HeapEnd(), "KELMAR.$$$"));
    d.platform.memory.failGrow = true;
    RunCallerProgram(d, "/bin/sh", "/C EDITOR");
    ADD_FAILURE() << "the door went on";
  });
  EXPECT_EQ(code, kExitMemoryBlockLost);
  EXPECT_EQ(DecodeExitInfo(ReadFile("RA/EXITINFO.BBS")).timeOfWrite.size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(sys.root() + "/KELMAR.$$$"));
}

TEST_F(CallerProgramTest, LocalKeysBecomeTerminalBytes) {
  sys.keyboard.Type("ab");
  sys.keyboard.TypeExtended(pc::scan::kUp);
  sys.keyboard.TypeExtended(pc::scan::kAltH);
  sys.keyboard.TypeExtended(pc::scan::kLeft);
  sys.keyboard.Type("\r");
  EXPECT_EQ(LocalKeysForChild(sys.keyboard), "ab\x1b[A\x1b[D\r");
  EXPECT_EQ(LocalKeysForChild(sys.keyboard), "");
}

TEST_F(CallerProgramTest, ACarrierLostDuringTheChildEndsTheDoor) {
  sys.programs.Script(pc::dos::kOk, 0, [this](const pc::FakePrograms::Call&) { sys.link.DropCarrier(); });
  EXPECT_THROW(RunCallerProgram(*door, "/bin/sh", "/C EDITOR"), DoorHalt);
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos);
}

}  // namespace
}  // namespace kelmar::test

namespace kelmar::test {
namespace {

// Why a command interpreter did not start, as the sysop reads it.
TEST(StartFailureText, NamesTheInterpreterAndTheReason) {
  const struct {
    std::string_view program;
    std::uint16_t result;
    std::string_view text;
  } kCases[] = {
      {"/x/y", pc::dos::kFileNotFound, "COMSPEC /x/y cannot be started: not found"},
      {"C:\\NO\\SH", pc::dos::kPathNotFound, "COMSPEC C:\\NO\\SH cannot be started: path not found"},
      {"/etc", pc::dos::kAccessDenied, "COMSPEC /etc cannot be started: access denied"},
      {"/bin/sh", pc::dos::kInsufficientMemory, "COMSPEC /bin/sh cannot be started: not enough memory"},
      {"/bin/sh", kExecNotSwapped, "COMSPEC /bin/sh cannot be started: the door could not swap itself out"},
      {"/tmp/x", 11, "COMSPEC /tmp/x cannot be started: not a program"},
      {"", pc::dos::kFileNotFound, "COMSPEC (empty) cannot be started: not found"},
      {"/bin/sh", 31, "COMSPEC /bin/sh cannot be started: DOS error 31"},
  };
  for (const auto& c : kCases) EXPECT_EQ(StartFailureText(c.program, c.result), c.text);
  EXPECT_EQ(StartFailureReason(kExecRan), "");
}

}  // namespace
}  // namespace kelmar::test
