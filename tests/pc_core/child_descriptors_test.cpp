// What a child program inherits of the door: its standard input, output and
// error only. The test process holds descriptors that are not close-on-exec
// (a socket pair, as a BBS passes the caller's link, and a plain file); the
// sysop's shell, the printer command and the external editor each list
// /proc/<their pid>/fd from inside, and nothing but 0, 1, 2 and what they
// opened themselves may be there. Every signal is at its default in them.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/child_pty.h"
#include "pc/fakes/fake_link.h"
#include "pc/fakes/fake_system.h"
#include "pc/linux_devices.h"
#include "pc/linux_clock.h"
#include "pc/linux_files.h"
#include "pc/linux_waiter.h"

namespace kelmar::test {
namespace {

using namespace ::pc;

std::string ReadNative(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shell's signals (SigIgn and SigBlk of its status, in hex) into SIGS,
// read by the shell itself with builtins only: another process reading
// /proc/<shell>/status could catch the shell blocking every signal around a
// fork of its own. Then, in the shell's own process, find lists its
// descriptors ("n target" a line) into FDS: what the child has, not what a
// shell opens for itself.
std::string Lister(const std::string& dir) {
  return "#!/bin/sh\n"
         "while read -r line; do case $line in SigBlk*|SigIgn*) printf '%s\\n' \"$line\";; esac; done"
         " < /proc/self/status > '" + dir + "/SIGS'\n"
         "exec find /proc/self/fd/ -mindepth 1 -printf '%f %l\\n' > '" + dir + "/FDS'\n";
}

class ChildDescriptorsTest : public ::testing::Test {
 protected:
  ChildDescriptorsTest() {
    char pattern[] = "/tmp/kelmar-fds-XXXXXX";
    dir_ = mkdtemp(pattern);
    DriveMap map;
    map.drives['C'] = dir_;
    files_ = std::make_unique<LinuxFiles>(map);
    files_->ChangeDirectory("C:\\");
    lister_ = dir_ + "/LIST.SH";
    std::ofstream(lister_) << Lister(dir_);
    chmod(lister_.c_str(), 0755);
    // Held by the door's process and open across exec, as a careless
    // program would leave them.
    socketpair(AF_UNIX, SOCK_STREAM, 0, link_);
    plain_ = open((dir_ + "/PLAIN").c_str(), O_WRONLY | O_CREAT, 0644);
  }
  ~ChildDescriptorsTest() override {
    for (int fd : {link_[0], link_[1], plain_})
      if (fd >= 0) close(fd);
    std::filesystem::remove_all(dir_);
  }

  // The descriptors the child listed: 0, 1 and 2, and beside them only
  // what find opened itself (the directory it reads, the directory it
  // started in). Its signals: none ignored, none blocked.
  void ExpectOnlyStandardDescriptors() {
    const std::string listed = ReadNative(dir_ + "/FDS");
    ASSERT_FALSE(listed.empty());
    std::istringstream lines(listed);
    std::string line;
    std::vector<int> standard;
    while (std::getline(lines, line)) {
      const int fd = std::stoi(line);
      const std::string target = line.substr(line.find(' ') + 1);
      if (fd <= 2) {
        standard.push_back(fd);
      } else {
        EXPECT_TRUE(target.starts_with("/proc/") || target == dir_ || std::filesystem::is_directory(target))
            << "descriptor " << fd << " inherited: " << target;
      }
    }
    std::sort(standard.begin(), standard.end());
    EXPECT_EQ(standard, (std::vector<int>{0, 1, 2})) << listed;
    const std::string signals = ReadNative(dir_ + "/SIGS");
    EXPECT_EQ(signals, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  }

  std::string dir_, lister_;
  std::unique_ptr<LinuxFiles> files_;
  int link_[2] = {-1, -1};
  int plain_ = -1;
};

TEST_F(ChildDescriptorsTest, TheSysopsShellOnTheConsolesTerminal) {
  LinuxPrograms programs(*files_);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  programs.SetLocalTerminal([&] { return terminal; });
  // Ignored in the door, at its default in the child.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR1, &ignore, &old);
  EXPECT_EQ(programs.Run(lister_, ""), dos::kOk);
  sigaction(SIGUSR1, &old, nullptr);
  close(master);
  ExpectOnlyStandardDescriptors();
  const std::string listed = ReadNative(dir_ + "/FDS");
  EXPECT_NE(listed.find("0 " + terminal), std::string::npos) << listed;
}

TEST_F(ChildDescriptorsTest, ThePrinterCommand) {
  {
    LinuxPrinter printer("|" + lister_ + "; cat > /dev/null");
    const std::string page = "page\r\n";
    EXPECT_EQ(printer.Write({reinterpret_cast<const std::uint8_t*>(page.data()), page.size()}), dos::kOk);
  }  // the printer's end waits for the command
  ExpectOnlyStandardDescriptors();
  EXPECT_NE(ReadNative(dir_ + "/FDS").find("0 pipe:"), std::string::npos) << ReadNative(dir_ + "/FDS");
}

TEST_F(ChildDescriptorsTest, TheExternalEditorOnThePty) {
  FakeSystem sys;  // the caller's link: a fake with its carrier up
  PollRegistry registry;
  LinuxClock clock;
  LinuxWaiter waiter(registry, clock);
  PtyProgram program;
  program.path = lister_;
  program.directory = dir_;
  CallerTerminal terminal;
  const PtyRun run = RunOnCallerPty(program, terminal, sys.link, waiter, registry);
  EXPECT_EQ(run.error, dos::kOk);
  EXPECT_FALSE(run.cutOff);
  ExpectOnlyStandardDescriptors();
  EXPECT_NE(ReadNative(dir_ + "/FDS").find("0 /dev/pts/"), std::string::npos) << ReadNative(dir_ + "/FDS");
}

}  // namespace
}  // namespace kelmar::test
