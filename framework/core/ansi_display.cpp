/*
 * Applies the caller-bound byte stream to a text screen in memory. AnsiDisplay is a state machine:
 * outside an escape a byte goes to LocalScreen::Put, while inside one digits and semicolons build
 * params_ until another byte ends the sequence and, after a bracket, Final acts on it. FeedToWrap
 * does the same work on runs, with shortcuts that must leave the same state as the one-byte Feed.
 * Both classes share OutputColours: Sgr changes it, and the drawing methods load it into the video
 * memory before they write. A wrap noted by Put waits in wrapRow_ until TakeWrapRow fetches it.
 */
#include "framework/core/ansi_display.h"

#include <algorithm>

#include "framework/core/ansi_caller.h"

namespace kelmar {

namespace {

// 9 and 27 do not shift the line, yet teletype output stores them, so in insert mode they replace
// the cell under the cursor.
bool ShiftsInInsertMode(std::uint8_t ch) {
  return ch != 7 && ch != 8 && ch != 9 && ch != 10 && ch != 13 && ch != 27;
}

}  // namespace

// --- LocalScreen ---------------------------------------------------------

bool LocalScreen::Put(std::uint8_t ch) {
  video_.SetTextAttr(colours_.current);
  if (colours_.avatarInsert && ShiftsInInsertMode(ch)) {
    const int row = video_.CursorRow();
    // Runs from the right so that each cell is read before it is overwritten. With the cursor at
    // 78, 79 goes to 80 and 78 to 79; what stood in column 80 is lost.
    for (int column = pc::kColumns; column > video_.CursorColumn(); --column) {
      video_.At(column, row) = video_.At(column - 1, row);
    }
  }
  // Teletype output stores everything but 7, 8, 10 and 13 (VideoMemory::Write).
  wrapRow_ = 0;
  // Must be read before Write, which moves the cursor. Rows count from 1, so 0 can stand for "no
  // wrap".
  if (video_.CursorColumn() >= video_.WindowRight() && ch != 7 && ch != 8 && ch != 10 && ch != 13) {
    wrapRow_ = video_.WhereY();
  }
  video_.Write(ch);
  return wrapRow_ != 0;
}

void LocalScreen::ClearWindow() {
  video_.SetTextAttr(colours_.current);
  video_.ClearWindow();
}

void LocalScreen::ClearToLineEnd() {
  video_.SetTextAttr(colours_.current);
  video_.ClearToLineEnd();
}

void LocalScreen::ScrollArea(bool up, std::uint8_t lines, std::uint8_t top, std::uint8_t left,
                             std::uint8_t bottom, std::uint8_t right) {
  // Arguments are clamped, not rejected: a top of 0 becomes 1, and a bottom of 25 becomes 23 while
  // the status line is shown.
  const int lastRow = BottomRow();
  auto column = [](std::uint8_t v) { return std::clamp<int>(v, 1, pc::kColumns); };
  auto row = [lastRow](std::uint8_t v) { return std::clamp<int>(v, 1, lastRow); };
  const int t = row(top), b = row(bottom), l = column(left), r = column(right);
  if (l > r || t > b) return;  // no such area

  const int savedLeft = video_.WindowLeft(), savedTop = video_.WindowTop();
  const int savedRight = video_.WindowRight(), savedBottom = video_.WindowBottom();
  const int savedColumn = video_.CursorColumn(), savedRow = video_.CursorRow();

  video_.SetWindow(l, t, r, b);
  video_.SetTextAttr(colours_.current);
  // Lines are capped at the area's height: 10 lines in rows 5 to 8 scroll 4. The area is the
  // window by now, so row 1 below is its own top row.
  const int height = b - t + 1;
  if (lines == 0) {
    video_.ClearWindow();
  } else if (up) {
    video_.GotoXY(1, height);
    video_.ScrollUp(std::min<int>(lines, height));
  } else {
    video_.GotoXY(1, 1);
    for (int i = 0; i < std::min<int>(lines, height); ++i) video_.InsertLine();
  }
  video_.SetWindow(savedLeft, savedTop, savedRight, savedBottom);
  // Comes last and uses screen coordinates, because the steps above moved the cursor inside the
  // temporary window.
  video_.SetCursor(savedColumn, savedRow);
}

void LocalScreen::FillArea(std::uint8_t ch, std::uint8_t attr, std::uint8_t rows,
                           std::uint8_t columns) {
  const int column = video_.CursorColumn();
  const int row = video_.CursorRow();
  // The area is cut at the screen's right edge and at the window's bottom
  // row (row 23 while the status line is shown).
  const int width = std::min<int>(columns, pc::kColumns + 1 - column);
  // Can be 0 or negative when the cursor stands below the last usable row; the loop then writes
  // nothing. Widths work alike: 10 columns from column 75 are cut to 81 - 75 = 6.
  const int height = std::min<int>(rows, BottomRow() + 1 - row);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) video_.At(column + x, row + y) = pc::Cell{ch, attr};
  }
}

