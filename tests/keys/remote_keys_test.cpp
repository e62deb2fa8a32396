// The caller's key bytes as the door's keys: the decoder on its own, fed
// byte by byte, with its deadlines and timeouts (no link, no clock).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/core/remote_keys.h"
#include "pc/cp437.h"
#include "pc/keyboard.h"

namespace kelmar::test {
namespace {

// An extended key: 0, then the scan code.
std::string X(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }
// The bytes of a literal that may hold NUL.
template <std::size_t N>
std::string B(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

namespace s = pc::scan;

struct KeyCase {
  const char* what;
  std::string bytes;
  std::string keys;  // with an unfinished sequence at the end timed out
  // When listed: the keys with the time-out after byte 1, 2, ... n-1 (the
  // rest then comes as bytes typed on their own).
  std::vector<std::string> cuts = {};
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

std::string Decode(RemoteKeyDecoder decoder, const std::string& bytes) { return decoder.DecodeAll(bytes); }

// The table's checks for one decoder setting: the bytes whole; split in two
// at every byte, as bytes arriving in two key checks (the keys of the first
// part are final, and the rest continues the sequence under way; the decoder
// is a plain value, so a copy taken between the parts goes on the same); and
// with the time-out at every byte where the row lists what it gives.
void CheckCase(const RemoteKeyDecoder& fresh, const KeyCase& c) {
  EXPECT_EQ(Decode(fresh, c.bytes), c.keys) << c.what;
  for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
    RemoteKeyDecoder first = fresh;
    std::string before;
    for (char b : c.bytes.substr(0, split)) first.Feed(static_cast<std::uint8_t>(b), before);
    RemoteKeyDecoder second = first;
    std::string after;
    for (char b : c.bytes.substr(split)) second.Feed(static_cast<std::uint8_t>(b), after);
    second.Timeout(after);
    EXPECT_EQ(before + after, c.keys) << c.what << ", split at " << split;
    EXPECT_EQ(c.keys.compare(0, before.size(), before), 0) << c.what << ", split at " << split;
  }
  if (c.cuts.empty()) return;
  ASSERT_EQ(c.cuts.size() + 1, c.bytes.size()) << c.what;
  for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
    RemoteKeyDecoder decoder = fresh;
    std::string out;
    for (char b : c.bytes.substr(0, cut)) decoder.Feed(static_cast<std::uint8_t>(b), out);
    decoder.Timeout(out);
    for (char b : c.bytes.substr(cut)) decoder.Feed(static_cast<std::uint8_t>(b), out);
    decoder.Timeout(out);
    EXPECT_EQ(out, c.cuts[cut - 1]) << c.what << ", time-out after byte " << cut;
  }
}

class RemoteKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RemoteKeyTable, WholeSplitAndCut) { CheckCase(RemoteKeyDecoder{}, GetParam()); }

const std::string kLong(kEscSequenceLimit, '1');

INSTANTIATE_TEST_SUITE_P(
    Caller, RemoteKeyTable,
    ::testing::Values(
        KeyCase{"ordinary keys pass", "aZ1 \r\t\b~[O", "aZ1 \r\t\b~[O"},
        KeyCase{"other control and 8-bit bytes pass", "\x02\x04\x1A\x1C\x80\xB0\xFF", "\x02\x04\x1A\x1C\x80\xB0\xFF"},
        KeyCase{"control keys become extended keys (DEL is Delete on cp437)", "\x01\x03\x06\x07\x12\x16\x7F",
                X(s::kCtrlLeft) + X(s::kPgDn) + X(s::kCtrlRight) + X(s::kDel) + X(s::kPgUp) + X(s::kIns) +
                    X(s::kDel)},
        KeyCase{"PC key codes", B("\0;\0H\0\x85"), X(s::kF1) + X(s::kUp) + X(0x85)},
        KeyCase{"PC key code cut", B("\0;"), X(s::kF1), {";"}},
        KeyCase{"PC key codes 0 and ESC", B("\0\0\0\x1B\0["), X(0) + X(27) + X('[')},
        KeyCase{"ANSI cursor keys", "\x1B[A\x1B[B\x1B[C\x1B[D\x1B[H\x1B[K",
                X(s::kUp) + X(s::kDown) + X(s::kRight) + X(s::kLeft) + X(s::kHome) + X(s::kEnd)},
        KeyCase{"ANSI Up cut", "\x1B[A", X(s::kUp), {"\x1B[A", "A"}},
        KeyCase{"VT220 keys", "\x1B[1~\x1B[7~\x1B[4~\x1B[8~\x1B[2~\x1B[3~\x1B[5~\x1B[6~",
                X(s::kHome) + X(s::kHome) + X(s::kEnd) + X(s::kEnd) + X(s::kIns) + X(s::kDel) + X(s::kPgUp) +
                    X(s::kPgDn)},
        KeyCase{"VT220 Home cut", "\x1B[1~", X(s::kHome), {"\x1B[1~", "1~", "~"}},
        KeyCase{"xterm End", "\x1B[F", X(s::kEnd)},
        KeyCase{"application cursor keys", "\x1BOA\x1BOB\x1BOC\x1BOD\x1BOH\x1BOF",
                X(s::kUp) + X(s::kDown) + X(s::kRight) + X(s::kLeft) + X(s::kHome) + X(s::kEnd)},
        KeyCase{"application Up cut", "\x1BOA", X(s::kUp), {"\x1BOA", "A"}},
        KeyCase{"xterm Ctrl keys the door has", "\x1B[1;5D\x1B[1;5C\x1B[5;5~\x1B[6;5~",
                X(s::kCtrlLeft) + X(s::kCtrlRight) + X(s::kCtrlPgUp) + X(s::kCtrlPgDn)},
        KeyCase{"xterm Ctrl-Right cut", "\x1B[1;5C", X(s::kCtrlRight), {"\x1B[1;5C", "1;5C", ";5C", "5C", "C"}},
        KeyCase{"modified keys the door lacks vanish",
                "a\x1B[1;2A\x1B[1;3C\x1B[1;5A\x1B[1;5H\x1B[1;5F\x1B[3;5~\x1B[5;2~\x1B[1;6C\x1BO1;2Pb", "ab"},
        KeyCase{"unknown CSI sequences vanish",
                "a\x1B[Z\x1B[E\x1B[15~\x1B[200~\x1B[?1;2c\x1B[24;80R\x1B[<0;12;5M\x1B[2 q\x1B[I\x1B[0nb", "ab"},
        KeyCase{"unknown CSI cut", "\x1B[?1;2c", "", {"\x1B[?1;2c", "?1;2c", "1;2c", ";2c", "2c", "c"}},
        KeyCase{"unknown SS3 sequences vanish", "a\x1BOP\x1BOM\x1BOx\x1BOK\x1BO2Rb", "ab"},
        KeyCase{"malformed parameters vanish", "a\x1B[1;2;3C\x1B[2C\x1B[1;5;5~\x1B[99999999999~\x1B[~\x1B[:3~b", "ab"},
        KeyCase{"Linux console F1 to F5 vanish", "a\x1B[[A\x1B[[Eb", "ab"},
        KeyCase{"Linux console F1 cut", "\x1B[[A", "", {"\x1B[[A", "[A", "A"}},
        KeyCase{"a control ends a sequence and counts on its own",
                B("\x1B[1\r\x1B[\x01\x1BO\x7F\x1B[5;\0;\x1B[[\x06"),
                "\r" + X(s::kCtrlLeft) + X(s::kDel) + X(s::kF1) + X(s::kCtrlRight)},
        KeyCase{"an 8-bit byte ends a sequence and counts on its own", "\x1B[1\x82\x1BO\xB0", "\x82\xB0"},
        KeyCase{"ESC ends a sequence and begins the next", "\x1B[\x1B[A\x1BO\x1BOB\x1B[1;\x1B", X(s::kUp) + X(s::kDown) + "\x1B"},
        KeyCase{"the most parameters a sequence may have", "\x1B[" + kLong + "~x", "x"},
        KeyCase{"one more gives the sequence up", "\x1B[" + kLong + "12~", "12~"},
        KeyCase{"ESC and a key that begins no sequence", "\x1Bx\x1BQ", "\x1Bx\x1BQ"},
        KeyCase{"ESC and a key cut", "\x1Bx", "\x1Bx", {"\x1Bx"}},
        KeyCase{"the key after ESC is taken as it came", B("\x1B\x7F\x1B\x01\x1B\0;"), B("\x1B\x7F\x1B\x01\x1B\0;")},
        KeyCase{"a second ESC may begin a sequence", "\x1B\x1B[A\x1B\x1BOC\x1B\x1B", "\x1B" + X(s::kUp) + "\x1B" + X(s::kRight) + "\x1B\x1B"},
        KeyCase{"keys and sequences mixed", B("a\x1B[Cb\0Gc\x16\x1B[3~d"),
                "a" + X(s::kRight) + "b" + X(s::kHome) + "c" + X(s::kIns) + X(s::kDel) + "d"},
        KeyCase{"ESC alone at the end is Escape", "ab\x1B", "ab\x1B"},
        KeyCase{"ESC [ alone at the end vanishes", "ab\x1B[", "ab"},
        KeyCase{"ESC O alone at the end vanishes", "ab\x1BO", "ab"},
        KeyCase{"half a sequence at the end vanishes", "ab\x1B[1;5", "ab"},
        KeyCase{"NUL alone at the end gives nothing", B("ab\0"), "ab"},
        KeyCase{"nothing", "", ""}));

// DEL by the setting, and by the character set when none is given.
TEST(RemoteKeys, DelBySettingAndCharset) {
  struct Case {
    CallerDel del;
    bool utf8;
    std::string keys;
  } cases[] = {
      {CallerDel::kByCharset, false, X(s::kDel)}, {CallerDel::kByCharset, true, "\b"},
      {CallerDel::kBackspace, false, "\b"},       {CallerDel::kBackspace, true, "\b"},
      {CallerDel::kDelete, false, X(s::kDel)},    {CallerDel::kDelete, true, X(s::kDel)},
  };
  for (const Case& c : cases) {
    RemoteKeyDecoder decoder;
    decoder.SetDel(c.del);
    decoder.SetUtf8(c.utf8);
    const std::string what = std::to_string(static_cast<int>(c.del)) + (c.utf8 ? " utf-8" : " cp437");
    EXPECT_EQ(decoder.DelIsBackspace(), c.keys == "\b") << what;
    // Alone, breaking a sequence, and after ESC (taken as it came).
    EXPECT_EQ(decoder.DecodeAll("1\x7F" "2"), "1" + c.keys + "2") << what;
    EXPECT_EQ(decoder.DecodeAll("\x1B[3\x7F"), c.keys) << what;
    EXPECT_EQ(decoder.DecodeAll("\x1B\x7F"), "\x1B\x7F") << what;
  }
}

// A caller whose terminal sends UTF-8: characters above 127 as the CP437 code
// of their glyph, the rest dropped; split anywhere, as above.
RemoteKeyDecoder Utf8Decoder() {
  RemoteKeyDecoder decoder;
  decoder.SetUtf8(true);
  return decoder;
}

class Utf8KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Utf8KeyTable, WholeSplitAndCut) { CheckCase(Utf8Decoder(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Caller, Utf8KeyTable,
    ::testing::Values(
        KeyCase{"box lines", "<─┘", "<\xC4\xD9"},
        KeyCase{"letters", "éßÿ", "\x82\xE1\x98"},
        KeyCase{"look-alikes", "βµΩ", "\xE1\xE6\xEA"},
        KeyCase{"no CP437 form", "a€b😀c", "abc"},
        KeyCase{"glyphs of the control codes", "☺⌂x", "x"},
        KeyCase{"ASCII, control keys and sequences as on cp437, DEL is Backspace", "aZ\r\x7F\x1B[A\x1B[3~\x1BOH",
                "aZ\r\b" + X(s::kUp) + X(s::kDel) + X(s::kHome)},
        KeyCase{"invalid lead bytes", "\xC0\xC1\xF5\xFF" "a", "a"},
        KeyCase{"a continuation byte alone", "\x80\xBF" "a", "a"},
        KeyCase{"overlong forms", "\xC1\x81\xE0\x83\x84\xF0\x80\x83\x84" "a", "a"},
        KeyCase{"a surrogate and beyond U+10FFFF", "\xED\xA0\x80\xF4\x90\x80\x80" "a", "a"},
        KeyCase{"cut by an ASCII key", "\xE2\x94" "a", "a"},
        KeyCase{"cut by an ESC sequence", "\xE2\x1B[B", X(s::kDown)},
        KeyCase{"cut by another character", "\xE2\x94é", "\x82"},
        KeyCase{"cut at the end", "a\xF0\x9F\x98", "a"},
        KeyCase{"cut by the time-out", "─", "\xC4", {"", ""}},
        KeyCase{"ESC before a character", "\x1Bé", "\x1B\x82"},
        KeyCase{"a character ends a sequence", "\x1B[é\x1B[1;é\x1BOé", "\x82\x82\x82"},
        KeyCase{"a PC key code's scan code is any byte", B("\0\xC3") + "é", X(0xC3) + "\x82"}));

// Every code 128-255 typed as its glyph comes back as that code.
TEST(RemoteKeys, Utf8GlyphsOfEveryHighCode) {
  for (int code = 128; code < 256; ++code) {
    std::string utf8;
    pc::AppendUtf8(utf8, pc::Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    EXPECT_EQ(Utf8Decoder().DecodeAll(utf8), std::string(1, static_cast<char>(code))) << code;
  }
}

// Each state: how long it waits for the rest, what the timeout gives, and
// that the decoder is back at the start after it.
TEST(RemoteKeys, TimeoutInEachState) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::uint32_t> deadline;
    std::string flushed;
    bool utf8 = false;
  } cases[] = {
      {"ground, nothing fed", "", std::nullopt, ""},
      {"ground after a key", "x", std::nullopt, ""},
      {"ground after a cursor key", "\x1B[A", std::nullopt, ""},
      {"ground after an unknown sequence", "\x1B[?25h", std::nullopt, ""},
      {"ground after a PC key code", B("\0;"), std::nullopt, ""},
      {"ground after ESC and a key", "\x1Bq", std::nullopt, ""},
      {"after NUL", B("\0"), kNulSecondByteMs, ""},
      {"after ESC", "\x1B", kEscSecondByteMs, "\x1B"},
      {"after ESC ESC", "\x1B\x1B", kEscSecondByteMs, "\x1B"},
      {"after ESC [", "\x1B[", kEscSequenceByteMs, ""},
      {"after ESC [ following a key", "z\x1B[", kEscSequenceByteMs, ""},
      {"after parameters", "\x1B[1;5", kEscSequenceByteMs, ""},
      {"after ESC [ [", "\x1B[[", kEscSequenceByteMs, ""},
      {"after ESC O", "\x1BO", kEscSequenceByteMs, ""},
      {"inside a UTF-8 character", "\xE2\x94", kUtf8NextByteMs, "", true},
  };
  for (const Case& c : cases) {
    RemoteKeyDecoder decoder;
    decoder.SetUtf8(c.utf8);
    std::string ignored;
    for (char b : c.bytes) decoder.Feed(static_cast<std::uint8_t>(b), ignored);
    EXPECT_EQ(decoder.Deadline(), c.deadline) << c.what;
    std::string out;
    decoder.Timeout(out);
    EXPECT_EQ(out, c.flushed) << c.what;
    EXPECT_EQ(decoder.Deadline(), std::nullopt) << c.what;
    decoder.Timeout(out);  // a second timeout has nothing left
    EXPECT_EQ(out, c.flushed) << c.what;
    // Back at the start: ";" and "~" are keys, and a sequence decodes whole.
    out.clear();
    for (char b : std::string(";~\x1B[D")) decoder.Feed(static_cast<std::uint8_t>(b), out);
    EXPECT_EQ(out, ";~" + X(s::kLeft)) << c.what;
  }
}

// The deadline counts from the byte fed last: ESC may wait 100 ms for "[",
// and each byte after it 500 ms for the next, however long the sequence.
TEST(RemoteKeys, DeadlineFollowsTheSequence) {
  EXPECT_EQ(kEscSecondByteMs, 100u);
  EXPECT_EQ(kEscSequenceByteMs, 500u);
  RemoteKeyDecoder decoder;
  std::string out;
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed(0x1B, out);
  EXPECT_EQ(decoder.Deadline(), kEscSecondByteMs);
  for (char b : std::string("[1;5")) {
    decoder.Feed(static_cast<std::uint8_t>(b), out);
    EXPECT_EQ(decoder.Deadline(), kEscSequenceByteMs) << b;
  }
  decoder.Feed('C', out);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed(0, out);
  EXPECT_EQ(decoder.Deadline(), kNulSecondByteMs);
  decoder.Feed('P', out);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  EXPECT_EQ(out, X(s::kCtrlRight) + X(s::kDown));
}

// Every byte after the start of each sequence, against the rule written out
// here (cp437, DEL as Delete).
TEST(RemoteKeys, EveryByteInEveryState) {
  auto ground = [](std::uint8_t b) -> std::string {
    switch (b) {
      case 0: case 0x1B: return "";  // a sequence that gets no further
      case 1: return X(s::kCtrlLeft);
      case 3: return X(s::kPgDn);
      case 6: return X(s::kCtrlRight);
      case 7: case 127: return X(s::kDel);
      case 18: return X(s::kPgUp);
      case 22: return X(s::kIns);
      default: return std::string(1, static_cast<char>(b));
    }
  };
  const std::string letters = "ABCDHF";
  const std::uint8_t letterScans[] = {s::kUp, s::kDown, s::kRight, s::kLeft, s::kHome, s::kEnd};
  for (int value = 0; value < 256; ++value) {
    const auto b = static_cast<std::uint8_t>(value);
    const std::string byte(1, static_cast<char>(b));
    RemoteKeyDecoder decoder;
    EXPECT_EQ(decoder.DecodeAll(byte), b == 0x1B ? "\x1B" : ground(b)) << value;
    EXPECT_EQ(decoder.DecodeAll(B("\0") + byte), X(b)) << value;
    std::string afterEsc = "\x1B" + byte;
    if (b == '[' || b == 'O') afterEsc = "";
    EXPECT_EQ(decoder.DecodeAll("\x1B" + byte), afterEsc) << value;
    for (bool csi : {true, false}) {
      const std::size_t letter = letters.find(static_cast<char>(b));
      std::string want;  // parameters and unknown finals: nothing
      if (letter != std::string::npos) {
        want = X(letterScans[letter]);
      } else if (csi && b == 'K') {
        want = X(s::kEnd);
      } else if (b < 0x20 || b > 0x7E) {
        want = b == 0x1B ? "\x1B" : ground(b);  // not part of a sequence: a key of its own
      }
      EXPECT_EQ(decoder.DecodeAll((csi ? "\x1B[" : "\x1BO") + byte), want) << value << (csi ? " CSI" : " SS3");
    }
  }
}

// The key of a complete sequence: the parameters that make a key, and the
// ones that make none.
TEST(RemoteKeys, EscSequenceScan) {
  struct Case {
    bool csi;
    const char* params;
    char final;
    std::uint8_t scan;
  } cases[] = {
      {true, "", 'A', s::kUp},         {false, "", 'A', s::kUp},
      {true, "1;1", 'C', s::kRight},   {true, "1;5", 'C', s::kCtrlRight},
      {false, "1;5", 'D', s::kCtrlLeft}, {true, ";5", 'D', s::kCtrlLeft},
      {true, "1;5", 'K', 0},           {false, "", 'K', 0},
      {true, "1", 'C', 0},             {true, "2;5", 'C', 0},
      {true, "1;5;1", 'C', 0},         {true, "1;13", 'C', 0},
      {true, "5", '~', s::kPgUp},      {true, "5;1", '~', s::kPgUp},
      {true, "5;5", '~', s::kCtrlPgUp}, {true, "6;5", '~', s::kCtrlPgDn},
      {true, "5;3", '~', 0},           {true, "1;5", '~', 0},
      {true, "9", '~', 0},             {true, "", '~', 0},
      {false, "3", '~', 0},            {true, "?3", '~', 0},
      {true, "3 ", '~', 0},            {true, "03", '~', s::kDel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscSequenceScan(c.csi, c.params, static_cast<std::uint8_t>(c.final)), c.scan)
        << (c.csi ? "CSI " : "SS3 ") << c.params << c.final;
  }
  EXPECT_EQ(TranslateRemoteControl(127, false), X(s::kDel));
  EXPECT_EQ(TranslateRemoteControl(127, true), "\b");
  EXPECT_EQ(TranslateRemoteControl(8, false), "\b");
  EXPECT_EQ(TranslateRemoteControl('a', true), "a");
}

}  // namespace
}  // namespace kelmar::test
