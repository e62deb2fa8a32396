// The whole door (RunKelmar) on the fake PC, for the tests that run it from
// start-up to the way back to the BBS: the small BBS of DoorFixture with the
// host's and the door's files written, a caller on the link, and keys the
// caller presses a second apart. The test links the door's app library.
#pragma once
#include <cstdint>
#include <string>

#include "app/kelmar_app.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {

class KelmarFixture : public DoorFixture {
 protected:
  void SetUp() override {
    StandardHost();
    WriteDoorConfig();
  }
  // A caller on the link at 2400 bps.
  void RemoteCaller(const std::string& name = "Test Caller") {
    WriteExitInfoFile(name, 2400);
    sys.link.RaiseCarrier();
  }
  // The caller presses keys one after another, a second apart from `ms` on
  // (the menu drops keys typed ahead of it).
  void CallerKeys(std::uint64_t ms, const std::string& keys) {
    for (char key : keys) {
      sys.link.CallerSendsAt(ms, std::string(1, key));
      ms += 1000;
    }
  }
  int Run() { return RunKelmar(*door); }
};

}  // namespace kelmar::test
