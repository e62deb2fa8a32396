// A started door on the fake PC for the sysop's side: a known caller, the
// host's colours, and helpers that read the status rows of video memory.
#pragma once
#include <string>

#include "framework/door.h"
#include "framework/door_text.h"
#include "services/line_format.h"
#include "framework/output_driver.h"
#include "framework/status_line.h"
#include "pc/fossil.h"
#include "tests/spine/fixture.h"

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

  // A caller on COM1 with carrier.
  void Remote(std::uint16_t baud = 38400) {
    door->line.localMode = false;
    door->line.fossilPort = 0;
    door->exitInfo.baudRate = baud;
    sys.link.RaiseCarrier();
    ASSERT_EQ(sys.pc().fossil.Initialize(0), pc::kFossilSignature);
  }

  // Row 24 or 25 of the local screen as text (all 80 columns).
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= pc::kColumns; ++column) text.push_back(static_cast<char>(sys.video.At(column, row).ch));
    return text;
  }
  std::uint8_t Attr(int column, int row) const { return sys.video.At(column, row).attr; }
  std::string Log() const { return ReadText("RA/RA.LOG"); }
};

}  // namespace kelmar::test
