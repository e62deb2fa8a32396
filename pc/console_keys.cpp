// Terminal key sequences -> PC keys.
#include "pc/console_keys.h"

#include <array>
#include <charconv>

#include "pc/cp437.h"
#include "pc/keyboard.h"

namespace pc {
namespace {

PcKey Ext(std::uint8_t scanCode) { return PcKey{true, scanCode}; }
PcKey Code(std::uint8_t code) { return PcKey{false, code}; }

// Scan codes of the letters a..z, for ALT with a letter.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    scan::kAltA, scan::kAltB, scan::kAltC, scan::kAltD, scan::kAltE, scan::kAltF, scan::kAltG,
    scan::kAltH, scan::kAltI, scan::kAltJ, scan::kAltK, scan::kAltL, scan::kAltM, scan::kAltN,
    scan::kAltO, scan::kAltP, scan::kAltQ, scan::kAltR, scan::kAltS, scan::kAltT, scan::kAltU,
    scan::kAltV, scan::kAltW, scan::kAltX, scan::kAltY, scan::kAltZ};

// The modifier parameter of xterm: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
struct Mods {
  bool shift = false, alt = false, ctrl = false;
};
Mods ModsOf(int parameter) {
  Mods mods;
  if (parameter >= 2) {
    const int bits = parameter - 1;
    mods.shift = bits & 1;
    mods.alt = (bits & 2) || (bits & 8);
    mods.ctrl = bits & 4;
  }
  return mods;
}

// The navigation keys, each with its plain, Ctrl and Alt scan code (Shift
// gives the plain code, as on the PC's grey keys).
enum class Nav : std::uint8_t { kUp, kDown, kRight, kLeft, kHome, kEnd, kIns, kDel, kPgUp, kPgDn };
struct NavCodes {
  std::uint8_t plain, ctrl, alt;
};
constexpr std::array<NavCodes, 10> kNav = {{
    {scan::kUp, scan_more::kCtrlUp, scan_more::kAltUp},
    {scan::kDown, scan_more::kCtrlDown, scan_more::kAltDown},
    {scan::kRight, scan::kCtrlRight, scan_more::kAltRight},
    {scan::kLeft, scan::kCtrlLeft, scan_more::kAltLeft},
    {scan::kHome, scan::kCtrlHome, scan_more::kAltHome},
    {scan::kEnd, scan::kCtrlEnd, scan_more::kAltEnd},
    {scan::kIns, scan_more::kCtrlIns, scan_more::kAltIns},
    {scan::kDel, scan_more::kCtrlDel, scan_more::kAltDel},
    {scan::kPgUp, scan::kCtrlPgUp, scan_more::kAltPgUp},
    {scan::kPgDn, scan::kCtrlPgDn, scan_more::kAltPgDn},
}};

PcKey NavKey(Nav nav, Mods mods) {
  const NavCodes& codes = kNav[static_cast<int>(nav)];
  if (mods.ctrl) return Ext(codes.ctrl);
  if (mods.alt) return Ext(codes.alt);
  return Ext(codes.plain);
}

// F1..F12 (n from 1) with modifiers. F11 and F12 have no modified forms in
// the PC's classic set, so they stay plain.
PcKey FunctionKey(int n, Mods mods) {
  if (n == 11) return Ext(scan_more::kF11);
  if (n == 12) return Ext(scan_more::kF12);
  const auto offset = static_cast<std::uint8_t>(n - 1);
  if (mods.ctrl) return Ext(scan_more::kCtrlF1 + offset);
  if (mods.alt) return Ext(scan_more::kAltF1 + offset);
  if (mods.shift) return Ext(scan_more::kShiftF1 + offset);
  return Ext(scan::kF1 + offset);
}

// Splits "a;b" into numbers; a missing number counts as `missing`.
std::array<int, 2> Numbers(const std::string& params, int missing) {
  std::array<int, 2> values{missing, missing};
  std::size_t field = 0, start = 0;
  while (field < values.size() && start <= params.size()) {
    std::size_t end = params.find(';', start);
    if (end == std::string::npos) end = params.size();
    if (end > start) {
      int value = 0;
      const auto [ptr, ec] = std::from_chars(params.data() + start, params.data() + end, value);
      if (ec == std::errc() && ptr == params.data() + end) values[field] = value;
    }
    ++field;
    start = end + 1;
  }
  return values;
}

}  // namespace

void ConsoleKeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
}

void ConsoleKeyDecoder::Feed(std::uint8_t byte, std::uint64_t nowMs, std::vector<PcKey>& out) {
  lastByteMs_ = nowMs;
  switch (state_) {
    case State::kGround:
      Ground(byte, out);
      return;
    case State::kEscape:
      AfterEscape(byte, out);
      return;
    case State::kCsi:
      if (byte == '$' && !params_.empty() && params_.find_first_not_of("0123456789") == std::string::npos) {
        // rxvt ends its Shift keys with "$" (an intermediate byte to ECMA-48).
        FinishCsi(byte, out);
        return;
      }
      if (byte >= 0x20 && byte <= 0x3F) {
        // Parameters and intermediates; "[" after CSI is the Linux console's
        // F1-F5 prefix, kept as part of the parameters.
        if (params_.size() < 16) params_ += static_cast<char>(byte);
        return;
      }
      if (byte == '[' && params_.empty()) {
        params_.push_back('[');
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        FinishCsi(byte, out);
        return;
      }
      // A control character breaks the sequence; it counts on its own.
      Reset();
      Ground(byte, out);
      return;
    case State::kSs3:
      if (byte >= '0' && byte <= '9') {
        if (params_.size() < 4) params_ += static_cast<char>(byte);
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        FinishSs3(byte, out);
        return;
      }
      Reset();
      Ground(byte, out);
      return;
    case State::kUtf8:
      if ((byte & 0xC0) == 0x80) {
        utf8Value_ = (utf8Value_ << 6) | (byte & 0x3F);
        if (--utf8Left_ == 0) {
          state_ = State::kGround;
          if (auto code = UnicodeToCp437(utf8Value_)) out.push_back(Code(*code));
        }
        return;
      }
      // Not UTF-8 after all (an 8-bit terminal): the lead byte is the code.
      state_ = State::kGround;
      out.push_back(Code(utf8First_));
      Feed(byte, nowMs, out);
      return;
  }
}

void ConsoleKeyDecoder::Ground(std::uint8_t byte, std::vector<PcKey>& out) {
  if (byte == 0x1B) {
    state_ = State::kEscape;
    return;
  }
  if (byte == 0x7F) {  // the Backspace key of most terminals
    out.push_back(Code(8));
    return;
  }
  if (byte >= 0xC2 && byte <= 0xF4) {
    state_ = State::kUtf8;
    utf8First_ = byte;
    utf8Left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    utf8Value_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
    return;
  }
  out.push_back(Code(byte));
}

void ConsoleKeyDecoder::AfterEscape(std::uint8_t byte, std::vector<PcKey>& out) {
  if (byte == '[') {
    state_ = State::kCsi;
    params_.clear();
    return;
  }
  if (byte == 'O') {
    state_ = State::kSs3;
    params_.clear();
    return;
  }
  state_ = State::kGround;
  if (byte >= 'a' && byte <= 'z') {
    out.push_back(Ext(kLetterScan[byte - 'a']));
  } else if (byte >= 'A' && byte <= 'Z') {
    out.push_back(Ext(kLetterScan[byte - 'A']));
  } else if (byte >= '1' && byte <= '9') {
    out.push_back(Ext(static_cast<std::uint8_t>(scan_more::kAlt1 + (byte - '1'))));
  } else if (byte == '0') {
    out.push_back(Ext(scan_more::kAlt1 + 9));
  } else if (byte == '-') {
    out.push_back(Ext(scan_more::kAlt1 + 10));
  } else if (byte == '=') {
    out.push_back(Ext(scan_more::kAlt1 + 11));
  } else if (byte == 0x7F || byte == 0x08) {
    out.push_back(Ext(scan_more::kAltBackspace));
  } else if (byte == 0x1B) {
    // ESC ESC: the first was the Escape key; the second may start a sequence.
    out.push_back(Code(0x1B));
    state_ = State::kEscape;
  } else {
    // ESC and a key ALT does nothing with: both count as typed.
    out.push_back(Code(0x1B));
    Ground(byte, out);
  }
}

