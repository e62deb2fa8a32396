// The caller's key bytes -> the door's keys.
#include "framework/core/remote_keys.h"

#include <array>
#include <charconv>

#include "pc/cp437.h"
#include "pc/keyboard.h"

namespace kelmar {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kBackspace = 8;
// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl); 1 is no modifier.
constexpr int kNoModifier = 1;
constexpr int kCtrlModifier = 5;

bool ParameterOrIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool FinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// The numbers of "a" or "a;b" (an empty one counts as 1); nothing when the
// parameters hold anything else (private markers, intermediates, a third
// number).
struct KeyParams {
  int key = 1;
  int modifier = kNoModifier;
  int count = 0;  // how many numbers were given, empty ones included
};
std::optional<KeyParams> ParseKeyParams(std::string_view params) {
  KeyParams parsed;
  if (params.empty()) return parsed;
  std::array<int, 2> values{1, 1};
  std::size_t start = 0;
  for (;;) {
    if (parsed.count == 2) return std::nullopt;
    std::size_t end = params.find(';', start);
    if (end == std::string_view::npos) end = params.size();
    if (end > start) {
      const auto [ptr, ec] = std::from_chars(params.data() + start, params.data() + end, values[parsed.count]);
      if (ec != std::errc() || ptr != params.data() + end) return std::nullopt;
    }
    ++parsed.count;
    if (end == params.size()) break;
    start = end + 1;
  }
  parsed.key = values[0];
  parsed.modifier = values[1];
  return parsed;
}

// The key with xterm's modifier: plain, or its Ctrl form where the door has
// one; 0 for every other modifier.
std::uint8_t WithModifier(std::uint8_t plain, int modifier) {
  if (modifier == kNoModifier) return plain;
  if (modifier != kCtrlModifier) return 0;
  switch (plain) {
    case pc::scan::kLeft: return pc::scan::kCtrlLeft;
    case pc::scan::kRight: return pc::scan::kCtrlRight;
    case pc::scan::kPgUp: return pc::scan::kCtrlPgUp;
    case pc::scan::kPgDn: return pc::scan::kCtrlPgDn;
    default: return 0;
  }
}

// The cursor keys and Home and End by their final letter; End is "K" in
// the ANSI form and "F" in xterm's and application mode's.
std::uint8_t LetterScan(bool csi, std::uint8_t finalByte) {
  switch (finalByte) {
    case 'A': return pc::scan::kUp;
    case 'B': return pc::scan::kDown;
    case 'C': return pc::scan::kRight;
    case 'D': return pc::scan::kLeft;
    case 'H': return pc::scan::kHome;
    case 'F': return pc::scan::kEnd;
    case 'K': return csi ? pc::scan::kEnd : 0;
    default: return 0;
  }
}

// The VT220 keys "n ~".
std::uint8_t TildeScan(int key) {
  switch (key) {
    case 1: case 7: return pc::scan::kHome;
    case 4: case 8: return pc::scan::kEnd;
    case 2: return pc::scan::kIns;
    case 3: return pc::scan::kDel;
    case 5: return pc::scan::kPgUp;
    case 6: return pc::scan::kPgDn;
    default: return 0;
  }
}

}  // namespace

std::uint8_t EscSequenceScan(bool csi, std::string_view params, std::uint8_t finalByte) {
  const std::optional<KeyParams> parsed = ParseKeyParams(params);
  if (!parsed) return 0;
  if (csi && finalByte == '~') {
    if (parsed->count == 0) return 0;
    return WithModifier(TildeScan(parsed->key), parsed->modifier);
  }
  const std::uint8_t letter = LetterScan(csi, finalByte);
  if (letter == 0) return 0;
  if (parsed->count == 0) return letter;
  // With a modifier the key number is 1 ("1;5C"); "2C" is no key.
  if (parsed->count != 2 || parsed->key != 1) return 0;
  return WithModifier(letter, parsed->modifier);
}

std::string TranslateRemoteControl(std::uint8_t byte, bool delIsBackspace) {
  auto extended = [](std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; };
  switch (byte) {
    case 1: return extended(pc::scan::kCtrlLeft);    // ^A
    case 3: return extended(pc::scan::kPgDn);        // ^C
    case 6: return extended(pc::scan::kCtrlRight);   // ^F
    case 7: return extended(pc::scan::kDel);         // ^G
    case 18: return extended(pc::scan::kPgUp);       // ^R
    case 22: return extended(pc::scan::kIns);        // ^V
    case kDel: return delIsBackspace ? std::string(1, static_cast<char>(kBackspace)) : extended(pc::scan::kDel);
    default: return std::string(1, static_cast<char>(byte));
  }
}

