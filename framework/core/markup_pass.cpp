#include "framework/core/markup_pass.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "services/host/text_rules.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kBackQuote = '`';
constexpr std::uint8_t kCtrlF = 6;
constexpr std::uint8_t kCtrlK = 11;
constexpr char kCollectorMarker = '*';  // first character of the ^K [ and ^K ] collectors

bool IsCodeLetter(std::uint8_t up) {
  switch (up) {
    case 'A': case 'B': case 'C': case 'D': case 'F':
    case 'G': case 'H': case 'L': case 'X': case 'Y':
      return true;
    default:
      return false;
  }
}

bool IsArgumentChar(std::uint8_t ch) {
  return ch == '+' || ch == ',' || ch == '-' || ch == ':' || (ch >= '0' && ch <= '9');
}

bool IsCodeChar(std::uint8_t up) { return IsArgumentChar(up) || IsCodeLetter(up) || up == kBackQuote; }

bool IsWidthNeutral(std::uint8_t up) {
  return up == '+' || up == ',' || up == '-' || (up >= '0' && up <= '9') || IsCodeLetter(up);
}

std::uint8_t AsciiUpper(std::uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<std::uint8_t>(ch - 32) : ch;
}

// A decimal number as the door reads one: an optional sign and digits,
// anything else (or nothing) gives 0.
long ParseNumber(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  std::size_t i = 0;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    negative = digits[i] == '-';
    ++i;
  }
  if (i == digits.size()) return 0;
  long value = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return 0;
    value = value * 10 + (digits[i] - '0');
    if (value > 0x7FFFFFFF) return 0;  // does not fit the door's 32-bit numbers
  }
  return negative ? -value : value;
}

bool IsRelative(std::string_view text) {
  return !text.empty() && (text.front() == '+' || text.front() == '-');
}

