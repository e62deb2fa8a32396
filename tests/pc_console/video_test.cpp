// Teletype output of the video memory, as a table: what is written, where the
// cursor ends and what the rows then hold.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pc/video.h"
#include "tests/harness/bytes.h"

namespace {

using kelmar::test::RowText;
using pc::VideoMemory;

// Feeds the text byte by byte through Write, so CR, LF, backspace and bell act as teletype
// controls while the other characters land in cells at the cursor.
void Put(VideoMemory& video, const std::string& text) {
  // Plain char may be signed, so the cast keeps codes above 127 in the range 128 to 255 instead of
  // negative.
  for (char c : text) video.Write(static_cast<std::uint8_t>(c));
}

// Fills every row with its own letter so that scrolls and shifts show.
void Letters(VideoMemory& video) {
  for (int row = 1; row <= pc::kRows; ++row) {
    for (int column = 1; column <= pc::kColumns; ++column) {
      // Row 1 gets 'A' and row 25 gets 'Y', all in attribute 7. The cells are set directly because
      // writing all 2000 characters through Write would scroll the screen at the last one.
      video.At(column, row) = pc::Cell{static_cast<std::uint8_t>('A' + row - 1), 7};
    }
  }
}

// One row of the table: act runs on a fresh VideoMemory, and the remaining fields say what must
// hold afterwards.
struct TeletypeCase {
  const char* name;
  std::function<void(VideoMemory&)> act;
  int column, row;                                     // cursor afterwards (absolute)
  // Only the listed rows are compared, and only over the length of their text, so a trailing space
  // matters: "Hello " also proves that column 6 is still blank. Column 1 is the screen's, even
  // when a window starts further right. An empty list checks the cursor alone.
  std::vector<std::pair<int, std::string>> rowsStart;  // row -> expected text from column 1
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TeletypeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TeletypeCase& c, std::ostream* os) { *os << c.name; }

class TeletypeTest : public ::testing::TestWithParam<TeletypeCase> {};

TEST_P(TeletypeTest, CursorAndCells) {
  const TeletypeCase& c = GetParam();
  // Each case starts with the cursor at 1,1 and the whole screen as window, which is why "Hello"
  // ends at column 6 of row 1.
  VideoMemory video;
  c.act(video);
  EXPECT_EQ(video.CursorColumn(), c.column) << c.name;
  EXPECT_EQ(video.CursorRow(), c.row) << c.name;
  for (const auto& [row, text] : c.rowsStart) {
    EXPECT_EQ(RowText(video, row, 1, static_cast<int>(text.size())), text) << c.name << " row " << row;
  }
}

// GotoXY counts from the window's corner, SetCursor from the screen's. A valid SetWindow homes the
// cursor, so cases position it afterwards. In "abc\ndef\rX" the line feed keeps column 4, so "def"
// fills columns 4 to 6 of row 2, and X then goes to column 1. InsertLine at row 2 of a 23-row
// window drops the W row, leaving V on row 23; DeleteLine there brings W up to row 22 and blanks
// row 23.
INSTANTIATE_TEST_SUITE_P(
    Video, TeletypeTest,
    ::testing::Values(
        TeletypeCase{"plain text advances", [](VideoMemory& v) { Put(v, "Hello"); }, 6, 1, {{1, "Hello "}}},
        TeletypeCase{"CR goes to the left edge, LF only down",
                     [](VideoMemory& v) { Put(v, "abc\ndef\rX"); }, 2, 2, {{1, "abc "}, {2, "X  def"}}},
        TeletypeCase{"backspace moves back without erasing, stops at the edge",
                     [](VideoMemory& v) { Put(v, "ab\b\b\b\bc"); }, 2, 1, {{1, "cb"}}},
        TeletypeCase{"bell is not stored",
                     [](VideoMemory& v) { Put(v, "a\ab"); }, 3, 1, {{1, "ab "}}},
        TeletypeCase{"the 80th column wraps at once",
                     [](VideoMemory& v) { Put(v, std::string(80, 'x')); }, 1, 2, {{1, std::string(80, 'x')}, {2, " "}}},
        TeletypeCase{"line feed on the bottom row scrolls",
                     [](VideoMemory& v) { Letters(v); v.SetCursor(3, 25); Put(v, "\nz"); }, 4, 25,
                     {{1, "BBB"}, {24, "YYY"}, {25, "  z "}}},
        TeletypeCase{"the last cell of the screen scrolls it",
                     [](VideoMemory& v) { Letters(v); v.SetCursor(80, 25); Put(v, "!"); }, 1, 25,
                     {{24, std::string(79, 'Y') + "!"}, {25, "    "}}},
        TeletypeCase{"window: text wraps at its right edge and scrolls only inside it",
                     [](VideoMemory& v) {
                       Letters(v);
                       v.SetWindow(11, 2, 20, 4);
                       // Column 9, row 3 of the window is column 19, row 4 of the screen. '1' and
                       // '2' fill columns 19 and 20, the wrap scrolls rows 2 to 4 inside the
                       // window, and '3' lands in column 11 of the blank row 4.
                       v.GotoXY(9, 3);
                       Put(v, "123");
                     },
                     12, 4, {{1, "AAAAAAAAAAAAAAAAAAAAA"}, {2, "BBBBBBBBBBCCCCCCCCCCB"},
                             {3, "CCCCCCCCCCDDDDDDDD12C"}, {4, "DDDDDDDDDD3         D"},
                             {5, "EEEEEEEEEEEEEEEEEEEEE"}}},
        TeletypeCase{"window: CR and backspace stop at its left edge",
                     [](VideoMemory& v) { v.SetWindow(5, 1, 80, 25); Put(v, "ab\r\b\bc"); }, 6, 1, {{1, "    cb"}}},
        TeletypeCase{"status rows stay: LF at the window bottom scrolls rows 1-23",
                     [](VideoMemory& v) {
                       Letters(v);
                       v.SetWindow(1, 1, 80, 23);
                       v.GotoXY(1, 23);
                       Put(v, "\r\n");
                     },
                     1, 23, {{22, "WWW"}, {23, "   "}, {24, "XXX"}, {25, "YYY"}}},
        TeletypeCase{"a cursor below the window scrolls the window and comes up to its bottom",
                     [](VideoMemory& v) {
                       Letters(v);
                       v.SetWindow(1, 1, 80, 23);
                       // SetCursor is not bound by the window, so the cursor can stand on row 25
                       // below it.
                       v.SetCursor(1, 25);
                       Put(v, "\n");
                     },
                     1, 23, {{23, "   "}, {24, "XXX"}, {25, "YYY"}}},
        TeletypeCase{"GotoXY outside the window is ignored",
                     [](VideoMemory& v) { v.SetWindow(1, 1, 80, 23); v.GotoXY(5, 5); v.GotoXY(1, 24); v.GotoXY(81, 1); },
                     5, 5, {}},
        TeletypeCase{"a valid window homes the cursor",
                     [](VideoMemory& v) { v.SetCursor(9, 9); v.SetWindow(3, 4, 10, 10); }, 3, 4, {}},
        TeletypeCase{"an impossible window is ignored",
                     [](VideoMemory& v) {
                       v.SetCursor(9, 9);
                       // Left beyond right, then column 0, then row 26. Accepting one of them
                       // would home the cursor, so finding it still at 9,9 shows that each was
                       // refused.
                       v.SetWindow(10, 5, 5, 10);
                       v.SetWindow(0, 1, 80, 25);
                       v.SetWindow(1, 1, 80, 26);
                     },
                     9, 9, {}},
        TeletypeCase{"SetCursor clips to the screen",
                     [](VideoMemory& v) { v.SetCursor(99, -3); }, 80, 1, {}},
        TeletypeCase{"ClearWindow blanks the window only and homes",
                     [](VideoMemory& v) { Letters(v); v.SetWindow(3, 2, 5, 3); v.ClearWindow(); }, 3, 2,
                     {{1, "AAAAAA"}, {2, "BB   B"}, {3, "CC   C"}, {4, "DDDDDD"}}},
        TeletypeCase{"ClearToLineEnd stops at the window edge and keeps the cursor",
                     [](VideoMemory& v) { Letters(v); v.SetWindow(1, 1, 6, 25); v.GotoXY(3, 2); v.ClearToLineEnd(); }, 3, 2,
                     {{2, "BB    BB"}}},
        TeletypeCase{"InsertLine pushes the rest of the window down",
                     [](VideoMemory& v) { Letters(v); v.SetWindow(1, 1, 80, 23); v.GotoXY(1, 2); v.InsertLine(); }, 1, 2,
                     {{1, "AA"}, {2, "  "}, {3, "BB"}, {23, "VV"}, {24, "XX"}}},
        TeletypeCase{"DeleteLine pulls the rest of the window up",
                     [](VideoMemory& v) { Letters(v); v.SetWindow(1, 1, 80, 23); v.GotoXY(1, 2); v.DeleteLine(); }, 1, 2,
                     {{1, "AA"}, {2, "CC"}, {22, "WW"}, {23, "  "}, {24, "XX"}}},
        TeletypeCase{"ScrollUp by more than the window height clears it",
                     [](VideoMemory& v) { Letters(v); v.SetWindow(1, 2, 80, 4); v.ScrollUp(9); }, 1, 2,
                     {{1, "AA"}, {2, "  "}, {4, "  "}, {5, "EE"}}}));

TEST(Video, WritesUseTheTextAttributeAndBellsAreCounted) {
  VideoMemory video;
  video.SetTextAttr(0x1E);
  Put(video, "a\a\a");
  // Changed after the write: the stored 'a' must keep 0x1E, while the clear from column 2 to 80
  // uses the new attribute.
  video.SetTextAttr(0x4F);
  video.ClearToLineEnd();
  EXPECT_EQ(video.At(1, 1), (pc::Cell{'a', 0x1E}));
  EXPECT_EQ(video.At(2, 1), (pc::Cell{' ', 0x4F}));
  EXPECT_EQ(video.At(80, 1), (pc::Cell{' ', 0x4F}));
  // The clear must not run on into row 2, which still has its initial attribute 7.
  EXPECT_EQ(video.At(1, 2), (pc::Cell{' ', 7}));
  EXPECT_EQ(video.TakeBells(), 2u);
  // Taking the count also resets it.
  EXPECT_EQ(video.TakeBells(), 0u);
}

TEST(Video, ScrolledInLinesTakeTheTextAttribute) {
  VideoMemory video;
  video.SetTextAttr(0x17);
  video.SetCursor(1, 25);
  Put(video, "\n");
  EXPECT_EQ(video.At(40, 25).attr, 0x17);
  // Row 24 now holds what was row 25, with its old attribute; only the line scrolled in is
  // coloured.
  EXPECT_EQ(video.At(40, 24).attr, 7);
}

}  // namespace
