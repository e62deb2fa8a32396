// The caller's key bytes -> the door's keys.
#include "framework/core/remote_keys.h"

#include "pc/cp437.h"
#include "pc/keyboard.h"

namespace kelmar {
std::uint8_t AnsiCursorScan(std::uint8_t finalByte) {
  switch (finalByte) {
    case 'A': return pc::scan::kUp;
    case 'B': return pc::scan::kDown;
    case 'C': return pc::scan::kRight;
    case 'D': return pc::scan::kLeft;
    case 'H': return pc::scan::kHome;
    case 'K': return pc::scan::kEnd;
    default: return 0;
  }
}

std::string TranslateRemoteControl(std::uint8_t byte) {
  auto extended = [](std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; };
  switch (byte) {
    case 1: return extended(pc::scan::kCtrlLeft);    // ^A
    case 3: return extended(pc::scan::kPgDn);        // ^C
    case 6: return extended(pc::scan::kCtrlRight);   // ^F
    case 7: return extended(pc::scan::kDel);         // ^G
    case 18: return extended(pc::scan::kPgUp);       // ^R
    case 22: return extended(pc::scan::kIns);        // ^V
    case 127: return extended(pc::scan::kDel);       // DEL
    default: return std::string(1, static_cast<char>(byte));
  }
}

// UTF-8 by RFC 3629: C2-DF, E0-EF and F0-F4 lead a sequence of two, three
// and four bytes, continuation bytes are 80-BF; C0, C1 and F5-FF never occur.
// An overlong form, a surrogate and a value above 10FFFF are invalid too.
void RemoteKeyDecoder::StartUtf8(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    utf8Left_ = 1;
    utf8Min_ = 0x80;
    codePoint_ = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    utf8Left_ = 2;
    utf8Min_ = 0x800;
    codePoint_ = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    utf8Left_ = 3;
    utf8Min_ = 0x10000;
    codePoint_ = lead & 0x07;
  } else {
    return;  // a continuation byte without a lead, or an invalid byte: dropped
  }
  state_ = State::kUtf8;
}

void RemoteKeyDecoder::ContinueUtf8(std::uint8_t byte, std::string& out) {
  if ((byte & 0xC0) != 0x80) {
    // The sequence was cut: it is dropped, and the byte starts afresh.
    state_ = State::kGround;
    Feed(byte, out);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
  if (--utf8Left_ != 0) return;
  state_ = State::kGround;
  if (codePoint_ < utf8Min_ || codePoint_ > 0x10FFFF ||
      (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF))
    return;
  // Only codes 128-255 come from UTF-8: the glyphs of 1-31 and 127 stand
  // for controls on the line, and ASCII comes as single bytes.
  const std::optional<std::uint8_t> code = pc::UnicodeToCp437(codePoint_);
  if (code && *code >= 128) out.push_back(static_cast<char>(*code));
}

void RemoteKeyDecoder::Feed(std::uint8_t byte, std::string& out) {
  if (utf8_ && byte >= 0x80) {
    // No byte of a UTF-8 character belongs to the ESC sequences: what came
    // of a sequence under way counts as typed, and the character begins.
    switch (state_) {
      case State::kUtf8: ContinueUtf8(byte, out); return;
      case State::kAfterEsc: out.push_back('\x1B'); break;
      case State::kAfterEscBracket: out += "\x1B["; break;
      case State::kAfterNul:  // the scan code: any byte
      case State::kGround: break;
    }
    if (state_ != State::kAfterNul) {
      state_ = State::kGround;
      StartUtf8(byte);
      return;
    }
  }
  switch (state_) {
    case State::kUtf8:
      ContinueUtf8(byte, out);
      return;
    case State::kGround:
      if (byte == 0) {
        // A two-byte key from a terminal that sends PC key codes.
        state_ = State::kAfterNul;
      } else if (byte == 0x1B) {
        state_ = State::kAfterEsc;
      } else {
        out += TranslateRemoteControl(byte);
      }
      return;
    case State::kAfterNul:
      // Whatever follows is the scan code, 0 and ESC too.
      state_ = State::kGround;
      AppendExtended(out, byte);
      return;
    case State::kAfterEsc:
      if (byte == '[') {
        state_ = State::kAfterEscBracket;
        return;
      }
      // ESC and the key after it both count as typed, the second as it
      // came: it neither starts a sequence nor is translated.
      state_ = State::kGround;
      out.push_back('\x1B');
      out.push_back(static_cast<char>(byte));
      return;
    case State::kAfterEscBracket:
      state_ = State::kGround;
      if (const std::uint8_t scan = AnsiCursorScan(byte)) {
        AppendExtended(out, scan);
      } else {
        // Not a cursor key: all three count as typed, the last as it came.
        out += "\x1B[";
        out.push_back(static_cast<char>(byte));
      }
      return;
  }
}

std::optional<std::uint32_t> RemoteKeyDecoder::Deadline() const {
  switch (state_) {
    case State::kGround: return std::nullopt;
    case State::kAfterNul: return kNulSecondByteMs;
    case State::kAfterEsc: return kEscSecondByteMs;
    case State::kAfterEscBracket: return kEscThirdByteMs;
    case State::kUtf8: return kUtf8NextByteMs;
  }
  return std::nullopt;
}

void RemoteKeyDecoder::Timeout(std::string& out) {
  switch (state_) {
    case State::kGround:
    case State::kAfterNul:  // no scan code came: no key
    case State::kUtf8:      // a character cut short: no key
      break;
    case State::kAfterEsc:
      out.push_back('\x1B');
      break;
    case State::kAfterEscBracket:
      out += "\x1B[";
      break;
  }
  state_ = State::kGround;
}

std::string RemoteKeyDecoder::DecodeAll(std::string_view bytes) {
  std::string out;
  for (char c : bytes) Feed(static_cast<std::uint8_t>(c), out);
  Timeout(out);
  return out;
}

}  // namespace kelmar
