// One window of the split-screen chat as state without I/O: the cursor, the
// text typed on each of its ten rows, the word wrap at the right margin and
// the scroll that keeps the last two rows. Each key gives the changes to the
// window's picture as a list of draws, which the chat carries out on the
// screens (and the tests on a picture of their own).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmar {

inline constexpr int kChatWindowRows = 10;
inline constexpr int kChatColumns = 80;
// A blank at this column or later lets the word after it move to the next
// row whole; an earlier one (or none) cuts the word at the margin.
inline constexpr int kChatCarryFrom = 10;

// Where a window sits and how its text shows.
struct ChatWindowLayout {
  int firstRow;         // the window's top row on the screen
  std::uint8_t colour;  // the text's foreground
};
// The sysop's window: rows 2 to 11 under the name bar on row 1.
inline constexpr ChatWindowLayout kSysopWindow{2, 3};
// The caller's window: rows 13 to 22 under the name bar on row 12.
inline constexpr ChatWindowLayout kCallerWindow{13, 4};

// One change to the window's picture, in screen columns and rows.
struct ChatDraw {
  enum class Kind : std::uint8_t {
    kText,        // `text` written from (column, row)
    kClearToEnd,  // (column, row) to the row's end blanked
  };
  Kind kind = Kind::kText;
  int column = 1;
  int row = 1;
  std::string text;
  bool operator==(const ChatDraw&) const = default;
};

class ChatWindow {
 public:
  explicit ChatWindow(ChatWindowLayout layout);

  // A character typed (the caller of this keeps control codes away): written
  // at the cursor, then the word wrap when the row is full.
  void Type(std::uint8_t ch, std::vector<ChatDraw>& draws);
  // Backspace: the row's last character blanked and the cursor back one; at
  // column 1 nothing happens.
  void Backspace(std::vector<ChatDraw>& draws);
  // Enter: column 1 of the next row (scrolling at the window's end).
  void Enter(std::vector<ChatDraw>& draws);

  const ChatWindowLayout& Layout() const { return layout_; }
  int Column() const { return column_; }  // 1 to 80
  int Row() const { return row_; }        // a screen row of the window
  // What has been typed on a screen row of the window since the cursor came
  // to it (a carried word included).
  const std::string& RowText(int row) const { return texts_[static_cast<std::size_t>(row - layout_.firstRow)]; }

 private:
  std::string& Text(int row) { return texts_[static_cast<std::size_t>(row - layout_.firstRow)]; }
  int LastRow() const { return layout_.firstRow + kChatWindowRows - 1; }
  // The cursor to the next row; past the window's last row, the scroll.
  void NextRow(std::vector<ChatDraw>& draws);
  void Scroll(std::vector<ChatDraw>& draws);
  void WrapFullRow(std::vector<ChatDraw>& draws);

  ChatWindowLayout layout_;
  int column_ = 1;
  int row_;
  std::array<std::string, kChatWindowRows> texts_{};
};

}  // namespace kelmar
