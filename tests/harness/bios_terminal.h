// A caller's terminal of the BIOS family (ANSI.SYS, the CTerm terminals):
// a character written in the last column moves the cursor to the next row
// at once, scrolling on the last row. The model is the door's own local
// emulation (the AVATAR pass for an AVATAR caller, then the local ANSI
// display) fed the bytes the caller receives, on an 80x25 screen of its
// own. Its counterpart for the VT family is test::VtScreen (libvterm).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/ansi_display.h"
#include "framework/core/avatar_pass.h"
#include "pc/video.h"

namespace kelmar::test {

class BiosTerminal final : private AvatarSink {
 public:
  explicit BiosTerminal(bool avatar) : avatar_(avatar) {}
  BiosTerminal(const BiosTerminal&) = delete;
  BiosTerminal& operator=(const BiosTerminal&) = delete;

  void Feed(std::string_view bytes) {
    for (char c : bytes) FeedByte(static_cast<std::uint8_t>(c));
  }
  const pc::VideoMemory& video() const { return video_; }

 private:
  void FeedByte(std::uint8_t byte) {
    if (!avatar_) {
      ansi_.Feed(byte);
      return;
    }
    std::string text;
    pass_.Feed(byte, text);
    ansi_.Feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // AvatarSink: the commands act on this screen only; a repeat pattern is
  // the text it stands for.
  void SendToCaller(std::span<const std::uint8_t>) override {}
  void WriteThrough(std::span<const std::uint8_t> bytes) override {
    for (std::uint8_t byte : bytes) FeedByte(byte);
  }

  bool avatar_;
  pc::VideoMemory video_;
  OutputColours colours_;
  LocalScreen screen_{video_, colours_, nullptr};
  AnsiDisplay ansi_{screen_};
  AvatarPass pass_{screen_, *this};
};

}  // namespace kelmar::test
