// Video memory and its teletype output, with the cursor and window rules of
// Turbo Pascal's CRT unit: positions count from 1, GotoXY is relative to the
// window, a character written in the window's last column moves the cursor
// to the start of the next line, and a line feed on the window's bottom row
// scrolls the window's contents up.
#include "pc/video.h"

#include <algorithm>

namespace pc {

VideoMemory::VideoMemory() = default;

void VideoMemory::SetWindow(int left, int top, int right, int bottom) {
  // As CRT's Window: an impossible window is ignored, a valid one homes the
  // cursor to its top left corner.
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) {
    return;
  }
  winLeft_ = left;
  winTop_ = top;
  winRight_ = right;
  winBottom_ = bottom;
  curCol_ = left;
  curRow_ = top;
}

void VideoMemory::SetCursor(int column, int row) {
  curCol_ = std::clamp(column, 1, kColumns);
  curRow_ = std::clamp(row, 1, kRows);
}

void VideoMemory::GotoXY(int x, int y) {
  const int column = winLeft_ + x - 1;
  const int row = winTop_ + y - 1;
  if (x < 1 || y < 1 || column > winRight_ || row > winBottom_) return;
  curCol_ = column;
  curRow_ = row;
}

void VideoMemory::LineFeed() {
  // A cursor on or below the window's bottom row scrolls the window and stays
  // on its bottom row, so output never runs into the rows below the window
  // (the status line).
  if (curRow_ >= winBottom_) {
    ScrollUp(1);
    curRow_ = winBottom_;
  } else {
    ++curRow_;
  }
}

void VideoMemory::Write(std::uint8_t ch) {
  switch (ch) {
    case 7:
      ++bells_;
      return;
    case 8:
      if (curCol_ > winLeft_) --curCol_;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      curCol_ = winLeft_;
      return;
    default:
      break;
  }
  cells_[Index(curCol_, curRow_)] = Cell{ch, textAttr_};
  if (curCol_ >= winRight_) {
    curCol_ = winLeft_;
    LineFeed();
  } else {
    ++curCol_;
  }
}

void VideoMemory::FillRow(int row, int left, int right, std::uint8_t attr) {
  for (int column = left; column <= right; ++column) {
    cells_[Index(column, row)] = Cell{' ', attr};
  }
}

void VideoMemory::ClearWindow() {
  for (int row = winTop_; row <= winBottom_; ++row) FillRow(row, winLeft_, winRight_, textAttr_);
  curCol_ = winLeft_;
  curRow_ = winTop_;
}

void VideoMemory::ClearToLineEnd() {
  if (curCol_ > winRight_) return;
  FillRow(curRow_, std::max(curCol_, winLeft_), winRight_, textAttr_);
}

void VideoMemory::CopyRow(int from, int to) {
  for (int column = winLeft_; column <= winRight_; ++column) {
    cells_[Index(column, to)] = cells_[Index(column, from)];
  }
}

void VideoMemory::InsertLine() {
  if (curRow_ < winTop_ || curRow_ > winBottom_) return;
  for (int row = winBottom_; row > curRow_; --row) CopyRow(row - 1, row);
  FillRow(curRow_, winLeft_, winRight_, textAttr_);
}

void VideoMemory::DeleteLine() {
  if (curRow_ < winTop_ || curRow_ > winBottom_) return;
  for (int row = curRow_; row < winBottom_; ++row) CopyRow(row + 1, row);
  FillRow(winBottom_, winLeft_, winRight_, textAttr_);
}

void VideoMemory::ScrollUp(int lines) {
  if (lines <= 0) return;
  const int height = winBottom_ - winTop_ + 1;
  const int n = std::min(lines, height);
  for (int row = winTop_; row + n <= winBottom_; ++row) CopyRow(row + n, row);
  for (int row = winBottom_ - n + 1; row <= winBottom_; ++row) {
    FillRow(row, winLeft_, winRight_, textAttr_);
  }
}

unsigned VideoMemory::TakeBells() {
  const unsigned bells = bells_;
  bells_ = 0;
  return bells;
}

}  // namespace pc
