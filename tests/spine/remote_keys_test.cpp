// The caller's key bytes as the door's keys: the decoder on its own, fed
// byte by byte, with its deadlines and timeouts (no link, no clock).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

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
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class RemoteKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RemoteKeyTable, Decodes) {
  RemoteKeyDecoder decoder;
  EXPECT_EQ(decoder.DecodeAll(GetParam().bytes), GetParam().keys) << GetParam().what;
}

// Split anywhere, as bytes arriving in two key checks: the keys of the first
// part come at once, and the rest continues the sequence under way. The
// decoder is a plain value: a copy taken between the parts goes on the same.
TEST_P(RemoteKeyTable, DecodesSplitAtEveryByte) {
  const std::string& bytes = GetParam().bytes;
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    RemoteKeyDecoder first;
    std::string before;
    for (char c : bytes.substr(0, split)) first.Feed(static_cast<std::uint8_t>(c), before);
    RemoteKeyDecoder second = first;
    std::string after;
    for (char c : bytes.substr(split)) second.Feed(static_cast<std::uint8_t>(c), after);
    second.Timeout(after);
    EXPECT_EQ(before + after, GetParam().keys) << GetParam().what << ", split at " << split;
    // What the first part gave is final: it is the start of the whole.
    EXPECT_EQ(GetParam().keys.compare(0, before.size(), before), 0) << GetParam().what << ", split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Caller, RemoteKeyTable,
    ::testing::Values(
        KeyCase{"ordinary keys pass", "aZ1 \r\t\b~", "aZ1 \r\t\b~"},
        KeyCase{"other control and 8-bit bytes pass", "\x02\x04\x1A\x1C\x80\xB0\xFF", "\x02\x04\x1A\x1C\x80\xB0\xFF"},
        KeyCase{"control keys become extended keys", "\x01\x03\x06\x07\x12\x16\x7F",
                X(s::kCtrlLeft) + X(s::kPgDn) + X(s::kCtrlRight) + X(s::kDel) + X(s::kPgUp) + X(s::kIns) +
                    X(s::kDel)},
        KeyCase{"PC key codes", B("\0;\0H\0\x85"), X(s::kF1) + X(s::kUp) + X(0x85)},
        KeyCase{"PC key codes 0 and ESC", B("\0\0\0\x1B\0["), X(0) + X(27) + X('[')},
        KeyCase{"cursor keys", "\x1B[A\x1B[B\x1B[C\x1B[D\x1B[H\x1B[K",
                X(s::kUp) + X(s::kDown) + X(s::kRight) + X(s::kLeft) + X(s::kHome) + X(s::kEnd)},
        KeyCase{"unknown finals count as typed", "\x1B[Z\x1B[a\x1B[1\x1B[[", "\x1B[Z\x1B[a\x1B[1\x1B[["},
        KeyCase{"an unknown final is taken as it came", B("\x1B[\x1B[A\x1B[\x7F\x1B[\x01\x1B[\0;"),
                B("\x1B[\x1B[A\x1B[\x7F\x1B[\x01\x1B[\0;")},
        KeyCase{"ESC and a key that is not [", "\x1Bx\x1BO", "\x1Bx\x1BO"},
        KeyCase{"the key after ESC is taken as it came", B("\x1B\x1B[A\x1B\x7F\x1B\x01\x1B\0;"),
                B("\x1B\x1B[A\x1B\x7F\x1B\x01\x1B\0;")},
        KeyCase{"keys and sequences mixed", B("a\x1B[Cb\0Gc\x16"), "a" + X(s::kRight) + "b" + X(s::kHome) + "c" + X(s::kIns)},
        KeyCase{"ESC alone at the end", "ab\x1B", "ab\x1B"},
        KeyCase{"ESC [ alone at the end", "ab\x1B[", "ab\x1B["},
        KeyCase{"NUL alone at the end gives nothing", B("ab\0"), "ab"},
        KeyCase{"nothing", "", ""}));

// A caller whose terminal sends UTF-8: characters above 127 as the CP437 code
// of their glyph, the rest dropped; split anywhere, as above.
RemoteKeyDecoder Utf8Decoder() {
  RemoteKeyDecoder decoder;
  decoder.SetUtf8(true);
  return decoder;
}

