// The sysop's terminal sequences as PC keys.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pc/console_keys.h"
#include "pc/keyboard.h"

namespace {

using pc::ConsoleKeyDecoder;
using pc::PcKey;

// X makes an extended key, identified by its scan code; K makes an ordinary one, identified by its
// character code.
PcKey X(std::uint8_t scanCode) { return PcKey{true, scanCode}; }
PcKey K(std::uint8_t code) { return PcKey{false, code}; }

struct KeyCase {
  const char* terminal;
  std::string bytes;
  std::vector<PcKey> keys;
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter, so a
// test is listed under the terminal's name instead of a dump of escape bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.terminal; }

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, Decodes) {
  ConsoleKeyDecoder decoder;
  EXPECT_EQ(decoder.DecodeAll(GetParam().bytes), GetParam().keys) << GetParam().terminal;
}

// The sequences sent split into single bytes with time passing in between
// (but less than the escape time) decode the same.
TEST_P(KeyTable, DecodesByteByByte) {
  // Each row runs through this test as well as the one above, so the result must not depend on how
  // the bytes are grouped on arrival.
  ConsoleKeyDecoder decoder;
  std::vector<PcKey> out;
  std::uint64_t now = 1000;
  for (char c : GetParam().bytes) {
    // The cast keeps bytes such as 0xE9 from turning negative where char is signed.
    decoder.Feed(static_cast<std::uint8_t>(c), now, out);
    // One millisecond short of the limit after each byte, which works only if the deadline counts
    // from the latest byte. In ESC [ A the last byte comes almost two whole limits after the ESC,
    // so a deadline fixed at the ESC would break the sequence up.
    now += ConsoleKeyDecoder::kEscapeTimeoutMs - 1;
    decoder.Expire(now, out);
  }
  // Rows that end in an unfinished sequence, such as a lone ESC, give their keys only once the
  // time is up.
  decoder.Expire(now + ConsoleKeyDecoder::kEscapeTimeoutMs, out);
  EXPECT_EQ(out, GetParam().keys) << GetParam().terminal;
}

namespace s = pc::scan;
namespace m = pc::scan_more;

// In modified sequences 2 stands for Shift, 3 for Alt and 5 for Ctrl, so "[21;2~" is F10 with
// Shift, kShiftF1 + 9. Alt digits follow the key row 1 to 9, 0, minus, equals, which puts 0 at
// kAlt1 + 9 and equals at kAlt1 + 11. Literals are split after some \x1b escapes because a
// following hex digit would be taken as part of the escape. A sequence cut off by time gives its
// bytes back as keys, while one broken by a control character is dropped and the control character
// kept.
INSTANTIATE_TEST_SUITE_P(
    Console, KeyTable,
    ::testing::Values(
        KeyCase{"ordinary", "aZ1 \r\t", {K('a'), K('Z'), K('1'), K(' '), K(13), K(9)}},
        KeyCase{"control codes pass, DEL is Backspace", "\x01\x13\x11\x1a\x08\x7f",
                {K(1), K(19), K(17), K(26), K(8), K(8)}},
        KeyCase{"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {X(s::kUp), X(s::kDown), X(s::kRight), X(s::kLeft)}},
        KeyCase{"vt100 application arrows", "\x1bOA\x1bOB\x1bOC\x1bOD",
                {X(s::kUp), X(s::kDown), X(s::kRight), X(s::kLeft)}},
        KeyCase{"xterm Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {X(s::kHome), X(s::kEnd), X(s::kHome), X(s::kEnd)}},
        KeyCase{"vt220 editing keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
                {X(s::kHome), X(s::kIns), X(s::kDel), X(s::kEnd), X(s::kPgUp), X(s::kPgDn)}},
        KeyCase{"rxvt Home End", "\x1b[7~\x1b[8~", {X(s::kHome), X(s::kEnd)}},
        KeyCase{"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(s::kF1), X(s::kF2), X(s::kF3), X(s::kF4)}},
        KeyCase{"vt220 F1-F12", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                {X(s::kF1), X(s::kF2), X(s::kF3), X(s::kF4), X(s::kF5), X(s::kF6), X(s::kF7), X(s::kF8),
                 X(s::kF9), X(s::kF10), X(m::kF11), X(m::kF12)}},
        KeyCase{"linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
                {X(s::kF1), X(s::kF2), X(s::kF3), X(s::kF4), X(s::kF5)}},
        KeyCase{"xterm Ctrl-PgUp Ctrl-PgDn", "\x1b[5;5~\x1b[6;5~", {X(s::kCtrlPgUp), X(s::kCtrlPgDn)}},
        KeyCase{"xterm Ctrl-Left Ctrl-Right", "\x1b[1;5D\x1b[1;5C", {X(s::kCtrlLeft), X(s::kCtrlRight)}},
        KeyCase{"xterm Ctrl-Home Ctrl-End", "\x1b[1;5H\x1b[1;5F", {X(s::kCtrlHome), X(s::kCtrlEnd)}},
        KeyCase{"rxvt Shift keys", "\x1b[3$\x1b[a\x1b[2$", {X(s::kDel), X(s::kUp), X(s::kIns)}},
        KeyCase{"rxvt Ctrl keys", "\x1b[5^\x1b[6^\x1bOd\x1bOc", {X(s::kCtrlPgUp), X(s::kCtrlPgDn), X(s::kCtrlLeft), X(s::kCtrlRight)}},
        KeyCase{"old xterm SS3 modifier", "\x1bO5D", {X(s::kCtrlLeft)}},
        KeyCase{"xterm modified function keys", "\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[15;5~\x1b[21;2~",
                {X(m::kShiftF1), X(m::kCtrlF1 + 1), X(m::kAltF1 + 2), X(m::kCtrlF1 + 4), X(m::kShiftF1 + 9)}},
        KeyCase{"Alt arrows", "\x1b[1;3A\x1b[6;3~", {X(m::kAltUp), X(m::kAltPgDn)}},
        KeyCase{"Shift-Tab", "\x1b[Z", {X(s::kShiftTab)}},
        KeyCase{"ALT letters", "\x1bq\x1bj\x1bJ\x1b" "a\x1bz\x1bm",
                {X(s::kAltQ), X(s::kAltJ), X(s::kAltJ), X(s::kAltA), X(s::kAltZ), X(s::kAltM)}},
        KeyCase{"ALT digits and Backspace", "\x1b" "1\x1b" "0\x1b=\x1b\x7f",
                {X(m::kAlt1), X(m::kAlt1 + 9), X(m::kAlt1 + 11), X(m::kAltBackspace)}},
        KeyCase{"vt100 application keypad", "\x1bOp\x1bOy\x1bOk\x1bOM\x1bOE", {K('0'), K('9'), K('+'), K(13)}},
        KeyCase{"ALT-O then a key, quickly", "\x1bOG", {X(s::kAltO), K('G')}},
        KeyCase{"lone Escape", "\x1b", {K(27)}},
        KeyCase{"Escape twice, then a sequence", "\x1b\x1b\x1b[A", {K(27), K(27), X(s::kUp)}},
        KeyCase{"Escape with a key ALT does not use", "\x1b.", {K(27), K('.')}},
        KeyCase{"ESC O alone is ALT-O", "\x1bO", {X(s::kAltO)}},
        KeyCase{"ESC [ alone is Escape and [", "\x1b[", {K(27), K('[')}},
        KeyCase{"a control character breaks a sequence", "\x1b[1\r", {K(13)}},
        KeyCase{"unknown and private sequences are dropped", "\x1b[?1;2c\x1b[99~\x1b[Ix", {K('x')}},
        KeyCase{"UTF-8 becomes code page 437", "\xc3\xa9\xe2\x96\x91\xc3\x87", {K(130), K(176), K(128)}},
        KeyCase{"UTF-8 without a CP437 glyph is dropped", "\xe2\x82\xac!", {K('!')}},
        KeyCase{"8-bit bytes that are not UTF-8 pass", "\xe9x", {K(0xE9), K('x')}}));

// ALT with each letter gives the scan code of the letter's key, which
// follows the rows of the PC keyboard.
TEST(ConsoleKeys, AltWithEveryLetter) {
  struct Row {
    const char* letters;
    int firstScan;
  };
  // Scan codes run on without gaps along each row, so a letter's code is the row's first code plus
  // its position: "e" is third in the top row and gives 16 + 2 = 18.
  for (const Row& row : {Row{"qwertyuiop", 16}, Row{"asdfghjkl", 30}, Row{"zxcvbnm", 44}}) {
    for (int i = 0; row.letters[i] != '\0'; ++i) {
      ConsoleKeyDecoder decoder;
      const std::vector<PcKey> want = {X(static_cast<std::uint8_t>(row.firstScan + i))};
      EXPECT_EQ(decoder.DecodeAll(std::string("\x1b") + row.letters[i]), want) << row.letters[i];
    }
  }
}

// Checks both sides of the limit: one millisecond before it nothing comes out, and exactly at it
// Escape does. The deadline is cleared afterwards, so the decoder holds no state that could turn a
// later letter into an ALT key.
TEST(ConsoleKeys, LoneEscapeWaitsForItsTime) {
  ConsoleKeyDecoder decoder;
  std::vector<PcKey> out;
  decoder.Feed(0x1B, 100, out);
  ASSERT_TRUE(decoder.DeadlineMs().has_value());
  EXPECT_EQ(*decoder.DeadlineMs(), 100 + ConsoleKeyDecoder::kEscapeTimeoutMs);
  decoder.Expire(100 + ConsoleKeyDecoder::kEscapeTimeoutMs - 1, out);
  EXPECT_TRUE(out.empty());
  decoder.Expire(100 + ConsoleKeyDecoder::kEscapeTimeoutMs, out);
  EXPECT_EQ(out, (std::vector<PcKey>{K(27)}));
  EXPECT_FALSE(decoder.DeadlineMs().has_value());
  // A letter after the time is an ordinary letter, not ALT.
  decoder.Feed('q', 1000, out);
  EXPECT_EQ(out.back(), K('q'));
}

}  // namespace
