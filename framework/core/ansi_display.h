// The local screen as the two emulations see it, and the local ANSI display:
// the last step of the output driver, which writes every character the
// caller receives onto the sysop's 80x25 screen and acts on ANSI escape
// sequences (ECMA-48 CSI with the ANSI.SYS subset BBS callers use) instead of
// showing them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "pc/video.h"

namespace kelmar {

// The colour state shared by the output driver and the local emulations.
// Colours are PC text attributes: bits 0-2 foreground, bit 3 high intensity,
// bits 4-6 background, bit 7 blink.
struct OutputColours {
  std::uint8_t current = 7;   // the colour of the local screen and the one the caller should see
  std::uint8_t lastSent = 7;  // the colour the caller's terminal was last set to
  bool avatarInsert = false;  // AVATAR/0 insert mode (^V ^I)
};

// PC colour number <-> ANSI (ECMA-48 SGR 30-37) colour number; the table is
// its own inverse.
inline constexpr std::array<std::uint8_t, 8> kAnsiColour{0, 4, 2, 6, 1, 5, 3, 7};

// The foreground rule of the door's colour operations: a value up to 15 is
// the foreground with intensity (and clears blink), a larger value is
// (value and 15) with blink.
inline std::uint8_t WithForeground(std::uint8_t colour, std::uint8_t value) {
  const std::uint8_t c = value > 15 ? static_cast<std::uint8_t>((value & 15) + 128) : value;
  return static_cast<std::uint8_t>((colour & 112) | c);
}
inline std::uint8_t WithBackground(std::uint8_t colour, std::uint8_t value) {
  return static_cast<std::uint8_t>((colour & 143) | ((value & 7) << 4));
}

// The sysop's screen: video memory with the door's window, written in
// CurrentColour, with AVATAR insert mode and the AVATAR area operations.
// Positions are 1-based; the window is rows 1-23 while the status line is
// shown, else rows 1-25.
class LocalScreen {
 public:
  LocalScreen(pc::VideoMemory& video, OutputColours& colours, std::function<bool()> statusLineShown)
      : video_(video), colours_(colours), statusLineShown_(std::move(statusLineShown)) {}

  pc::VideoMemory& video() { return video_; }
  OutputColours& colours() { return colours_; }
  bool StatusLineShown() const { return statusLineShown_ && statusLineShown_(); }
  int BottomRow() const { return StatusLineShown() ? 23 : 25; }

  // Teletype output of one character in CurrentColour; in insert mode the
  // rest of the line first moves one cell right (not for 7, 8, 9, 10, 13, 27).
  // True when the character went into the window's last column, so that the
  // cursor wrapped to the start of the next row (scrolling on the bottom row).
  bool Put(std::uint8_t ch);
  // The row (relative to the window) of the last character Put when it
  // wrapped, else 0; taking it clears it.
  int TakeWrapRow() { return std::exchange(wrapRow_, 0); }
  void ClearWindow();     // blanks in CurrentColour, cursor to the top left
  void ClearToLineEnd();  // in CurrentColour
  // Cursor relative to the window; positions outside it are ignored.
  void GotoXY(int column, int row) { video_.GotoXY(column, row); }
  int Column() const { return video_.WhereX(); }
  int Row() const { return video_.WhereY(); }

  // AVATAR/0 ^V ^J / ^V ^K: scrolls the area up (or down) by `lines`; 0
  // clears it. The window and the cursor are kept.
  void ScrollArea(bool up, std::uint8_t lines, std::uint8_t top, std::uint8_t left,
                  std::uint8_t bottom, std::uint8_t right);
  // AVATAR/0 ^V ^L / ^V ^M: fills rows x columns cells from the cursor with
  // `ch` in `attr`, cut at the screen's (or the window's) edge. The cursor
  // does not move.
  void FillArea(std::uint8_t ch, std::uint8_t attr, std::uint8_t rows, std::uint8_t columns);
  // AVATAR/0 ^V ^N: the rest of the line moves one cell left; column 80
  // becomes a blank in LastSentColour.
  void DeleteChar();

 private:
  pc::VideoMemory& video_;
  OutputColours& colours_;
  std::function<bool()> statusLineShown_;
  int wrapRow_ = 0;
};

// The local ANSI interpreter, fed one character at a time.
class AnsiDisplay {
 public:
  static constexpr std::size_t kMaxParameters = 100;

  explicit AnsiDisplay(LocalScreen& screen) : screen_(screen) {}

  // True when `ch` was a character written in the window's last column (the
  // cursor wrapped, see LocalScreen::Put).
  bool Feed(std::uint8_t ch);
  // A run of characters: the same as feeding them one by one.
  void Feed(const std::uint8_t* bytes, std::size_t count);
  // The same up to and including the first character written in the
  // window's last column: returns how many bytes it took and sets `wrapRow`
  // to that character's row (LocalScreen::TakeWrapRow), or to 0 when it took
  // them all without a wrap.
  //
  // With `foreign` (for an ANSI caller) it also stops right after an escape
  // sequence that a VT-type terminal reads in another way (ReadAlikeOnVt; and
  // before an ESC that cuts an open sequence short, which did nothing), and
  // says where that sequence began; a sequence still open at the end is
  // reported too. The bytes before it are text and sequences read alike.
  struct ForeignStop {
    bool ended = false;      // stopped right after such a sequence
    bool open = false;       // took every byte, and a sequence is still open
    std::size_t start = 0;   // its first byte (ended or open; the bytes began outside one)
    int column = 1, row = 1;  // the cursor before it
  };
  std::size_t FeedToWrap(const std::uint8_t* bytes, std::size_t count, int& wrapRow,
                         ForeignStop* foreign = nullptr);
  bool InEscape() const { return inEscape_; }
  // The escape sequence that ended last: the final byte it was read as (0
  // when it ended without one: ESC and another byte than "[", or a
  // parameter that outgrew 8 bits), its number of parameters and their
  // values (0 past the last).
  std::uint8_t LastFinal() const { return lastFinal_; }
  std::uint8_t ParameterCount() const { return count_; }
  std::uint8_t Parameter(std::size_t i) const { return i < params_.size() ? params_[i] : 0; }
  // The last sequence was ESC [, parameters and a final byte, without a
  // second "[" that started it again.
  bool LastWasPlainForm() const { return bracketSeen_ && plainForm_; }
  // Every parameter of the last SGR is one a VT-type terminal reads alike.
  bool LastSgrShared() const { return sgrShared_; }
  const LocalScreen& screen() const { return screen_; }
  void Reset();

 private:
  void Final(std::uint8_t ch);
  void Sgr();
  std::uint8_t Count1() const;  // parameter 1, or 1 when there is none
  void ClearParameters();

  LocalScreen& screen_;
  bool inEscape_ = false;
  bool bracketSeen_ = false;
  std::uint8_t count_ = 0;
  std::array<std::uint8_t, kMaxParameters + 1> params_{};  // params_[1..100]
  std::uint8_t used_ = 0;  // the highest parameter written since the last clear
  std::uint8_t lastFinal_ = 0;
  bool plainForm_ = true;
  bool sgrShared_ = true;
  int escapeColumn_ = 1, escapeRow_ = 1;  // the cursor before the last ESC
  int savedColumn_ = 1;
  int savedRow_ = 1;
};

}  // namespace kelmar
