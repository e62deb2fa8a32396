// A caller whose terminal speaks UTF-8: the characters the driver sends as
// text go out as the UTF-8 form of their CP437 glyphs; controls, ANSI
// sequences and AVATAR commands go out as they are, except the AVATAR
// repeats and fills of a character above 127, which are spelled out. The
// local screen is the same in both character sets.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/door.h"
#include "tests/output/driver_fixture.h"

namespace kelmar::test {
namespace {

using test::Bytes;
using test::DriverRig;

struct CharsetCase {
  const char* what;
  char mode;            // DriverRig's: 'a' ANSI, 'v' AVATAR
  std::string written;  // through the driver
  std::string sent;     // what the UTF-8 caller receives
};

// Each case from column 10, row 5, so that moves and fills have room.
DriverRig& Utf8Caller(DriverRig& rig) {
  rig.door->emulation.callerCharset = CallerCharset::kUtf8;
  rig.out.MoveCursor(10, 5);
  rig.Sent();
  return rig;
}

TEST(CallerCharset, Utf8CallerGetsGlyphsAndCommandsUnchanged) {
  const CharsetCase cases[] = {
      {"the prompt's corner", 'a', "<\xC4\xD9", "<─┘"},
      {"box lines", 'a', "\xC9\xCD\xBB\xBA\xC8\xBC\xDA\xC4\xBF\xB3\xC0\xD9\xC5",
       "╔═╗║╚╝┌─┐│└┘┼"},
      {"blocks", 'a', "\xDB\xDC\xDF\xDD\xDE\xB0\xB1\xB2\xFE", "█▄▀▌▐░▒▓■"},
      {"letters and the last codes", 'a', "\x82t\xE1\xFD\xFF", "ét\xC3\x9F²\xC2\xA0"},
      {"controls and DEL", 'a', "a\r\n\b\t\x0E\x10\x7F", "a\r\n\b\t\x0E\x10\x7F"},
      {"ANSI sequences", 'a', "\x1B[1;33m\xC4\x1B[0m\x1B[2C\x1B[K", "\x1B[1;33m─\x1B[0m\x1B[2C\x1B[K"},
      {"markup colour then a glyph", 'a', "`f14:\xFE", "\x1B[1;33m■"},
      {"the caller's bell", 'a', "\a\xC4", "\a─"},
      {"AVATAR colour, its argument above 127", 'v', Bytes({22, 1, 0x9F}) + "\xC4",
       Bytes({22, 1, 0x9F}) + "─"},
      {"AVATAR repeat of a plain character, count above 127", 'v', Bytes({25, 'a', 200}),
       Bytes({25, 'a', 200})},
      {"AVATAR repeat of a glyph", 'v', Bytes({25, 0xDB, 4}), "████"},
      {"AVATAR repeat of a glyph, none", 'v', Bytes({25, 0xDB, 0}), ""},
      {"AVATAR repeat code of the markup", 'v', "`d196,5:", "─────"},
      {"AVATAR repeat pattern", 'v', Bytes({22, 25, 2, 0xC4, 0xB4, 3}), "─┤─┤─┤"},
      {"AVATAR go to", 'v', Bytes({22, 8, 7, 20}) + "\xB3", Bytes({22, 8, 7, 20}) + "│"},
      {"AVATAR fill with a plain character", 'v', Bytes({22, 13, 0x9F, 'x', 2, 3}),
       Bytes({22, 13, 0x9F, 'x', 2, 3})},
      {"AVATAR fill with a glyph", 'v', Bytes({22, 13, 0x1E, 0xB1, 2, 3}),
       Bytes({22, 1, 0x1E, 22, 8, 5, 10}) + "▒▒▒" + Bytes({22, 8, 6, 10}) + "▒▒▒" +
           Bytes({22, 8, 5, 10})},
      {"AVATAR fill with a glyph, blinking", 'v', Bytes({22, 13, 0x9E, 0xDB, 1, 1}),
       Bytes({22, 1, 0x1E, 22, 2, 22, 8, 5, 10}) + "█" + Bytes({22, 8, 5, 10})},
      {"AVATAR clear area", 'v', Bytes({22, 12, 0x9F, 2, 3}), Bytes({22, 12, 0x9F, 2, 3})},
  };
  for (const CharsetCase& c : cases) {
    DriverRig utf8(c.mode), cp437(c.mode);
    Utf8Caller(utf8);
    cp437.out.MoveCursor(10, 5);
    utf8.out.Write(c.written);
    cp437.out.Write(c.written);
    EXPECT_EQ(utf8.Sent(), c.sent) << c.what;
    for (int row = 1; row <= pc::kRows; ++row)
      EXPECT_EQ(utf8.Row(row), cp437.Row(row)) << c.what << ", row " << row;
    EXPECT_EQ(utf8.sys.video.CursorColumn(), cp437.sys.video.CursorColumn()) << c.what;
    EXPECT_EQ(utf8.sys.video.CursorRow(), cp437.sys.video.CursorRow()) << c.what;
    EXPECT_EQ(utf8.out.LastSentColour(), cp437.out.LastSentColour()) << c.what;
  }
}

// A fill is cut where the local screen cuts it: at the right edge and at
// the window's bottom row.
TEST(CallerCharset, Utf8FillIsCutAtTheScreensEdges) {
  DriverRig rig('v');
  rig.door->emulation.callerCharset = CallerCharset::kUtf8;
  rig.out.MoveCursor(79, 24);
  rig.Sent();
  rig.out.Write(Bytes({22, 13, 7, 0xB0, 5, 5}));
  EXPECT_EQ(rig.Sent(), Bytes({22, 1, 7, 22, 8, 24, 79}) + "░░" + Bytes({22, 8, 25, 79}) + "░░" +
                            Bytes({22, 8, 24, 79}));
}

// The screen operations send the same commands in both character sets;
// their characters only are translated.
TEST(CallerCharset, ScreenOperationsAreTheSame) {
  for (char mode : {'a', 'v'}) {
    DriverRig rig(mode);
    rig.door->emulation.callerCharset = CallerCharset::kUtf8;
    rig.out.ClearScreen();
    rig.out.SetForeground(12);
    rig.out.MoveCursor(30, 9);
    rig.out.ClearToLineEnd();
    rig.out.RepeatChar(0xCD, 2);
    const std::string utf8 = rig.Sent();
    DriverRig plain(mode);
    plain.out.ClearScreen();
    plain.out.SetForeground(12);
    plain.out.MoveCursor(30, 9);
    plain.out.ClearToLineEnd();
    plain.out.RepeatChar(0xCD, 2);
    std::string cp437 = plain.Sent();
    ASSERT_EQ(cp437.substr(cp437.size() - 2), "\xCD\xCD") << mode;
    EXPECT_EQ(utf8, cp437.substr(0, cp437.size() - 2) + "══") << mode;
  }
}

}  // namespace
}  // namespace kelmar::test