void ConsoleKeyDecoder::FinishCsi(std::uint8_t final, std::vector<PcKey>& out) {
  const std::string params = params_;
  Reset();
  if (!params.empty() && params[0] == '[') {
    // Linux console: ESC [ [ A..E are F1..F5.
    if (params.size() == 1 && final >= 'A' && final <= 'E') out.push_back(FunctionKey(final - 'A' + 1, {}));
    return;
  }
  for (char c : params) {
    if (!((c >= '0' && c <= '9') || c == ';')) return;  // private or unknown: ignored
  }
  const auto [first, second] = Numbers(params, 1);
  const Mods mods = ModsOf(second);
  switch (final) {
    case 'A': out.push_back(NavKey(Nav::kUp, mods)); return;
    case 'B': out.push_back(NavKey(Nav::kDown, mods)); return;
    case 'C': out.push_back(NavKey(Nav::kRight, mods)); return;
    case 'D': out.push_back(NavKey(Nav::kLeft, mods)); return;
    case 'H': out.push_back(NavKey(Nav::kHome, mods)); return;
    case 'F': out.push_back(NavKey(Nav::kEnd, mods)); return;
    case 'P': case 'Q': case 'R': case 'S':
      // xterm's modified F1-F4: CSI 1 ; m P..S.
      out.push_back(FunctionKey(final - 'P' + 1, mods));
      return;
    case 'Z': out.push_back(Ext(scan::kShiftTab)); return;
    case 'a': out.push_back(NavKey(Nav::kUp, {})); return;  // rxvt Shift-arrows
    case 'b': out.push_back(NavKey(Nav::kDown, {})); return;
    case 'c': out.push_back(NavKey(Nav::kRight, {})); return;
    case 'd': out.push_back(NavKey(Nav::kLeft, {})); return;
    case '~':
    case '^':    // rxvt: Ctrl
    case '$':    // rxvt: Shift
    case '@': {  // rxvt: Ctrl-Shift
      Mods keyMods = final == '~' ? mods : Mods{};
      if (final == '^' || final == '@') keyMods.ctrl = true;
      if (final == '$') keyMods.shift = true;
      switch (first) {
        case 1: case 7: out.push_back(NavKey(Nav::kHome, keyMods)); return;
        case 2: out.push_back(NavKey(Nav::kIns, keyMods)); return;
        case 3: out.push_back(NavKey(Nav::kDel, keyMods)); return;
        case 4: case 8: out.push_back(NavKey(Nav::kEnd, keyMods)); return;
        case 5: out.push_back(NavKey(Nav::kPgUp, keyMods)); return;
        case 6: out.push_back(NavKey(Nav::kPgDn, keyMods)); return;
        case 11: case 12: case 13: case 14: case 15:
          out.push_back(FunctionKey(first - 10, keyMods));
          return;
        case 17: case 18: case 19: case 20: case 21:
          out.push_back(FunctionKey(first - 11, keyMods));
          return;
        case 23: case 24:
          out.push_back(FunctionKey(first - 12, keyMods));
          return;
        case 25: case 26:  // VT220 F13/F14 on a Shift-F3/F4 keyboard mapping
          out.push_back(FunctionKey(first - 22, Mods{true, false, false}));
          return;
        case 28: case 29:
          out.push_back(FunctionKey(first - 23, Mods{true, false, false}));
          return;
        case 31: case 32: case 33: case 34:
          out.push_back(FunctionKey(first - 24, Mods{true, false, false}));
          return;
        default:
          return;
      }
    }
    default:
      return;  // mouse reports, focus events and the like: not keys
  }
}

