// A started door on the fake PC for the sysop's side: a known caller, the
// host's colours, the node; the caller is local until a test calls Remote().
#pragma once
#include <cstdint>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/output_driver.h"
#include "framework/core/status_line.h"
#include "services/host/line_format.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {

class SysopFixture : public DoorFixture {
 protected:
  SysopFixture() {
    door->phase.frameworkStarted = true;
    door->phase.startupFinished = true;
    door->bbs.raDirectory = "C:\\RA\\";
    door->bbs.host.logFileName = "C:\\RA\\RA.LOG";
    door->bbs.host.statusFore = 0;
    door->bbs.host.statusBack = 7;
    door->bbs.host.wantChatFore = 7;
    door->bbs.host.wantChatBack = 0;
    door->line.localMode = true;
    ExitInfoRecord& e = door->exitInfo;
    e.user.name = "Joe Caller";
    e.user.location = "Springfield";
    e.user.security = 50;
    e.timeLimit = 45;
    e.baudRate = 0;
    e.statusLinePage = 10;
    door->emulation.ansiMode = true;
    door->bbs.nodeNumber = 7;
    door->out->InstallChannel();
  }

  // The caller on COM1 at 38400 bps with an ANSI terminal.
  void Remote() {
    door->exitInfo.baudRate = 38400;
    DoorFixture::Remote();
  }
};

}  // namespace kelmar::test