class Utf8KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Utf8KeyTable, DecodesWholeAndSplitAtEveryByte) {
  const std::string& bytes = GetParam().bytes;
  EXPECT_EQ(Utf8Decoder().DecodeAll(bytes), GetParam().keys) << GetParam().what;
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    RemoteKeyDecoder decoder = Utf8Decoder();
    std::string before, after;
    for (char c : bytes.substr(0, split)) decoder.Feed(static_cast<std::uint8_t>(c), before);
    for (char c : bytes.substr(split)) decoder.Feed(static_cast<std::uint8_t>(c), after);
    decoder.Timeout(after);
    EXPECT_EQ(before + after, GetParam().keys) << GetParam().what << ", split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Caller, Utf8KeyTable,
    ::testing::Values(
        KeyCase{"box lines", "<─┘", "<\xC4\xD9"},
        KeyCase{"letters", "éßÿ", "\x82\xE1\x98"},
        KeyCase{"look-alikes", "βµΩ", "\xE1\xE6\xEA"},
        KeyCase{"no CP437 form", "a€b😀c", "abc"},
        KeyCase{"glyphs of the control codes", "☺⌂x", "x"},
        KeyCase{"ASCII and control keys as before", "aZ\r\x7F\x1B[A", "aZ\r" + X(s::kDel) + X(s::kUp)},
        KeyCase{"invalid lead bytes", "\xC0\xC1\xF5\xFF" "a", "a"},
        KeyCase{"a continuation byte alone", "\x80\xBF" "a", "a"},
        KeyCase{"overlong forms", "\xC1\x81\xE0\x83\x84\xF0\x80\x83\x84" "a", "a"},
        KeyCase{"a surrogate and beyond U+10FFFF", "\xED\xA0\x80\xF4\x90\x80\x80" "a", "a"},
        KeyCase{"cut by an ASCII key", "\xE2\x94" "a", "a"},
        KeyCase{"cut by an ESC sequence", "\xE2\x1B[B", X(s::kDown)},
        KeyCase{"cut by another character", "\xE2\x94é", "\x82"},
        KeyCase{"cut at the end", "a\xF0\x9F\x98", "a"},
        KeyCase{"ESC before a character", "\x1Bé\x1B[é", "\x1B\x82\x1B[\x82"},
        KeyCase{"a PC key code's scan code is any byte", B("\0\xC3") + "é", X(0xC3) + "\x82"}));

// Every code 128-255 typed as its glyph comes back as that code.
TEST(RemoteKeys, Utf8GlyphsOfEveryHighCode) {
  for (int code = 128; code < 256; ++code) {
    std::string utf8;
    pc::AppendUtf8(utf8, pc::Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    EXPECT_EQ(Utf8Decoder().DecodeAll(utf8), std::string(1, static_cast<char>(code))) << code;
  }
}

// A UTF-8 character waits for each further byte as long as ESC waits for
// its second; when the time is up it gives no key.
TEST(RemoteKeys, Utf8CharacterIsBoundedInTime) {
  RemoteKeyDecoder decoder = Utf8Decoder();
  std::string out;
  for (std::uint8_t b : {0xF0, 0x9F, 0x98}) {
    decoder.Feed(b, out);
    EXPECT_EQ(decoder.Deadline(), kUtf8NextByteMs);
  }
  EXPECT_EQ(kUtf8NextByteMs, kEscSecondByteMs);
  decoder.Timeout(out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed(0x80, out);  // what was left of the character is not taken up again
  decoder.Feed('x', out);
  EXPECT_EQ(out, "x");
}

// Each state: how long it waits for the rest, what the timeout gives, and
// that the decoder is back at the start after it.
TEST(RemoteKeys, TimeoutInEachState) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::uint32_t> deadline;
    std::string flushed;
  } cases[] = {
      {"ground, nothing fed", "", std::nullopt, ""},
      {"ground after a key", "x", std::nullopt, ""},
      {"ground after a cursor key", "\x1B[A", std::nullopt, ""},
      {"ground after a PC key code", B("\0;"), std::nullopt, ""},
      {"ground after ESC and a key", "\x1Bq", std::nullopt, ""},
      {"after NUL", B("\0"), kNulSecondByteMs, ""},
      {"after ESC", "\x1B", kEscSecondByteMs, "\x1B"},
      {"after ESC [", "\x1B[", kEscThirdByteMs, "\x1B["},
      {"after ESC [ following a key", "z\x1B[", kEscThirdByteMs, "\x1B["},
  };
  for (const Case& c : cases) {
    RemoteKeyDecoder decoder;
    std::string ignored;
    for (char b : c.bytes) decoder.Feed(static_cast<std::uint8_t>(b), ignored);
    EXPECT_EQ(decoder.Deadline(), c.deadline) << c.what;
    std::string out;
    decoder.Timeout(out);
    EXPECT_EQ(out, c.flushed) << c.what;
    EXPECT_EQ(decoder.Deadline(), std::nullopt) << c.what;
    decoder.Timeout(out);  // a second timeout has nothing left
    EXPECT_EQ(out, c.flushed) << c.what;
    // Back at the start: ";" is a key, and a sequence decodes whole.
    out.clear();
    for (char b : std::string(";\x1B[D")) decoder.Feed(static_cast<std::uint8_t>(b), out);
    EXPECT_EQ(out, ";" + X(s::kLeft)) << c.what;
  }
}

