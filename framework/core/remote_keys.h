// Turns the bytes the caller's terminal sends into the door's keys.
//
// A pure state machine: fed one byte at a time, it knows the two sequences a
// caller's terminal sends for the keys of the PC keyboard: a PC key code (0,
// then the scan code) and an ANSI cursor key (ESC "[", then A B C D H K).
// Every other byte is one key, the caller's control keys (^A ^C ^F ^G ^R ^V
// and DEL) turned into the extended keys of the local keyboard.
//
// An unfinished sequence cannot be told from a key typed on its own until
// the next byte comes or a short time passes: the decoder then gives the time
// it may still wait in Deadline(), and the keys of what it had in Timeout().
// It knows no clock, link or door: its user feeds it the bytes as they come
// and calls Timeout() when the time is up.
//
// A caller whose terminal speaks UTF-8 (SetUtf8) types characters above 127
// as UTF-8 sequences (RFC 3629); each becomes the CP437 code of its glyph.
// A character code page 437 lacks, a glyph of codes 1-31 or 127 (controls on
// the line), an invalid byte and a sequence cut short give no key. Without
// UTF-8 every byte above 127 is a key of its own.
//
// Extended keys are two codes: 0, then the PC scan code.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmar {

// How long the caller's terminal may take for the rest of a key sequence,
// counted from the byte before.
inline constexpr std::uint32_t kEscSecondByteMs = 100;   // 10 x 10 ms
inline constexpr std::uint32_t kEscThirdByteMs = 500;    // ESC "[" then the final byte
inline constexpr std::uint32_t kNulSecondByteMs = 100;   // NUL then the scan code
inline constexpr std::uint32_t kUtf8NextByteMs = 100;    // each byte of a UTF-8 character

// Appends the extended key `scan` to `keys`: 0, then the scan code.
inline void AppendExtended(std::string& keys, std::uint8_t scan) {
  keys.push_back('\0');
  keys.push_back(static_cast<char>(scan));
}

class RemoteKeyDecoder {
 public:
  // Feeds one byte from the caller; the keys it completes are appended to `out`.
  void Feed(std::uint8_t byte, std::string& out);
  // While a sequence is unfinished: how long (ms, from the byte fed last) the
  // rest may take; nothing when no sequence is under way.
  std::optional<std::uint32_t> Deadline() const;
  // The time for the rest is up: the unfinished sequence's bytes count as
  // keys of their own (ESC alone as ESC, ESC "[" as ESC and "["; a NUL
  // alone gives nothing). Nothing happens when no sequence is under way.
  void Timeout(std::string& out);
  // Convenience for tests: feeds every byte, then lets the time run out.
  std::string DecodeAll(std::string_view bytes);
  // The caller's terminal sends UTF-8. Changed between sequences only.
  void SetUtf8(bool on) { utf8_ = on; }
  bool Utf8() const { return utf8_; }

 private:
  enum class State : std::uint8_t { kGround, kAfterNul, kAfterEsc, kAfterEscBracket, kUtf8 };

  void StartUtf8(std::uint8_t lead);
  void ContinueUtf8(std::uint8_t byte, std::string& out);

  State state_ = State::kGround;
  bool utf8_ = false;
  std::uint8_t utf8Left_ = 0;  // continuation bytes still to come
  char32_t utf8Min_ = 0;       // the least code point the sequence's length may carry
  char32_t codePoint_ = 0;
};

// One step of the caller's key translation: the keys a byte stands for when
// it is not the start of a sequence (0 and ESC are sequences).
std::string TranslateRemoteControl(std::uint8_t byte);
// The extended key for the final byte of ESC "[" x, or 0 when it has none.
std::uint8_t AnsiCursorScan(std::uint8_t finalByte);

}  // namespace kelmar