void ConsoleKeyDecoder::FinishSs3(std::uint8_t final, std::vector<PcKey>& out) {
  const std::string params = params_;
  Reset();
  // Some terminals put the xterm modifier straight after SS3 ("ESC O 5 D").
  const Mods mods = ModsOf(params.empty() ? 1 : Numbers(params, 1)[0]);
  switch (final) {
    case 'A': out.push_back(NavKey(Nav::kUp, mods)); return;
    case 'B': out.push_back(NavKey(Nav::kDown, mods)); return;
    case 'C': out.push_back(NavKey(Nav::kRight, mods)); return;
    case 'D': out.push_back(NavKey(Nav::kLeft, mods)); return;
    case 'H': out.push_back(NavKey(Nav::kHome, mods)); return;
    case 'F': out.push_back(NavKey(Nav::kEnd, mods)); return;
    case 'P': case 'Q': case 'R': case 'S':
      out.push_back(FunctionKey(final - 'P' + 1, mods));
      return;
    case 'a': out.push_back(NavKey(Nav::kUp, Mods{false, false, true})); return;  // rxvt Ctrl
    case 'b': out.push_back(NavKey(Nav::kDown, Mods{false, false, true})); return;
    case 'c': out.push_back(NavKey(Nav::kRight, Mods{false, false, true})); return;
    case 'd': out.push_back(NavKey(Nav::kLeft, Mods{false, false, true})); return;
    case 'M': out.push_back(Code(13)); return;  // keypad Enter in application keypad mode
    case 'X': out.push_back(Code('=')); return;
    case 'E': return;  // the keypad's centre key: no PC key
    default:
      break;
  }
  if (final >= 'j' && final <= 'y') {
    // The numeric keypad in application keypad mode (VT100): SS3 p..y are
    // the digits, j..o the operators "*+,-./".
    static constexpr char kKeypad[] = "*+,-./0123456789";
    out.push_back(Code(static_cast<std::uint8_t>(kKeypad[final - 'j'])));
    return;
  }
  if (params.empty() && final >= 'E' && final <= 'z') {
    // Not SS3 after all: ALT-O was followed quickly by another key.
    out.push_back(Ext(scan::kAltO));
    Ground(final, out);
  }
}

std::optional<std::uint64_t> ConsoleKeyDecoder::DeadlineMs() const {
  if (state_ == State::kGround) return std::nullopt;
  return lastByteMs_ + kEscapeTimeoutMs;
}

void ConsoleKeyDecoder::Expire(std::uint64_t nowMs, std::vector<PcKey>& out) {
  const auto deadline = DeadlineMs();
  if (!deadline || nowMs < *deadline) return;
  switch (state_) {
    case State::kGround:
      return;
    case State::kEscape:
      out.push_back(Code(0x1B));
      break;
    case State::kSs3:
      // "ESC O" and nothing more is ALT-O.
      if (params_.empty()) out.push_back(Ext(scan::kAltO));
      break;
    case State::kCsi:
      // "ESC [" and nothing more: Escape and "[" typed quickly.
      if (params_.empty()) {
        out.push_back(Code(0x1B));
        out.push_back(Code('['));
      }
      break;
    case State::kUtf8:
      out.push_back(Code(utf8First_));
      break;
  }
  Reset();
}

std::vector<PcKey> ConsoleKeyDecoder::DecodeAll(const std::string& bytes) {
  std::vector<PcKey> out;
  for (char c : bytes) Feed(static_cast<std::uint8_t>(c), 0, out);
  Expire(kEscapeTimeoutMs, out);
  return out;
}

}  // namespace pc