void LocalScreen::DeleteChar() {
  const int row = video_.CursorRow();
  // Runs from the left, so each cell is copied before it is replaced. At column 80 nothing moves
  // and just the blank is written.
  for (int column = video_.CursorColumn(); column < pc::kColumns; ++column) {
    video_.At(column, row) = video_.At(column + 1, row);
  }
  video_.At(pc::kColumns, row) = pc::Cell{' ', colours_.lastSent};
}

// --- AnsiDisplay ---------------------------------------------------------

void AnsiDisplay::Reset() {
  // The saved cursor and the record of the last final byte survive a reset.
  inEscape_ = false;
  bracketSeen_ = false;
  count_ = 0;
  params_.fill(0);
  used_ = 0;
}

void AnsiDisplay::ClearParameters() {
  // Only the parameters written since the last clear can be other than 0.
  std::fill(params_.begin() + 1, params_.begin() + 1 + used_, 0);
  // Every place that stores a parameter must raise used_, or an old value would leak into the next
  // sequence.
  used_ = 0;
}

void AnsiDisplay::Feed(const std::uint8_t* bytes, std::size_t count) {
  int wrapRow = 0;
  while (count > 0) {
    // Takes at least one byte per call, so the loop ends. The wrap row is dropped here.
    const std::size_t taken = FeedToWrap(bytes, count, wrapRow);
    bytes += taken;
    count -= taken;
  }
}

std::size_t AnsiDisplay::FeedToWrap(const std::uint8_t* bytes, std::size_t count, int& wrapRow,
                                    ForeignStop* foreign) {
  wrapRow = 0;
  if (foreign != nullptr) foreign->ended = foreign->open = false;
  pc::VideoMemory& video = screen_.video();
  std::size_t i = 0;
  while (i < count) {
    // Printable text outside an escape, in overwrite mode, goes straight into
    // the cells of the current line, up to the window's last column (where
    // teletype output wraps and may scroll).
    if (!inEscape_ && !screen_.colours().avatarInsert) {
      const int row = video.CursorRow();
      const int right = video.WindowRight();
      int column = video.CursorColumn();
      if (column < right && row >= video.WindowTop() && row <= video.WindowBottom()) {
        const std::uint8_t attr = screen_.colours().current;
        // The last column is left to Feed, which reports the wrap. From column 10 with the
        // window's edge at 80, a long run fills 10 to 79 and leaves the cursor on 80.
        pc::Cell* cell = &video.At(column, row);
        const std::size_t start = i;
        while (i < count && column < right) {
          const std::uint8_t ch = bytes[i];
          if (ch == 27 || ch == 7 || ch == 8 || ch == 10 || ch == 13) break;
          *cell++ = pc::Cell{ch, attr};
          ++column;
          ++i;
        }
        // If nothing was stored, the byte must fall through to the code below; continuing here
        // would loop forever.
        if (i != start) {
          video.SetCursor(column, row);
          continue;
        }
      }
    }
    // ESC [ together, as Feed would take them one by one.
    if (!inEscape_ && bytes[i] == 27 && i + 1 < count && bytes[i + 1] == '[') {
      // This ESC never reaches the check further down, so its position is recorded here.
      if (foreign != nullptr) foreign->start = i;
      inEscape_ = bracketSeen_ = plainForm_ = true;
      escapeColumn_ = screen_.Column();
      escapeRow_ = screen_.Row();
      count_ = 0;
      ClearParameters();
      i += 2;
    }
    // Parameters of a control sequence, without a call per byte.
    if (inEscape_ && bracketSeen_) {
      while (i < count) {
        const std::uint8_t ch = bytes[i];
        // While count_ is 0 the first digit goes through Feed, which sets count_ to 1. In ESC [
        // 12;5H, Feed takes "1", this loop takes "2;5", and Feed takes "H".
        if (ch >= '0' && ch <= '9' && count_ != 0 && count_ <= kMaxParameters) {
          const int value = params_[count_] * 10 + (ch - '0');
          if (value > 255) break;  // Feed ends the sequence
          params_[count_] = static_cast<std::uint8_t>(value);
          used_ = std::max(used_, count_);
          ++i;
        } else if (ch == ';' && count_ != 0 && count_ <= kMaxParameters) {
          ++count_;
          ++i;
        } else {
          break;
        }
      }
      // The sequence stays open for the next call, and bytes[i] below is not read past the end.
      if (i == count) break;
    }
    const bool wasInEscape = inEscape_;
    if (foreign != nullptr && bytes[i] == 27) {
      if (wasInEscape) {  // cut short: the open sequence did nothing
        // The ESC itself is not taken. With the state closed, the next call sees it as the start
        // of a new sequence.
        inEscape_ = false;
        lastFinal_ = 0;
        foreign->ended = true;
        foreign->column = escapeColumn_;
        foreign->row = escapeRow_;
        return i;
      }
      foreign->start = i;
    }
    if (Feed(bytes[i++])) {
      wrapRow = screen_.TakeWrapRow();
      break;
    }
    // The parameters stay readable after the final byte, until the next "[" clears them, so the
    // sequence can still be judged here.
    if (foreign != nullptr && wasInEscape && !inEscape_ && !ReadAlikeOnVt(*this)) {
      foreign->ended = true;
      foreign->column = escapeColumn_;
      foreign->row = escapeRow_;
      return i;
    }
  }
  if (foreign != nullptr && inEscape_) {
    foreign->open = true;
    foreign->column = escapeColumn_;
    foreign->row = escapeRow_;
  }
  return i;
}

