// The output driver: every character the door shows goes through it. Text
// written to the door's output channel (Write, WriteLine) reaches the driver
// in pieces of at most 128 bytes; for each byte it
//
//   1. honours the stop keys (output a caller stopped is dropped),
//   2. runs the AVATAR pass (AVATAR/0 commands act locally, go out unchanged),
//   3. runs the markup pass (back-quote codes, ^F/^K macros, ^A ^G ^W ^Z),
//   4. sends the result to the caller over the remote link, and
//   5. shows it on the local screen through the local ANSI display.
//
// The cursor, colour, clear and repeat operations the door's screens call
// directly are here too; they send ANSI or AVATAR commands as the caller's
// emulation needs and act on the local screen alike. The caller's side of
// the output (the column-80 rule, the caller's character set, the form of
// each escape sequence for an ANSI caller) is CallerStream's; its bytes are
// handed to the link once per piece (and before anything that waits or
// leaves the driver), so they leave in the order the text was written.
//
// Writing runs the key check. After every piece, and while a text's ^A or
// ^W, the stop keys or a node message wait, the driver runs the door's key
// check (OutputHooks::keyWaiting), which watches time and carrier and serves
// the sysop's keys: it may run a sysop key's procedure (which draws on both
// screens and may change the caller's time, the status line or the link),
// and it may end the call by throwing DoorHalt out of Write, WriteLine,
// WriteChar and every operation here that writes. A caller of them must
// leave nothing half done that an unwind would not put right (state to put
// back goes in a pc::ScopedValue or pc::OnUnwind), must not call them from
// a destructor, and after a write must not count on the screen holding only
// what it wrote itself.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/ansi_display.h"
#include "framework/core/avatar_pass.h"
#include "framework/core/caller_stream.h"
#include "framework/core/device_channel.h"
#include "framework/core/macro_values.h"
#include "framework/core/markup_pass.h"
#include "framework/core/markup_sink.h"

namespace kelmar {

struct Door;
class RemoteLink;

// What the driver needs from the rest of the framework. Empty members fall
// back to built-in behaviour on the local keyboard, so a driver works on its
// own (tests, start-up) before the framework wires the real ones.
struct OutputHooks {
  // The key check (KeyWaiting): housekeeping, then whether a key waits.
  std::function<bool()> keyWaiting{};
  // Takes the next key (InputKey); called only after keyWaiting said yes.
  std::function<std::uint8_t()> inputKey{};
  // Puts the key just taken back at the front of the buffer it came from.
  std::function<void(std::uint8_t)> unreadKey{};
  // Reads keys until one in `set` (InputKeyFrom).
  std::function<std::uint8_t(std::string_view set)> inputKeyFrom{};
  // A pause that keeps the key check running (DoorWait).
  std::function<void(std::uint32_t ms)> doorWait{};
  // Language text n (GetText).
  std::function<std::string(std::uint16_t)> getText{};
  // Ends the door with a run-time error: a file that opened but could not be
  // read (code 100). Without it the value shows as "0".
  std::function<void(std::uint16_t code)> runtimeError{};
};

class OutputDriver final : private PieceSink {
 public:
  OutputDriver(Door& door, RemoteLink& link);
  OutputDriver(const OutputDriver&) = delete;
  OutputDriver& operator=(const OutputDriver&) = delete;

  // Empty members of `hooks` keep the built-in behaviour.
  void SetHooks(OutputHooks hooks);

  // The console driver. Before InstallChannel (and after RemoveChannel)
  // writes go to the local screen only, as plain teletype text.
  void InstallChannel();
  void RemoveChannel();
  bool ChannelInstalled() const { return installed_; }

  // One write statement each.
  void Write(std::string_view text);
  void WriteLine(std::string_view text = {});  // the text, then CR LF
  void WriteChar(std::uint8_t ch);
  // Hands what the channel still buffers to the driver.
  void Flush();

  // Screen operations (columns and rows from 1).
  void MoveCursor(int column, int row);
  void ClearScreen();
  void ClearToLineEnd();
  void SetForeground(std::uint8_t value);
  void SetBackground(std::uint8_t value);
  void LowIntensity();
  void HighIntensity();
  // Brings the caller's terminal to CurrentColour.
  void SendColour();
  void RepeatChar(std::uint8_t ch, std::uint8_t count);
  // The waiting inter-node messages of this node (NODE<n>.RA).
  void ShowNodeMessages();

  // Stop keys.
  void SetStopKeys(std::string_view keys);
  bool StopRequested();
  std::uint8_t WaitStopKey();
  // The stop keys as they are (a first code 0: output has been stopped);
  // ReplaceStopKeys sets them without waiting for the link (the key check
  // saves and empties them around a sysop key procedure).
  const std::string& StopKeys() const { return stopKeys_; }
  std::string ReplaceStopKeys(std::string keys);

  int CursorColumn() const;
  int CursorRow() const;
  std::uint8_t CurrentColour() const { return colours_.current; }
  void SetCurrentColour(std::uint8_t colour) { colours_.current = colour; }
  std::uint8_t LastSentColour() const { return colours_.lastSent; }
  void SetLastSentColour(std::uint8_t colour) { colours_.lastSent = colour; }
  bool AvatarInsertMode() const { return colours_.avatarInsert; }

  // The passes, for tests and diagnostics.
  LocalScreen& localScreen() { return screen_; }
  AnsiDisplay& ansiDisplay() { return ansi_; }
  AvatarPass& avatarPass() { return avatar_; }
  MarkupPass& markupPass() { return markup_; }

 private:
  friend class MarkupSink;  // the markup codes' actions, in their own file

  // PieceSink
  void HandlePiece(std::span<const std::uint8_t> piece) override;
  bool Started() const;
  bool RemoteActive() const;  // started, not suspended
  bool StatusLineShown() const;
  void ProcessByte(std::uint8_t byte);
  void CheckStopKey();
  void UpdateCaller();  // the caller's emulation and character set to the caller stream
  void SendPending();   // hands the collected bytes to the link
  void Send(std::string_view bytes);  // to the caller, in order with the text
  void CentreLine(std::span<const std::uint8_t> piece);
  bool KeyWaitingNow();
  std::uint8_t TakeKey();

  Door& door_;
  RemoteLink& link_;
  OutputHooks hooks_;
  OutputColours colours_;
  LocalScreen screen_;
  AnsiDisplay ansi_;
  CallerStream stream_;
  AvatarPass avatar_;
  MarkupSink markupSink_;
  MarkupPass markup_;
  DeviceChannel channel_;
  MacroValues macros_;
  bool installed_ = false;
  std::string stopKeys_;
  int pieceDepth_ = 0;
  bool showingNodeMessages_ = false;
  std::optional<std::uint8_t> localPushback_;  // the built-in unreadKey
};

}  // namespace kelmar
