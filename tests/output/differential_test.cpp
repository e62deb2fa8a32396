// What a real terminal shows equals the sysop's local screen: the bytes the
// driver sends an ANSI caller are decoded by libvterm and compared, cell by
// cell (character and colour), with the driver's local video memory. Each
// test runs for both character sets of the caller: CP437 (its bytes mapped
// to their glyphs before libvterm sees them, as a BBS terminal shows them)
// and UTF-8 (the door's own bytes fed to libvterm in UTF-8 mode as they are).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/harness/vt_screen.h"
#include "tests/output/driver_fixture.h"

namespace kelmar::test {
namespace {

using test::DriverRig;
using test::VtScreen;

// A blank shows only its background; everything else must match in full.
::testing::AssertionResult SameScreen(const DriverRig& rig, const VtScreen& vt) {
  for (int row = 1; row <= pc::kRows; ++row) {
    for (int column = 1; column <= pc::kColumns; ++column) {
      pc::Cell local = rig.sys.video.At(column, row);
      pc::Cell remote = vt.Cell(column, row);
      if (local.ch == 0) local.ch = ' ';
      if (remote.ch == 0) remote.ch = ' ';
      const bool blank = local.ch == ' ' && remote.ch == ' ';
      const std::uint8_t mask = blank ? 0x70 : 0xFF;
      if (local.ch != remote.ch || (local.attr & mask) != (remote.attr & mask)) {
        return ::testing::AssertionFailure()
               << "column " << column << " row " << row << ": local '" << char(local.ch) << "' "
               << int(local.attr) << ", terminal '" << char(remote.ch) << "' " << int(remote.attr)
               << "\nlocal row:    " << rig.Row(row) << "\nterminal row: " << vt.Row(row);
      }
    }
  }
  if (rig.sys.video.CursorColumn() != vt.CursorColumn() || rig.sys.video.CursorRow() != vt.CursorRow()) {
    return ::testing::AssertionFailure() << "cursor: local " << rig.sys.video.CursorColumn() << ","
                                         << rig.sys.video.CursorRow() << ", terminal "
                                         << vt.CursorColumn() << "," << vt.CursorRow();
  }
  return ::testing::AssertionSuccess();
}

struct Differential {
  DriverRig rig;
  VtScreen vt;
  CallerCharset charset;
  explicit Differential(CallerCharset set) : charset(set) {
    rig.door->emulation.callerCharset = set;
    rig.out.ClearScreen();
    Pump();
  }
  void Pump() {
    if (charset == CallerCharset::kUtf8) {
      vt.Feed(rig.Sent());
    } else {
      vt.FeedCp437(rig.Sent());
    }
  }
  void Write(std::string_view text) {
    rig.out.Write(text);
    Pump();
  }
};

class DifferentialTest : public ::testing::TestWithParam<CallerCharset> {};

TEST_P(DifferentialTest, TheDoorsOwnScreens) {
  Differential d(GetParam());
  DriverRig& r = d.rig;
  r.door->exitInfo.user.name = "Ann Smith";
  d.Write("`c:`f14:Kelmar message door`f7:\r\n");
  d.Write("`c:`f11:" + std::string(40, '\xc4') + "\r\n\r\n");
  const char* items[] = {"R`f15:]ead the note", "W`f15:]rite a note", "M`f15:]essages",
                         "P`f15:]age the sysop", "Q`f15:]uit"};
  int row = 5;
  for (const char* item : items) {
    r.out.MoveCursor(10, row++);
    d.Write(std::string("`f15:[`f14:") + item);
  }
  r.out.MoveCursor(1, 12);
  r.out.SetForeground(10);
  r.out.SetBackground(1);
  d.Write("Hello, \x06W! Your choice: ");
  r.out.ClearToLineEnd();
  r.out.SetBackground(0);
  r.out.MoveCursor(40, 12);
  r.out.HighIntensity();
  d.Write("x");
  r.out.LowIntensity();
  r.out.MoveCursor(40, 11);
  d.Write("up");
  r.out.MoveCursor(38, 11);
  d.Write("`g+0,+3:`b4:`f30: blink `a7:");
  d.Pump();
  EXPECT_TRUE(SameScreen(r, d.vt));
}

TEST_P(DifferentialTest, AnsiArt) {
  const std::string box =
      "\x1b[2J\x1b[H\x1b[0;1;34;44m\xc9" + std::string(30, '\xcd') + "\xbb\r\n" +
      "\xba\x1b[33m  The \x1b[5mblinking\x1b[0;1;34;44m part     \x1b[14C\xba\r\n" +
      "\xc8" + std::string(30, '\xcd') + "\xbc\x1b[0m\r\n";
  const std::string scenery =
      "\x1b[2J\x1b[H\x1b[10;20H\x1b[42m        \x1b[11;20H\x1b[0;32m\xdb\xdb\xb2\xb2\xb1\xb1\xb0\xb0"
      "\x1b[5;5H\x1b[1;36mStars\x1b[2A\x1b[3D*\x1b[3B\x1b[2C*\x1b[22m dim\x1b[K"
      "\x1b[20;1H\x1b[41mred to the end\x1b[K\x1b[0m\x1b[21;1Hplain\x1b[1;1f\x1b[37;40mtop";
  const std::string lines =
      "\x1b[2J\x1b[H" "one\r\ntwo\r\nthree\r\n\x1b[1;1H\x1b[L\x1b[1;35minserted\x1b[3;1H\x1b[M"
      "\x1b[24;1Hlast row\r\n\x1b[33mafter scroll";
  for (const std::string* art : {&box, &scenery, &lines}) {
    Differential d(GetParam());
    d.Write(*art);
    EXPECT_TRUE(SameScreen(d.rig, d.vt));
  }
}

// Random mixtures of markup, ANSI and AVATAR repeat patterns. Each line
// starts at an absolute position and stays left of column 80, where the
// two kinds of screen wrap differently.
std::string RandomScreen(std::mt19937& random) {
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto text = [&](int length) {
    std::string s;
    for (int i = 0; i < length; ++i) {
      int c = pick(0, 3) == 0 ? pick(128, 254) : pick(32, 126);
      if (c == '`') c = '\'';
      s.push_back(static_cast<char>(c));
    }
    return s;
  };
  static const int kSgr[] = {0, 1, 5, 22, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
  std::string screen;
  const int lines = pick(1, 12);
  for (int line = 0; line < lines; ++line) {
    screen += "`g" + std::to_string(pick(1, 40)) + "," + std::to_string(pick(1, 23)) + ":";
    const int items = pick(1, 6);
    for (int item = 0; item < items; ++item) {
      switch (pick(0, 11)) {
        case 0: screen += text(pick(1, 5)); break;
        case 1: screen += "``"; break;
        case 2: screen += "`f" + std::to_string(pick(0, 31)) + ":"; break;
        case 3: screen += "`b" + std::to_string(pick(0, 7)) + ":"; break;
        case 4: screen += "`a" + std::to_string(pick(0, 255)) + ":"; break;
        case 5: screen += pick(0, 1) ? "`h:" : "`L:"; break;
        case 6: screen += "`d" + std::to_string(pick(33, 250)) + "," + std::to_string(pick(0, 5)) + ":"; break;
        case 7: {
          std::string sgr = "\x1b[";
          const int n = pick(0, 3);
          for (int i = 0; i < n; ++i) sgr += (i ? ";" : "") + std::to_string(kSgr[pick(0, 19)]);
          screen += sgr + "m";
          break;
        }
        case 8: screen += "\x1b[" + std::to_string(pick(1, 3)) + "C"; break;
        case 9: {
          const std::string pattern = text(pick(1, 2));
          screen += std::string{'\x16', '\x19', static_cast<char>(pattern.size())} + pattern +
                    static_cast<char>(pick(1, 3));
          break;
        }
        case 10: screen += "`x+" + std::to_string(pick(1, 3)) + ":"; break;
        default: screen += text(pick(1, 3)) + "\x1b[K"; break;
      }
    }
    if (pick(0, 2) == 0) screen += "\r\n";
  }
  return screen;
}

TEST_P(DifferentialTest, RandomMixtures) {
  std::mt19937 random(20261222);
  for (int i = 0; i < 300; ++i) {
    const std::string screen = RandomScreen(random);
    Differential d(GetParam());
    d.Write(screen);
    ASSERT_TRUE(SameScreen(d.rig, d.vt)) << "screen " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, DifferentialTest,
                         ::testing::Values(CallerCharset::kCp437, CallerCharset::kUtf8),
                         [](const ::testing::TestParamInfo<CallerCharset>& info) {
                           return info.param == CallerCharset::kUtf8 ? "Utf8" : "Cp437";
                         });

}  // namespace
}  // namespace kelmar::test