bool AnsiDisplay::Feed(std::uint8_t ch) {
  if (ch == 27) {
    inEscape_ = true;
    bracketSeen_ = false;
    plainForm_ = true;
    escapeColumn_ = screen_.Column();
    escapeRow_ = screen_.Row();
    return false;
  }
  if (!inEscape_) return screen_.Put(ch);
  if (ch == '[') {  // CSI, ECMA-48 5.4
    if (bracketSeen_) plainForm_ = false;
    bracketSeen_ = true;
    count_ = 0;
    ClearParameters();
    return false;
  }
  if (ch >= '0' && ch <= '9') {
    if (count_ == 0) count_ = 1;
    if (count_ <= kMaxParameters) {
      const int value = params_[count_] * 10 + (ch - '0');
      // In ESC [ 256m, 25 * 10 + 6 is 256: the sequence is dropped and the "m" then appears as
      // text.
      if (value > 255) {  // a parameter never grows past 8 bits: the sequence ends, unused
        inEscape_ = false;
        lastFinal_ = 0;
        return false;
      }
      params_[count_] = static_cast<std::uint8_t>(value);
      used_ = std::max(used_, count_);
    }
    return false;
  }
  if (ch == ';') {
    if (count_ == 0) count_ = 1;
    // count_ stops at 101, and digits are stored just up to index 100, so params_ is never
    // overrun.
    if (count_ <= kMaxParameters) ++count_;  // parameters past the 100th are ignored
    return false;
  }
  inEscape_ = false;
  lastFinal_ = bracketSeen_ ? ch : 0;
  if (bracketSeen_) Final(ch);
  return false;
}

// An explicit 0 stays 0: ESC [ 0A does not move, while ESC [ A moves one row.
std::uint8_t AnsiDisplay::Count1() const { return count_ == 0 ? 1 : params_[1]; }

