// What a real terminal shows equals the sysop's local screen: the bytes the
// driver sends an ANSI caller are decoded by libvterm and compared, cell by
// cell (character and colour), with the driver's local video memory. Each
// test runs for both character sets of the caller: CP437 (its bytes mapped
// to their glyphs before libvterm sees them, as a BBS terminal shows them)
// and UTF-8 (the door's own bytes fed to libvterm in UTF-8 mode as they are).
//
// Terminals of two families take the same bytes: VT-type ones (libvterm)
// keep the cursor on column 80 after a character there until the next
// printable character, BIOS-type ones (test::BiosTerminal) move it on at
// once. The tests from "The wrap rule" on decode every stream with both and
// compare each with the local screen.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "framework/core/status_line.h"
#include "pc/cp437.h"
#include "services/screens/display_file.h"
#include "tests/harness/vt_screen.h"
#include "tests/harness/bios_terminal.h"
#include "tests/output/driver_fixture.h"

namespace kelmar::test {
namespace {

// What a screen shows: its cells and its cursor.
struct Picture {
  std::array<pc::Cell, pc::kColumns * pc::kRows> cells{};
  int column = 1, row = 1;

  static std::size_t Index(int c, int r) {
    return static_cast<std::size_t>((r - 1) * pc::kColumns + c - 1);
  }
  pc::Cell& At(int c, int r) { return cells[Index(c, r)]; }
  const pc::Cell& At(int c, int r) const { return cells[Index(c, r)]; }
  std::string Row(int r) const {
    std::string text;
    for (int c = 1; c <= pc::kColumns; ++c) {
      const std::uint8_t ch = At(c, r).ch;
      text += static_cast<char>(ch < 32 || ch == 127 ? ' ' : ch);
    }
    return pc::Cp437StreamToUtf8(text);
  }
};

Picture Of(const pc::VideoMemory& video) {
  Picture p;
  for (int r = 1; r <= pc::kRows; ++r) {
    for (int c = 1; c <= pc::kColumns; ++c) p.At(c, r) = video.At(c, r);
  }
  p.column = video.CursorColumn();
  p.row = video.CursorRow();
  return p;
}

Picture Of(const VtScreen& vt) {
  Picture p;
  for (int r = 1; r <= pc::kRows; ++r) {
    for (int c = 1; c <= pc::kColumns; ++c) p.At(c, r) = vt.Cell(c, r);
  }
  p.column = vt.CursorColumn();
  p.row = vt.CursorRow();
  return p;
}

// Rows 1 to `rows` and the cursor: a blank
// shows only its background (and without `colours` only characters count).
::testing::AssertionResult SamePicture(const Picture& local, const Picture& remote,
                                       const char* terminal, int rows = pc::kRows,
                                       bool colours = true) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= pc::kColumns; ++c) {
      pc::Cell a = local.At(c, r), b = remote.At(c, r);
      if (a.ch == 0) a.ch = ' ';
      if (b.ch == 0) b.ch = ' ';
      const std::uint8_t mask = !colours ? 0 : a.ch == ' ' && b.ch == ' ' ? 0x70 : 0xFF;
      if (a.ch != b.ch || (a.attr & mask) != (b.attr & mask)) {
        return ::testing::AssertionFailure()
               << terminal << ", column " << c << " row " << r << ": local " << int(a.ch) << "/"
               << int(a.attr) << ", terminal " << int(b.ch) << "/" << int(b.attr)
               << "\nlocal row:    " << local.Row(r) << "\nterminal row: " << remote.Row(r);
      }
    }
  }
  if (local.column != remote.column || local.row != remote.row) {
    return ::testing::AssertionFailure() << terminal << ", cursor: local " << local.column << ","
                                         << local.row << ", terminal " << remote.column << ","
                                         << remote.row;
  }
  return ::testing::AssertionSuccess();
}

// The local screen against the VT-type terminal, every row, colours too.
::testing::AssertionResult SameScreen(const DriverRig& rig, const VtScreen& vt) {
  return SamePicture(Of(rig.sys.video), Of(vt), "VT-type terminal (libvterm)");
}

