// The caller's key bytes -> the door's keys.
#include "framework/remote_keys.h"

#include "pc/keyboard.h"

namespace kelmar {
namespace {

void AppendExtended(std::string& out, std::uint8_t scan) {
  out.push_back('\0');
  out.push_back(static_cast<char>(scan));
}

}  // namespace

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

void RemoteKeyDecoder::Feed(std::uint8_t byte, std::string& out) {
  switch (state_) {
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
  }
  return std::nullopt;
}

void RemoteKeyDecoder::Timeout(std::string& out) {
  switch (state_) {
    case State::kGround:
    case State::kAfterNul:  // no scan code came: no key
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
