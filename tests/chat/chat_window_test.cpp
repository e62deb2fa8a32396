// The chat window's word wrap, backspace, Enter and scroll as tables on the
// window state alone: keys in, then the cursor, the row texts and the
// picture its draws leave (each draw carried out on a plain 80-column
// picture of the screen).
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/chat_window.h"

namespace kelmar::test {
namespace {

std::string Rep(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// Rows of the screen as the window's draws leave them.
struct Picture {
  std::array<std::string, 26> rows;
  Picture() { rows.fill(Rep(80, ' ')); }
  void Apply(const std::vector<ChatDraw>& draws) {
    for (const ChatDraw& d : draws) {
      std::string& row = rows[static_cast<std::size_t>(d.row)];
      ASSERT_GE(d.column, 1);
      ASSERT_LE(d.column, 80);
      if (d.kind == ChatDraw::Kind::kClearToEnd) {
        row.replace(static_cast<std::size_t>(d.column - 1), std::string::npos, Rep(81 - d.column, ' '));
      } else {
        ASSERT_LE(d.column - 1 + static_cast<int>(d.text.size()), 80) << "a draw past the margin";
        row.replace(static_cast<std::size_t>(d.column - 1), d.text.size(), d.text);
      }
    }
  }
  std::string Trimmed(int row) const {
    std::string text = rows[static_cast<std::size_t>(row)];
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
};

// "\b" is Backspace, "\r" Enter, anything else a typed character.
void Press(ChatWindow& window, Picture& picture, const std::string& keys) {
  std::vector<ChatDraw> draws;
  for (char key : keys) {
    draws.clear();
    if (key == '\b') {
      window.Backspace(draws);
    } else if (key == '\r') {
      window.Enter(draws);
    } else {
      window.Type(static_cast<std::uint8_t>(key), draws);
    }
    picture.Apply(draws);
  }
}

// Lines L<n> typed and ended with Enter on every row of the caller's window
// but its last, which the case then types on.
std::string CallerRowsBeforeLast() {
  std::string keys;
  for (int row = 13; row <= 21; ++row) keys += "L" + std::to_string(row) + "\r";
  return keys;
}

struct WindowCase {
  const char* name;
  ChatWindowLayout layout;
  std::string keys;
  int column, row;                    // the cursor afterwards
  std::map<int, std::string> shown;   // the window's rows that are not blank
  std::map<int, std::string> texts;   // row texts that are not empty
};

const std::string kWord59 = Rep(59, 'b');

const std::vector<WindowCase> kCases = {
    {"EightyFiveCharactersWithoutABlank", kCallerWindow, Rep(85, 'x'), 6, 14,
     {{13, Rep(80, 'x')}, {14, Rep(5, 'x')}}, {{13, Rep(80, 'x')}, {14, Rep(5, 'x')}}},
    {"WordLandingInColumn80MovesWhole", kCallerWindow, Rep(20, 'a') + " " + kWord59, 60, 14,
     {{13, Rep(20, 'a')}, {14, kWord59}}, {{13, Rep(20, 'a') + " "}, {14, kWord59}}},
    {"WordLandingInColumn80ThenTyping", kCallerWindow, Rep(20, 'a') + " " + kWord59 + "cd", 62, 14,
     {{13, Rep(20, 'a')}, {14, kWord59 + "cd"}}, {{13, Rep(20, 'a') + " "}, {14, kWord59 + "cd"}}},
    {"BlankInColumn80EndsTheRow", kCallerWindow, Rep(79, 'a') + " ", 1, 14,
     {{13, Rep(79, 'a')}}, {{13, Rep(79, 'a') + " "}}},
    {"BlankInColumn10StillCarries", kCallerWindow, Rep(9, 'a') + " " + Rep(70, 'b'), 71, 14,
     {{13, Rep(9, 'a')}, {14, Rep(70, 'b')}}, {{13, Rep(9, 'a') + " "}, {14, Rep(70, 'b')}}},
    {"BlankInColumn9CutsAtTheMargin", kCallerWindow, Rep(8, 'a') + " " + Rep(72, 'b'), 2, 14,
     {{13, Rep(8, 'a') + " " + Rep(71, 'b')}, {14, "b"}}, {{13, Rep(8, 'a') + " " + Rep(71, 'b')}, {14, "b"}}},
    {"BackspaceAtColumn1DoesNothing", kCallerWindow, "\b", 1, 13, {}, {}},
    {"BackspaceErasesTheLastCharacter", kCallerWindow, "abc\b\bd", 3, 13, {{13, "ad"}}, {{13, "ad"}}},
    {"BackspaceStopsAtTheWrappedRowsStart", kCallerWindow, Rep(82, 'x') + "\b\b\b", 1, 14,
     {{13, Rep(80, 'x')}}, {{13, Rep(80, 'x')}}},
    {"EnterGoesToTheNextRow", kSysopWindow, "hi\r", 1, 3, {{2, "hi"}}, {{2, "hi"}}},
    {"EnterOnTheLastRowScrolls", kCallerWindow, CallerRowsBeforeLast() + "L22\r", 1, 15,
     {{13, "L21"}, {14, "L22"}}, {{13, "L21"}, {14, "L22"}}},
    {"EnterOnTheSysopsLastRowScrolls", kSysopWindow, "\r\r\r\r\r\r\r\r\rtop\r", 1, 4, {{3, "top"}},
     {{3, "top"}}},
    {"CarryOnTheLastRowScrollsFirst", kCallerWindow, CallerRowsBeforeLast() + Rep(20, 'a') + " " + kWord59, 60, 15,
     {{13, "L21"}, {14, Rep(20, 'a')}, {15, kWord59}}, {{13, "L21"}, {14, Rep(20, 'a') + " "}, {15, kWord59}}},
    {"CutOnTheLastRowScrolls", kCallerWindow, CallerRowsBeforeLast() + Rep(83, 'z'), 4, 15,
     {{13, "L21"}, {14, Rep(80, 'z')}, {15, "zzz"}}, {{13, "L21"}, {14, Rep(80, 'z')}, {15, "zzz"}}},
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class ChatWindowTable : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ChatWindowTable, CursorTextsAndPicture) {
  const WindowCase& c = GetParam();
  ChatWindow window(c.layout);
  Picture picture;
  Press(window, picture, c.keys);
  EXPECT_EQ(window.Column(), c.column);
  EXPECT_EQ(window.Row(), c.row);
  for (int row = c.layout.firstRow; row < c.layout.firstRow + kChatWindowRows; ++row) {
    const auto shown = c.shown.find(row);
    EXPECT_EQ(picture.Trimmed(row), shown == c.shown.end() ? "" : shown->second) << "row " << row;
    const auto text = c.texts.find(row);
    EXPECT_EQ(window.RowText(row), text == c.texts.end() ? "" : text->second) << "text of row " << row;
  }
  // The cursor stands behind the text of its row.
  EXPECT_EQ(static_cast<int>(window.RowText(window.Row()).size()), window.Column() - 1);
}

INSTANTIATE_TEST_SUITE_P(Wrap, ChatWindowTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Long typing never leaves the window: a thousand characters of words keep
// every draw inside it and on the screen, whatever the wrap does.
TEST(ChatWindow, LongTypingStaysInsideTheWindow) {
  for (const ChatWindowLayout& layout : {kSysopWindow, kCallerWindow}) {
    ChatWindow window(layout);
    std::vector<ChatDraw> draws;
    for (int i = 0; i < 1000; ++i) {
      draws.clear();
      window.Type(static_cast<std::uint8_t>(i % 7 == 6 ? ' ' : 'a' + i % 26), draws);
      for (const ChatDraw& d : draws) {
        EXPECT_GE(d.row, layout.firstRow);
        EXPECT_LT(d.row, layout.firstRow + kChatWindowRows);
      }
      ASSERT_GE(window.Row(), layout.firstRow);
      ASSERT_LT(window.Row(), layout.firstRow + kChatWindowRows);
    }
  }
}

}  // namespace
}  // namespace kelmar::test