// The door with a caller ('a' ANSI, 'v' AVATAR, 'p' plain) whose bytes go to
// a terminal of each family.
struct Differential {
  char mode;
  DriverRig rig;
  VtScreen vt;
  BiosTerminal bios;
  CallerCharset charset;
  explicit Differential(char m = 'a', CallerCharset set = CallerCharset::kCp437)
      : mode(m), rig(m), bios(m == 'v'), charset(set) {
    rig.door->emulation.callerCharset = set;
    rig.out.ClearScreen();
    Pump();
  }
  void Pump() {
    const std::string sent = rig.Sent();
    if (mode == 'v') {
      vt.FeedAvatar(sent);
    } else if (charset == CallerCharset::kUtf8) {
      vt.Feed(sent);
    } else {
      vt.FeedCp437(sent);
    }
    // The BIOS-type model reads code page 437; the wrap tests run in it.
    if (charset == CallerCharset::kCp437) bios.Feed(sent);
  }
  void Write(std::string_view text) {
    rig.out.Write(text);
    Pump();
  }
};

class DifferentialTest : public ::testing::TestWithParam<CallerCharset> {};

TEST_P(DifferentialTest, TheDoorsOwnScreens) {
  Differential d('a', GetParam());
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
    Differential d('a', GetParam());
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
      // A back-quote would open a markup code and could swallow the text after it.
      if (c == '`') c = '\'';
      s.push_back(static_cast<char>(c));
    }
    return s;
  };
  // pick(0, 19) below indexes this list, so its upper bound must follow the number of entries.
  static const int kSgr[] = {0, 1, 5, 22, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
  std::string screen;
  const int lines = pick(1, 12);
  for (int line = 0; line < lines; ++line) {
    // From column 40 at most, six items of at most six columns leave the cursor at column 76,
    // which keeps the line left of 80. Redo this sum before adding a wider item or a later start.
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
          // The command is 22, 25, length, pattern, count. Two characters three times make six
          // columns, the widest item.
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
    Differential d('a', GetParam());
    d.Write(screen);
    ASSERT_TRUE(SameScreen(d.rig, d.vt)) << "screen " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, DifferentialTest,
                         ::testing::Values(CallerCharset::kCp437, CallerCharset::kUtf8),
                         [](const ::testing::TestParamInfo<CallerCharset>& info) {
                           return info.param == CallerCharset::kUtf8 ? "Utf8" : "Cp437";
                         });

// --- the wrap rule ------------------------------------------------------------


// Both families show what the local screen shows (a plain caller without
// its colours).
::testing::AssertionResult BothFamilies(Differential& d, int rows = pc::kRows) {
  d.Pump();
  const Picture local = Of(d.rig.sys.video);
  const bool colours = d.mode != 'p';
  ::testing::AssertionResult vt =
      SamePicture(local, Of(d.vt), "VT-type terminal (libvterm)", rows, colours);
  if (!vt) return vt;
  return SamePicture(local, Of(d.bios.video()), "BIOS-type terminal", rows, colours);
}

// Ways of writing a character into column 80 of row 5 (in colour 14), the
// local cursor then on column 1 of row 6.
struct Writer {
  const char* name;
  std::function<void(Differential&)> write;
};

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"text", [](Differential& d) {
         d.rig.out.MoveCursor(71, 5);
         d.Write("`f14:0123456789");
       }},
      {"a line of 80", [](Differential& d) {
         d.rig.out.MoveCursor(1, 5);
         d.Write("`f14:" + std::string(40, '=') + std::string(40, '\xb1'));
       }},
      {"repeat code", [](Differential& d) {
         d.rig.out.MoveCursor(61, 5);
         d.Write("`f14:`d177,20:");
       }},
      {"repeat pattern", [](Differential& d) {
         d.rig.out.MoveCursor(71, 5);
         d.Write("`f14:" + Bytes({22, 25, 2, 'a', '\xdb', 5}));
       }},
      {"caller macro", [](Differential& d) {
         d.rig.door->exitInfo.user.name = "Ann Smith";
         d.rig.out.MoveCursor(72, 5);
         d.Write("`f14:\x06" "A");
       }},
      {"with stop keys", [](Differential& d) {
         d.rig.out.SetStopKeys("Ss");
         d.rig.out.MoveCursor(77, 5);
         d.Write("`f14:stop");
       }},
  };
  return writers;
}

// The moves after it, for the callers in `modes`.
struct Move {
  const char* name;
  const char* modes;
  std::function<void(Differential&)> move;
};

