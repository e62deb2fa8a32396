// The local ANSI display alone: bytes in, cells, cursor and colour out.
#include "framework/core/ansi_display.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/bytes.h"

namespace kelmar::test {
namespace {

using test::RowText;

// Feeds escape sequences and text to an AnsiDisplay on an in-memory screen and checks what they
// leave behind. Display, screen, video memory and colours share one state, so a test can set up a
// cursor, window or colour directly and read the result back the same way. State carries over
// between Feed calls and table rows of one test, while each test starts with a new fixture. The
// members are declared in the order in which they depend on each other.
struct AnsiFixture : ::testing::Test {
  pc::VideoMemory video;
  OutputColours colours;
  bool statusShown = false;
  LocalScreen screen{video, colours, [this] { return statusShown; }};
  AnsiDisplay ansi{screen};

  void Feed(std::string_view bytes) {
    for (char c : bytes) ansi.Feed(static_cast<std::uint8_t>(c));
  }
};

TEST_F(AnsiFixture, CursorSequences) {
  struct Case {
    const char* name;
    int startColumn, startRow;
    const char* bytes;
    int column, row;
  } cases[] = {
      {"CUP", 1, 1, "\x1b[5;10H", 10, 5},
      {"CUP home", 30, 7, "\x1b[H", 1, 1},
      {"HVP", 1, 1, "\x1b[3;4f", 4, 3},
      {"CUP zeros count as 1", 9, 9, "\x1b[0;0H", 1, 1},
      {"CUP outside the window is ignored", 9, 9, "\x1b[30;5H", 9, 9},
      {"CUU", 5, 10, "\x1b[3A", 5, 7},
      {"CUU without a number", 5, 10, "\x1b[A", 5, 9},
      {"CUU as far as the top is ignored", 5, 3, "\x1b[3A", 5, 3},
      {"CUD", 5, 10, "\x1b[2B", 5, 12},
      {"CUF", 5, 10, "\x1b[10C", 15, 10},
      {"CUB", 15, 10, "\x1b[4D", 11, 10},
      {"CUB as far as the edge is ignored", 4, 10, "\x1b[4D", 4, 10},
      {"save and restore", 7, 8, "\x1b[s\x1b[20;20H\x1b[u", 7, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start is set in video memory, so no row depends on where the last one ended.
    video.GotoXY(c.startColumn, c.startRow);
    Feed(c.bytes);
    EXPECT_EQ(video.WhereX(), c.column);
    EXPECT_EQ(video.WhereY(), c.row);
    // An unfinished sequence would swallow the first bytes of the next row.
    EXPECT_FALSE(ansi.InEscape());
  }
}

// Foreground is bits 0-2, intensity bit 3, background bits 4-6 and blink bit 7. From 7, the values
// 1;33;44 give 0x0F, then 0x0E, then 0x1E.
TEST_F(AnsiFixture, SgrColours) {
  struct Case {
    std::uint8_t before;
    const char* bytes;
    std::uint8_t after;
  } cases[] = {
      {7, "\x1b[1;33;44m", 0x1E},  // yellow on blue
      {0x1E, "\x1b[0m", 7},
      {7, "\x1b[m", 7},
      {0x1F, "\x1b[m", 7},          // no parameter is one parameter 0
      {7, "\x1b[5m", 0x87},
      {0x8F, "\x1b[31m", 0x8C},     // the colour keeps intensity and blink
      {0x1E, "\x1b[7m", 0x70},
      {0x1E, "\x1b[8m", 0x00},
      {0x0E, "\x1b[22m", 0x06},
      {0x0E, "\x1b[2m", 0x06},
      {0x17, "\x1b[4m", 0x11},
      {0x1E, "\x1b[27m", 0x07},
      {0x1E, "\x1b[47m", 0x7E},
      {0x07, "\x1b[99m", 0x07},     // unknown values do nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes + 1);
    colours.current = c.before;
    Feed(c.bytes);
    EXPECT_EQ(colours.current, c.after);
    // Even a sequence that changes nothing brings lastSent level with current: the row for 99
    // starts with 0x7E left there.
    EXPECT_EQ(colours.lastSent, c.after);
  }
}

TEST_F(AnsiFixture, TextTakesTheCurrentColourAndEscapesAreNeverShown) {
  Feed("\x1b[1;32mab\x1b[0mc");
  EXPECT_EQ(RowText(video, 1, 1, 4), "abc ");
  EXPECT_EQ(video.At(1, 1).attr, 0x0A);
  EXPECT_EQ(video.At(3, 1).attr, 0x07);
}

// The last digit takes 30 to 300, past 255, and ends the sequence there.
TEST_F(AnsiFixture, ParameterPastEightBitsEndsTheSequenceUnused) {
  Feed("\x1b[300m");
  EXPECT_EQ(colours.current, 7);
  EXPECT_EQ(RowText(video, 1, 1, 2), "m ");  // the "m" is an ordinary character
}

TEST_F(AnsiFixture, EraseDisplayOnlyWithTwo) {
  Feed("xyz\x1b[J");
  EXPECT_EQ(RowText(video, 1, 1, 3), "xyz");
  // Differs from the default 7, to show that a clear fills with the current colour.
  colours.current = 0x10;
  Feed("\x1b[2J");
  EXPECT_EQ(RowText(video, 1, 1, 3), "   ");
  EXPECT_EQ(video.At(40, 25).attr, 0x10);
  EXPECT_EQ(video.WhereX(), 1);
  EXPECT_EQ(video.WhereY(), 1);
}

TEST_F(AnsiFixture, EraseLineAndInsertDeleteLines) {
  Feed("\x1b[1;1Hline1\x1b[2;1Hline2\x1b[3;1Hline3");
  Feed("\x1b[1;3H\x1b[K");
  EXPECT_EQ(RowText(video, 1, 1, 5), "li   ");
  Feed("\x1b[2;1H\x1b[L");
  EXPECT_EQ(RowText(video, 2, 1, 5), "     ");
  EXPECT_EQ(RowText(video, 3, 1, 5), "line2");
  // Deletes the blank row 2 and line2 on row 3, so line3 moves up from row 4.
  Feed("\x1b[2M");
  EXPECT_EQ(RowText(video, 2, 1, 5), "line3");
}

TEST_F(AnsiFixture, ManyParametersAreBounded) {
  std::string bytes = "\x1b[";
  for (int i = 0; i < 300; ++i) bytes += "1;";
  bytes += "44m";
  Feed(bytes);
  EXPECT_EQ(colours.current, 0x0F);  // the 101st and later parameters are ignored
  EXPECT_FALSE(ansi.InEscape());
}

TEST_F(AnsiFixture, EscapeWithoutBracketActsOnNothing) {
  // The literal is split because the hex escape would otherwise take in the 5.
  Feed("\x1b" "5Hx");
  EXPECT_EQ(video.At(1, 1).ch, 'x');
}

TEST_F(AnsiFixture, InsertModeShiftsTheLine) {
  Feed("abcd");
  video.GotoXY(2, 1);
  colours.avatarInsert = true;
  Feed("X\r");
  EXPECT_EQ(RowText(video, 1, 1, 6), "aXbcd ");
  EXPECT_EQ(video.WhereX(), 1);  // CR moved without shifting
}

TEST_F(AnsiFixture, ScrollingStaysInTheWindowWhileTheStatusLineIsShown) {
  // The window alone confines the scroll here, as statusShown stays false.
  video.SetWindow(1, 1, 80, 23);
  video.At(1, 24) = pc::Cell{'S', 0x70};
  Feed("\x1b[23;1Hbottom\r\n");
  EXPECT_EQ(video.At(1, 24).ch, 'S');
  EXPECT_EQ(RowText(video, 22, 1, 6), "bottom");
}

}  // namespace
}  // namespace kelmar::test
