// The whole output driver on the fake PC: text in, bytes to the caller and
// cells on the local screen out.
#include "framework/core/output_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/records/runtime_error.h"
#include "tests/output/driver_fixture.h"

namespace kelmar::test {
namespace {

using test::Bytes;
using test::DriverRig;

TEST(OutputDriver, ForegroundCodeSendsOnlyWhatChanged) {
  DriverRig rig;
  rig.out.Write("`f12:Hello");
  EXPECT_EQ(rig.Sent(), "\x1b[1;31mHello");
  rig.out.Write("`f12:");
  EXPECT_EQ(rig.Sent(), "");
  EXPECT_EQ(rig.Row(1, 1, 5), "Hello");
  EXPECT_EQ(rig.sys.video.At(1, 1).attr, 12);
}

// The steps share one rig, so each expected string depends on the colour left by the step before.
// Reordering the rows changes the results.
TEST(OutputDriver, AnsiColourChangesAreMinimal) {
  DriverRig rig;
  struct Step {
    std::uint8_t colour;
    const char* sent;
  } steps[] = {
      {14, "\x1b[1;33m"}, {3, "\x1b[0;36m"}, {30, "\x1b[1;33;44m"}, {7, "\x1b[0m"},
      {0x87, "\x1b[5m"},  {0x07, "\x1b[0m"}, {0x70, "\x1b[30;47m"}, {0x71, "\x1b[34m"},
  };
  // A reset is needed only where bold or blink must go off, since the short sequences can just add
  // them. 14 to 3 drops bold, so "0;" comes first and 36 follows. 30 to 7 needs the reset alone,
  // because it already means grey on black. 0x70 to 0x71 changes the foreground only and sends
  // just 34.
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.colour));
    rig.out.SetCurrentColour(s.colour);
    rig.out.SendColour();
    EXPECT_EQ(rig.Sent(), s.sent);
    EXPECT_EQ(rig.out.LastSentColour(), s.colour);
  }
}

// A foreground value of 16 or more carries blink: 28 is 12 plus 16, sent as attribute 12 followed
// by the separate blink command 22 2. In `a the number is the whole attribute, so 31 is 0x1F,
// bright white on blue, and fits in one command.
TEST(OutputDriver, AvatarColourAndBlink) {
  DriverRig rig('v');
  rig.out.Write("`f28:");
  EXPECT_EQ(rig.Sent(), Bytes({22, 1, 12, 22, 2}));
  rig.out.Write("`a31:");
  EXPECT_EQ(rig.Sent(), Bytes({22, 1, 31}));
}

// Without an emulation the code is swallowed and the tracked colour stays 7, so the driver's idea
// of the screen keeps matching what a plain caller sees.
TEST(OutputDriver, WholeColourNeedsAnEmulation) {
  DriverRig plain('p');
  plain.out.Write("`a31:x");
  EXPECT_EQ(plain.Sent(), "x");
  EXPECT_EQ(plain.out.CurrentColour(), 7);
  DriverRig ansi;
  ansi.out.Write("`a31:");
  EXPECT_EQ(ansi.Sent(), "\x1b[1;37;44m");
}

TEST(OutputDriver, CentredLines) {
  DriverRig rig;
  rig.out.Write("`c:Hello");
  EXPECT_EQ(rig.Sent(), "\x1b[38CHello");
  EXPECT_EQ(rig.Row(1, 39, 43), "Hello");

  rig.out.MoveCursor(1, 3);
  rig.Sent();
  rig.out.Write("`c:" + std::string(81, 'w'));
  EXPECT_EQ(rig.Sent(), std::string(81, 'w'));  // too wide: stays at column 1

  rig.out.MoveCursor(1, 10);
  rig.Sent();
  rig.door->exitInfo.user.name = "Ann";
  rig.out.Write("`c:`f14:\x06" "A is here`f7:\r\n");  // width 11 ("Ann is here")
  EXPECT_EQ(rig.sys.video.At(36, 10).ch, 'A');
}

