// The caller's child program on a real pseudo-terminal, relayed through the
// Linux FOSSIL layer to a caller on a socket pair (plain and telnet): what
// the caller types reaches the child's terminal, what the child writes
// reaches the caller, and a hang-up ends the child and the door in order.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "framework/core/child_program.h"
#include "framework/core/door.h"
#include "framework/core/exit_chain.h"
#include "framework/core/startup.h"
#include "pc/linux_clock.h"
#include "pc/linux_devices.h"
#include "pc/linux_fossil.h"
#include "pc/linux_waiter.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;

// A door whose caller's link is the Linux FOSSIL layer on one end of a
// socket pair, with real child programs; everything else is the fake PC.
class CallerPtyTest : public ::testing::Test, public FakePc, public DriveFiles {
 protected:
  CallerPtyTest() : DriveFiles(sys) {
    sys.clock.Set(2026, 3, 5, 14, 3, 9);
    sys.environment.SetProgramPath("C:\\DOOR\\KELMAR.EXE");
    MakeDir("RA");
    MakeDir("DOOR");
  }
  ~CallerPtyTest() override {
    if (caller_.joinable()) caller_.join();
    if (fds_[1] >= 0) close(fds_[1]);
    if (fds_[0] >= 0) close(fds_[0]);
  }

  void Build(bool telnet) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    sys.environment.Set("KELMAR_COM1", "fd:" + std::to_string(fds_[0]) + (telnet ? ",telnet" : ""));
    fossil_ = pc::MakeLinuxFossil(registry_, clock_, sys.environment);
    fossil_->SetWaiter(&waiter_);
    programs_.SetCallerLink(fossil_.get(), &waiter_, &registry_);
    machine_ = std::make_unique<pc::Pc>(pc::Pc{clock_, waiter_, sys.keyboard, sys.video, *fossil_, sys.faults,
                                               sys.environment, sys.printer, sys.speaker, programs_, sys.events,
                                               sys.multitaskers, sys.ems});
    door_ = std::make_unique<Door>(*machine_);
    StandardHost();
    exitInfo_ = WriteExitInfoFile("Test Caller", 2400);
  }
  void Script(const std::string& text) {
    WriteText("EDIT.SH", text);
    chmod(Native("EDIT.SH").c_str(), 0755);
  }
  // The whole door: start, the child, and the exit chain however it ends.
  int RunDoorWithChild() {
    InstallDoor();
    return RunDoor(*door_, [](Door& door) {
      StartDoor(door);
      ASSERT_TRUE(door.platform.swapper.InitSwap(door.platform.memory.HeapEnd(), "KELMAR.$$$"));
      RunCallerProgram(door, "/bin/sh", "/C ./EDIT.SH");
    });
  }
  void InstallDoor() {
    InstallFramework(*door_);
    InstallPlatform(*door_);
  }
  // The caller: reads until `prompt` has come, then types `line` (or hangs
  // up when it is empty), then reads until `last` has come too.
  void Caller(std::string prompt, std::string line, std::string last = {}) {
    caller_ = std::thread([this, prompt, line, last] {
      std::string got;
      char buffer[4096];
      bool typed = false;
      for (;;) {
        pollfd p{fds_[1], POLLIN, 0};
        if (poll(&p, 1, 15000) <= 0) break;
        const ssize_t n = read(fds_[1], buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
        if (typed && got.find(last) != std::string::npos) break;
        if (!typed && got.find(prompt) != std::string::npos) {
          typed = true;
          if (line.empty()) {
            shutdown(fds_[1], SHUT_RDWR);
            break;
          }
          [[maybe_unused]] const ssize_t w = write(fds_[1], line.data(), line.size());
        }
      }
      received_ = got;
    });
  }

  int fds_[2] = {-1, -1};
  pc::PollRegistry registry_;
  pc::LinuxClock clock_;
  pc::LinuxWaiter waiter_{registry_, clock_};
  std::unique_ptr<pc::LinuxFossil> fossil_;
  pc::LinuxPrograms programs_{sys.faults};
  std::unique_ptr<pc::Pc> machine_;
  std::unique_ptr<Door> door_;
  std::vector<std::uint8_t> exitInfo_;
  std::thread caller_;
  std::string received_;
};

constexpr char kEditor[] =
    "#!/bin/sh\n"
    "printf 'TERM=%s SIZE=%s\\nYour line? ' \"$TERM\" \"$(stty size)\"\n"
    "read line\n"
    "printf '%s' \"$line\" > MSGTMP\n"
    "echo saved\n";

TEST_F(CallerPtyTest, TheCallerTypesALineIntoTheChildsTerminal) {
  for (bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "telnet" : "plain socket");
    if (telnet) {
      close(fds_[0]);
      close(fds_[1]);
      door_.reset();
    }
    Build(telnet);
    Script(kEditor);
    Caller("Your line? ", telnet ? "Hello from the caller\r\n" : "Hello from the caller\r", "saved");
    InstallDoor();
    const int code = RunDoor(*door_, [](Door& door) {
      StartDoor(door);
      ASSERT_TRUE(door.platform.swapper.InitSwap(door.platform.memory.HeapEnd(), "KELMAR.$$$"));
      EXPECT_EQ(RunCallerProgram(door, "/bin/sh", "/C ./EDIT.SH"), 0);
      EXPECT_EQ(door.pc.programs.LastExitCode(), 0);
      EXPECT_EQ(door.platform.memory.Size(), pc::ProgramMemory::kBlockSize);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadText("MSGTMP"), "Hello from the caller");
    caller_.join();
    EXPECT_NE(received_.find("TERM=ansi SIZE=25 80"), std::string::npos) << received_;
    EXPECT_NE(received_.find("saved"), std::string::npos) << received_;
    EXPECT_NE(ScreenText(sys.video).find("Your line? Hello from the caller"), std::string::npos)
        << ScreenText(sys.video);  // the sysop saw it too, echo included
  }
}

