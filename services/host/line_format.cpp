/*
 * Turns stored dates and flag bytes into fixed-width text. FormatDate validates the parts as
 * numbers through DatePart, but builds its result from the original characters, so a blank inside
 * a part stays in the output.
 */
#include "services/host/line_format.h"

namespace kelmar {

int DatePart(std::string_view date, std::size_t at, DatePartBlanks blanks, int fallback) {
  // Keeps substr within the text; at 6 the date needs eight characters.
  if (date.size() < at + 2) return fallback;
  std::string_view part = date.substr(at, 2);
  while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
  // With kBefore a trailing blank stays and fails the digit test: "5 " gives the fallback, with
  // kAround 5.
  if (blanks == DatePartBlanks::kAround) {
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  }
  if (part.empty()) return fallback;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string FormatDate(std::string_view date, std::uint8_t format, std::uint8_t callersFormat,
                       const TextLookup& text) {
  std::string d(date.substr(0, 8));
  d.resize(8, ' ');
  // A part that is not a number counts as 0.
  auto part = [&d](std::size_t at) { return DatePart(d, at, DatePartBlanks::kAround, 0); };
  const int month = part(0), day = part(3), year = part(6);
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 99) {
    return "Invalid  ";
  }
  if (format == 0) format = callersFormat;
  // Runs after the substitution above, so a callersFormat of 0 also ends as 4.
  if (format < 1 || format > 4) format = 4;
  const std::string mm = d.substr(0, 2), dd = d.substr(3, 2), yy = d.substr(6, 2);
  switch (format) {
    case 1: return dd + "-" + mm + "-" + yy + " ";
    case 2: return mm + "-" + dd + "-" + yy + " ";
    case 3: return yy + "-" + mm + "-" + dd + " ";
    default: {
      std::string name = text ? text(static_cast<std::uint16_t>(383 + month)) : std::string{};
      // Both cuts include the date's own separator: "03-05-94" gives "05-", text 386 and "-94".
      return d.substr(3, 3) + name + d.substr(5, 3);
    }
  }
}

std::string FlagString(std::uint8_t flags) {
  std::string result;
  for (unsigned bits = flags; bits != 0; bits >>= 1) result.push_back((bits & 1) ? 'X' : '-');
  result.resize(8, '-');
  return result;
}

}  // namespace kelmar
