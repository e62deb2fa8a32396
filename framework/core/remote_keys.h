// Turns the bytes the caller's terminal sends into the door's keys.
//
// A pure state machine: fed one byte at a time, it knows the sequences a
// caller's terminal sends for the keys of the PC keyboard:
//   - a PC key code: 0, then the scan code;
//   - ANSI and VT220 keys: ESC "[" with parameters and a final byte (the
//     cursor keys A B C D, Home H, End K and F, and the "n ~" keys 1 and 7
//     Home, 4 and 8 End, 2 Insert, 3 Delete, 5 PgUp, 6 PgDn);
//   - the cursor keys of application mode: ESC "O" and A B C D H F;
//   - xterm's modifier forms ("1;5C", "5;5~"): with Ctrl alone they give the
//     door's Ctrl keys where it has them (Ctrl-Left, Ctrl-Right, Ctrl-PgUp,
//     Ctrl-PgDn), and no key otherwise.
// Every other complete ESC "[" or ESC "O" sequence (parameter and
// intermediate bytes 0x20-0x3F, then a final byte 0x40-0x7E) gives no key:
// none of its bytes reaches a field or a text. So does a sequence broken by
// a byte that cannot continue it (that byte then counts on its own), or cut
// off by the time-out. The Linux console's F1-F5 (ESC "[" "[" and a letter)
// give no key either.
//
// ESC alone is Escape once its time is up; ESC and a key that begins no
// sequence are both typed, the second as it came. Every other byte is one
// key, the caller's control keys (^A ^C ^F ^G ^R ^V) turned into the
// extended keys of the local keyboard, and DEL (0x7F) into Backspace or
// Delete as SetDel says.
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
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmar {

// How long the caller's terminal may take for the rest of a key sequence,
// counted from the byte before.
inline constexpr std::uint32_t kEscSecondByteMs = 100;    // 10 x 10 ms
inline constexpr std::uint32_t kEscSequenceByteMs = 500;  // each byte after ESC "[" or ESC "O"
inline constexpr std::uint32_t kNulSecondByteMs = 100;    // NUL then the scan code
inline constexpr std::uint32_t kUtf8NextByteMs = 100;     // each byte of a UTF-8 character
// The most parameter and intermediate bytes an ESC "[" or ESC "O" sequence
// may have (no key has a tenth of them); with more it is given up and the
// bytes after count on their own, so a caller cannot hold the key check in
// one endless sequence.
inline constexpr std::size_t kEscSequenceLimit = 32;

// What the caller's DEL (0x7F) is: Backspace (what today's terminals send
// for that key), Delete (what BBS terminals send for theirs), or by the
// character set: Backspace for a UTF-8 terminal, Delete otherwise.
enum class CallerDel : std::uint8_t { kByCharset, kBackspace, kDelete };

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
  // The time for the rest is up: ESC alone counts as Escape; anything else
  // under way gives no key (of ESC "[" or ESC "O" nothing is typed, so a
  // slow link cannot turn half a key into Escape and letters). Nothing
  // happens when no sequence is under way.
  void Timeout(std::string& out);
  // Convenience for tests: feeds every byte, then lets the time run out.
  std::string DecodeAll(std::string_view bytes);
  // The caller's terminal sends UTF-8. Changed between sequences only.
  void SetUtf8(bool on) { utf8_ = on; }
  bool Utf8() const { return utf8_; }
  void SetDel(CallerDel del) { del_ = del; }
  CallerDel Del() const { return del_; }
  // DEL is Backspace now (by the setting, or by the character set).
  bool DelIsBackspace() const;

 private:
  enum class State : std::uint8_t { kGround, kAfterNul, kAfterEsc, kCsi, kSs3, kLinuxFKey, kUtf8 };

  void Ground(std::uint8_t byte, std::string& out);
  void AfterEsc(std::uint8_t byte, std::string& out);
  void InSequence(std::uint8_t byte, std::string& out);
  void StartUtf8(std::uint8_t lead);
  void ContinueUtf8(std::uint8_t byte, std::string& out);
  // Ends the sequence under way with what its time-out gives.
  void GiveUp(std::string& out);

  State state_ = State::kGround;
  bool utf8_ = false;
  CallerDel del_ = CallerDel::kByCharset;
  std::string params_;         // parameter and intermediate bytes of ESC "[" / ESC "O"
  std::uint8_t utf8Left_ = 0;  // continuation bytes still to come
  char32_t utf8Min_ = 0;       // the least code point the sequence's length may carry
  char32_t codePoint_ = 0;
};

// One step of the caller's key translation: the keys a byte stands for when
// it is not the start of a sequence (0 and ESC are sequences).
std::string TranslateRemoteControl(std::uint8_t byte, bool delIsBackspace);
// The extended key of a complete sequence, ESC "[" (`csi`) or ESC "O", with
// its parameter and intermediate bytes and its final byte; 0 when it stands
// for no key of the door.
std::uint8_t EscSequenceScan(bool csi, std::string_view params, std::uint8_t finalByte);

}  // namespace kelmar
