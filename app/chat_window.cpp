#include "app/chat_window.h"

namespace kelmar {

ChatWindow::ChatWindow(ChatWindowLayout layout) : layout_(layout), row_(layout.firstRow) {}

void ChatWindow::Type(std::uint8_t ch, std::vector<ChatDraw>& draws) {
  draws.push_back({ChatDraw::Kind::kText, column_, row_, std::string(1, static_cast<char>(ch))});
  Text(row_).push_back(static_cast<char>(ch));
  if (++column_ > kChatColumns) WrapFullRow(draws);
}

void ChatWindow::Backspace(std::vector<ChatDraw>& draws) {
  if (column_ == 1) return;
  Text(row_).pop_back();
  --column_;
  draws.push_back({ChatDraw::Kind::kText, column_, row_, " "});
}

void ChatWindow::Enter(std::vector<ChatDraw>& draws) { NextRow(draws); }

// The row is full (the text of a row is always as long as the cursor is
// past its first column, so it holds 80 characters now).
void ChatWindow::WrapFullRow(std::vector<ChatDraw>& draws) {
  std::string& text = Text(row_);
  if (text[kChatColumns - 1] == ' ') {
    NextRow(draws);
    return;
  }
  // The last blank in columns 79 down to 1; none counts as column 1.
  int blank = 1;
  for (int position = kChatColumns - 1; position >= 1; --position) {
    if (text[static_cast<std::size_t>(position - 1)] == ' ') {
      blank = position;
      break;
    }
  }
  if (blank < kChatCarryFrom) {
    // No blank far enough right: the word is cut at the margin.
    NextRow(draws);
    return;
  }
  std::string carry = text.substr(static_cast<std::size_t>(blank));
  text.resize(static_cast<std::size_t>(blank));
  draws.push_back({ChatDraw::Kind::kClearToEnd, blank, row_, {}});
  NextRow(draws);
  draws.push_back({ChatDraw::Kind::kText, 1, row_, carry});
  column_ = static_cast<int>(carry.size()) + 1;
  Text(row_) = std::move(carry);
}

void ChatWindow::NextRow(std::vector<ChatDraw>& draws) {
  ++row_;
  column_ = 1;
  if (row_ > LastRow()) {
    Scroll(draws);
  } else {
    Text(row_).clear();
  }
}

// The window's last two rows move to its top, the rest is blank, and typing
// goes on at the third row.
void ChatWindow::Scroll(std::vector<ChatDraw>& draws) {
  const int first = layout_.firstRow;
  for (int row = first; row <= LastRow(); ++row) draws.push_back({ChatDraw::Kind::kClearToEnd, 1, row, {}});
  texts_[0] = std::move(texts_[kChatWindowRows - 2]);
  texts_[1] = std::move(texts_[kChatWindowRows - 1]);
  for (std::size_t i = 2; i < texts_.size(); ++i) texts_[i].clear();
  for (int i = 0; i < 2; ++i) {
    if (!texts_[static_cast<std::size_t>(i)].empty())
      draws.push_back({ChatDraw::Kind::kText, 1, first + i, texts_[static_cast<std::size_t>(i)]});
  }
  row_ = first + 2;
  column_ = 1;
}

}  // namespace kelmar
