// Turns the bytes a terminal sends for the sysop's keys into PC keys.
//
// A pure state machine: fed one byte at a time, it knows the sequences of
// xterm and its descendants (VT220-style CSI n ~ keys and CSI 1 ; m X with
// the xterm modifier parameter), the Linux virtual console (CSI [ A..E for
// F1-F5), rxvt (CSI n ^ and SS3 a..d for Ctrl) and plain VT100 (SS3 A..D in
// application cursor mode, SS3 P..S for PF1-PF4), all per ECMA-48's CSI
// syntax (parameters 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E).
// ESC followed by a letter or digit is ALT with that key, as xterm's
// metaSendsEscape and most terminals send it. UTF-8 characters are turned
// into their code page 437 codes.
//
// A lone ESC cannot be told from the start of a sequence until the next byte
// comes or a short time passes: the decoder then asks for Expire() at
// DeadlineMs(), and gives ESC (or ALT with the letter it had) at that time.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

// One key as the BIOS reports it: an ordinary code, or an extended key (the
// code 0 followed by `code`, its scan code).
struct PcKey {
  bool extended = false;
  std::uint8_t code = 0;
  bool operator==(const PcKey&) const = default;
};

// Scan codes beyond keyboard.h's list that the decoder also produces.
namespace scan_more {
inline constexpr std::uint8_t kF11 = 133, kF12 = 134;
inline constexpr std::uint8_t kShiftF1 = 84;  // Shift-F1..F10: 84..93
inline constexpr std::uint8_t kCtrlF1 = 94;   // Ctrl-F1..F10: 94..103
inline constexpr std::uint8_t kAltF1 = 104;   // Alt-F1..F10: 104..113
inline constexpr std::uint8_t kAlt1 = 120;    // Alt-1..9, 0, -, =: 120..131
inline constexpr std::uint8_t kAltBackspace = 14;
inline constexpr std::uint8_t kCtrlUp = 141, kCtrlDown = 145, kCtrlIns = 146, kCtrlDel = 147;
inline constexpr std::uint8_t kAltHome = 151, kAltUp = 152, kAltPgUp = 153, kAltLeft = 155,
                              kAltRight = 157, kAltEnd = 159, kAltDown = 160, kAltPgDn = 161,
                              kAltIns = 162, kAltDel = 163;
}  // namespace scan_more

class ConsoleKeyDecoder {
 public:
  // How long an ESC (or a sequence begun) waits for the rest.
  static constexpr std::uint64_t kEscapeTimeoutMs = 40;

  // Feeds one byte received at `nowMs`; decoded keys are appended to `out`.
  void Feed(std::uint8_t byte, std::uint64_t nowMs, std::vector<PcKey>& out);
  // When an unfinished sequence waits: the time Expire() should be called.
  std::optional<std::uint64_t> DeadlineMs() const;
  // Ends an unfinished sequence whose time is up (nothing before DeadlineMs()).
  void Expire(std::uint64_t nowMs, std::vector<PcKey>& out);
  // Convenience for tests: feeds every byte at time 0, then expires.
  std::vector<PcKey> DecodeAll(const std::string& bytes);

 private:
  enum class State : std::uint8_t { kGround, kEscape, kCsi, kSs3, kUtf8 };

  void Ground(std::uint8_t byte, std::vector<PcKey>& out);
  void AfterEscape(std::uint8_t byte, std::vector<PcKey>& out);
  void FinishCsi(std::uint8_t final, std::vector<PcKey>& out);
  void FinishSs3(std::uint8_t final, std::vector<PcKey>& out);
  void Reset();

  State state_ = State::kGround;
  std::uint64_t lastByteMs_ = 0;
  std::string params_;         // parameter and intermediate bytes of a CSI / SS3
  char32_t utf8Value_ = 0;     // code point being collected
  int utf8Left_ = 0;           // continuation bytes still expected
  std::uint8_t utf8First_ = 0; // lead byte, given as it is when the sequence breaks
};

}  // namespace pc
