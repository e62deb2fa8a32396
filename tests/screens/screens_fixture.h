// A caller on the fake PC's link with the output driver installed, for the
// caller's own screens: keys come from the local keyboard (so extended keys
// and ordinary ones keep their order), output is read back from the local
// screen and from the bytes sent to the caller.
#pragma once
#include "framework/core/door.h"
#include "framework/core/output_driver.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {

class ScreensFixture : public DoorFixture {
 protected:
  void SetUp() override {
    door->phase.frameworkStarted = true;
    door->bbs.host.logFileName = "C:\\RA\\RA.LOG";
    door->exitInfo.timeLimit = 60;
    door->exitInfo.statusLinePage = 1;
    Remote();
  }
};

}  // namespace kelmar::test