TEST(OutputDriver, RepeatCodeByEmulation) {
  DriverRig avatar('v');
  avatar.out.Write("`d196,79:");
  EXPECT_EQ(avatar.Sent(), Bytes({25, 196, 79}));
  EXPECT_EQ(avatar.Row(1, 1, 79), std::string(79, '\xc4'));
  DriverRig ansi;
  ansi.out.Write("`d196,79:");
  EXPECT_EQ(ansi.Sent(), std::string(79, '\xc4'));
  avatar.out.RepeatChar('x', 2);  // short runs are written out
  EXPECT_EQ(avatar.Sent(), "xx");
}

TEST(OutputDriver, AnsiCursorMovesAreShortest) {
  struct Case {
    int fromColumn, fromRow, column, row;
    const char* sent;
  } cases[] = {
      {1, 2, 1, 1, "\x1b[H"},       // the shortest form, ESC "[H", beats ESC "[1A"
      {1, 2, 1, 5, "\x1b[5H"},      // a tie with ESC "[3B": the earlier form wins
      {10, 5, 10, 4, "\x1b[1A"},
      {10, 5, 10, 15, "\x1b[10B"},
      {10, 5, 20, 5, "\x1b[10C"},
      {10, 5, 9, 5, "\x1b[1D"},
      {10, 5, 30, 1, "\x1b[;30H"},
      {10, 5, 30, 12, "\x1b[12;30H"},
      {10, 5, 99, 99, "\x1b[25;80H"},  // clamped to the screen
      {10, 5, 10, 5, ""},
  };
  // Each case gets a fresh rig, so no position or pending byte carries over. Goto leaves nothing
  // in Sent(), which therefore holds the move alone. In "[;30H" the row is left out because a
  // missing row means 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
    DriverRig rig;
    rig.Goto(c.fromColumn, c.fromRow);
    rig.out.MoveCursor(c.column, c.row);
    EXPECT_EQ(rig.Sent(), c.sent);
  }
  // The markup code must choose the same short form as a direct MoveCursor from the same place.
  DriverRig rig;
  rig.Goto(1, 2);
  rig.out.Write("`g1,1:");
  EXPECT_EQ(rig.Sent(), "\x1b[H");
}

TEST(OutputDriver, CursorStaysInTheWindowWhileTheStatusLineIsShown) {
  DriverRig rig;
  rig.door->exitInfo.statusLinePage = 1;
  rig.sys.video.SetWindow(1, 1, 80, 23);
  rig.out.MoveCursor(5, 25);
  EXPECT_EQ(rig.Sent(), "\x1b[23;5H");
  EXPECT_EQ(rig.out.CursorRow(), 23);
}

TEST(OutputDriver, AvatarCursorMoves) {
  struct Case {
    int column, row;
    std::string sent;
  } cases[] = {
      {10, 6, Bytes({22, 4})}, {10, 4, Bytes({22, 3})}, {11, 5, Bytes({22, 6})},
      {9, 5, Bytes({22, 5})},  {20, 7, Bytes({22, 8, 7, 20})},
  };
  // A step of one cell uses a two-byte command: 22 with 3 for up, 4 for down, 5 for left and 6 for
  // right. Other moves use 22 8 with the row before the column, so column 20, row 7 is sent as 7,
  // 20.
  for (const Case& c : cases) {
    DriverRig rig('v');
    rig.Goto(10, 5);
    rig.out.MoveCursor(c.column, c.row);
    EXPECT_EQ(rig.Sent(), c.sent);
    EXPECT_EQ(rig.out.CursorColumn(), c.column);
    EXPECT_EQ(rig.out.CursorRow(), c.row);
  }
}

// Plain text can go down, right and back along a line. From column 5, row 3 to column 3, row 5,
// two line ends reach column 1 of row 5 and two spaces reach column 3. Going back to column 1
// takes two backspaces.
TEST(OutputDriver, PlainTextCursorMoves) {
  DriverRig rig('p');
  rig.Goto(5, 3);
  rig.out.MoveCursor(3, 5);
  EXPECT_EQ(rig.Sent(), "\r\n\r\n  ");
  EXPECT_EQ(rig.out.CursorColumn(), 3);
  rig.out.MoveCursor(1, 5);
  EXPECT_EQ(rig.Sent(), "\b\b");
  rig.out.MoveCursor(1, 2);  // upward: impossible, nothing happens
  EXPECT_EQ(rig.Sent(), "");
  EXPECT_EQ(rig.out.CursorRow(), 5);
  // There is no plain-text sequence for erasing to the line end, so the caller gets nothing.
  rig.out.ClearToLineEnd();
  EXPECT_EQ(rig.Sent(), "");
}

