// The AVATAR pass: the first step of the output driver for every byte, in
// every emulation. It collects AVATAR/0 commands (FidoNet FSC-0025), carries
// them out on the local screen and sends them to the caller unchanged; every
// other byte passes through as text.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "framework/core/ansi_display.h"

namespace kelmar {

class AvatarSink {
 public:
  virtual ~AvatarSink() = default;
  // Bytes for the caller's terminal only (the command itself).
  virtual void SendToCaller(std::span<const std::uint8_t> bytes) = 0;
  // Text written through the door's output channel, that is through the
  // whole driver again (the repeat-pattern command).
  virtual void WriteThrough(std::span<const std::uint8_t> bytes) = 0;
  // Characters for the caller's terminal only, to be shown as text (sent in
  // the caller's character set).
  virtual void SendTextToCaller(std::span<const std::uint8_t> text) { SendToCaller(text); }
  // The caller's terminal reads UTF-8: a command cannot carry a character
  // above 127 there, so repeats and fills of such characters go out spelled
  // out as text.
  virtual bool CallerReadsUtf8() const { return false; }
  // The clear-screen command (^L) has cleared the local window and gone to
  // the caller.
  virtual void ClearedScreen() {}
};

class AvatarPass {
 public:
  // The longest command is ^V ^Y with a 255-byte pattern: 259 bytes.
  static constexpr std::size_t kCollectorSize = 259;

  AvatarPass(LocalScreen& screen, AvatarSink& sink) : screen_(screen), sink_(sink) {}

  // One byte in; appends the text it gives for the markup pass to `out`.
  void Feed(std::uint8_t byte, std::string& out);
  bool Collecting() const { return length_ != 0; }
  // True while a repeat pattern is being written through the driver.
  bool ExpandingPattern() const { return patternDepth_ != 0; }
  void Reset() { length_ = 0; }

  static bool IsStarter(std::uint8_t byte) { return byte == 12 || byte == 22 || byte == 25; }

 private:
  bool Complete() const;
  void Execute(std::string& out);
  void InsertOff() { screen_.colours().avatarInsert = false; }
  void SpellOutFill(std::uint8_t ch, std::uint8_t attr, std::uint8_t rows, std::uint8_t columns);

  LocalScreen& screen_;
  AvatarSink& sink_;
  std::array<std::uint8_t, kCollectorSize> collector_{};
  std::size_t length_ = 0;
  int patternDepth_ = 0;
};

}  // namespace kelmar
