// The 80x25 colour text screen: video memory (character and attribute cells)
// with BIOS/CRT-style teletype output inside a window. Pure memory, no I/O:
// the console (console.h) draws it on the sysop's terminal, redrawing the
// cells that differ from what it drew last.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

// Positions are column and row from 1, as the door's screens count them.
class VideoMemory {
 public:
  VideoMemory();

  // Cells, row-major, 80x25.
  Cell& At(int column, int row) { return cells_[Index(column, row)]; }
  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  const std::array<Cell, kColumns * kRows>& Cells() const { return cells_; }
  std::array<Cell, kColumns * kRows>& Cells() { return cells_; }

  // BIOS video mode byte (0040:0049): 3 colour text, 7 monochrome.
  std::uint8_t Mode() const { return mode_; }
  void SetMode(std::uint8_t mode) { mode_ = mode; }

  // Text attribute used by teletype output and clearing.
  std::uint8_t TextAttr() const { return textAttr_; }
  void SetTextAttr(std::uint8_t attr) { textAttr_ = attr; }

  // The output window (absolute columns and rows, inclusive). As CRT's
  // Window: an impossible window is ignored; a valid one puts the cursor on
  // its top left corner.
  void SetWindow(int left, int top, int right, int bottom);
  int WindowLeft() const { return winLeft_; }
  int WindowTop() const { return winTop_; }
  int WindowRight() const { return winRight_; }
  int WindowBottom() const { return winBottom_; }

  // Cursor in absolute screen coordinates.
  int CursorColumn() const { return curCol_; }
  int CursorRow() const { return curRow_; }
  void SetCursor(int column, int row);  // clipped to the screen
  // Cursor relative to the window, as CRT's GotoXY/WhereX/WhereY do; a
  // position outside the window is ignored.
  void GotoXY(int x, int y);
  int WhereX() const { return curCol_ - winLeft_ + 1; }
  int WhereY() const { return curRow_ - winTop_ + 1; }

  // Teletype output of one character with TextAttr(): 7 rings the bell,
  // 8 moves back (not past the window's left edge), 10 moves down (scrolling
  // the window at its bottom), 13 goes to the window's left edge; anything
  // else is stored and the cursor advances, wrapping and scrolling. A line
  // feed on or below the window's bottom row scrolls the window and leaves
  // the cursor on its bottom row.
  void Write(std::uint8_t ch);
  void ClearWindow();            // blanks in TextAttr(), cursor to the window's top left
  void ClearToLineEnd();         // from the cursor to the window's right edge
  void InsertLine();             // at the cursor row, inside the window
  void DeleteLine();             // at the cursor row, inside the window
  void ScrollUp(int lines = 1);  // the window's contents up; blank lines at the bottom

  // Bells rung since the last call (the console beeps that many times).
  unsigned TakeBells();

 private:
  static int Index(int column, int row) { return (row - 1) * kColumns + (column - 1); }
  void LineFeed();
  void FillRow(int row, int left, int right, std::uint8_t attr);
  void CopyRow(int from, int to);  // window columns only

  std::array<Cell, kColumns * kRows> cells_{};
  std::uint8_t mode_ = 3;
  std::uint8_t textAttr_ = 7;
  int winLeft_ = 1, winTop_ = 1, winRight_ = kColumns, winBottom_ = kRows;
  int curCol_ = 1, curRow_ = 1;
  unsigned bells_ = 0;
};

}  // namespace pc