std::uint8_t Low8(long value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

void MarkupPass::Reset() {
  code_.clear();
  hex_.clear();
  textNumber_.clear();
  ctrlF_ = ctrlK_ = false;
}

bool MarkupPass::IsPlain(std::uint8_t ch) const {
  if (Busy()) return false;
  switch (ch) {
    case 1: case kCtrlF: case 7: case kCtrlK: case 23: case 26:
      return false;
    case kBackQuote:
      return !actions_.MarkupEnabled();
    default:
      return true;
  }
}

void MarkupPass::Feed(std::uint8_t ch, std::string& out) {
  // ^K [ : two hexadecimal digits of a whole colour.
  if (!hex_.empty()) {
    hex_.push_back(static_cast<char>(UpperChar(ch)));
    if (hex_.size() < 3) return;
    unsigned value = 0;
    for (std::size_t i = 1; i < hex_.size(); ++i) {
      const char c = hex_[i];
      if (c >= '0' && c <= '9') {
        value = ((value << 4) + static_cast<unsigned>(c - '0')) & 0xFF;
      } else if (c >= 'A' && c <= 'F') {
        value = ((value << 4) + static_cast<unsigned>(c - 'A' + 10)) & 0xFF;
      }
    }
    hex_.clear();
    actions_.SetHexColour(static_cast<std::uint8_t>(value));
    return;
  }
  // ^K ] : a three-digit language text number; the text is passed on as it is.
  if (!textNumber_.empty()) {
    textNumber_.push_back(static_cast<char>(UpperChar(ch)));
    if (textNumber_.size() < 4) return;
    const long number = ParseNumber(std::string_view(textNumber_).substr(1));
    textNumber_.clear();
    out += actions_.Text(static_cast<std::uint16_t>(number < 0 ? 0 : number & 0xFFFF));
    return;
  }
  if (ctrlK_) {
    ctrlK_ = false;
    const std::uint8_t key = UpperChar(ch);
    if (key == '[') {
      hex_.assign(1, kCollectorMarker);
    } else if (key == ']') {
      textNumber_.assign(1, kCollectorMarker);
    } else {
      out += actions_.SystemValue(key, false);
    }
    return;
  }
  if (ctrlF_) {
    ctrlF_ = false;
    out += actions_.CallerValue(AsciiUpper(ch));
    return;
  }
  if (!actions_.MarkupEnabled() || (ch != kBackQuote && code_.empty())) {
    switch (ch) {
      case 1: actions_.WaitForEnter(); return;
      case kCtrlF: ctrlF_ = true; return;
      case 7: actions_.CallerBell(); return;
      case kCtrlK: ctrlK_ = true; return;
      case 23: actions_.PauseOneSecond(); return;
      case 26: return;
      default: out.push_back(static_cast<char>(ch)); return;
    }
  }

  // A back-quote code.
  const std::uint8_t up = UpperChar(ch);
  if (!IsCodeChar(up)) {
    out += code_;
    out.push_back(static_cast<char>(ch));
    code_.clear();
    return;
  }
  if (code_.size() < kCodeLimit) code_.push_back(static_cast<char>(ch));
  // Not a code: a back-quote and a character that is not a code letter, or
  // a later character that cannot be part of an argument. "``" stands for
  // one back-quote; anything else is shown as it was typed. A colon right
  // after the back-quote is an empty code, which shows nothing.
  const bool invalid =
      (code_.size() == 2 && !IsCodeLetter(up) && up != ':') ||
      (code_.size() >= 3 && !IsArgumentChar(static_cast<std::uint8_t>(code_.back())));
  if (invalid) {
    if (code_ == "``") {
      out.push_back('`');
    } else {
      out += code_;
    }
    code_.clear();
    return;
  }
  if (ch != ':') return;
  // Drop the back-quote and the last character (the colon, or the last one
  // kept when the code ran past its limit).
  std::string body = code_.size() > 2 ? code_.substr(1, code_.size() - 2) : std::string{};
  code_.clear();
  if (!body.empty()) RunCode(body);
}

void MarkupPass::RunCode(std::string_view code) {
  const std::uint8_t letter = UpperChar(static_cast<std::uint8_t>(code.front()));
  const std::string_view arg = code.substr(1);
  switch (letter) {
    case 'F': actions_.SetForeground(Low8(ParseNumber(arg))); break;
    case 'B': actions_.SetBackground(Low8(ParseNumber(arg))); break;
    case 'A': actions_.SetWholeColour(Low8(ParseNumber(arg))); break;
    case 'H': actions_.HighIntensity(); break;
    case 'L': actions_.LowIntensity(); break;
    case 'C': break;  // centring is done by the driver for a piece that begins with it
    case 'X': {
      long column = ParseNumber(arg);
      if (IsRelative(arg)) {
        column += actions_.CurrentColumn();
        if (column < 1) column = 1;
      }
      actions_.MoveCursor(Low8(column), actions_.CurrentRow());
      break;
    }
    case 'Y': {
      long row = ParseNumber(arg);
      if (IsRelative(arg)) {
        row += actions_.CurrentRow();
        if (row < 1) row = 1;
      }
      actions_.MoveCursor(actions_.CurrentColumn(), Low8(row));
      break;
    }
    case 'G':
    case 'D': {
      // Both take two numbers separated by a comma; without one the code
      // does nothing.
      const std::size_t comma = arg.find(',');
      if (comma == std::string_view::npos) break;
      const std::string_view first = arg.substr(0, comma);
      const std::string_view second = arg.substr(comma + 1);
      if (letter == 'D') {
        actions_.RepeatChar(Low8(ParseNumber(first)), Low8(ParseNumber(second)));
        break;
      }
      long x = ParseNumber(first);
      long y = ParseNumber(second);
      if (IsRelative(first)) x += actions_.CurrentColumn();
      if (IsRelative(second)) y += actions_.CurrentRow();
      if (x < 1) x = 1;
      if (y < 1) y = 1;
      actions_.MoveCursor(Low8(x), Low8(y));
      break;
    }
    default:
      break;
  }
}

std::size_t CentredWidth(std::string_view piece, MarkupActions& actions) {
  // Without its back-quote codes: a back-quote, the characters of a code
  // that follow it, and its colon.
  std::string copy;
  copy.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size();) {
    if (static_cast<std::uint8_t>(piece[i]) != kBackQuote) {
      copy.push_back(piece[i++]);
      continue;
    }
    ++i;
    while (i < piece.size() && IsWidthNeutral(UpperChar(static_cast<std::uint8_t>(piece[i])))) ++i;
    if (i < piece.size() && piece[i] == ':') ++i;
  }
  // ^F and ^K pairs count with the width of their values. A ^K colour code
  // has no width; a ^K text code counts with its text.
  std::string measured;
  measured.reserve(copy.size());
  for (std::size_t i = 0; i < copy.size(); ++i) {
    const std::uint8_t c = static_cast<std::uint8_t>(copy[i]);
    if ((c != kCtrlF && c != kCtrlK) || i + 1 >= copy.size()) {
      if (c != kCtrlF && c != kCtrlK) measured.push_back(copy[i]);
      continue;
    }
    const std::uint8_t next = static_cast<std::uint8_t>(copy[++i]);
    if (c == kCtrlF) {
      measured += actions.CallerValue(AsciiUpper(next));
      continue;
    }
    const std::uint8_t key = UpperChar(next);
    if (key == '[') {
      i += std::min<std::size_t>(2, copy.size() - 1 - i);
    } else if (key == ']') {
      const std::size_t take = std::min<std::size_t>(3, copy.size() - 1 - i);
      std::string digits;
      for (std::size_t k = 0; k < take; ++k) digits.push_back(static_cast<char>(UpperChar(static_cast<std::uint8_t>(copy[i + 1 + k]))));
      i += take;
      const long number = ParseNumber(digits);
      measured += actions.Text(static_cast<std::uint16_t>(number < 0 ? 0 : number & 0xFFFF));
    } else {
      measured += actions.SystemValue(key, true);
    }
  }
  const std::size_t end = measured.find_first_of("\r\n");
  return end == std::string::npos ? measured.size() : end;
}

}  // namespace kelmar
