// A child program whose terminal is the caller's: it runs on a new
// pseudo-terminal (window 80x25, TERM as the caller's emulation suggests),
// and the door relays the pty's bytes to the caller's link through the
// FOSSIL layer (so telnet, a socket, stdio and a serial device all work as
// for the door's own output) and the caller's bytes back, as Linux BBS
// hosts run native doors. The relay blocks in the one wait (the pty, the
// child's exit and the link are polled together); nothing spins.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/child_process.h"
#include "pc/devices.h"
#include "pc/fossil.h"
#include "pc/sources.h"
#include "pc/types.h"
#include "pc/wait.h"

namespace pc {

// What to start: argv[0] is `path`, found on PATH when `searchPath`.
struct PtyProgram {
  std::string path;
  bool searchPath = false;
  std::vector<std::string> args;  // argv[1] ...
  std::string directory;          // the child's current directory ("" keeps the door's)
};

struct PtyRun {
  DosError error = dos::kOk;  // the start failed (the child never ran)
  std::uint8_t exitCode = 0;  // its exit code, 128 + n for a signal
  bool cutOff = false;        // ended by the door: carrier lost or a signal for the door
};

// Runs the program and relays until it ends (and its output has reached the
// link) or the caller's carrier is gone, or a signal arrives for the door.
PtyRun RunOnCallerPty(const PtyProgram& program, const CallerTerminal& terminal, Fossil& fossil,
                      Waiter& waiter, PollRegistry& registry);

}  // namespace pc
