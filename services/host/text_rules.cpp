/*
 * Builds new strings from its arguments and keeps no state. Case and blanks are decided byte by
 * byte from fixed codes, not from the C locale, so the results do not depend on system settings.
 */
#include "services/host/text_rules.h"

#include <cstdio>

namespace kelmar {

std::uint8_t UpperChar(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 32);
  switch (c) {
    case 129: return 154;
    case 130: return 144;
    case 132: return 142;
    case 134: return 143;
    case 135: return 128;
    case 145: return 146;
    case 148: return 153;
    case 164: return 165;
    default: return c;
  }
}

char UpperChar(char c) {
  // The cast picks the unsigned overload, and codes above 127 match its cases even where char is
  // signed.
  return static_cast<char>(UpperChar(static_cast<std::uint8_t>(c)));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string Trim(std::string_view text) {
  auto blank = [](char c) {
    // Unsigned, so that code 255 does not compare as -1.
    auto u = static_cast<unsigned char>(c);
    return u == 0 || u == 9 || u == 32 || u == 255;
  };
  std::size_t first = 0, last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string TwoDigits(unsigned value) {
  char text[16];
  // The width is a minimum: 7 gives "07", 123 stays "123".
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

std::string MmDdYy(const pc::DosDate& date) {
  return TwoDigits(date.month) + "-" + TwoDigits(date.day) + "-" + TwoDigits(date.year % 100);
}

std::string Repeat(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

}  // namespace kelmar
