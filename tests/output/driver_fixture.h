// A started door on the fake PC with a caller on the link, for the output
// driver's tests: the driver and the link under test are the door's own, so
// what the door's code writes through door.out is what the tests read.
#pragma once
#include <string>

#include "framework/core/door.h"
#include "framework/core/output_driver.h"
#include "framework/core/remote_link.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {

struct DriverRig : FakePc, DoorRig {
  OutputDriver& out;
  RemoteLink& link;

  // Mode: 'a' ANSI, 'v' AVATAR (with ANSI, as callers have it), 'p' plain.
  // The call as the door runs it: the key check after every piece keeps the
  // caller's time and watches the carrier.
  explicit DriverRig(char mode = 'a') : DoorRig(sys), out(*door->out), link(*door->link) {
    door->phase.frameworkStarted = true;
    door->exitInfo.timeLimit = 60;
    Remote(mode == 'v' ? Terminal::kAvatar : mode == 'p' ? Terminal::kPlain : Terminal::kAnsi);
  }
  // What the caller received since the last call.
  std::string Sent() { return sys.link.TakeSent(); }
  void Goto(int column, int row) { sys.video.GotoXY(column, row); }
};

}  // namespace kelmar::test
