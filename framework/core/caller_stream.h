// The caller's side of the output driver: the bytes the caller's terminal
// receives, collected in the order of the text and handed to the link by the
// driver once per piece. It shows the text on the local screen through the
// local ANSI display as it goes, and applies on the way out the column-80
// rule (WrapRule), the caller's character set (CallerEncoding) and, for an
// ANSI caller, the form of each escape sequence that shows there what the
// local screen shows (AppendForAnsiCaller). It is also where the AVATAR pass
// sends its commands (AvatarSink). No I/O.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/ansi_display.h"
#include "framework/core/avatar_pass.h"
#include "framework/core/caller_encoding.h"
#include "framework/core/wrap_rule.h"

namespace kelmar {

struct CallerStreamHooks {
  // The caller receives bytes now (the door started, the link not
  // suspended, a port open).
  std::function<bool()> toCaller;
  // Text written through the whole driver again (the AVATAR repeat pattern).
  std::function<void(std::span<const std::uint8_t>)> writeThrough;
};

class CallerStream final : public AvatarSink {
 public:
  CallerStream(LocalScreen& screen, AnsiDisplay& ansi, CallerStreamHooks hooks)
      : screen_(screen), ansi_(ansi), hooks_(std::move(hooks)),
        wrap_(screen.video(), screen.colours()) {}

  // The caller's emulation and character set, as they are now.
  void SetCaller(CallerTerminal terminal, bool utf8) {
    terminal_ = terminal;
    encoding_.SetUtf8(utf8);
    wrap_.SetCaller(terminal, encoding_);
  }
  bool ToCaller() const { return hooks_.toCaller && hooks_.toCaller(); }

  // A command that has acted on the local screen with its cursor at
  // (column, row) before it.
  void Command(std::string_view bytes, int column, int row);
  // Characters to show, sent as a command sends (in the caller's set).
  void CommandText(std::string_view text, int column, int row);
  // Text for both screens: the local ANSI display shows it, and the caller
  // gets it when `toCaller`.
  void Show(const std::uint8_t* text, std::size_t count, bool toCaller);
  // A character went into the window's last column of `row`.
  void NoteWrap(int row) { wrap_.NoteWrap(row, bytes_); }
  bool WrapPending() const { return wrap_.Pending(); }
  // The local cursor before the byte the AVATAR pass is given: where a
  // command it completes started.
  void MarkCommandStart(int column, int row) {
    commandColumn_ = column;
    commandRow_ = row;
  }

  // The bytes collected for the caller; the driver takes them for the link.
  std::string& Bytes() { return bytes_; }

  // AvatarSink
  void SendToCaller(std::span<const std::uint8_t> bytes) override;
  void WriteThrough(std::span<const std::uint8_t> bytes) override;
  void SendTextToCaller(std::span<const std::uint8_t> text) override;
  bool CallerReadsUtf8() const override { return encoding_.Utf8(); }
  void ClearedScreen() override;

 private:
  void ShowToAnsiCaller(const std::uint8_t*& text, std::size_t& count);
  bool Holds(std::uint8_t byte) const;
  void Hold(std::uint8_t byte);
  void ReleaseHeld(bool restarted);

  LocalScreen& screen_;
  AnsiDisplay& ansi_;
  CallerStreamHooks hooks_;
  WrapRule wrap_;
  CallerTerminal terminal_ = CallerTerminal::kPlain;
  CallerEncoding encoding_;
  std::string bytes_;
  // An escape sequence of the text held back until its last byte says what
  // it does (always for an ANSI caller, else while a wrap is pending), and
  // the local cursor before it.
  std::string held_;
  int heldColumn_ = 0, heldRow_ = 0;
  int commandColumn_ = 1, commandRow_ = 1;
};

}  // namespace kelmar
