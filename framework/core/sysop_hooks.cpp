#include "framework/core/sysop_hooks.h"

#include <string>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/exit_chain.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/remote_link.h"
#include "framework/core/status_line.h"
#include "pc/keyboard.h"
#include "services/host/language.h"

namespace kelmar {

namespace {

// ALT-H: in local mode the door ends at once; with a caller on line only DTR
// drops, and the next key check finds the carrier gone.
void HangUp(Door& door) {
  if (door.line.localMode) Halt(door, 0);
  door.link->SetDtr(false);
}

// ALT-N: the sysop wants the system after this call.
void SysopNext(Door& door) {
  door.exitInfo.sysopNext = door.exitInfo.sysopNext ? 0 : 1;
  if (!door.statusLine.hold) ShowStatusPage(door, 1, PageShow::kRedraw);
}

}  // namespace

void OneMinuteMore(Door& door) {
  AdjustTime(door, 1);
  if (!door.statusLine.hold) ShowStatusPage(door, 1);
}

void OneMinuteLess(Door& door) {
  // The next minute falls due now, with its warning, redraw and end check.
  door.input.minuteTicks = kTicksPerMinute;
  if (!door.statusLine.hold) ShowStatusPage(door, 1);
  WatchTimeAndCarrier(door);
}

void InstallDefaultSysopKeys(SysopHooks& hooks) {
  hooks.keys[pc::scan::kAltH] = HangUp;
  hooks.keys[pc::scan::kAltN] = SysopNext;
  hooks.keys[pc::scan::kUp] = OneMinuteMore;
  hooks.keys[pc::scan::kDown] = OneMinuteLess;
}

void DefaultTimeWarning(Door& door, std::uint16_t minutesLeft) {
  if (minutesLeft >= 1 && minutesLeft <= 3) {
    WriteLine(door, GetText(door.bbs, 65) + " " + std::to_string(minutesLeft) + " " +
                        GetText(door.bbs, 40) + "!\a");
  } else if (minutesLeft == 0) {
    WriteLine(door, GetText(door.bbs, 64));
    door.out->Flush();
    door.link->DrainOutput();
  }
}

bool DefaultIdle(Door& door, std::uint16_t idleMinutes) {
  if (idleMinutes == 3) {
    WriteLine(door, GetText(door.bbs, 67) + "\a");
    return false;
  }
  if (idleMinutes == 4) {
    WriteLine(door, GetText(door.bbs, 66) + "\a");
    door.out->Flush();
    door.link->DrainOutput();
    return true;
  }
  return false;
}

}  // namespace kelmar
