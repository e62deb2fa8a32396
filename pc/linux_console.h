// The Linux console (console.h) and what it needs beyond the interface.
#pragma once
#include "pc/console.h"

namespace pc {

// Puts every open Linux console's terminal back as it was found. Safe in a
// fatal-signal handler (only tcsetattr and write); the handler of the fatal
// signal path calls it, and it also runs from atexit so that exit() without
// the console's destructor leaves a usable terminal.
void RestoreAllConsoles();

// Redraws are coalesced: while output flows, the console draws at most once
// every this many milliseconds outside the waits (it always draws before a
// wait).
inline constexpr std::uint64_t kConsoleRedrawIntervalMs = 30;

}  // namespace pc