std::function<void(Differential&)> Text(std::string text) {
  return [text](Differential& d) { d.Write(text); };
}
std::function<void(Differential&)> Goto(int column, int row) {
  return [column, row](Differential& d) { d.rig.out.MoveCursor(column, row); };
}

const std::vector<Move>& Moves() {
  static const std::vector<Move> moves = {
      // The door's own moves.
      {"MoveCursor down and right", "avp", Goto(10, 8)},
      {"MoveCursor onto the local cursor", "avp", Goto(1, 6)},
      {"MoveCursor up (a CUU from the local cursor)", "av", Goto(1, 2)},
      {"MoveCursor along the row", "av", Goto(70, 5)},
      {"MoveCursor onto column 80 of the row", "av", Goto(80, 5)},
      {"MoveCursor along the next row", "av", Goto(40, 6)},
      {"MoveCursor down the column", "av", Goto(1, 7)},
      {"MoveCursor home", "av", Goto(1, 1)},
      {"markup x+3", "avp", Text("`x+3:")},
      {"markup y+2", "avp", Text("`y+2:")},
      {"markup y-2", "av", Text("`y-2:")},
      {"markup x1", "av", Text("`x1:")},
      {"markup g10,10", "av", Text("`g10,10:")},
      {"markup centre", "av", Text("`c:centred")},
      // Controls in the text.
      {"CR", "avp", Text("\r")},
      {"LF", "avp", Text("\n")},
      {"CR LF", "avp", Text("\r\n")},
      {"CR LF CR LF", "avp", Text("\r\n\r\n")},
      {"BS", "avp", Text("\b")},
      {"BS BS", "avp", Text("\b\b")},
      {"bell, then CR", "avp", Text("\a\r")},
      // (A tab gets the position first as well, see the driver's byte tables;
      // the local screen shows it as a character, so no screen matches.)
      {"more text", "avp", Text("more")},
      // ANSI sequences in the text.
      {"CUU", "av", Text("\x1b[A")},
      {"CUD", "av", Text("\x1b[2B")},
      {"CUF", "av", Text("\x1b[5C")},
      {"CUB", "av", Text("\x1b[3D")},
      {"CUB at column 1", "av", Text("\x1b[D")},
      {"CUP", "av", Text("\x1b[10;10H")},
      {"CUP onto column 80 of the row", "av", Text("\x1b[5;80H")},
      {"CUP home", "av", Text("\x1b[H")},
      {"HVP", "av", Text("\x1b[12;3f")},
      {"EL", "av", Text("\x1b[41m\x1b[K")},
      {"IL", "av", Text("\x1b[L")},
      {"DL", "av", Text("\x1b[M")},
      {"SGR, then CR", "av", Text("\x1b[0;1;31m\r")},
      {"SGR, then text", "av", Text("\x1b[1;33;44mtext")},
      {"two SGRs, then BS", "av", Text("\x1b[32m\x1b[5m\b")},
      {"SGR split over two writes, then CR", "av",
       [](Differential& d) {
         d.Write("\x1b[1;3");
         d.Write("5m\r");
       }},
      // The door's other operations.
      {"ClearToLineEnd", "av", [](Differential& d) { d.rig.out.ClearToLineEnd(); }},
      {"colour, then CR", "av",
       [](Differential& d) {
         d.rig.out.SetForeground(12);
         d.Write("\r");
       }},
      {"colour, then text", "av",
       [](Differential& d) {
         d.rig.out.SetBackground(2);
         d.Write("text");
       }},
      {"ClearScreen", "avp", [](Differential& d) { d.rig.out.ClearScreen(); }},
      // AVATAR commands in the text.
      {"AVATAR up", "v", Text(Bytes({22, 3}))},
      {"AVATAR down", "v", Text(Bytes({22, 4}))},
      {"AVATAR left", "v", Text(Bytes({22, 5}))},
      {"AVATAR right", "v", Text(Bytes({22, 6}))},
      {"AVATAR clear to end of line", "v", Text(Bytes({22, 1, 0x1e, 22, 7}))},
      {"AVATAR go to", "v", Text(Bytes({22, 8, 10, 10}))},
      {"AVATAR go to column 80 of the row", "v", Text(Bytes({22, 8, 5, 80}))},
      {"AVATAR delete character", "v", Text(Bytes({22, 14}))},
      {"AVATAR clear area", "v", Text(Bytes({22, 12, 0x1f, 2, 5}))},
      {"AVATAR fill area", "v", Text(Bytes({22, 13, 0x2e, '*', 2, 3}))},
      {"AVATAR scroll area up", "v", Text(Bytes({22, 10, 1, 1, 1, 10, 40}))},
      {"AVATAR scroll area down", "v", Text(Bytes({22, 11, 1, 4, 1, 8, 80}))},
      {"AVATAR insert mode, then text", "v", Text(Bytes({22, 9}) + "ins")},
      {"AVATAR insert mode, then CR", "v", Text(Bytes({22, 9}) + "\r" + "ins")},
      {"AVATAR colour, then CR", "v", Text(Bytes({22, 1, 0x1e}) + "\r")},
      {"AVATAR repeat", "v", Text(Bytes({25, '=', 5}))},
      {"AVATAR repeat of none, then CR", "v", Text(Bytes({25, '=', 0}) + "\r")},
      {"AVATAR clear screen", "v", Text(Bytes({12}))},
  };
  return moves;
}

