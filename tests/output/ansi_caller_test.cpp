// What an ANSI caller receives for each escape sequence of a text, from
// column 10 of row 5: the form that shows on a terminal of either family
// what the local screen shows (the pictures themselves are compared in
// differential_test.cpp). AVATAR and plain callers get the text unchanged.
#include "framework/core/ansi_caller.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/output/driver_fixture.h"

namespace kelmar::test {
namespace {

using test::Bytes;
using test::DriverRig;

struct SequenceCase {
  const char* what;
  std::string written;
  std::string ansi;  // what an ANSI caller receives
};

TEST(AnsiCaller, EachSequenceInTheFormBothFamiliesRead) {
  const SequenceCase cases[] = {
      // Where the two families agree, the bytes stay.
      {"CUP", "\x1b[10;20Hx", "\x1b[10;20Hx"},
      {"HVP", "\x1b[3;4fx", "\x1b[3;4fx"},
      {"CUU, CUD, CUF, CUB", "\x1b[2A\x1b[B\x1b[3C\x1b[4D", "\x1b[2A\x1b[B\x1b[3C\x1b[4D"},
      {"EL", "\x1b[K\x1b[0K", "\x1b[K\x1b[0K"},
      {"SGR", "\x1b[0;1;5;33;44m\x1b[22m\x1b[m", "\x1b[0;1;5;33;44m\x1b[22m\x1b[m"},
      {"IL and DL at column 1", "\r\x1b[2L\x1b[M", "\r\x1b[2L\x1b[M"},
      // A clear goes out with the local cursor's position after it.
      {"ED 2", "\x1b[2J", "\x1b[2J\x1b[H"},
      {"ED 2, then home", "\x1b[2J\x1b[H", "\x1b[2J\x1b[H\x1b[H"},
      {"^L", "\x0c", Bytes({22, 1, 3, 12}) + "\x1b[0;36m\x1b[2J\x1b[H"},
      // Read another way locally: sent in the form that does the same.
      {"EL 1", "\x1b[1K", "\x1b[K"},
      {"EL 2", "\x1b[2K", "\x1b[K"},
      {"CUU past the top", "\x1b[9A", ""},
      {"CUU 0", "\x1b[0A", ""},
      {"CUD past the bottom", "\x1b[30B", ""},
      {"CUF past column 80", "\x1b[80C", ""},
      {"CUB onto column 1 from 10", "\x1b[10D", ""},
      {"CUP past column 80", "\x1b[3;81H", ""},
      {"CUP with leading zeros", "\x1b[03;04H", "\x1b[03;04H"},
      {"IL away from column 1", "\x1b[L", "\x1b[L\x1b[5;10H"},
      {"IL 0", "\x1b[0L", ""},
      {"save and restore", "\x1b[s\x1b[1;1H\x1b[u", "\x1b[1;1H\x1b[5;10H"},
      {"restore where the cursor is", "\x1b[s\x1b[u", ""},
      {"SGR underline: blue here", "\x1b[4m", "\x1b[0;34m"},
      {"SGR reverse", "\x1b[7m", "\x1b[0;30;47m"},
      {"SGR default colour: kept here", "\x1b[1;31m\x1b[39m", "\x1b[1;31m\x1b[0;1;31m"},
      {"SGR 256 colours: blink and bright here", "\x1b[38;5;1m", "\x1b[0;1;5m"},
      // Ignored locally: not sent.
      {"ED", "\x1b[J", ""},
      {"ED 1", "\x1b[1J", ""},
      {"CHA, VPA, ICH, DCH, ECH", "\x1b[5G\x1b[3d\x1b[2@\x1b[2P\x1b[3X", ""},
      {"SU, SD, DECSTBM", "\x1b[S\x1b[T\x1b[2;10r", ""},
      {"RIS, RI, IND, NEL", "\x1b" "c\x1bM\x1b" "D\x1b" "E", ""},
      {"DECSC and DECRC take the byte after them", "\x1b" "7ab\x1b" "8cd", "bd"},
      {"a private mode: its parameters show", "\x1b[?25l", "25l"},
      {"a parameter past 8 bits: the final shows", "\x1b[300m", "m"},
      {"ESC inside a sequence", "\x1b[2\x1b[3C", "\x1b[3C"},
      {"CSI inside a sequence", "\x1b[1[2C", "\x1b[5;12H"},
      {"a control inside a sequence", "\x1b[1\rx", "x"},
  };
  for (const SequenceCase& c : cases) {
    for (bool utf8 : {false, true}) {
      DriverRig rig('a');
      if (utf8) rig.door->emulation.callerCharset = CallerCharset::kUtf8;
      rig.out.MoveCursor(10, 5);
      rig.Sent();
      rig.out.Write(c.written);
      EXPECT_EQ(rig.Sent(), c.ansi) << c.what << (utf8 ? ", utf-8" : "");
    }
  }
}

// A sequence split over writes goes out whole, translated as one.
TEST(AnsiCaller, SplitSequences) {
  DriverRig rig('a');
  rig.out.MoveCursor(10, 5);
  rig.Sent();
  for (const char* part : {"\x1b", "[", "2", "J"}) rig.out.Write(part);
  EXPECT_EQ(rig.Sent(), "\x1b[2J\x1b[H");
  rig.out.Write("\x1b[1");
  rig.out.Write("K");
  EXPECT_EQ(rig.Sent(), "\x1b[K");
}

// AVATAR and plain callers get every sequence as it stands.
TEST(AnsiCaller, AvatarAndPlainCallersUnchanged) {
  const std::string text = "\x1b[2J\x1b[1K\x1b[J\x1b[5G\x1b" "7a\x1b[4m\x1b[?25l";
  for (char mode : {'v', 'p'}) {
    DriverRig rig(mode);
    rig.out.MoveCursor(10, 5);
    rig.Sent();
    rig.out.Write(text);
    EXPECT_EQ(rig.Sent(), text) << mode;
  }
}

}  // namespace
}  // namespace kelmar::test
