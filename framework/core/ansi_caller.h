// What an ANSI caller receives: the driver's colour and cursor commands, and
// the escape sequences of a text as the caller must get them to see what the
// local screen shows. No I/O: values and bytes in, bytes out.
//
// Two families of terminal take an ANSI caller's bytes: BIOS-type ones
// (ANSI.SYS, the BBS terminals) read sequences as the local ANSI display
// does; VT-type ones (xterm, PuTTY, tmux and most telnet and SSH clients)
// read some differently, and act on many the local display ignores. Each
// sequence of a text therefore goes out in the form that does on both what
// it did locally (README, "Codes the output driver understands"):
//   - a clear of the window (ESC [ 2 J) goes out followed by the local
//     cursor's position, as a VT-type terminal does not home the cursor;
//   - a clear to the line end in any form (ESC [ 1 K, ESC [ 2 K) as ESC [ K;
//   - a cursor move as it is when both families land on the local cursor's
//     cell, else as that cell's absolute position (or not at all when the
//     local cursor stayed);
//   - a colour as it is when its parameters mean the same on both, else as
//     the whole local colour;
//   - every sequence the local display ignores (ESC [ J, CSI G d @ P X S T r,
//     ESC c, ESC 7 and the like, and a sequence cut off by a parameter that
//     outgrew 8 bits) not at all.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/ansi_display.h"

namespace kelmar {

// The SGR command that takes the caller's terminal from colour `from` to
// colour `to`, carrying only what changed.
std::string AnsiColourCommand(std::uint8_t from, std::uint8_t to);
// The shortest absolute cursor command to (column, row).
std::string AnsiPositionCommand(int column, int row);
// The shortest cursor command from (column, row) to (toColumn, toRow).
std::string AnsiMoveCommand(int column, int row, int toColumn, int toRow);

// An SGR parameter that means the same on both families.
constexpr bool SameColourOnBoth(int value) {
  return value == 0 || value == 1 || value == 5 || value == 22 || (value >= 30 && value <= 37) ||
         (value >= 40 && value <= 47);
}

// The sequence `display` has just read is one both families read alike from
// where the local cursor was, so that it goes out as it is: a colour whose
// parameters mean the same on both, ESC [ K, an absolute move into the
// window. (Inline: it runs for every sequence an ANSI caller gets.)
inline bool ReadAlikeOnVt(const AnsiDisplay& display) {
  if (!display.LastWasPlainForm()) return false;
  const int count = display.ParameterCount();
  switch (display.LastFinal()) {
    case 'm': return display.LastSgrShared() && count <= 16;
    case 'K': return count == 0;
    case 'H':
    case 'f':
      return count <= 2 && std::max<int>(display.Parameter(1), 1) <= display.screen().BottomRow() &&
             std::max<int>(display.Parameter(2), 1) <= pc::kColumns;
    default: return false;
  }
}

// An escape sequence as the local ANSI display read it.
struct LocalEscape {
  std::uint8_t final = 0;  // the final byte it acted on; 0: it ended without one
  std::uint8_t count = 0;  // the number of parameters
  std::uint8_t p1 = 0, p2 = 0;
  int fromColumn = 1, fromRow = 1;  // the local cursor before it
  int toColumn = 1, toRow = 1;      // and after it
  std::uint8_t colour = 7;          // the local colour after it
};

// Appends to `out` what an ANSI caller receives for the sequence `bytes`
// (from its ESC to the byte that ended it), which the local display read as
// `local`.
void AppendForAnsiCaller(std::string_view bytes, const LocalEscape& local, std::string& out);

}  // namespace kelmar