TEST(WrapRule, LastColumnThenEveryMove) {
  for (char mode : {'a', 'v', 'p'}) {
    for (const Writer& writer : Writers()) {
      for (const Move& move : Moves()) {
        if (std::string_view(move.modes).find(mode) == std::string_view::npos) continue;
        SCOPED_TRACE(std::string(1, mode) + ": " + writer.name + ", then " + move.name);
        Differential d(mode);
        writer.write(d);
        move.move(d);
        d.Write("`f12:XY");
        EXPECT_TRUE(BothFamilies(d));
      }
    }
  }
}

TEST(WrapRule, NodeMessagesOfFullLines) {
  for (char mode : {'a', 'v'}) {
    SCOPED_TRACE(mode);
    Differential d(mode);
    d.rig.door->bbs.host.multiNode = 1;
    d.rig.door->bbs.nodeNumber = 2;
    d.rig.door->bbs.host.semaphorePath = "C:\\SEM";
    std::filesystem::create_directory(d.rig.sys.root() + "/SEM");
    std::ofstream(d.rig.sys.root() + "/SEM/NODE2.RA", std::ios::binary)
        << std::string(80, '*') << "\r\n" << std::string(79, '-') << "!\r\n" << "last\r\n";
    // The messages come with a clear screen; they are cleared away again
    // once shown, so look at the screen just before that.
    bool checked = false;
    d.rig.out.SetHooks({.keyWaiting = [&] {
      if (!checked && d.rig.sys.video.At(1, 5).ch == 'l') {
        checked = true;
        EXPECT_TRUE(BothFamilies(d));
      }
      return false;
    }});
    d.rig.out.ClearScreen();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(BothFamilies(d));
  }
}

// ANSI art whose lines are exactly 80 columns.
std::vector<std::string> FullLineArt() {
  static const char* kColours[] = {"\x1b[0;36m", "\x1b[1;33m", "\x1b[0;1;34;44m", "\x1b[0m",
                                   "\x1b[32m",   "\x1b[1;31m", "\x1b[5;35m",      "\x1b[0;37;40m"};
  auto line = [](int n) {
    std::string text;
    for (int i = 0; i < 80; ++i) {
      text += static_cast<char>(i % 9 == 0 ? '\xdb' : 'a' + (n + i) % 26);
    }
    return text;
  };
  std::vector<std::string> arts;
  // Lines that follow each other by the wrap alone, past the bottom row.
  std::string wrapped = "\x1b[2J\x1b[H";
  for (int n = 0; n < 30; ++n) wrapped += kColours[n % 8] + line(n);
  arts.push_back(wrapped + "\x1b[0mend");
  // Each line ended by CR LF, as editors save them (a blank row between on
  // a BIOS-type screen).
  std::string crlf = "\x1b[2J\x1b[H";
  for (int n = 0; n < 14; ++n) crlf += kColours[n % 8] + line(n) + "\r\n";
  arts.push_back(crlf + "end");
  // Colour changes, clears and cursor moves right after the last column.
  std::string mixed = "\x1b[2J\x1b[H";
  for (int n = 0; n < 20; ++n) {
    mixed += line(n).substr(0, 30) + "\x1b[10C" + line(n).substr(40, 40);
    switch (n % 5) {
      case 0: mixed += kColours[n % 8]; break;
      case 1: mixed += "\x1b[K"; break;
      case 2: mixed += "\x1b[A\x1b[2B"; break;
      case 3: mixed += "\x1b[" + std::to_string(n + 2) + ";1H"; break;
      default: mixed += "\x1b[1;1H*\x1b[" + std::to_string(n + 1) + ";80H"; break;
    }
  }
  arts.push_back(mixed);
  // Every row written by an absolute position, the last row 25 included.
  std::string placed = "\x1b[2J";
  for (int row = 1; row <= 25; ++row) {
    placed += "\x1b[" + std::to_string(row) + ";1H" + kColours[row % 8] + line(row);
  }
  arts.push_back(placed + "\x1b[1;1H");
  return arts;
}