bool RemoteKeyDecoder::DelIsBackspace() const {
  return del_ == CallerDel::kBackspace || (del_ == CallerDel::kByCharset && utf8_);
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

void RemoteKeyDecoder::Ground(std::uint8_t byte, std::string& out) {
  if (byte == 0) {
    // A two-byte key from a terminal that sends PC key codes.
    state_ = State::kAfterNul;
  } else if (byte == kEsc) {
    state_ = State::kAfterEsc;
  } else if (utf8_ && byte >= 0x80) {
    StartUtf8(byte);
  } else {
    out += TranslateRemoteControl(byte, DelIsBackspace());
  }
}

void RemoteKeyDecoder::AfterEsc(std::uint8_t byte, std::string& out) {
  if (byte == '[' || byte == 'O') {
    state_ = byte == '[' ? State::kCsi : State::kSs3;
    params_.clear();
    return;
  }
  out.push_back(static_cast<char>(kEsc));
  // A second ESC may begin a sequence (ESC ESC "[A" is Escape and Up); so may
  // a UTF-8 character. Any other key counts as it came: it is not translated.
  if (byte == kEsc) return;
  state_ = State::kGround;
  if (utf8_ && byte >= 0x80) {
    StartUtf8(byte);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

void RemoteKeyDecoder::InSequence(std::uint8_t byte, std::string& out) {
  if (state_ == State::kLinuxFKey) {
    // ESC "[" "[" and the key's letter: F1 to F5 on the Linux console.
    if (FinalByte(byte)) {
      state_ = State::kGround;
      return;
    }
  } else if (state_ == State::kCsi && byte == '[' && params_.empty()) {
    state_ = State::kLinuxFKey;
    return;
  } else if (ParameterOrIntermediate(byte)) {
    if (params_.size() < kEscSequenceLimit) {
      params_.push_back(static_cast<char>(byte));
      return;
    }
  } else if (FinalByte(byte)) {
    const std::uint8_t scan = EscSequenceScan(state_ == State::kCsi, params_, byte);
    state_ = State::kGround;
    params_.clear();
    if (scan != 0) AppendExtended(out, scan);
    return;
  }
  // The byte cannot continue the sequence: it ends as its time-out would
  // end it, and the byte counts on its own.
  GiveUp(out);
  Ground(byte, out);
}

void RemoteKeyDecoder::Feed(std::uint8_t byte, std::string& out) {
  switch (state_) {
    case State::kGround:
      Ground(byte, out);
      return;
    case State::kAfterNul:
      // Whatever follows is the scan code, 0 and ESC too.
      state_ = State::kGround;
      AppendExtended(out, byte);
      return;
    case State::kAfterEsc:
      AfterEsc(byte, out);
      return;
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxFKey:
      InSequence(byte, out);
      return;
    case State::kUtf8:
      ContinueUtf8(byte, out);
      return;
  }
}

void RemoteKeyDecoder::GiveUp(std::string& out) {
  switch (state_) {
    case State::kAfterEsc:
      out.push_back(static_cast<char>(kEsc));
      break;
    case State::kGround:
    case State::kAfterNul:   // no scan code came: no key
    case State::kCsi:        // a sequence cut off: none of it
    case State::kSs3:
    case State::kLinuxFKey:
    case State::kUtf8:       // a character cut short: no key
      break;
  }
  state_ = State::kGround;
  params_.clear();
}

std::optional<std::uint32_t> RemoteKeyDecoder::Deadline() const {
  switch (state_) {
    case State::kGround: return std::nullopt;
    case State::kAfterNul: return kNulSecondByteMs;
    case State::kAfterEsc: return kEscSecondByteMs;
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxFKey: return kEscSequenceByteMs;
    case State::kUtf8: return kUtf8NextByteMs;
  }
  return std::nullopt;
}

void RemoteKeyDecoder::Timeout(std::string& out) { GiveUp(out); }

std::string RemoteKeyDecoder::DecodeAll(std::string_view bytes) {
  std::string out;
  for (char c : bytes) Feed(static_cast<std::uint8_t>(c), out);
  Timeout(out);
  return out;
}

}  // namespace kelmar
