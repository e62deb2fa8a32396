// The built door on a small generated BBS: the caller on a socket pair, the
// sysop's console on a pty, the BBS's signals sent with kill.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "framework/records/exitinfo_record.h"
#include "services/host/host_config_record.h"
#include "services/host/language_record.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/drop_file.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;


using test::Bytes;

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    h.env["KELMAR_DRIVE_C"] = h.Dir().string();
    h.env["KELMAR_DOOR_DIR"] = "C:\\DOOR";
  }

  // A RemoteAccess host in C:\RA with a caller at 38400 bps on COM1.
  void WriteBbs(std::uint16_t baud = 38400) {
    test::WriteHarnessBbs(h);
    exitInfo_ = test::HarnessCallerDropFile(baud);
    h.WriteFile("RA/EXITINFO.BBS", exitInfo_);
  }

  // Starts the door and waits for its main menu.
  void StartToMenu() { test::StartToMenu(h, h.Dir()); }

  // The drop file is back, unchanged except the time stamped at 1307.
  void ExpectDropFileWrittenBack() {
    EXPECT_TRUE(test::WrittenBackButTheTime(h.ReadFile("RA/EXITINFO.BBS").value_or(""), exitInfo_));
  }
  std::string Log() { return h.ReadFile("RA/RA.LOG").value_or(""); }
  void EndsInOrder(int signalNumber, const char* logged);
  void Refused(const char* message);

  test::Harness h;
  std::string exitInfo_;
};

TEST_F(ProgramTest, QuitReturnsToTheBbs) {
  WriteBbs();
  StartToMenu();
  h.CallerTypes("Q");
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited) << status->Describe();
  EXPECT_EQ(status->code, 0);
  ExpectDropFileWrittenBack();
  EXPECT_NE(Log().find("Kelmar closed, Return to BBS"), std::string::npos);
  EXPECT_NE(h.CallerBytes().find("Returning to Harness BBS"), std::string::npos);
}

TEST_F(ProgramTest, SysopAtTheConsoleInLocalMode) {
  WriteBbs(0);
  ASSERT_TRUE(h.Start(kDoor, h.Dir()));
  ASSERT_TRUE(h.WaitForConsoleText("to continue:", kWait)) << h.Output();
  h.SysopTypes("\r");
  ASSERT_TRUE(h.WaitForConsoleText("Write note to next user", kWait)) << h.Output();
  h.SysopTypes("q");
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << status->Describe();
  EXPECT_TRUE(h.CallerBytes().empty());  // no link in local mode
  ExpectDropFileWrittenBack();
}

// Each way the BBS or the caller ends the call runs the exit chain.
void ProgramTest::EndsInOrder(int signalNumber, const char* logged) {
  WriteBbs();
  StartToMenu();
  if (signalNumber == 0) {
    h.HangUp();
  } else {
    h.Signal(signalNumber);
  }
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited) << status->Describe();
  EXPECT_EQ(status->code, 0);
  ExpectDropFileWrittenBack();
  EXPECT_NE(Log().find(logged), std::string::npos) << Log();
}

TEST_F(ProgramTest, CallerHangsUp) { EndsInOrder(0, "Carrier lost."); }
TEST_F(ProgramTest, BbsSendsSighup) { EndsInOrder(SIGHUP, "Carrier lost."); }
TEST_F(ProgramTest, BbsSendsSigterm) { EndsInOrder(SIGTERM, "Stopped by the BBS (SIGTERM)."); }
// A quit request (Ctrl-\ on a sysop's terminal, or sent by hand) ends the
// call like SIGTERM instead of leaving a core dump and the node taken.
TEST_F(ProgramTest, SigquitEndsInOrder) { EndsInOrder(SIGQUIT, "Stopped by a quit request (SIGQUIT)."); }

// The drop file cannot be written back (here a directory took its name, as a
// read-only node directory would refuse it): the log and standard error say
// so, and the node activity file still goes.
TEST_F(ProgramTest, UnwritableDropFileIsReportedAndTheNodeFreed) {
  WriteBbs();
  h.WriteFile("RA/USERDOES.1", "Using a door");
  StartToMenu();
  std::filesystem::remove(h.Dir() / "RA" / "EXITINFO.BBS");
  std::filesystem::create_directory(h.Dir() / "RA" / "EXITINFO.BBS");
  h.CallerTypes("Q");
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited) << status->Describe();
  EXPECT_EQ(status->code, 0);
  const std::string line = "KM: Drop file not written back, C:\\RA\\ExitInfo.BBS does not open for writing";
  EXPECT_NE(Log().find(line), std::string::npos) << Log();
  EXPECT_NE(h.Output().find("kelmar: " + line), std::string::npos) << h.Output();
  EXPECT_FALSE(std::filesystem::exists(h.Dir() / "RA" / "USERDOES.1"));
}

TEST_F(ProgramTest, CrashStillSavesTheDropFile) {
  WriteBbs();
  StartToMenu();
  h.Signal(SIGSEGV);
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGSEGV) << status->Describe();
  ExpectDropFileWrittenBack();
  EXPECT_NE(Log().find("Runtime error 216 at 1100:0030 within door, back to the BBS."),
            std::string::npos)
      << Log();
}

// A start-up refusal ends with exit code 0, sends the caller nothing and
// leaves its message for the sysop (on standard error, once the console is
// put back).
void ProgramTest::Refused(const char* message) {
  ASSERT_TRUE(h.Start(kDoor, h.Dir()));
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_NE(h.Output().find(message), std::string::npos) << h.Output();
  EXPECT_TRUE(h.CallerBytes().empty());
}

TEST_F(ProgramTest, RefusedWithoutHost) { Refused("\u25A0 NO BBS SYSTEM DETECTED. Halting!"); }

TEST_F(ProgramTest, RefusedWithOldHost) {
  WriteBbs();
  HostConfig old;
  old.versionId = 0x01FF;
  h.WriteFile("RA/CONFIG.RA", Bytes(EncodeHostConfig(old)));
  Refused("Incompatible RA version, exiting!!!");
}

TEST_F(ProgramTest, RefusedWithoutDropFile) {
  WriteBbs();
  std::filesystem::remove(h.Dir() / "RA" / "EXITINFO.BBS");
  Refused("Error opening EXITINFO.BBS!");
}

TEST_F(ProgramTest, RunTimeErrorIsLoggedOnceAndTheDropFileKept) {
  WriteBbs();
  // The paging status file opens, but reading it fails (the memory of the
  // reading process cannot be read at offset 0): the status line's first
  // page reads it at start.
  std::filesystem::create_symlink("/proc/self/mem", h.Dir() / "RA" / "PAGESTAT.RA");
  ASSERT_TRUE(h.Start(kDoor, h.Dir()));
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited) << status->Describe();
  EXPECT_EQ(status->code, 100);
  const std::string log = Log();
  const std::string line = "Runtime error 100 at 1200:0010 within door, back to the BBS.";
  ASSERT_NE(log.find(line), std::string::npos) << log << h.Output();
  EXPECT_EQ(log.find(line), log.rfind(line));
  ExpectDropFileWrittenBack();
}

}  // namespace
}  // namespace kelmar::test