TEST(WrapRule, AnsiArtOfFullLines) {
  int index = 0;
  for (const std::string& art : FullLineArt()) {
    for (char mode : {'a', 'v'}) {
      SCOPED_TRACE("art " + std::to_string(index) + " " + std::string(1, mode));
      Differential d(mode);
      d.Write(art);
      EXPECT_TRUE(BothFamilies(d));
    }
    ++index;
  }
}

// The same art as a display file, sent in blocks of 128 bytes.
TEST(WrapRule, DisplayFileOfFullLines) {
  const std::string art = FullLineArt()[0];
  for (char mode : {'a', 'v'}) {
    SCOPED_TRACE(mode);
    Differential d(mode);
    std::ofstream(d.rig.sys.root() + "/ART.ANS", std::ios::binary) << art;
    ShowDisplayFile(*d.rig.door, "C:\\ART.ANS");
    EXPECT_TRUE(BothFamilies(d));
  }
}

// A character in column 80 of the bottom row scrolls the local screen at
// once; the driver makes a VT-type terminal take its wrap at once too.
TEST(WrapRule, LastColumnOfTheBottomRow) {
  for (char mode : {'a', 'v', 'p'}) {
    SCOPED_TRACE(mode);
    Differential d(mode);
    d.Write("top\r\n");
    d.rig.out.MoveCursor(71, 25);
    d.Write("`b1:0123456789");
    EXPECT_TRUE(BothFamilies(d));  // scrolled once, the cursor on column 1 of row 25
    d.Write("\r\n\x1b[Aup");
    EXPECT_TRUE(BothFamilies(d));
  }
}

// Under the status line the local window ends on row 23 and scrolls there,
// while the caller's screen goes on to row 25: a character in column 80 of
// row 23 takes both families to column 1 of row 24, as a line feed there
// does.
TEST(WrapRule, LastColumnAboveTheStatusLine) {
  for (char mode : {'a', 'v'}) {
    SCOPED_TRACE(mode);
    Differential d(mode);
    ShowStatusPage(*d.rig.door, 1);
    d.rig.out.MoveCursor(71, 23);
    d.Write("0123456789");
    d.Pump();
    const Picture vt = Of(d.vt);
    EXPECT_TRUE(SamePicture(vt, Of(d.bios.video()), "BIOS-type against VT-type terminal"));
    EXPECT_EQ(vt.column, 1);
    EXPECT_EQ(vt.row, 24);
  }
}

// The main menu's way of drawing (the issue's case): bars in column 80, a
// line of 80 on row 23 while the status line is away, then moves up.
TEST(WrapRule, TheMainMenuOnBothFamilies) {
  for (char mode : {'a', 'v'}) {
    SCOPED_TRACE(mode);
    Differential d(mode);
    OutputDriver& out = d.rig.out;
    d.rig.door->exitInfo.statusLinePage = 1;
    d.rig.sys.video.SetWindow(1, 1, 80, 23);
    out.SetForeground(9);
    out.SetBackground(1);
    for (int row = 1; row <= 22; ++row) {
      out.MoveCursor(1, row);
      d.Write(std::string(79, ' ') + "\xDB");
      if (row == 11) {
        out.MoveCursor(48, 11);
        d.Write("`f7:Area`f9:");
      }
    }
    out.SetBackground(0);
    ShowStatusPage(*d.rig.door, 10);
    out.MoveCursor(1, 23);
    d.Write(std::string(80, '\xDF'));
    out.SetBackground(1);
    ShowStatusPage(*d.rig.door, 1);
    out.SetForeground(2);
    out.MoveCursor(1, 21);
    d.Write("`c:`h:T`l:he `h:M`l:ulti `h:M`l:essage `h:D`l:oor");
    out.MoveCursor(1, 19);
    d.Write("`c:`f13:[`f3:30`f13:]`f4: min. remaining : ");
    EXPECT_TRUE(BothFamilies(d, 23));  // rows 24 and 25 hold the local status line
  }
}

