// A whole fake PC for tests: every PC service with a test double, and real
// files in a fresh temporary directory. Nothing in it sleeps or starts a
// process; time moves only when the test or a wait moves the fake clock.
//
//   pc::FakeSystem sys;                          // drive C: is sys.root(), also the current directory
//   sys.keyboard.Type("Q");                      // a local key, waiting now
//   sys.link.CallerSendsAt(5000, "y");           // the caller types at 5 s
//   sys.environment.Set("RA", "C:\\RA");
//   RunDoor(sys.pc());                           // the code under test
//   EXPECT_EQ(sys.link.TakeSent(), "...");
//
// Waits (pc().waiter) go to the FakeWaiter, which delivers scheduled keys,
// caller bytes and signals by moving `clock` forward. pc().files is `faults`,
// a FaultyFiles over `files` that forwards everything until a test adds a
// rule (sys.faults.Fail({...})). The temporary directory is removed when the
// FakeSystem is destroyed.
#pragma once
#include <string>

#include "pc/fakes/fake_clock.h"
#include "pc/fakes/fake_devices.h"
#include "pc/fakes/fake_keyboard.h"
#include "pc/fakes/fake_link.h"
#include "pc/fakes/fake_waiter.h"
#include "pc/fakes/faulty_files.h"
#include "pc/linux_files.h"
#include "pc/pc.h"
#include "pc/video.h"

namespace pc {

// A fresh directory under $TMPDIR (else /tmp), removed with everything in it
// by the destructor.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class FakeSystem {
 public:
  FakeSystem();
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  // The PC handed to the code under test.
  Pc& pc() { return pc_; }
  // The temporary directory: drive C:'s root and the starting current directory.
  std::string root() const { return temp_.path(); }
  // A further drive at a new sub-directory of root() ("d" for D:), created now;
  // returns its Linux path.
  std::string AddDrive(char letter);

 private:
  TempDirectory temp_;

 public:
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeKeyboard keyboard{&clock};
  VideoMemory video;
  FakeLink link{clock};
  LinuxFiles files;
  FaultyFiles faults{files};
  FakeEnvironment environment;
  FakePrinter printer;
  FakeSpeaker speaker{clock};
  FakePrograms programs;
  FakeEvents events;
  FakeMultitaskers multitaskers{&waiter};
  FakeEms ems;

 private:
  Pc pc_;
};

}  // namespace pc
