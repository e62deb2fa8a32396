// The door: the one owner of the state that the whole program shares. The
// shared records (the caller's drop file, the host's and the door's
// configuration) and the framework's flags live here, one instance each, and
// are read and changed in place. Tests build a fresh Door on the fake PC.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>

#include "config/door_config.h"
#include "framework/exit_chain.h"
#include "framework/exitinfo_record.h"
#include "framework/input.h"
#include "framework/runtime_error.h"
#include "framework/status_line.h"
#include "framework/sysop_hooks.h"
#include "pc/pc.h"
#include "services/host_config_record.h"
#include "services/language.h"
#include "services/language_record.h"
#include "services/line_input.h"

namespace kelmar {

class OutputDriver;
class RemoteLink;

inline constexpr std::uint16_t kNoFossilPort = 255;

// What the application keeps for the whole call.
struct ApplicationState {
  std::string noteName;                  // DoorConfig.NoteName once the terminal test passed
  std::array<std::string, 10> addressText;  // the host's addresses as zone:net/node.point
  std::uint8_t currentArea = 0;          // current message area (low 8 bits of the last area)
  std::uint8_t menuKey = 0;              // the last key read in the main menu
  std::string multitaskerName;           // empty: none detected
  bool messageShown = false;             // a message is on the screen (the print key tests it)
};

struct Door {
  // Builds the output driver and the remote link and wires the driver to the
  // key check and the language texts.
  explicit Door(pc::Pc& machine);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  pc::Pc& pc;

  // Shared records.
  ExitInfoRecord exitInfo;
  HostConfig host;
  ModemRecord modem;
  DoorConfig config;
  LanguageRecord language;

  // Framework flags and values.
  bool frameworkStarted = false;
  bool startupFinished = false;  // StartDoor returned: the call is set up
  bool exitInfoLoaded = false;
  bool hostConfigLoaded = false;
  bool modemLoaded = false;
  std::uint8_t hostKind = 0;  // 0 RemoteAccess, 1 another BBS through DORINFO
  std::uint8_t nodeNumber = 1;
  std::uint8_t comNumber = 0;
  std::uint16_t fossilPort = kNoFossilPort;  // 255: no port (local mode)
  bool localMode = false;
  bool ansiMode = false;
  bool avatarMode = false;
  bool markupEnabled = true;
  FieldSettings field;  // the field editor's switches
  bool remoteSuspended = false;
  bool statusLineHold = false;
  bool clockStopped = false;  // the caller's time does not run (sysop chat)
  bool idleTimerOn = true;    // idle ticks are counted
  bool consoleDriverInstalled = false;  // writes go through the output driver
  std::string doorDirectory;  // the program's directory, with its backslash
  std::string raDirectory;    // the RA system directory, with its backslash (or empty)

  // Subsystems.
  std::unique_ptr<RemoteLink> link;   // the caller's link over the FOSSIL driver
  std::unique_ptr<OutputDriver> out;  // every character the door shows
  InputState input;
  SysopHooks hooks;
  ExitChain exitChain;
  LanguageFile languageFile;
  StatusLineTexts statusTexts;
  std::optional<RuntimeErrorInfo> runtimeError;  // set when a run-time error ends the door

  ApplicationState app;
};

}  // namespace kelmar
