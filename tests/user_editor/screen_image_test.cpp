// The compressed screen format, decoded alone, and the user editor's three
// screens as they come out of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/video.h"
#include "services/screens/screen_image.h"
#include "services/screens/user_editor_screens.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {
namespace {

// One expectation: the character and attribute that must stand at a 1-based screen position. It is
// separate from pc::Cell, which carries no position.
struct Cell {
  int column;
  int row;
  char ch;
  std::uint8_t attr;
};

// The image is a std::string built from a plain literal, so a zero byte inside it would end it
// early; no case here contains one.
struct DecoderCase {
  const char* name;
  std::string image;
  std::vector<Cell> cells;  // as the image leaves them, drawn at column 5, row 3
};

// Dots on 0x70 make untouched cells recognisable: a decoder that draws a space, or draws in its
// starting colour 0, leaves something different behind.
pc::VideoMemory Blank() {
  pc::VideoMemory video;
  for (pc::Cell& cell : video.Cells()) cell = pc::Cell{'.', 0x70};
  return video;
}

TEST(ScreenImage, DecoderTable) {
  using namespace std::string_literals;
  // Literals are split where a letter such as A or B follows a hex escape, which would otherwise
  // swallow it as another digit. Colours build up in one attribute: \x11 sets background 1 and
  // \x0E foreground 14, giving 0x1E, then \x03 changes only the foreground, giving 0x13. Run
  // counts are stored less one, so \x19\x02 blanks columns 5 to 7 and X lands in 8. In the last
  // case 256 dashes start at column 5: 76 fit, the rest are dropped without wrapping, and B still
  // starts row 4 at column 5.
  const std::vector<DecoderCase> cases = {
      {"characters in colour 0", "AB", {{5, 3, 'A', 0x00}, {6, 3, 'B', 0x00}, {7, 3, '.', 0x70}}},
      {"foreground keeps background", "\x11\x0E" "A\x03" "B", {{5, 3, 'A', 0x1E}, {6, 3, 'B', 0x13}}},
      {"background keeps foreground and blink", "\x1B\x0C\x14" "A", {{5, 3, 'A', 0xCC}}},
      {"blink toggles", "\x07\x1B" "A\x1B" "B", {{5, 3, 'A', 0x87}, {6, 3, 'B', 0x07}}},
      {"next row goes back to the starting column", "AB\x18" "C",
       {{5, 3, 'A', 0}, {6, 3, 'B', 0}, {5, 4, 'C', 0}, {6, 4, '.', 0x70}}},
      {"blank run of n + 1", "\x17\x19\x02" "X",
       {{5, 3, ' ', 0x70}, {7, 3, ' ', 0x70}, {8, 3, 'X', 0x70}, {9, 3, '.', 0x70}}},
      {"character run of n + 1", "\x0A\x1A\x03\xB0" "Z",
       {{5, 3, '\xB0', 0x0A}, {8, 3, '\xB0', 0x0A}, {9, 3, 'Z', 0x0A}}},
      {"a run may repeat a code byte", "\x1A\x01\x18" "A", {{5, 3, '\x18', 0}, {6, 3, '\x18', 0}, {7, 3, 'A', 0}}},
      {"codes 28 to 31 do nothing", "\x1C\x1D\x1E\x1F" "A", {{5, 3, 'A', 0}, {6, 3, '.', 0x70}}},
      {"a run cut short draws nothing", "A\x1A\x05", {{5, 3, 'A', 0}, {6, 3, '.', 0x70}}},
      {"cells past column 80 are cut", "\x1A\xFF" "-\x18" "B", {{80, 3, '-', 0}, {1, 4, '.', 0x70}, {5, 4, 'B', 0}}},
  };
  for (const DecoderCase& c : cases) {
    // A fresh screen for each case, so cells drawn by an earlier image cannot satisfy a later one.
    pc::VideoMemory video = Blank();
    // Starting away from column 1 tells a return to the starting column apart from a return to the
    // screen's edge.
    DrawScreenImage(video, c.image, 5, 3);
    for (const Cell& cell : c.cells) {
      // The cast puts both sides in plain char; where char is signed, '\xB0' is negative and would
      // not equal the unsigned 176.
      EXPECT_EQ(static_cast<char>(video.At(cell.column, cell.row).ch), cell.ch)
          << c.name << " at " << cell.column << "," << cell.row;
      EXPECT_EQ(video.At(cell.column, cell.row).attr, cell.attr) << c.name << " at " << cell.column << "," << cell.row;
    }
    EXPECT_EQ(video.At(4, 3).ch, '.') << c.name;  // nothing left of the start
  }
}

// The text of `length` cells from `column`, `row`.
std::string Text(const pc::VideoMemory& video, int column, int row, int length) {
  // RowText takes the last column inclusively, hence the -1: column 3 with length 4 reads columns
  // 3 to 6.
  return RowText(video, row, column, column + length - 1);
}

TEST(ScreenImage, MainForm) {
  pc::VideoMemory video = Blank();
  DrawScreenImage(video, MainFormImage(), 1, 1);
  EXPECT_EQ(video.At(1, 1).ch, 0xD5);  // double horizontal, single vertical corners
  EXPECT_EQ(video.At(80, 23).ch, 0xBE);
  EXPECT_EQ(video.At(10, 1).ch, 0xCD);
  EXPECT_EQ(video.At(1, 12).ch, 0xB3);
  EXPECT_EQ(video.At(80, 12).ch, 0xB3);
  EXPECT_NE(RowText(video, 1).find(" Edit user "), std::string::npos);
  // Labels, and the field areas at the positions the values are written.
  struct Label {
    int column, row;
    const char* text;
    int valueColumn, width;
  } labels[] = {
      {3, 2, "Name", 13, 35},       {3, 5, "Password", 13, 11},   {3, 6, "Security", 13, 5},
      {3, 9, "A flags", 13, 8},     {3, 16, "Sex", 13, 7},        {3, 18, "Fwd", 11, 35},
      {3, 22, "Comnt", 11, 66},     {29, 6, "Last time", 41, 2},  {29, 10, "Birthdate", 47, 2},
      {27, 11, "Time remaining", 44, 5}, {27, 12, "Screen length", 44, 2}, {27, 15, "Date format", 44, 9},
      {55, 2, "Flags", 72, 7},      {55, 10, "Number of calls", 72, 7}, {55, 15, "Protocol", 72, 1},
      {55, 16, "Language", 72, 3},
  };
  for (const Label& l : labels) {
    EXPECT_EQ(Text(video, l.column, l.row, static_cast<int>(std::string(l.text).size())), l.text);
    for (int i = 0; i < l.width; ++i) {
      // 176 is the light shade character of the PC character set, the filler that marks a field's
      // area.
      EXPECT_EQ(video.At(l.valueColumn + i, l.row).ch, 176) << l.text << " cell " << i;
      EXPECT_EQ(video.At(l.valueColumn + i, l.row).attr, 0x07) << l.text << " cell " << i;
    }
    // The cell behind the field must differ, which makes the width exact: Name fills columns 13 to
    // 47 and stops before 48.
    EXPECT_NE(video.At(l.valueColumn + l.width, l.row).ch, 176) << l.text << " ends";
  }
  EXPECT_EQ(Text(video, 43, 7, 1), "-");  // the date and time separators
  EXPECT_EQ(Text(video, 43, 6, 1), ":");
  // The key help lies on row 24, below the frame, whose bottom corner is on row 23.
  const std::string help = RowText(video, 24);
  for (const char* key : {"(TAB) Next field", "(SHIFT-TAB) Previous field", "(ESC) Exit"})
    EXPECT_NE(help.find(key), std::string::npos) << key;
  EXPECT_EQ(video.At(1, 25).ch, '.');  // row 25 is not the form's
}

TEST(ScreenImage, FlagsWindow) {
  pc::VideoMemory video = Blank();
  DrawScreenImage(video, FlagsWindowImage(), kFlagsWindowColumn, kFlagsWindowRow);
  EXPECT_EQ(video.At(51, 2).ch, 0xDA);
  EXPECT_EQ(video.At(76, 19).ch, 0xD9);
  // Dots just outside the left and right borders show that the window leaves its surroundings
  // alone.
  EXPECT_EQ(video.At(50, 2).ch, '.');
  EXPECT_EQ(video.At(77, 10).ch, '.');
  EXPECT_NE(RowText(video, 2).find(" Edit flags "), std::string::npos);
  EXPECT_EQ(Text(video, 53, 3, 7), "Deleted");
  EXPECT_EQ(Text(video, 53, 10, 18), "Full screen editor");
  EXPECT_EQ(Text(video, 53, 18, 9), "Post bill");
  // Sixteen one-cell fields, one on each row between the borders at rows 2 and 19.
  for (int row = 3; row <= 18; ++row) EXPECT_EQ(video.At(74, row).ch, 176) << row;
}

TEST(ScreenImage, PasswordWindow) {
  pc::VideoMemory video = Blank();
  DrawScreenImage(video, PasswordWindowImage(), kPasswordWindowColumn, kPasswordWindowRow);
  EXPECT_EQ(video.At(11, 3).ch, 0xDA);
  EXPECT_EQ(video.At(44, 7).ch, 0xD9);
  EXPECT_EQ(video.At(45, 5).ch, '.');
  EXPECT_NE(RowText(video, 3).find(" Password "), std::string::npos);
  // The trailing space belongs to the prompt and is counted in the 26, so the text ends at column
  // 38.
  EXPECT_EQ(Text(video, 13, 5, 26), "Enter new password? (y,N) ");
}

}  // namespace
}  // namespace kelmar::test
