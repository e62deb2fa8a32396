// The door: the one owner of the state that the whole program shares. The
// shared records (the caller's drop file, the host's and the door's
// configuration) and the framework's flags live here, one instance each, and
// are read and changed in place. Tests build a fresh Door on the fake PC.
#pragma once
#include <cstdint>

#include "config/door_config.h"
#include "framework/exitinfo_record.h"
#include "pc/pc.h"
#include "services/host_config_record.h"
#include "services/language_record.h"

namespace kelmar {

struct Door {
  explicit Door(pc::Pc& machine) : pc(machine) {}
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  pc::Pc& pc;

  // Shared records.
  ExitInfoRecord exitInfo;
  HostConfig host;
  DoorConfig config;
  LanguageRecord language;

  // Framework flags.
  bool frameworkStarted = false;
  bool exitInfoLoaded = false;
  bool hostConfigLoaded = false;
  std::uint8_t hostKind = 0;  // 0 RemoteAccess, 1 another BBS through DORINFO
  std::uint8_t nodeNumber = 1;
  std::uint8_t comNumber = 0;
  std::uint16_t fossilPort = 255;  // 255: no port (local mode)
  bool localMode = false;
  bool ansiMode = false;
  bool avatarMode = false;
  bool markupEnabled = true;
  bool remoteSuspended = false;
  bool statusLineHold = false;
  bool clockStopped = false;
  bool idleTimerOn = true;
};

}  // namespace kelmar