TEST_F(CallerPtyTest, AHangUpWhileTheChildRunsEndsBothWithTheDropFileWrittenBack) {
  for (bool ignoresHangup : {false, true}) {
    SCOPED_TRACE(ignoresHangup ? "a child that ignores SIGHUP" : "a child that ends on SIGHUP");
    if (ignoresHangup) {
      caller_.join();
      close(fds_[0]);
      close(fds_[1]);
      door_.reset();
    }
    Build(false);
    Script(std::string("#!/bin/sh\n") + (ignoresHangup ? "trap '' HUP\n" : "") +
           "echo ready\nwhile :; do sleep 1; done\n");
    Caller("ready", "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunDoorWithChild(), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 10s);
    if (ignoresHangup) {
      EXPECT_GE(took, 4s);  // SIGTERM came 5 s after SIGHUP
    }
    EXPECT_NE(Log().find("Carrier lost."), std::string::npos) << Log();
    const auto back = DecodeExitInfo(ReadFile("RA/EXITINFO.BBS"));
    EXPECT_EQ(back.timeOfWrite.size(), 5u);  // written back by the exit chain
    EXPECT_FALSE(std::filesystem::exists(Native("KELMAR.$$$")));
  }
}

// The sysop may type into the caller's child at the local keyboard.
TEST_F(CallerPtyTest, TheSysopTypesIntoTheChildToo) {
  Build(false);
  Script(kEditor);
  Caller("saved", "", "");
  InstallDoor();
  EXPECT_EQ(RunDoor(*door_, [this](Door& door) {
    StartDoor(door);
    ASSERT_TRUE(door.platform.swapper.InitSwap(door.platform.memory.HeapEnd(), "KELMAR.$$$"));
    sys.keyboard.Type("From the sysop");
    sys.keyboard.TypeExtended(pc::scan::kF1);  // means nothing to the child
    sys.keyboard.Type("\r");
    EXPECT_EQ(RunCallerProgram(door, "/bin/sh", "/C ./EDIT.SH"), 0);
  }), 0);
  caller_.join();
  EXPECT_EQ(ReadText("MSGTMP"), "From the sysop");
}

// A child that writes faster than the caller reads: every byte arrives, in
// order, while the relay waits for room on the link.
TEST_F(CallerPtyTest, EveryByteOfALongOutputReachesASlowCaller) {
  Build(false);
  std::string sent(1 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>((i * 7919) >> 3);
  WriteText("SENT", sent);
  Script("#!/bin/sh\nstty raw -echo\nprintf start\ncat SENT\n");
  caller_ = std::thread([this, size = sent.size()] {
    std::string got;
    char buffer[512];
    // Until the whole output after "start" is in (the door's own bytes come first).
    auto done = [&] {
      const auto start = got.find("start");
      return start != std::string::npos && got.size() >= start + 5 + size;
    };
    while (!done()) {
      pollfd p{fds_[1], POLLIN, 0};
      if (poll(&p, 1, 15000) <= 0) break;
      const ssize_t n = read(fds_[1], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      if (got.size() < 200000) std::this_thread::sleep_for(1ms);  // slow at first: the link fills
    }
    received_ = got;
  });
  InstallDoor();
  const int code = RunDoor(*door_, [](Door& door) {
    StartDoor(door);
    ASSERT_TRUE(door.platform.swapper.InitSwap(door.platform.memory.HeapEnd(), "KELMAR.$$$"));
    EXPECT_EQ(RunCallerProgram(door, "/bin/sh", "/C ./EDIT.SH"), 0);
    door.pc.fossil.SendWait(door.line.fossilPort, '!');  // after the child's last byte
  });
  EXPECT_EQ(code, 0);
  caller_.join();
  const auto start = received_.find("start");
  ASSERT_NE(start, std::string::npos);
  std::size_t same = 0;
  while (same < sent.size() && start + 5 + same < received_.size() && received_[start + 5 + same] == sent[same]) ++same;
  EXPECT_EQ(same, sent.size()) << "the output differs from byte " << same << " on; " << received_.size()
                               << " bytes received, \"start\" at " << start;
}

TEST_F(CallerPtyTest, AProgramThatCannotStartIsReportedAndTheDoorGoesOn) {
  Build(false);
  InstallDoor();
  const int code = RunDoor(*door_, [](Door& door) {
    StartDoor(door);
    ASSERT_TRUE(door.platform.swapper.InitSwap(door.platform.memory.HeapEnd(), "KELMAR.$$$"));
    EXPECT_EQ(RunCallerProgram(door, "C:\\NO\\SUCH.EXE", ""), pc::dos::kPathNotFound);
    EXPECT_EQ(RunCallerProgram(door, "no-such-program-here", ""), pc::dos::kFileNotFound);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kelmar::test
