// MakeLinuxSystem: the whole Linux PC built from the environment.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "pc/fakes/fake_system.h"
#include "pc/linux_system.h"
#include "pc/pc.h"

namespace kelmar::test {

using namespace ::pc;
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
}  // namespace kelmar::test

// A stdio caller on the controlling terminal keeps the local screen off that
// terminal; a caller on a pipe or socket does not.
TEST(LinuxSystem, FindsTheCallerOnTheControllingTerminal) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(10);
    const char* slaveName = ptsname(master);
    if (slaveName == nullptr || setsid() < 0) _exit(11);
    const int slave = open(slaveName, O_RDWR);  // the first terminal a session leader opens becomes its own
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(12);
    dup2(slave, 0);
    pc::FakeEnvironment environment;
    if (pc::CallerTerminalFd(environment) != 0) code |= 1;    // default stdio link
    environment.Set("KELMAR_COM1", "fd:3");                   // the others left unset
    if (pc::CallerTerminalFd(environment) != -1) code |= 2;   // the caller is elsewhere
    environment.Set("KELMAR_COM3", "stdio,telnet");
    if (pc::CallerTerminalFd(environment) != 0) code |= 8;    // one named stdio link
    environment.Set("KELMAR_COM3", "listen:127.0.0.1:2323");
    if (pc::CallerTerminalFd(environment) != -1) code |= 16;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) _exit(13);
    dup2(pipeFds[0], 0);
    environment.Set("KELMAR_COM1", "stdio");
    if (pc::CallerTerminalFd(environment) != -1) code |= 4;   // stdin is not a terminal
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
