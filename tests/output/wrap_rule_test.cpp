// The column-80 rule and the caller's character set, each as bytes in and
// bytes out: no driver, no link, the local screen's memory only.
#include "framework/core/wrap_rule.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/caller_encoding.h"
#include "tests/output/driver_fixture.h"

namespace kelmar::test {
namespace {

using test::Bytes;

struct WrapCase {
  const char* what;
  CallerTerminal caller;
  std::string bytes;  // a command that acted with the local cursor on column 1 of row 6
  std::string out;    // what the caller receives
  bool keeps = false;  // the wrap is still pending after it
};

// A wrap is pending on row 5 (a character went into column 80 there, the
// local cursor is on column 1 of row 6); a command goes out.
TEST(WrapRuleTable, CommandsWhileAWrapIsPending) {
  const WrapCase cases[] = {
      {"a printable character settles", CallerTerminal::kAnsi, "x", "x"},
      {"CR needs the position first", CallerTerminal::kAnsi, "\r", "\x1b[6H\r"},
      {"LF", CallerTerminal::kAnsi, "\n", "\x1b[6H\n"},
      {"BS", CallerTerminal::kAnsi, "\b", "\x1b[6H\b"},
      {"TAB", CallerTerminal::kAnsi, "\t", "\x1b[6H\t"},
      {"a bell keeps", CallerTerminal::kAnsi, "\a", "\a", true},
      {"a colour keeps", CallerTerminal::kAnsi, "\x1b[1;31m", "\x1b[1;31m", true},
      {"a colour, then CR", CallerTerminal::kAnsi, "\x1b[1;31m\r", "\x1b[6H\x1b[1;31m\r"},
      {"an absolute move settles", CallerTerminal::kAnsi, "\x1b[10;10H", "\x1b[10;10H"},
      {"a move onto the waiting cell", CallerTerminal::kAnsi, "\x1b[5;80H",
       "\x1b[6H\x1b[5;80H"},
      {"a relative move", CallerTerminal::kAnsi, "\x1b[2A", "\x1b[6H\x1b[2A"},
      {"a clear to the line end", CallerTerminal::kAnsi, "\x1b[K", "\x1b[6H\x1b[K"},
      {"AVATAR colour keeps", CallerTerminal::kAvatar, Bytes({22, 1, 14}), Bytes({22, 1, 14}),
       true},
      {"AVATAR go to settles", CallerTerminal::kAvatar, Bytes({22, 8, 9, 9}),
       Bytes({22, 8, 9, 9})},
      {"AVATAR up", CallerTerminal::kAvatar, Bytes({22, 3}), Bytes({22, 8, 6, 1, 22, 3})},
      {"AVATAR clear screen settles", CallerTerminal::kAvatar, Bytes({12}), Bytes({12})},
      {"AVATAR repeat settles", CallerTerminal::kAvatar, Bytes({25, '-', 3}),
       Bytes({25, '-', 3})},
      {"AVATAR repeat of none keeps", CallerTerminal::kAvatar, Bytes({25, '-', 0}),
       Bytes({25, '-', 0}), true},
      {"plain: the character under the cursor again", CallerTerminal::kPlain, "\r", "q\b\r"},
  };
  for (const WrapCase& c : cases) {
    pc::VideoMemory video;
    OutputColours colours;
    video.At(1, 6).ch = 'q';
    WrapRule rule(video, colours);
    rule.SetCaller(c.caller, CallerEncoding(false));
    std::string out;
    rule.NoteWrap(5, out);
    ASSERT_TRUE(rule.Pending());
    rule.Append(c.bytes, 1, 6, out);
    EXPECT_EQ(out, c.out) << c.what;
    EXPECT_EQ(rule.Pending(), c.keeps) << c.what;
  }
}

TEST(WrapRuleTable, TextBytesWhileAWrapIsPending) {
  pc::VideoMemory video;
  OutputColours colours;
  WrapRule rule(video, colours);
  rule.SetCaller(CallerTerminal::kAnsi, CallerEncoding(false));
  std::string out;
  rule.NoteWrap(5, out);
  EXPECT_TRUE(rule.KeepsWait(7, 1, 6, out));  // a bell: the caller appends it
  EXPECT_TRUE(rule.Pending());
  EXPECT_FALSE(rule.KeepsWait('\r', 1, 6, out));
  EXPECT_EQ(out, "\x1b[6H");
  EXPECT_FALSE(rule.Pending());
  rule.NoteWrap(5, out);
  EXPECT_FALSE(rule.KeepsWait('a', 1, 6, out));  // printable: settles, no position
  EXPECT_EQ(out, "\x1b[6H");
}

// The bottom row of the window scrolled the local screen at once.
TEST(WrapRuleTable, BottomRowScrollsAtOnce) {
  pc::VideoMemory video;
  OutputColours colours;
  WrapRule rule(video, colours);
  for (const auto& [bottom, row, out, pending] :
       {std::tuple{25, 25, " \b", false}, {25, 24, "", true}, {23, 23, " \b", false}}) {
    video.SetWindow(1, 1, 80, bottom);
    rule.Clear();
    std::string sent;
    rule.NoteWrap(row, sent);
    EXPECT_EQ(sent, out) << row;
    EXPECT_EQ(rule.Pending(), pending) << row;
  }
}

// An AVATAR caller in insert mode: the position ends it there, so it is set
// again.
TEST(WrapRuleTable, AvatarPositionKeepsInsertMode) {
  pc::VideoMemory video;
  OutputColours colours;
  colours.avatarInsert = true;
  WrapRule rule(video, colours);
  rule.SetCaller(CallerTerminal::kAvatar, CallerEncoding(false));
  std::string out;
  rule.AppendPosition(3, 4, out);
  EXPECT_EQ(out, Bytes({22, 8, 4, 3, 22, 9}));
}

// The caller's character set: CP437 in, what the terminal reads out.
TEST(CallerEncodingTable, BytesInBytesOut) {
  const struct {
    std::string in;
    std::string cp437, utf8;
  } cases[] = {
      {"plain ASCII", "plain ASCII", "plain ASCII"},
      {"\x1b[1;33m\r\n\b\t\x7f", "\x1b[1;33m\r\n\b\t\x7f", "\x1b[1;33m\r\n\b\t\x7f"},
      {"\xc4\xb3\xda", "\xc4\xb3\xda", "─│┌"},
      {"\xdb\xb0x\xfe", "\xdb\xb0x\xfe", "█░x■"},
      {"\x80\xe1\xff", "\x80\xe1\xff", "Çß\xc2\xa0"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string cp437 = "<", utf8 = "<";
    CallerEncoding(false).Append(cp437, c.in);
    CallerEncoding(true).Append(utf8, c.in);
    EXPECT_EQ(cp437, "<" + c.cp437);
    EXPECT_EQ(utf8, "<" + c.utf8);
  }
}

}  // namespace
}  // namespace kelmar::test
