// The terminal of a small console tool (the configuration converter): text
// out on standard output, single keys in from standard input without echo.
// Colours and screen clearing are sent as ECMA-48 sequences only when
// standard output is a terminal, so the tool's output stays plain text in a
// pipe or a log.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

class ToolTerminal {
 public:
  // When standard input is a terminal, switches it to single keys without
  // echo (signals still work: Ctrl-C ends the tool with the terminal put
  // back). The destructor puts everything back.
  ToolTerminal();
  ~ToolTerminal();
  ToolTerminal(const ToolTerminal&) = delete;
  ToolTerminal& operator=(const ToolTerminal&) = delete;

  bool Colour() const { return colour_; }
  // Writes all of `text` (code page 437 codes 128-255 and the box and block
  // characters below 32 are not translated here; see WriteCp437).
  void Write(std::string_view text);
  // Writes code-page-437 text as UTF-8, the character set of Linux terminals.
  void WriteCp437(std::string_view text);
  // PC text colour 0-15 as the foreground (bit 3: high intensity).
  void SetForeground(std::uint8_t colour);
  void ClearScreen();
  // The next key, waiting for it in the operating system; nothing at the
  // end of the input.
  std::optional<std::uint8_t> ReadKey();

 private:
  bool colour_ = false;
  bool rawInput_ = false;
  bool coloured_ = false;
};

}  // namespace pc
