// MakeLinuxSystem: the whole Linux PC built from the environment.
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "pc/fake_system.h"
#include "pc/pc.h"

namespace pc {
namespace {

TEST(LinuxSystem, BuildsFromTheEnvironmentAndRunsAChild) {
  TempDirectory dir;
  mkdir((dir.path() + "/c").c_str(), 0755);
  mkdir((dir.path() + "/c/Ra").c_str(), 0755);
  setenv("KELMAR_DRIVE_C", (dir.path() + "/c").c_str(), 1);
  setenv("KELMAR_CONSOLE", "none", 1);
  setenv("KELMAR_LPT1", (dir.path() + "/printer.txt").c_str(), 1);
  {
    std::unique_ptr<LinuxSystem> system = MakeLinuxSystem(0, nullptr);
    Pc& pc = system->pc();
    EXPECT_EQ(pc.files.NativePath("C:\\RA\\CONFIG.RA").value, dir.path() + "/c/Ra/CONFIG.RA");
    EXPECT_TRUE(pc.printer.Ready());
    const std::uint8_t line[] = {'o', 'k', '\r', '\n'};
    EXPECT_EQ(pc.printer.Write(line), dos::kOk);
    EXPECT_FALSE(pc.ems.Installed());
    EXPECT_FALSE(pc.multitaskers.Desqview());
    ASSERT_EQ(pc.files.ChangeDirectory("C:\\RA"), dos::kOk);
    EXPECT_EQ(pc.programs.Run("/bin/sh", "/C touch made-here"), dos::kOk);
    EXPECT_EQ(pc.programs.LastExitCode(), 0);
    struct stat st {};
    EXPECT_EQ(stat((dir.path() + "/c/Ra/made-here").c_str(), &st), 0);
    // The sysop's shell (no "/C") is not handed to whoever is on standard
    // input when there is no local console.
    EXPECT_EQ(pc.programs.Run("/bin/sh", ""), dos::kAccessDenied);
    EXPECT_EQ(pc.programs.Run("/bin/sh", "-c \"touch shell-ran\""), dos::kAccessDenied);
    EXPECT_NE(stat((dir.path() + "/c/Ra/shell-ran").c_str(), &st), 0);
    EXPECT_EQ(pc.waiter.Wait(10), WakeReason::kTimeout);
    EXPECT_EQ(pc.events.TakePending(), SignalEvent::kNone);
  }
  for (const char* name : {"KELMAR_DRIVE_C", "KELMAR_CONSOLE", "KELMAR_LPT1"}) {
    unsetenv(name);
  }
  std::ifstream in(dir.path() + "/printer.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "ok\r\n");
}

}  // namespace
}  // namespace pc