// Control bytes spelt out ("<27>"), for readable failures.
std::string Printable(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    text += b < 32 || b == 127 ? "<" + std::to_string(b) + ">" : std::string(1, c);
  }
  return text;
}

// After a character in column 80 (the local cursor on column 1 of the next
// row, a VT-type terminal's still on column 80) every move is absolute.
TEST(OutputDriver, MovesAfterTheLastColumnAreAbsolute) {
  struct Case {
    char mode;
    int column, row;
    std::string before, after;  // the move from column 1 of row 23 without, and with the wrap
  } cases[] = {
      {'a', 1, 21, "\x1b[2A", "\x1b[21H"},  // the main menu's move in the issue
      {'a', 75, 23, "\x1b[74C", "\x1b[23;75H"},
      {'a', 1, 25, "\x1b[2B", "\x1b[25H"},
      {'a', 30, 1, "\x1b[;30H", "\x1b[;30H"},
      {'v', 1, 24, Bytes({22, 4}), Bytes({22, 8, 24, 1})},
      {'v', 2, 23, Bytes({22, 6}), Bytes({22, 8, 23, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.mode) + " " + std::to_string(c.column) + "," +
                 std::to_string(c.row));
    DriverRig without(c.mode);
    without.Goto(1, 23);
    without.out.MoveCursor(c.column, c.row);
    EXPECT_EQ(without.Sent(), c.before);
    DriverRig rig(c.mode);
    rig.Goto(71, 22);
    rig.out.Write("0123456789");
    EXPECT_EQ(rig.Sent(), "0123456789");
    rig.out.MoveCursor(c.column, c.row);
    EXPECT_EQ(rig.Sent(), c.after);
    rig.out.MoveCursor(1, 1);  // the wrap is settled: relative moves again
    EXPECT_EQ(rig.Sent(), c.mode == 'a' ? "\x1b[H" : Bytes({22, 8, 1, 1}));
  }
}

// A control that moves the cursor, from whatever text, first gets the local
// cursor's position; colours and the bell leave the wrap pending, a
// printable character or an absolute move elsewhere settles it.
TEST(OutputDriver, ControlsAfterTheLastColumnStartFromTheLocalCursor) {
  struct Case {
    char mode;
    std::string text, sent;
  } cases[] = {
      {'a', "\r\n", "\x1b[4H\r\n"},
      {'a', "\b", "\x1b[4H\b"},
      {'a', "\t", "\x1b[4H\t"},
      {'a', "\x1b[2A", "\x1b[4H\x1b[2A"},
      {'a', "\x1b[K", "\x1b[4H\x1b[K"},
      {'a', "\x1b[31m\a\r", "\x1b[31m\a\x1b[4H\r"},
      {'a', "\x1b[3;5H\r", "\x1b[3;5H\r"},
      {'a', "\x1b[3;80H\r", "\x1b[4H\x1b[3;80H\r"},
      {'a', "ab\r", "ab\r"},
      {'a', "\x02\r", "\x02\x1b[4;2H\r"},  // a character here, nothing on a VT-type terminal
      {'v', "\r", Bytes({22, 8, 4, 1}) + "\r"},
      {'v', Bytes({22, 5}), Bytes({22, 8, 4, 1, 22, 5})},
      {'v', Bytes({22, 1, 30, 22, 7}), Bytes({22, 1, 30, 22, 8, 4, 1, 22, 7})},
      {'v', Bytes({22, 8, 9, 9}) + "\r", Bytes({22, 8, 9, 9}) + "\r"},
      {'v', Bytes({25, 'x', 3}) + "\r", Bytes({25, 'x', 3}) + "\r"},
      {'p', "\r\n", " \b\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.mode) + " " + Printable(c.text));
    DriverRig rig(c.mode);
    rig.Goto(71, 3);
    rig.out.Write("0123456789" + c.text);
    EXPECT_EQ(Printable(rig.Sent()), Printable("0123456789" + c.sent));
  }

  DriverRig ansi;  // the door's own operations
  ansi.Goto(71, 3);
  ansi.out.Write("0123456789");
  ansi.out.SetForeground(12);
  ansi.out.ClearToLineEnd();
  EXPECT_EQ(ansi.Sent(), "0123456789\x1b[1;31m\x1b[4H\x1b[K");

  DriverRig insert('v');  // AVATAR insert mode goes on after the position
  insert.Goto(71, 3);
  insert.out.Write(Bytes({22, 9}) + "0123456789\r");
  EXPECT_EQ(insert.Sent(), Bytes({22, 9}) + "0123456789" + Bytes({22, 8, 4, 1, 22, 9}) + "\r");

  DriverRig split;  // a sequence cut between two writes waits for its end
  split.Goto(71, 3);
  split.out.Write("0123456789\x1b[3");
  EXPECT_EQ(split.Sent(), "0123456789");
  split.out.Write("1m\r");
  EXPECT_EQ(split.Sent(), "\x1b[31m\x1b[4H\r");
}

// The bottom row of the window: the local screen has scrolled, and a space
// and a backspace make a VT-type terminal wrap (and scroll) at once.
TEST(OutputDriver, LastColumnOfTheBottomRowWrapsAtOnce) {
  DriverRig rig;
  rig.Goto(71, 25);
  rig.out.Write("0123456789");
  EXPECT_EQ(rig.Sent(), "0123456789 \b");
  rig.out.Write("\r");
  EXPECT_EQ(rig.Sent(), "\r");

  DriverRig status;
  status.door->exitInfo.statusLinePage = 1;
  status.sys.video.SetWindow(1, 1, 80, 23);
  status.Goto(71, 23);
  status.out.Write("0123456789");
  EXPECT_EQ(status.Sent(), "0123456789 \b");
  status.Goto(71, 22);
  status.out.Write("0123456789");
  EXPECT_EQ(status.Sent(), "0123456789");

  DriverRig avatar('v');
  avatar.Goto(61, 25);
  avatar.out.RepeatChar('x', 20);
  EXPECT_EQ(avatar.Sent(), Bytes({25, 'x', 20}) + " \b");
}

TEST(OutputDriver, ClearScreenByEmulation) {
  DriverRig ansi;
  ansi.out.SetCurrentColour(0x1F);
  ansi.out.Write("x");
  ansi.Sent();
  ansi.out.ClearScreen();
  EXPECT_EQ(ansi.Sent(), ":\b \b\x1b[0;36m\x1b[2J\x1b[H");
  EXPECT_EQ(ansi.sys.video.At(1, 1), (pc::Cell{' ', 3}));
  EXPECT_EQ(ansi.out.CurrentColour(), 3);
  EXPECT_EQ(ansi.out.LastSentColour(), 3);

  DriverRig avatar('v');
  avatar.out.ClearScreen();
  EXPECT_EQ(avatar.Sent(), ":\b \b" + Bytes({22, 1, 3, 12}));

  DriverRig plain('p');
  plain.out.ClearScreen();
  EXPECT_EQ(plain.Sent(), "");
  plain.door->exitInfo.user.attribute = kAttrClearScreen;
  plain.out.ClearScreen();
  EXPECT_EQ(plain.Sent(), ":\b \b" + Bytes({22, 1, 3, 12}));
}

// Here the colon completes `f12, so it appears as the colour sequence for 12 and not as a
// character. The wipe follows all the same, as the driver does not tell the two cases apart in its
// output.
TEST(OutputDriver, ClearScreenEndsAnOpenCode) {
  DriverRig rig;
  rig.out.Write("`f12");
  rig.out.ClearScreen();
  EXPECT_EQ(rig.Sent(), "\x1b[1;31m\b \b\x1b[0;36m\x1b[2J\x1b[H");
}

// ^L in a text clears the local window to colour 3. Every caller gets the
// AVATAR colour and the ^L; an ANSI caller, whose VT-type terminal would take
// them as ignored controls and a line feed, also the clear in ANSI.
TEST(OutputDriver, TextSentToAnAvatarCallerIsClearedLocallyToo) {
  for (char mode : {'a', 'v', 'p'}) {
    DriverRig rig(mode);
    rig.out.Write("junk\x0c" "after");
    EXPECT_EQ(rig.Sent(), "junk" + Bytes({22, 1, 3, 12}) +
                              (mode == 'a' ? "\x1b[0;36m\x1b[2J\x1b[H" : "") + "after")
        << mode;
    EXPECT_EQ(rig.Row(1, 1, 6), "after ");
    EXPECT_EQ(rig.sys.video.At(1, 1).attr, 3);
  }
}

TEST(OutputDriver, RepeatPatternExpandsOnce) {
  DriverRig rig;
  rig.out.Write(Bytes({22, 25, 2, 'a', 'b', 3}));
  EXPECT_EQ(rig.Sent(), "ababab");
  EXPECT_EQ(rig.Row(1, 1, 7), "ababab ");

  // A pattern holding a pattern: the inner one goes out as text, so a few
  // bytes can never expand without bound.
  DriverRig nested;
  const std::string inner = Bytes({22, 25, 2, 'z', 'z', 255});
  nested.out.Write(Bytes({22, 25, static_cast<int>(inner.size())}) + inner + Bytes({255}));
  const std::string sent = nested.Sent();
  EXPECT_EQ(sent.size(), 255 * inner.size());
  EXPECT_EQ(sent.substr(0, inner.size()), inner);
}

TEST(OutputDriver, ControlCharacters) {
  DriverRig rig;
  rig.sys.keyboard.TypeAt(5000, "x\r");
  const std::uint64_t start = rig.sys.clock.MonotonicMs();
  rig.out.Write("a\x07" "b\x17" "c\x01" "d\x1a" "e");
  EXPECT_EQ(rig.Sent(), "a\ab" "cde");
  EXPECT_EQ(rig.sys.video.TakeBells(), 0u);         // the bell is for the caller only
  EXPECT_GE(rig.sys.clock.MonotonicMs() - start, 5000u);  // ^A waited for Enter
  EXPECT_EQ(rig.Row(1, 1, 5), "abcde");
}

// The macro "[" takes two hex digits, 1F being bright white on blue. The macro "]" takes three
// decimal digits and passes 65 to getText, which leaves "!" as ordinary text.
TEST(OutputDriver, HexColourAndTextMacros) {
  DriverRig rig;
  rig.out.SetHooks({.getText = [](std::uint16_t n) { return "text" + std::to_string(n); }});
  rig.out.Write("\x0b[1F\x0b]065!");
  EXPECT_EQ(rig.Sent(), "\x1b[1;37;44mtext65!");
}

TEST(OutputDriver, SystemMacros) {
  DriverRig rig;
  rig.door->exitInfo.totalCalls = 1234;
  rig.door->exitInfo.lastCallerName = "Bob";
  rig.door->exitInfo.timeLimit = 42;
  rig.door->exitInfo.baudRate = 9600;
  rig.door->exitInfo.eventStartTime = "04:00";
  rig.door->exitInfo.user.elapsed = -3;
  rig.door->bbs.nodeNumber = 7;
  rig.sys.clock.Set(1993, 12, 26, 13, 5);  // a Sunday
  rig.door->bbs.host.msgBasePath = "C:\\MSG";
  const std::string dir = rig.sys.root() + "/MSG";
  std::filesystem::create_directory(dir);
  std::ofstream(dir + "/MSGINFO.BBS", std::ios::binary) << Bytes({5, 0, 0x10, 0x27, 77, 1});
  std::ofstream(dir + "/USERS.BBS", std::ios::binary) << std::string(1016 * 3, '\0');
  struct Case {
    char key;
    const char* value;
  } cases[] = {
      {'A', "1234"}, {'B', "Bob"}, {'C', "333"}, {'D', "5"}, {'E', "10000"}, {'G', "Sunday"},
      {'S', "Sun"}, {'H', "3"}, {'I', "13:05"}, {'J', "26-Dec-93"}, {'M', "0"}, {'N', "00"},
      {'O', "42"}, {'R', "9600"}, {'V', "04:00"}, {'W', "07"}, {'Q', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    rig.out.Write(std::string("\x0b") + c.key);
    EXPECT_EQ(rig.Sent(), c.value);
  }
  rig.door->bbs.host.msgBasePath = "C:\\NONE\\";
  rig.out.Write("\x0b" "C\x0bH");
  EXPECT_EQ(rig.Sent(), "00");  // files that do not open show 0
}

// A short MSGINFO.BBS reads as zeros past its end, as a missing one shows 0,
// so a menu that shows the counts is drawn whole; a read that fails is still
// a run-time error.
TEST(OutputDriver, ShortMessageInfoReadsAsZerosAndAFailedReadIsARunTimeError) {
  DriverRig rig;
  std::uint16_t error = 0;
  rig.out.SetHooks({.runtimeError = [&](std::uint16_t code) { error = code; }});
  std::ofstream(rig.sys.root() + "/MSGINFO.BBS", std::ios::binary) << "ab";
  rig.Sent();
  rig.out.Write("\x0b" "D \x0b" "E \x0b" "C");
  EXPECT_EQ(rig.Sent(), "25185 0 0");
  EXPECT_EQ(error, 0);
  rig.sys.faults.Fail(Fault(pc::FileOp::kRead, pc::dos::kReadFault, "MSGINFO"));
  rig.out.Write("\x0b" "C");
  EXPECT_EQ(error, 100);
}

TEST(OutputDriver, CallerMacros) {
  DriverRig rig;
  UserRecord& u = rig.door->exitInfo.user;
  u.name = "Ann Smith";
  u.lastDate = "12-25-93";
  u.dateFormat = 1;
  u.flags = {5, 0, 255, 1};
  u.attribute = kAttrAnsi;
  u.attribute2 = kAttr2Avatar;
  u.downloads = 10;
  u.uploads = -1;  // a damaged record
  u.downloadsK = 100;
  u.uploadsK = 9;
  u.credit = -5;
  u.sex = 2;
  rig.door->bbs.language.name = "English";
  rig.out.SetHooks({.getText = [](std::uint16_t n) { return n == 653 ? std::string("Female") : std::string(); }});
  struct Case {
    char key;
    const char* value;
  } cases[] = {
      {'A', "Ann Smith"}, {'W', "Ann"}, {'F', "25-12-93 "}, {'H', "X-X-----"}, {'J', "XXXXXXXX"},
      {'K', "X-------"}, {'L', "0"}, {'?', "0"}, {'@', "10"}, {'\\', "English"}, {'\'', "Female"},
      {'>', ""}, {'9', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    rig.out.Write(std::string("\x06") + c.key);
    EXPECT_EQ(rig.Sent(), c.value);
  }
  DriverRig builtIn;
  builtIn.door->exitInfo.user.attribute = kAttrAnsi;
  builtIn.out.Write("\x06x\x06y\x06>");
  EXPECT_EQ(builtIn.Sent(), "ON OFFNobody");
}

// The modem hangs up with DTR, and the key check after the piece finds the
// carrier gone and ends the door.
TEST(OutputDriver, HangUpMacroLowersDtr) {
  DriverRig rig;
  EXPECT_THROW(rig.out.Write("bye\x0bX"), DoorHalt);
  EXPECT_EQ(rig.Sent(), "bye");
  EXPECT_FALSE(rig.sys.link.Dtr());
}

TEST(OutputDriver, StopKeysStopTheRestOfTheOutput) {
  DriverRig rig;
  rig.door->line.localMode = false;
  rig.out.SetStopKeys("Ss");
  rig.out.Write("first ");
  rig.sys.keyboard.Type("S");
  rig.out.Write("second");
  rig.out.Write("third");
  EXPECT_EQ(rig.Sent(), "first s");  // the byte during which the key was read still goes out
  EXPECT_TRUE(rig.out.StopRequested());
  EXPECT_EQ(rig.out.WaitStopKey(), 'S');  // the key is still there
  EXPECT_EQ(rig.out.StopKeys(), "");
  EXPECT_EQ(rig.sys.link.OutputPurges(), 1u);
  rig.out.Write("more");
  EXPECT_EQ(rig.Sent(), "more");
}

TEST(OutputDriver, OtherKeysDoNotStop) {
  DriverRig rig;
  rig.out.SetStopKeys("S");
  rig.sys.keyboard.Type("x");
  // An extended key arrives as two parts, a zero and a scan code. Both must be dropped together,
  // or the scan code would be read next as an ordinary character.
  rig.sys.keyboard.TypeExtended(pc::scan::kF1);
  EXPECT_FALSE(rig.out.StopRequested());  // "x" dropped
  EXPECT_FALSE(rig.out.StopRequested());  // the extended key dropped with its scan code
  EXPECT_EQ(rig.sys.keyboard.Unread(), 0u);
  rig.sys.keyboard.TypeAt(rig.sys.clock.MonotonicMs() + 3000, "S");
  EXPECT_EQ(rig.out.WaitStopKey(), 'S');
}

// The counter is not reset, so 5 is the first three checks plus two for the repeat: one for the
// nested write and one for the piece that contains the code.
TEST(OutputDriver, KeyCheckRunsAfterEveryPiece) {
  DriverRig rig;
  int checks = 0;
  rig.out.SetHooks({.keyWaiting = [&] {
    ++checks;
    return false;
  }});
  rig.out.Write(std::string(300, 'x'));  // pieces of 128, 128 and 44 bytes
  EXPECT_EQ(checks, 3);
  rig.out.Write("`d45,3:");  // the nested write of the repeat is a piece of its own
  EXPECT_EQ(checks, 5);
}

// A sysop key procedure that writes while the door is writing: its text
// comes between two pieces, and the interrupted text carries on.
TEST(OutputDriver, WritesFromTheKeyCheckNest) {
  DriverRig rig;
  bool once = true;
  rig.out.SetHooks({.keyWaiting = [&] {
    if (once) {
      // Cleared before the nested write, since that write runs this same hook again and would
      // otherwise recurse without end.
      once = false;
      rig.out.Write("[hook `f14:]");
    }
    return false;
  }});
  rig.out.Write(std::string(128, 'a') + "`f12:b");
  // Colour state is shared by the nested and the interrupted write. The hook leaves bright yellow
  // behind, so `f12: finds bold already on and sends only 31.
  EXPECT_EQ(rig.Sent(), std::string(128, 'a') + "[hook \x1b[1;33m]\x1b[31mb");
}

TEST(OutputDriver, PatternTextKeepsItsPlaceInTheStream) {
  DriverRig rig;
  // Colour 9 is asked for three times, twice by the pattern and once by the tail, but sent once.
  // Were the expansion queued behind the remaining text, "y" would come out before the colour.
  rig.out.Write("x" + Bytes({22, 25, 4, '`', 'f', '9', ':', 2}) + "y`f9:");
  EXPECT_EQ(rig.Sent(), "x\x1b[1;34my");  // markup inside a pattern acts; the colour goes once
}

TEST(OutputDriver, CallerBytesLeaveInBlocks) {
  DriverRig rig;
  // 0x19 is the FOSSIL block write and 0x01 the single-character send. The earlier count is
  // subtracted so that setup calls do not matter, and the size is rounded up to whole 128-byte
  // pieces.
  const std::size_t before = rig.sys.link.CallsOf(0x19);
  std::string screen;
  for (int i = 0; i < 20; ++i) screen += "`f" + std::to_string(9 + i % 6) + ":line " + std::to_string(i) + "\r\n";
  rig.out.Write(screen);
  const std::size_t pieces = (screen.size() + 127) / 128;
  EXPECT_LE(rig.sys.link.CallsOf(0x19) - before, pieces);
  EXPECT_EQ(rig.sys.link.CallsOf(0x01), 0u);
}

TEST(OutputDriver, SuspendedOrLocalSendsNothing) {
  DriverRig rig;
  rig.door->line.remoteSuspended = true;
  rig.out.Write("`f12:secret");
  rig.out.MoveCursor(30, 10);
  rig.out.ClearToLineEnd();
  EXPECT_EQ(rig.Sent(), "");
  EXPECT_EQ(rig.Row(1, 1, 6), "secret");
  EXPECT_EQ(rig.out.CursorColumn(), 30);
  rig.door->line.remoteSuspended = false;
  rig.out.SetForeground(12);  // the colour goes out once the link is back
  EXPECT_EQ(rig.Sent(), "\x1b[1;31m");

  pc::FakeSystem sys;
  Door door{sys.pc()};
  door.phase.frameworkStarted = true;
  door.line.localMode = true;
  door.emulation.ansiMode = true;
  OutputDriver& out = *door.out;
  out.InstallChannel();
  out.Write("`f12:local`g5,5:\x0bX");
  out.ClearScreen();
  out.SetStopKeys("S");
  EXPECT_EQ(sys.link.Calls(), 0u);
  EXPECT_EQ(sys.video.At(1, 1), (pc::Cell{' ', 3}));
}

TEST(OutputDriver, CarrierLossDiscardsTheRestAtOnce) {
  DriverRig rig;
  rig.sys.link.SetOutputCapacity(10);
  rig.sys.link.DropCarrierAt(rig.sys.clock.MonotonicMs() + 2000);
  const std::uint64_t start = rig.sys.clock.MonotonicMs();
  EXPECT_THROW(rig.out.Write(std::string(5000, 'x')), DoorHalt);  // the key check ends the door
  EXPECT_LE(rig.sys.clock.MonotonicMs() - start, 2100u);
  EXPECT_EQ(rig.sys.link.StalledSends(), 0u);
}

TEST(OutputDriver, BeforeTheChannelWritesGoToTheLocalScreenOnly) {
  DriverRig rig;
  rig.out.RemoveChannel();
  rig.out.Write("`f12:\x0c" "boot");
  EXPECT_EQ(rig.Sent(), "");
  EXPECT_EQ(rig.Row(1, 1, 10), "`f12:\x0c" "boot");
}

TEST(OutputDriver, NodeMessagesAreShownOnceAndDeleted) {
  DriverRig rig;
  rig.door->bbs.host.multiNode = 1;
  rig.door->bbs.nodeNumber = 2;
  rig.door->bbs.host.semaphorePath = "C:\\SEM";
  std::filesystem::create_directory(rig.sys.root() + "/SEM");
  const std::string file = rig.sys.root() + "/SEM/NODE2.RA";
  std::ofstream(file, std::ios::binary) << "Hi from node 1\r\n" << std::string(300, 'y') << "\r\n\x1agarbage";
  rig.out.ClearScreen();
  const std::string sent = rig.Sent();
  EXPECT_NE(sent.find("Hi from node 1\r\n" + std::string(255, 'y') + "\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("garbage"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file));
  // The message was cleared away afterwards.
  EXPECT_TRUE(sent.ends_with("\x1b[0;36m\x1b[2J\x1b[H"));
  rig.out.ClearScreen();
  EXPECT_EQ(rig.Sent(), ":\b \b\x1b[0;36m\x1b[2J\x1b[H");
}

// A message file that cannot be deleted is shown once per clear screen, not
// over and over.
TEST(OutputDriver, UndeletableNodeMessagesDoNotRepeat) {
  DriverRig rig;
  rig.door->bbs.host.multiNode = 1;
  std::ofstream(rig.sys.root() + "/NODE1.RA", std::ios::binary) << "stuck\r\n";
  rig.sys.faults.Fail({.op = pc::FileOp::kDelete, .error = pc::dos::kAccessDenied});
  rig.out.ClearScreen();
  const std::string sent = rig.Sent();
  EXPECT_EQ(sent.find("stuck"), sent.rfind("stuck"));
  EXPECT_NE(sent.find("stuck"), std::string::npos);
  EXPECT_EQ(rig.sys.faults.Calls(pc::FileOp::kDelete), 1u);
}

}  // namespace
}  // namespace kelmar::test