// The deadline counts from the byte fed last: ESC may wait 100 ms for "[",
// and "[" 500 ms more for the final byte.
TEST(RemoteKeys, DeadlineFollowsTheSequence) {
  RemoteKeyDecoder decoder;
  std::string out;
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed(0x1B, out);
  EXPECT_EQ(decoder.Deadline(), 100u);
  decoder.Feed('[', out);
  EXPECT_EQ(decoder.Deadline(), 500u);
  decoder.Feed('B', out);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  decoder.Feed(0, out);
  EXPECT_EQ(decoder.Deadline(), 100u);
  decoder.Feed('P', out);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  EXPECT_EQ(out, X(s::kDown) + X(s::kDown));
}

// Every byte in every state, against the rule written out here.
TEST(RemoteKeys, EveryByteInEveryState) {
  const std::string cursorFinals = "ABCDHK";
  const std::uint8_t cursorScans[] = {s::kUp, s::kDown, s::kRight, s::kLeft, s::kHome, s::kEnd};
  for (int value = 0; value < 256; ++value) {
    const auto b = static_cast<std::uint8_t>(value);
    const std::string byte(1, static_cast<char>(b));
    RemoteKeyDecoder decoder;

    std::string ground = byte;
    switch (b) {
      case 0: ground = ""; break;
      case 1: ground = X(s::kCtrlLeft); break;
      case 3: ground = X(s::kPgDn); break;
      case 6: ground = X(s::kCtrlRight); break;
      case 7: case 127: ground = X(s::kDel); break;
      case 18: ground = X(s::kPgUp); break;
      case 22: ground = X(s::kIns); break;
      default: break;
    }
    EXPECT_EQ(decoder.DecodeAll(byte), ground) << value;
    EXPECT_EQ(decoder.DecodeAll(B("\0") + byte), X(b)) << value;
    EXPECT_EQ(decoder.DecodeAll("\x1B" + byte), b == '[' ? "\x1B[" : "\x1B" + byte) << value;
    const std::size_t cursor = cursorFinals.find(static_cast<char>(b));
    EXPECT_EQ(decoder.DecodeAll("\x1B[" + byte),
              cursor == std::string::npos ? "\x1B[" + byte : X(cursorScans[cursor]))
        << value;
  }
}

TEST(RemoteKeys, ControlTranslationAndCursorFinals) {
  EXPECT_EQ(TranslateRemoteControl(1), X(s::kCtrlLeft));
  EXPECT_EQ(TranslateRemoteControl(127), X(s::kDel));
  EXPECT_EQ(TranslateRemoteControl('a'), "a");
  EXPECT_EQ(TranslateRemoteControl(8), "\b");
  EXPECT_EQ(AnsiCursorScan('K'), s::kEnd);
  EXPECT_EQ(AnsiCursorScan('F'), 0);
  EXPECT_EQ(AnsiCursorScan('~'), 0);
}

}  // namespace
}  // namespace kelmar::test
