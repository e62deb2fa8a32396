// The caller-screen repaint: the markup it writes, and the caller's screen
// (decoded by libvterm) equal to the local one afterwards.
#include <gtest/gtest.h>

#include <numeric>

#include "framework/core/input.h"
#include "pc/keyboard.h"
#include "services/screens/repaint.h"
#include "tests/harness/vt_screen.h"
#include "tests/sysop/sysop_fixture.h"

namespace kelmar::test {
namespace {

using Cells = std::vector<pc::Cell>;

// Attribute 7 is light grey on black, the colour in which blanks can be skipped by a cursor move.
Cells Blank(std::uint8_t attr = 7) { return Cells(kRepaintCells, pc::Cell{' ', attr}); }
// Column and row are 1-based and map to a row-major index: column 3 of row 1 is cell 2. Nothing
// clips the text, so it would run on into the next row. The cast keeps bytes such as 0xC4 at 196
// instead of a negative number.
void Put(Cells& cells, int column, int row, std::string_view text, std::uint8_t attr = 7) {
  for (std::size_t i = 0; i < text.size(); ++i)
    cells[static_cast<std::size_t>((row - 1) * 80 + column - 1) + i] = {static_cast<std::uint8_t>(text[i]), attr};
}
// Joins the pieces, so the expected text does not depend on where the output was split.
std::string Text(const Cells& cells) {
  auto pieces = RepaintText(cells);
  return std::accumulate(pieces.begin(), pieces.end(), std::string());
}
// The moves over the blank rows 2 to 22 and the blank end of row 23.
std::string BlankRowsFrom(int row) {
  // Each row r ends with a move to row r + 1 followed by a second move and a `y code for that same
  // row; the last move goes to column 80 of row 23.
  std::string text;
  for (int r = row; r <= 22; ++r) text += "`g1," + std::to_string(r + 1) + ":`g1,1:`y" + std::to_string(r + 1) + ":";
  return text + "`g80,23:";
}

// Blanks on black turn into a cursor move from four on, and three are sent as they are. On another
// background a move would not paint them, so they are sent, and from five on a repeat code is
// used: `d32,5: is five times character 32. The attribute goes out in decimal when it changes, so
// 0x17 is `a23: and 0x4E is `a78:.
TEST(RepaintText, Runs) {
  struct Case {
    const char* name;
    std::function<void(Cells&)> draw;
    std::string row1;  // the text for row 1, up to the move to row 2
  } cases[] = {
      {"empty", [](Cells&) {}, "`g1,2:"},
      {"line of 196", [](Cells& c) { Put(c, 1, 1, std::string(80, '\xC4')); }, "`d196,80:"},
      {"two blanks", [](Cells& c) { Put(c, 1, 1, "ab  cd"); }, "ab  cd`g1,2:"},
      {"four blanks on black", [](Cells& c) { Put(c, 1, 1, "a    b"); }, "a`g6,1:b`g1,2:"},
      {"three blanks on black", [](Cells& c) { Put(c, 1, 1, "a   b"); }, "a   b`g1,2:"},
      {"four blanks on blue", [](Cells& c) { Put(c, 1, 1, "a    b", 0x17); }, "`a23:a    b`a7:`g1,2:"},
      {"five blanks on blue", [](Cells& c) { Put(c, 1, 1, "a     b", 0x17); }, "`a23:a`d32,5:b`a7:`g1,2:"},
      {"one cell in its own colour", [](Cells& c) { Put(c, 1, 1, "xxyxx"); Put(c, 3, 1, "y", 0x4E); },
       "xx`a78:y`a7:xx`g1,2:"},
      {"back-quotes shown", [](Cells& c) { Put(c, 1, 1, "`f1:"); }, "``f1:`g1,2:"},
      {"control codes go as blanks", [](Cells& c) { Put(c, 1, 1, "a\x01\x0c\x1b" "b"); }, "a   b`g1,2:"},
  };
  for (const auto& c : cases) {
    Cells cells = Blank();
    c.draw(cells);
    // The suffix is the same for each case because only row 1 is drawn on.
    EXPECT_EQ(Text(cells), c.row1 + "`g1,1:`y2:" + BlankRowsFrom(2)) << c.name;
  }
}

TEST(RepaintText, LongRunsAndPieces) {
  // A run stops at 253 cells only inside a row; a row of 80 is one run.
  Cells cells = Blank(0x17);
  const std::string text = Text(cells);
  // A full row needs no move to its end: one colour code, 80 blanks as one run, then the start of
  // row 2. The colour is not sent again.
  EXPECT_EQ(text.substr(0, 24), "`a23:`d32,80:`g1,1:`y2:`");
  EXPECT_EQ(text.find(' '), std::string::npos);
  // The text is handed out in short pieces, and the split must not let one grow to 140 characters.
  for (const std::string& piece : RepaintText(cells)) EXPECT_LT(piece.size(), 140u);
  EXPECT_GT(RepaintText(cells).size(), 1u);
}

// Pairs the local video memory with a terminal that decodes the bytes sent to the caller. SetUp
// connects the caller first, then draws page 1, which limits the door to rows 1 to 23, and feeds
// the bytes sent so far so that the terminal starts in step.
class RepaintTest : public SysopFixture {
 protected:
  void SetUp() override {
    Remote();
    ShowStatusPage(*door, 1, PageShow::kRedraw);
    caller.FeedCp437(sys.link.TakeSent());
  }
  // Takes the pending bytes first, then compares characters and attributes. The last cell of row
  // 23 is left out. A local control code counts as a blank, since that is how it is sent, and so
  // does a terminal cell that was not written.
  void ExpectCallerSeesTheLocalScreen() {
    caller.FeedCp437(sys.link.TakeSent());
    for (int row = 1; row <= 23; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (row == 23 && column == 80) continue;
        pc::Cell local = sys.video.At(column, row);
        if (local.ch < 32) local.ch = ' ';
        pc::Cell remote = caller.Cell(column, row);
        if (remote.ch == 0) remote.ch = ' ';
        ASSERT_EQ(remote, local) << "column " << column << " row " << row;
      }
    }
  }
  VtScreen caller;
};

TEST_F(RepaintTest, AltWMakesTheCallersScreenEqualTheLocalOne) {
  OutputDriver& out = *door->out;
  out.ClearScreen();
  out.SetForeground(14);
  out.SetBackground(1);
  out.MoveCursor(1, 1);
  // A full first row, which ends at the right margin where terminals differ in when they wrap.
  Write(*door, std::string(80, '\xC4'));
  out.MoveCursor(10, 5);
  Write(*door, "`f12:Hello `b2:   `f15:world``s");
  out.SetBackground(0);
  out.MoveCursor(1, 12);
  Write(*door, "`f10:a    b     c");
  out.MoveCursor(70, 22);
  Write(*door, "`f13:right edge");
  out.MoveCursor(1, 23);
  Write(*door, std::string(79, '\xDF'));
  // An odd position and colour to return to; the repaint moves the cursor and changes colours, so
  // the checks at the end would catch a missing restore.
  out.MoveCursor(5, 8);
  out.SetForeground(11);
  const std::uint8_t colour = out.CurrentColour();
  // The two screens must agree before the damage, otherwise the second comparison would prove
  // little.
  ExpectCallerSeesTheLocalScreen();

  // Line noise garbles the caller's screen; the local screen drifts too.
  caller.Feed("\x1b[2J\x1b[5;5Hnoise\x1b[41m here");
  // Written straight to video memory, so the caller is sent nothing. The repaint can pass only if
  // it reads the local screen itself and does not replay earlier output.
  sys.video.At(40, 15) = {'L', 0x2F};
  sys.video.At(41, 15) = {'\x01', 0x2F};

  sys.keyboard.TypeExtended(pc::scan::kAltW);
  door->hooks.keys[pc::scan::kAltW] = RepaintCallerScreen;
  // Polling for a key is what runs the hook, so the key and the hook must both be in place by now.
  KeyWaiting(*door);
  ExpectCallerSeesTheLocalScreen();
  EXPECT_EQ(caller.CursorColumn(), 5);
  EXPECT_EQ(caller.CursorRow(), 8);
  EXPECT_EQ(out.CurrentColour(), colour);
  EXPECT_EQ(sys.video.CursorColumn(), 5);
  EXPECT_EQ(sys.video.CursorRow(), 8);
  // The status rows are the sysop's alone.
  EXPECT_EQ(Row(24).substr(0, 10), "Joe Caller");
}

}  // namespace
}  // namespace kelmar::test
