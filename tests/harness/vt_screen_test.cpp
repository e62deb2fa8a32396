// VtScreen reads libvterm's cells back as PC cells.
#include <gtest/gtest.h>

#include "tests/harness/vt_screen.h"

namespace {

using kelmar::test::VtScreen;

TEST(VtScreen, ColoursComeBackAsPcAttributes) {
  struct Case {
    const char* sgr;
    std::uint8_t attr;
  };
  // ANSI and the PC number colours differently: ESC[1;33;44m is ANSI yellow 3, PC 6, plus 8 for
  // bold, on ANSI blue 4, PC 1, which gives 0x1E. Bit 7 stands for blink (0x84) and for a bright
  // background (0x97) alike.
  for (const Case& c : {Case{"\x1b[0m", 0x07}, Case{"\x1b[1;33;44m", 0x1E}, Case{"\x1b[0;31m", 0x04},
                        Case{"\x1b[0;5;31m", 0x84}, Case{"\x1b[0;7m", 0x70}, Case{"\x1b[0;94;41m", 0x49},
                        Case{"\x1b[0;37;104m", 0x97}, Case{"\x1b[0;1;36;46m", 0x3B},
                        Case{"\x1b[0;38;2;170;85;0m", 0x06}}) {
    // A new screen for each case: the second sequence has no reset in front, so colours left by an
    // earlier case would show in its result.
    VtScreen screen;
    screen.Feed(std::string(c.sgr) + "X");
    // The + 1 skips the ESC, so that a failure message does not recolour the terminal it is
    // printed on.
    EXPECT_EQ(screen.Cell(1, 1), (pc::Cell{'X', c.attr})) << c.sgr + 1;
  }
}

TEST(VtScreen, Cp437GlyphsCursorBellsAndReplies) {
  VtScreen screen;
  // 0x9B is the cent sign in code page 437 but the 8-bit form of CSI to a terminal, so it has to
  // arrive as a glyph and not open a sequence.
  screen.FeedCp437("\xC9\xCD\xBB \x9B\x07\x1b[5;10H\x1b[6n");
  EXPECT_EQ(screen.Row(1), "╔═╗ ¢");
  EXPECT_EQ(screen.Cell(1, 1).ch, 0xC9);
  EXPECT_EQ(screen.Cell(5, 1).ch, 0x9B);
  EXPECT_EQ(screen.Cell(6, 1).ch, ' ');
  EXPECT_EQ(screen.CursorColumn(), 10);
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.Bells(), 1u);
  EXPECT_EQ(screen.TakeReplies(), "\x1b[5;10R");
  EXPECT_TRUE(screen.Contains("═╗"));
  EXPECT_EQ(screen.Row(2), "");
}

TEST(VtScreen, AvatarCommandsShowAsAnAvatarTerminalShowsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    int column, row;          // where to look
    std::string text;         // the row's text from there
    std::uint8_t attr;        // the attribute of that first cell
  };
  for (const Case& c : {
           // The literal is split before AB because a hex escape swallows the hex digits that
           // follow it.
           Case{"colour", "\x16\x01\x1e" "AB", 1, 1, "AB", 0x1E},
           Case{"colour drops bit 7, blink command sets it", "\x16\x01\x9e" "A\x16\x02" "B", 2, 1, "B", 0x9E},
           Case{"repeat", "\x19-\x05" "x", 1, 1, "-----x", 0x07},
           Case{"go to row, column", "\x16\x08\x05\x0a" "X", 10, 5, "X", 0x07},
           Case{"moves", "\x16\x08\x05\x0a\x16\x03\x16\x06\x16\x06\x16\x04\x16\x05" "Y", 11, 5, "Y", 0x07},
           Case{"clear screen uses colour 3", "junk\x0c" "Z", 1, 1, "Z", 0x03},
           Case{"clear to end of line", "abcdef\x16\x08\x01\x03\x16\x07", 1, 1, "ab", 0x07},
           Case{"repeat pattern", "\x16\x19\x02" "ab\x03", 1, 1, "ababab", 0x07},
           Case{"fill area", "\x16\x08\x02\x03\x16\x0d\x4f*\x02\x03", 3, 3, "***", 0x4F},
           Case{"clear area", "xxxxx\x16\x08\x01\x02\x16\x0c\x17\x01\x02", 1, 1, "x  xx", 0x07},
           Case{"delete character", "abc\x16\x08\x01\x01\x16\x0e", 1, 1, "bc", 0x07},
           Case{"insert mode", "abc\x16\x08\x01\x01\x16\x09" "X", 1, 1, "Xabc", 0x07},
           Case{"scroll area up", "1\r\n2\r\n3\x16\x0a\x01\x01\x01\x03\x50", 1, 1, "2", 0x07},
           Case{"^V and a byte that is no command: passed on, A not swallowed", "\x16\x10" "A", 1, 1, "A", 0x07},
       }) {
    VtScreen screen;
    // Split in two to show that a command may span calls.
    const std::size_t half = c.bytes.size() / 2;
    // With the colour case's 5 bytes, half is 2: the first call ends after ^V^A and the attribute
    // 0x1E comes with the second.
    screen.FeedAvatar(c.bytes.substr(0, half));
    screen.FeedAvatar(c.bytes.substr(half));
    std::string shown;
    for (std::size_t i = 0; i < c.text.size(); ++i) {
      shown += static_cast<char>(screen.Cell(c.column + static_cast<int>(i), c.row).ch);
    }
    EXPECT_EQ(shown, c.text) << c.name;
    EXPECT_EQ(screen.Cell(c.column, c.row).attr, c.attr) << c.name;
  }
}

}  // namespace