void AnsiDisplay::Final(std::uint8_t ch) {
  pc::VideoMemory& video = screen_.video();
  const int column = screen_.Column();
  const int row = screen_.Row();
  switch (ch) {
    case 'A': {  // CUU - ECMA-48 8.3.22
      const int n = Count1();
      // A move past the top is skipped, not shortened: from row 3, 2 reaches row 1 but 3 does
      // nothing.
      if (n < row) screen_.GotoXY(column, row - n);
      break;
    }
    case 'B':  // CUD - ECMA-48 8.3.19
      screen_.GotoXY(column, row + Count1());
      break;
    case 'C':  // CUF - ECMA-48 8.3.20
      screen_.GotoXY(column + Count1(), row);
      break;
    case 'D': {  // CUB - ECMA-48 8.3.18
      const int n = Count1();
      if (n < column) screen_.GotoXY(column - n, row);
      break;
    }
    case 'H':    // CUP - ECMA-48 8.3.21
    case 'f': {  // HVP - ECMA-48 8.3.63
      // An omitted parameter reads as 0, so ESC [ ;5H goes to row 1, column 5.
      const int r = params_[1] == 0 ? 1 : params_[1];
      const int c = params_[2] == 0 ? 1 : params_[2];
      screen_.GotoXY(c, r);
      break;
    }
    case 'J':  // ED - ECMA-48 8.3.39: only "2" (the whole screen) acts
      if (params_[1] == 2) screen_.ClearWindow();
      break;
    case 'K':  // EL - ECMA-48 8.3.41
      screen_.ClearToLineEnd();
      break;
    case 'L':  // IL - ECMA-48 8.3.67
    case 'M': {  // DL - ECMA-48 8.3.32
      video.SetTextAttr(screen_.colours().current);
      const int n = std::min<int>(Count1(), pc::kRows);
      for (int i = 0; i < n; ++i) {
        if (ch == 'L') {
          video.InsertLine();
        } else {
          video.DeleteLine();
        }
      }
      break;
    }
    case 'm':  // SGR - ECMA-48 8.3.117
      Sgr();
      break;
    case 's':  // save cursor (ANSI.SYS)
      savedColumn_ = column;
      savedRow_ = row;
      break;
    case 'u':  // restore cursor (ANSI.SYS)
      screen_.GotoXY(savedColumn_, savedRow_);
      break;
    default:
      break;
  }
}

void AnsiDisplay::Sgr() {
  OutputColours& colours = screen_.colours();
  std::uint8_t c = colours.current;
  // ESC [ m runs once on params_[1], which is 0, and so resets the colour. The cap is needed
  // because count_ can be 101.
  const int count = count_ == 0 ? 1 : std::min<int>(count_, kMaxParameters);
  // Whether a VT-type terminal reads every parameter alike (ReadAlikeOnVt).
  bool shared = true;
  for (int i = 1; i <= count; ++i) {
    const std::uint8_t p = params_[i];
    switch (p) {
      case 0:
        c = WithBackground(WithForeground(c, 7), 0);
        c &= static_cast<std::uint8_t>(~8);
        break;
      case 1: c |= 8; break;
      case 2: c &= static_cast<std::uint8_t>(~8); shared = false; break;
      case 22: c &= static_cast<std::uint8_t>(~8); break;
      case 4: c = WithForeground(c, 1); shared = false; break;
      case 5: c |= 128; break;
      // Sets fixed colours instead of swapping: 30 becomes 112, and 27 later gives 7, not the
      // earlier 30.
      case 7: c = WithBackground(WithForeground(c, 0), 7); shared = false; break;
      case 8: c = WithBackground(WithForeground(c, 0), 0); shared = false; break;
      case 24: c = WithForeground(c, 7); shared = false; break;
      case 25: c = WithForeground(c, colours.lastSent & 15); shared = false; break;
      case 27: c = WithBackground(WithForeground(c, 7), 0); shared = false; break;
      default:
        if (p >= 30 && p <= 37) {
          // WithForeground replaces intensity and blink too, so both are carried over in the
          // value. ESC [ 1;31m from colour 7: 1 gives 15, then 8 + 4 = 12.
          c = WithForeground(c, static_cast<std::uint8_t>((c & 136) + kAnsiColour[p - 30]));
        } else if (p >= 40 && p <= 47) {
          c = WithBackground(c, kAnsiColour[p - 40]);
        } else {
          shared = false;
        }
        break;
    }
  }
  // Stored after the loop, since parameter 25 reads lastSent as it was before this sequence.
  colours.current = c;
  colours.lastSent = c;
  sgrShared_ = shared;
}

}  // namespace kelmar
