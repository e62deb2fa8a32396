// The column-80 rule. Terminals differ after a character in the last
// column: the local screen (like ANSI.SYS and the BBS terminals) has moved
// its cursor on to the next row at once, a VT-type terminal keeps it on that
// column until the next printable character. While the caller's terminal may
// be in that state ("a wrap is pending"), what goes out must land where the
// local cursor is on both kinds: a printable character, an absolute move and
// a clear settle it by themselves, colours and bells keep it, and anything
// else that acts at the cursor goes out after the local cursor's absolute
// position. A character in the last column of the window's bottom row, which
// scrolls the local screen at once, is followed by a space and a backspace
// so that a VT-type terminal scrolls too.
//
// No I/O: it reads the local screen's memory and appends the caller's bytes
// to a string.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/ansi_display.h"
#include "framework/core/caller_encoding.h"

namespace kelmar {

// The caller's emulation: AVATAR (with ANSI), ANSI, or plain text.
enum class CallerTerminal : std::uint8_t { kPlain, kAnsi, kAvatar };

class WrapRule {
 public:
  WrapRule(const pc::VideoMemory& video, const OutputColours& colours)
      : video_(video), colours_(colours) {}

  void SetCaller(CallerTerminal terminal, CallerEncoding encoding) {
    terminal_ = terminal;
    encoding_ = encoding;
  }
  bool Pending() const { return row_ != 0; }
  void Clear() { row_ = 0; }

  // A character went into the window's last column of `row` (window
  // relative).
  void NoteWrap(int row, std::string& out);
  // Bytes for the caller that acted on the local screen with its cursor at
  // (column, row) before them: appended to `out`, after that position when
  // they need it.
  void Append(std::string_view bytes, int column, int row, std::string& out);
  // As Append, for characters to show: in the caller's character set.
  void AppendText(std::string_view text, int column, int row, std::string& out);
  // One byte of text, outside escape sequences, while a wrap is pending,
  // the local cursor at (column, row) before it. True when the byte keeps
  // the wait (a colour-less control): the caller appends it. Otherwise the
  // position goes first when the byte needs it, and the wrap is settled.
  bool KeepsWait(std::uint8_t byte, int column, int row, std::string& out);
  // The cell (column, row) as an absolute move in the caller's emulation.
  void AppendPosition(int column, int row, std::string& out) const;

 private:
  void Settle(std::string_view bytes, int column, int row, std::string& out);

  const pc::VideoMemory& video_;
  const OutputColours& colours_;
  CallerTerminal terminal_ = CallerTerminal::kPlain;
  CallerEncoding encoding_;
  int row_ = 0;  // the row of the character in the last column while the wrap is pending, else 0
};

}  // namespace kelmar