// Random mixtures that reach column 80 and move on from there in every way.
// The generator follows the local cursor so that it only makes moves both
// families take alike away from the wrap (no move past an edge, which the
// local screen ignores and a terminal cuts short).
std::string RandomScreenToColumn80(std::mt19937& random, bool avatar) {
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  int column = 1, row = 1;
  auto advance = [&](int count) {
    for (int i = 0; i < count; ++i) {
      if (++column > pc::kColumns) {
        column = 1;
        row = std::min(row + 1, pc::kRows);
      }
    }
  };
  auto character = [&pick] {
    int c = pick(0, 3) == 0 ? pick(128, 254) : pick(32, 126);
    if (c == '`') c = '\'';
    return static_cast<char>(c);
  };
  auto text = [&](int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(character());
    advance(length);
    return s;
  };
  static const int kSgr[] = {0, 1, 5, 22, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
  std::string screen;
  const int lines = pick(1, 10);
  for (int line = 0; line < lines; ++line) {
    column = pick(0, 1) ? pick(60, 80) : pick(1, 80);
    row = pick(1, pc::kRows);
    screen += "`g" + std::to_string(column) + "," + std::to_string(row) + ":";
    const int items = pick(2, 10);
    for (int item = 0; item < items; ++item) {
      switch (pick(0, avatar ? 27 : 21)) {
        case 0: case 1: screen += text(pick(1, 25)); break;
        case 2: screen += text(pc::kColumns + 1 - column); break;  // up to column 80 exactly
        case 3: screen += "`f" + std::to_string(pick(0, 31)) + ":"; break;
        case 4: screen += "`b" + std::to_string(pick(0, 7)) + ":"; break;
        case 5: {
          std::string sgr = "\x1b[";
          const int n = pick(0, 3);
          for (int i = 0; i < n; ++i) sgr += (i ? ";" : "") + std::to_string(kSgr[pick(0, 19)]);
          screen += sgr + "m";
          break;
        }
        case 6: {
          const int c = pick(33, 126);
          const int n = pick(0, 30);
          screen += "`d" + std::to_string(c == '`' ? '#' : c) + "," + std::to_string(n) + ":";
          advance(n);
          break;
        }
        case 7: {
          const int size = pick(1, 3);
          const int count = pick(1, 12);
          std::string pattern;
          for (int i = 0; i < size; ++i) pattern.push_back(character());
          screen += Bytes({22, 25, size}) + pattern + static_cast<char>(count);
          advance(size * count);
          break;
        }
        case 8: screen += "\r"; column = 1; break;
        case 9: screen += "\n"; row = std::min(row + 1, pc::kRows); break;
        case 10: screen += "\r\n"; column = 1; row = std::min(row + 1, pc::kRows); break;
        case 11: screen += "\b"; column = std::max(column - 1, 1); break;
        case 12: {
          const int n = pick(1, 3);
          if (n < row) {
            screen += "\x1b[" + std::to_string(n) + "A";
            row -= n;
          }
          break;
        }
        case 13: {
          const int n = pick(1, 3);
          if (row + n <= pc::kRows) {
            screen += "\x1b[" + std::to_string(n) + "B";
            row += n;
          }
          break;
        }
        case 14: {
          const int n = pick(1, 3);
          if (column + n <= pc::kColumns) {
            screen += "\x1b[" + std::to_string(n) + "C";
            column += n;
          }
          break;
        }
        case 15: {
          const int n = pick(1, 3);
          if (n < column) {
            screen += "\x1b[" + std::to_string(n) + "D";
            column -= n;
          }
          break;
        }
        case 16: screen += "\x1b[K"; break;
        case 17: {
          column = pick(0, 1) ? pc::kColumns : pick(1, pc::kColumns);
          row = pick(1, pc::kRows);
          screen += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
          break;
        }
        case 18: {
          const int n = pick(-3, 3);
          screen += "`x" + std::string(n < 0 ? "-" : "+") + std::to_string(std::abs(n)) + ":";
          column = std::clamp(column + n, 1, pc::kColumns);
          break;
        }
        case 19: {
          const int n = pick(-3, 3);
          screen += "`y" + std::string(n < 0 ? "-" : "+") + std::to_string(std::abs(n)) + ":";
          row = std::clamp(row + n, 1, pc::kRows);
          break;
        }
        case 20: {  // an absolute move to column 80
          row = pick(1, pc::kRows);
          column = pc::kColumns;
          screen += "`g80," + std::to_string(row) + ":";
          break;
        }
        case 21: screen += "\a"; break;
        // AVATAR commands.
        case 22: {
          const int n = pick(0, 6);
          screen += std::string{'\x19', character(), static_cast<char>(n)};
          advance(n);
          break;
        }
        case 23:
          switch (pick(0, 3)) {
            case 0: screen += Bytes({22, 3}); row = std::max(row - 1, 1); break;
            case 1: screen += Bytes({22, 4}); row = std::min(row + 1, pc::kRows); break;
            case 2: screen += Bytes({22, 5}); column = std::max(column - 1, 1); break;
            default: screen += Bytes({22, 6}); column = std::min(column + 1, pc::kColumns); break;
          }
          break;
        case 24: screen += Bytes({22, 7}); break;
        case 25: {
          column = pick(0, 1) ? pc::kColumns : pick(1, pc::kColumns);
          row = pick(1, pc::kRows);
          screen += Bytes({22, 8, row, column});
          break;
        }
        case 26: screen += Bytes({22, 1, pick(1, 127)}); break;
        default: screen += Bytes({22, 14}); break;
      }
    }
  }
  return screen + "\r";  // so that the cursor is compared, too
}

TEST(WrapRule, RandomMixturesWithColumn80) {
  std::mt19937 random(20261223);
  for (char mode : {'a', 'v'}) {
    for (int i = 0; i < 300; ++i) {
      const std::string screen = RandomScreenToColumn80(random, mode == 'v');
      Differential d(mode);
      d.Write(screen);
      ASSERT_TRUE(BothFamilies(d)) << mode << " screen " << i;
    }
  }
}

// --- sequences the two families read differently --------------------------

// Sequences of a text (a display file, a note, a node message) that a
// VT-type terminal reads in another way than the local screen, or acts on
// where the local screen ignores them. Each is followed by text, so that
// where the cursor ended counts too.
const std::vector<std::pair<const char*, std::string>>& VtSequences() {
  static const std::vector<std::pair<const char*, std::string>> sequences = {
      {"ED 2 (clear, no home)", "\x1b[2J"},
      {"ED 2 with a colour", "\x1b[44m\x1b[2J"},
      {"ED", "\x1b[J"},
      {"ED 0", "\x1b[0J"},
      {"ED 1", "\x1b[1J"},
      {"ED 3", "\x1b[3J"},
      {"EL 1", "\x1b[1K"},
      {"EL 2", "\x1b[2K"},
      {"EL 0 in a colour", "\x1b[42m\x1b[0K"},
      {"CHA", "\x1b[5G"},
      {"VPA", "\x1b[3d"},
      {"ICH", "\x1b[2@"},
      {"DCH", "\x1b[2P"},
      {"ECH", "\x1b[3X"},
      {"SU", "\x1b[S"},
      {"SD", "\x1b[2T"},
      {"DECSTBM", "\x1b[2;10r"},
      {"RIS", "\x1b" "c"},
      {"RI", "\x1bM"},
      {"IND", "\x1b" "D"},
      {"NEL", "\x1b" "E"},
      {"DECSC, text, DECRC", "\x1b" "7ab\x1b" "8"},
      {"save, move, colour, restore", "\x1b[s\x1b[20;20H\x1b[31m\x1b[u"},
      {"private mode", "\x1b[?25l"},
      {"a parameter past 8 bits", "\x1b[300m"},
      {"ESC inside a sequence", "\x1b[2\x1b[3C"},
      {"CSI inside a sequence", "\x1b[1[2C"},
      {"a control inside a sequence", "\x1b[1\r"},
      {"CUU past the top", "\x1b[30A"},
      {"CUU 0", "\x1b[0A"},
      {"CUD past the bottom", "\x1b[30B"},
      {"CUF past column 80", "\x1b[99C"},
      {"CUB past column 1", "\x1b[99D"},
      {"CUP past column 80", "\x1b[3;100H"},
      {"CUP onto row 25", "\x1b[25;1H"},
      {"IL 0", "\x1b[0L"},
      {"IL 2", "\x1b[2L"},
      {"DL", "\x1b[M"},
      {"SGR underline", "\x1b[4m"},
      {"SGR reverse", "\x1b[33;44m\x1b[7m"},
      {"SGR concealed", "\x1b[8m"},
      {"SGR default colours", "\x1b[1;33;44m\x1b[39;49m"},
      {"SGR 256 colours", "\x1b[38;5;200m"},
      {"SGR bright", "\x1b[93m"},
      {"SGR blink off", "\x1b[5;31m\x1b[25m"},
      {"^L", "\x0c"},
  };
  return sequences;
}

// Where each sequence is tried: the door's cursor somewhere, or just after a
// character in column 80.
struct Start {
  const char* name;
  std::function<void(Differential&)> go;
};

const std::vector<Start>& Starts() {
  static const std::vector<Start> starts = {
      {"home", [](Differential& d) { d.rig.out.MoveCursor(1, 1); }},
      {"column 10 of row 5", [](Differential& d) { d.rig.out.MoveCursor(10, 5); }},
      {"column 80 of row 12", [](Differential& d) { d.rig.out.MoveCursor(80, 12); }},
      {"the bottom row", [](Differential& d) { d.rig.out.MoveCursor(40, 25); }},
      {"after a write into column 80", [](Differential& d) {
         d.rig.out.MoveCursor(71, 5);
         d.Write("`f14:0123456789");
       }},
      {"under the status line", [](Differential& d) {
         ShowStatusPage(*d.rig.door, 1);
         d.rig.out.MoveCursor(30, 22);
       }},
  };
  return starts;
}

// Each sequence from each start, for both families and both character
// sets: the rows of the door's window and the cursor equal the local ones.
TEST(VtSequences, TheCallerGetsTheLocalPicture) {
  for (CallerCharset set : {CallerCharset::kCp437, CallerCharset::kUtf8}) {
    for (const Start& start : Starts()) {
      for (const auto& [name, bytes] : VtSequences()) {
        SCOPED_TRACE(std::string(name) + " from " + start.name +
                     (set == CallerCharset::kUtf8 ? ", utf-8" : ", cp437"));
        Differential d('a', set);
        d.Write("`f10:" + std::string(79, '\xb0') + "\r\n" + std::string(30, '#') + "\r\n" +
                "line 3\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nline 12\r\n");
        start.go(d);
        d.Write(bytes);
        d.Write("XY\xdb");
        d.Pump();
        const Picture local = Of(d.rig.sys.video);
        const int rows = d.rig.out.localScreen().BottomRow();
        EXPECT_TRUE(SamePicture(local, Of(d.vt), "VT-type terminal (libvterm)", rows));
        if (set == CallerCharset::kCp437) {
          EXPECT_TRUE(SamePicture(local, Of(d.bios.video()), "BIOS-type terminal", rows));
        }
      }
    }
  }
}

// A display file that clears with ^L or with a bare ESC [ 2 J, its text
// then from the top: both families show it where the local screen does. An
// AVATAR caller's bytes are unchanged: the BBS terminals that read AVATAR
// home the cursor on a clear as the local screen does.
::testing::AssertionResult CallersFamilies(Differential& d) {
  if (d.mode == 'a') return BothFamilies(d);
  d.Pump();
  return SamePicture(Of(d.rig.sys.video), Of(d.bios.video()), "BIOS-type terminal");
}

TEST(VtSequences, ClearsFromADisplayFile) {
  for (const char* clear : {"\x0c", "\x1b[2J", "\x1b[0m\x1b[2J"}) {
    for (char mode : {'a', 'v'}) {
      SCOPED_TRACE(std::string(1, mode) + " " + (clear[0] == 12 ? "^L" : clear + 1));
      Differential d(mode);
      d.Write("some text\r\nand more\r\n");
      d.rig.out.MoveCursor(20, 10);
      std::ofstream(d.rig.sys.root() + "/CLEAR.ANS", std::ios::binary)
          << clear << "\x1b[1;33mHeader\r\n\x1b[0mbody line\r\n";
      ShowDisplayFile(*d.rig.door, "C:\\CLEAR.ANS");
      EXPECT_TRUE(CallersFamilies(d));
      d.Write("after");
      EXPECT_TRUE(CallersFamilies(d));
    }
  }
}

}  // namespace
}  // namespace kelmar::test
