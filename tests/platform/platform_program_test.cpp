// The built door on a generated BBS: the sysop's shell on ALT-J while the
// caller waits past the idle limit (clocks sped up by libfaketime), and the
// start-up refusal when no swap file can be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "framework/records/exitinfo_record.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/drop_file.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;


class PlatformProgramTest : public ::testing::Test {
 protected:
  PlatformProgramTest() {
    h.env["KELMAR_DRIVE_C"] = h.Dir().string();
    h.env["KELMAR_DOOR_DIR"] = "C:\\DOOR";
    test::WriteHarnessBbs(h);
    exitInfo_ = test::HarnessCallerDropFile(38400);
    h.WriteFile("RA/EXITINFO.BBS", exitInfo_);
  }
  std::string Log() { return h.ReadFile("RA/RA.LOG").value_or(""); }
  std::vector<std::string> ConsoleRows(int last) {
    std::vector<std::string> rows;
    for (int row = 1; row <= last; ++row) rows.push_back(h.ConsoleScreen().Row(row));
    return rows;
  }

  test::Harness h;
  std::string exitInfo_;
};

TEST_F(PlatformProgramTest, TheSysopsShellWhileTheCallerWaitsPastTheIdleLimit) {
  if (test::FaketimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  // Four minutes and ten seconds in the shell (about 4 s of real time at 60
  // times the speed), past the idle limit of four minutes.
  h.WriteFile("SHELL.SH", "#!/bin/sh\necho shell ran > SHELL.OK\nsleep 250\nexit 0\n");
  std::filesystem::permissions(h.Dir() / "SHELL.SH", std::filesystem::perms::owner_all);
  h.env["COMSPEC"] = (h.Dir() / "SHELL.SH").string();
  h.faketime = "+0 x60";
  ASSERT_TRUE(h.Start(kDoor, h.Dir()));
  ASSERT_TRUE(h.WaitForCallerText("continue", kWait)) << h.Output();
  h.CallerTypes("\r");
  ASSERT_TRUE(h.WaitForCallerText("min. remaining", kWait)) << h.Output();
  h.WaitUntilIdle();
  const std::vector<std::string> before = ConsoleRows(23);
  const int column = h.ConsoleScreen().CursorColumn(), row = h.ConsoleScreen().CursorRow();

  h.SysopTypes("\x1bj");  // ALT-J
  ASSERT_TRUE(h.WaitForCallerText("Please wait... Sysop has shelled to dos.", kWait)) << h.Output();
  EXPECT_EQ(h.CallerScreen().Row(24).find("Please wait... Sysop has shelled to dos."), 20u)
      << h.CallerScreen().Row(24);
  ASSERT_TRUE(h.WaitFor([&] { return std::filesystem::exists(h.Dir() / "SHELL.OK"); }, kWait));
  // Back from the shell: the waiting text goes and the menu is as it was.
  ASSERT_TRUE(h.WaitFor([&] { return !h.CallerScreen().Contains("Sysop has shelled"); }, 20s))
      << h.CallerScreen().Text();
  h.WaitUntilIdle();
  EXPECT_TRUE(h.Running());
  EXPECT_EQ(ConsoleRows(23), before);
  EXPECT_EQ(h.ConsoleScreen().CursorColumn(), column);
  EXPECT_EQ(h.ConsoleScreen().CursorRow(), row);
  EXPECT_EQ(Log().find("inactivity"), std::string::npos) << Log();
  EXPECT_NE(Log().find("KM: Sysop entered dosshell"), std::string::npos) << Log();

  h.CallerTypes("Q");
  auto status = h.WaitExit(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_NE(Log().find("Kelmar closed, Return to BBS"), std::string::npos) << Log();
  EXPECT_FALSE(std::filesystem::exists(h.Dir() / "KELMAR.$$$"));
}

// The sysop's shell has the console's terminal as 0, 1 and 2 and nothing
// else of the door: not the caller's link (a socket the door was given as
// descriptor 3), not the console's or the swap file's descriptors.
TEST_F(PlatformProgramTest, TheSysopsShellHoldsNothingOfTheDoor) {
  h.WriteFile("SHELL.SH", "#!/bin/sh\nexec find /proc/self/fd/ -mindepth 1 -printf '%f %l\\n' > FDS\n");
  std::filesystem::permissions(h.Dir() / "SHELL.SH", std::filesystem::perms::owner_all);
  h.env["COMSPEC"] = (h.Dir() / "SHELL.SH").string();
  ASSERT_TRUE(h.Start(kDoor, h.Dir()));
  ASSERT_TRUE(h.WaitForCallerText("continue", 10s)) << h.Output();
  h.CallerTypes("\r");
  ASSERT_TRUE(h.WaitForCallerText("min. remaining", 10s)) << h.Output();
  h.WaitUntilIdle();
  h.SysopTypes("\x1bj");  // ALT-J
  ASSERT_TRUE(h.WaitFor([&] { return h.ReadFile("FDS").value_or("").find('\n') != std::string::npos; }, 10s));
  ASSERT_TRUE(h.WaitFor([&] { return !h.CallerScreen().Contains("Sysop has shelled"); }, 10s));
  const std::string listed = h.ReadFile("FDS").value_or("");
  std::istringstream lines(listed);
  std::string line;
  int standard = 0;
  while (std::getline(lines, line)) {
    const int fd = std::stoi(line);
    const std::string target = line.substr(line.find(' ') + 1);
    if (fd <= 2) {
      ++standard;
      // The console's pty (1 goes to FDS here).
      EXPECT_TRUE(target.starts_with("/dev/pts/") || (fd == 1 && target.ends_with("/FDS"))) << line;
    } else {
      // What find opened itself: the directories it reads and started in.
      EXPECT_TRUE(target.starts_with("/proc/") || std::filesystem::is_directory(target)) << "inherited: " << line;
    }
  }
  EXPECT_EQ(standard, 3) << listed;
  EXPECT_EQ(listed.find("socket:"), std::string::npos) << listed;
  h.CallerTypes("Q");
  ASSERT_TRUE(h.WaitExit(20s));
}

TEST_F(PlatformProgramTest, ASwapFileThatCannotBeMadeEndsTheStartUp) {
  std::filesystem::create_directory(h.Dir() / "KELMAR.$$$");
  ASSERT_TRUE(h.Start(kDoor, h.Dir()));
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_TRUE(h.CallerScreen().Contains("Unable to allocate swap space")) << h.CallerScreen().Text();
  EXPECT_TRUE(h.CallerScreen().Contains("Kelmar cannot swap to disk or EMS-memory.....")) << h.CallerScreen().Text();
  EXPECT_FALSE(h.CallerScreen().Contains("continue"));
  EXPECT_TRUE(test::WrittenBackButTheTime(h.ReadFile("RA/EXITINFO.BBS").value_or(""), exitInfo_));
}

}  // namespace
}  // namespace kelmar::test
