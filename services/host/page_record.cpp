/*
 * Parses and builds the text of the paging files without touching the files. Text that is not a
 * number becomes kPageStatusHours, but other numbers pass through, so callers can get values
 * besides 1, 2 and 3.
 */
#include "services/host/page_record.h"

namespace kelmar {

std::uint8_t ParsePageStatus(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n\x1a");
  std::string_view line = text.substr(0, end);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  if (line.empty()) return kPageStatusHours;
  bool negative = false;
  if (line.front() == '-' || line.front() == '+') {
    negative = line.front() == '-';
    line.remove_prefix(1);
    if (line.empty()) return kPageStatusHours;
  }
  std::int32_t value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return kPageStatusHours;
    value = value * 10 + (c - '0');
    // Checked at each digit, so a long number cannot overflow; 32768 itself must pass here for
    // "-32768" to be accepted.
    if (value > 32768) return kPageStatusHours;  // not a 16-bit number
  }
  if (negative) value = -value;
  if (value > 32767) return kPageStatusHours;
  // Only the low byte counts: 258 gives 2 and -1 gives 255.
  return static_cast<std::uint8_t>(value & 0xFF);
}

std::string FormatPageStatus(std::uint8_t status) { return std::to_string(status) + "\r\n"; }

std::string FormatToneLine(std::uint16_t hertz, std::uint16_t hundredths) {
  return "TONE " + std::to_string(hertz) + " " + std::to_string(hundredths) + "\r\n";
}

std::string FormatWaitLine(std::uint16_t hundredths) { return "WAIT " + std::to_string(hundredths) + "\r\n"; }

}  // namespace kelmar
