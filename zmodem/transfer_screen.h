// Where the transfer window and the file grid are drawn: the local screen
// only. Text is written straight into the video memory cells, which the
// console draws; nothing of it can reach the caller's link, and no output
// driver (with its key check after each piece) stands between the engine
// and the sysop's keyboard. A sink, when set, takes the text instead (tests
// record the window with one). The screen copy taken for a batch comes from
// and goes back to the same video memory.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "pc/video.h"

namespace kelmar::zmodem {

class TransferScreen {
 public:
  using Sink =
      std::function<void(int column, int row, std::uint8_t attr, std::string_view text)>;

  explicit TransferScreen(pc::VideoMemory& video) : video_(video) {}

  void SetSink(Sink sink) { sink_ = std::move(sink); }

  // Text at a position (column, row from 1), in the current text attribute
  // or in `attr`. Characters are code page 437; nothing wraps or scrolls.
  void WriteAt(int column, int row, std::string_view text);
  void WriteAt(int column, int row, std::string_view text, std::uint8_t attr);
  std::uint8_t TextAttr() const { return video_.TextAttr(); }
  void SetCursor(int column, int row) { video_.SetCursor(column, row); }

  // Keeps a copy of the 80x25 cells and the cursor, and puts them back.
  void Save();
  void Restore();

  pc::VideoMemory& video() { return video_; }

 private:
  pc::VideoMemory& video_;
  Sink sink_;
  std::array<pc::Cell, pc::kColumns * pc::kRows> copy_{};
  int copyColumn_ = 1, copyRow_ = 1;
};

}  // namespace kelmar::zmodem
