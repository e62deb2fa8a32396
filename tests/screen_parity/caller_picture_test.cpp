// The caller's terminals of the parity tests on streams of known pictures.
#include <gtest/gtest.h>

#include <string>

#include "tests/screen_parity/caller_picture.h"

namespace kelmar::test {
namespace {

pc::Cell At(const Picture& picture, int column, int row) { return picture[(row - 1) * pc::kColumns + column - 1]; }

// The same picture sent in code page 437 and in UTF-8: box characters, an
// AVATAR colour parameter above 127 (its blink bit is ignored), a position, a repeated
// glyph and a repeated pattern.
TEST(CallerPicture, AvatarStreamsInBothCharsetsGiveOnePicture) {
  const std::string cp437 = "\x16\x01\x9E\xC9\x16\x08\x02\x05\x19\xCD\x03\x16\x19\x02\xB0\xBA\x02\x16\x01\x07x";
  const std::string utf8 =
      "\x16\x01\x9E\xE2\x95\x94\x16\x08\x02\x05\x19\xE2\x95\x90\x03\x16\x19\x02\xE2\x96\x91\xE2\x95\x91\x02\x16\x01\x07x";
  EXPECT_EQ(AvatarUtf8ToCp437(utf8), cp437);
  const Picture picture = CallerPicture(cp437, CallerTerminal::kAvatar, CallerCharset::kCp437);
  EXPECT_EQ(At(picture, 1, 1), (pc::Cell{0xC9, 0x1E}));
  EXPECT_EQ(At(picture, 7, 2), (pc::Cell{0xCD, 0x1E}));
  EXPECT_EQ(At(picture, 11, 2), (pc::Cell{0xBA, 0x1E}));
  EXPECT_EQ(At(picture, 12, 2), (pc::Cell{'x', 0x07}));
  EXPECT_TRUE(SamePicture(picture, CallerPicture(utf8, CallerTerminal::kAvatar, CallerCharset::kUtf8)));
  // Code page 437 on a UTF-8 terminal: the glyphs are lost.
  EXPECT_EQ(AvatarUtf8ToCp437("\xC9x"), "?x");
}

// A VT-type terminal keeps the cursor in column 80, so CR LF after a full
// row moves one row down where the local screen moves two.
TEST(CallerPicture, AnsiTerminalKeepsTheCursorInColumn80) {
  const std::string stream = std::string(80, '\xDB') + "\r\nnext";
  const Picture cp437 = CallerPicture(stream, CallerTerminal::kAnsi, CallerCharset::kCp437);
  EXPECT_EQ(At(cp437, 80, 1).ch, 0xDB);
  EXPECT_EQ(At(cp437, 1, 2).ch, 'n');
  const Picture avatar = CallerPicture(stream, CallerTerminal::kAvatar, CallerCharset::kCp437);
  EXPECT_EQ(At(avatar, 1, 3).ch, 'n');
  const auto differ = SamePicture(avatar, cp437);
  ASSERT_FALSE(differ);
  EXPECT_NE(std::string(differ.message()).find("row 2, column 1"), std::string::npos) << differ.message();
  std::string utf8;
  for (int i = 0; i < 80; ++i) utf8 += "\xE2\x96\x88";
  EXPECT_TRUE(SamePicture(cp437, CallerPicture(utf8 + "\r\nnext", CallerTerminal::kAnsi, CallerCharset::kUtf8)));
}

// A blank matches a blank of the same background whatever its foreground.
TEST(CallerPicture, BlanksCompareByBackground) {
  Picture a(pc::kColumns * pc::kRows), b(pc::kColumns * pc::kRows);
  b[5] = pc::Cell{0, 0x0E};
  EXPECT_TRUE(SamePicture(a, b));
  b[5] = pc::Cell{' ', 0x17};
  EXPECT_FALSE(SamePicture(a, b));
  b[5] = pc::Cell{'A', 0x07};
  EXPECT_FALSE(SamePicture(a, b));
}

}  // namespace
}  // namespace kelmar::test
