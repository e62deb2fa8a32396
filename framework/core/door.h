// The door: the one owner of the state that the whole program shares. The
// shared records (the caller's drop file, the host's and the door's
// configuration) and the framework's flags live here, one instance each,
// grouped by what they describe, and are read and changed in place. Each
// subsystem keeps the rest of its state itself. Tests build a fresh Door on
// the fake PC.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "framework/core/exit_chain.h"
#include "framework/records/exitinfo_record.h"
#include "framework/core/input.h"
#include "framework/core/remote_link.h"
#include "framework/records/runtime_error.h"
#include "framework/core/status_line.h"
#include "framework/core/sysop_hooks.h"
#include "pc/pc.h"
#include "platform/platform.h"
#include "services/host/bbs.h"

namespace kelmar {

class OutputDriver;

// The character set of the caller's terminal: the PC's own bytes, or UTF-8
// (each CP437 character sent as the UTF-8 form of its glyph, and the
// caller's UTF-8 read back as CP437 keys).
enum class CallerCharset : std::uint8_t { kCp437, kUtf8 };

// What the caller's terminal understands, and whether the door's texts are
// read for markup codes.
struct Emulation {
  bool ansiMode = false;
  bool avatarMode = false;
  bool markupEnabled = true;
  CallerCharset callerCharset = CallerCharset::kCp437;  // KELMAR_CALLER_CHARSET, read at start-up
};

// How far the call has come: the shutdown undoes what was set up.
struct CallPhase {
  bool frameworkStarted = false;
  bool startupFinished = false;         // StartDoor returned: the call is set up
  bool exitInfoLoaded = false;          // EXITINFO.BBS was read, so it is written back
  bool consoleDriverInstalled = false;  // writes go through the output driver
  std::string dropFileFailure;          // the log line when EXITINFO.BBS was not written back
  // A refusal at start-up: its lines as the local screen shows them (CP437),
  // which the program repeats on standard error once the console is gone.
  std::vector<std::string> refusal;
  std::uint32_t crashSaveTick = 0;      // the clock tick of the crash save's last refresh
  bool crashImageHeld = false;          // the crash save keeps the drop file's image as it is
};

// The field editor's process-wide switches, read at the start of each edit.
struct FieldSettings {
  bool clearOnFirstKey = true;  // an accepted first key erases the old contents
  bool cursorAtEnd = true;      // the cursor starts behind the text (else at its start)
  bool insertMode = true;       // typing inserts (else overwrites); the caller may toggle it
};

struct Door {
  // Builds the output driver and the remote link and wires the driver to the
  // key check and the language texts.
  explicit Door(pc::Pc& machine);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  pc::Pc& pc;

  ExitInfoRecord exitInfo;  // the caller's record: what is in it at the end reaches the BBS
  Bbs bbs;                  // the host's paths and configuration, the node, the language
  CallerLine line;
  Emulation emulation;
  CallPhase phase;
  FieldSettings field;
  StatusLineState statusLine;
  InputState input;
  SysopHooks hooks;
  ExitChain exitChain;
  std::unique_ptr<RemoteLink> link;   // the caller's link over the FOSSIL driver
  std::unique_ptr<OutputDriver> out;  // every character the door shows
  Platform platform;  // the multitasker, the memory block and its swap room, the saved screen
  std::optional<RuntimeErrorInfo> runtimeError;  // set when a run-time error ends the door
};

}  // namespace kelmar
