// Two small formatting operations many screens use: a stored date shown in
// one of the four date formats, and an 8-bit flag set shown as eight
// characters.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelmar {

// A language text by number (the month names of format 4 are texts 384-395).
using TextLookup = std::function<std::string(std::uint16_t number)>;

// `date` is "MM-DD-YY" (its first eight characters are used). Format 0 means
// `callersFormat`; a format outside 1 to 4 becomes 4. Formats: 1 "DD-MM-YY ",
// 2 "MM-DD-YY ", 3 "YY-MM-DD ", 4 "DD-Mmm-YY". A month outside 1-12, a day
// outside 1-31 or a year outside 0-99 gives "Invalid  ".
std::string FormatDate(std::string_view date, std::uint8_t format, std::uint8_t callersFormat,
                       const TextLookup& text);

// Which blanks a date part may have around its digits: before them only (a
// number as the caller's age reads it), or before and after (as FormatDate
// reads a date).
enum class DatePartBlanks { kBefore, kAround };
// The two characters of `date` at `at` (MM-DD-YY: 0, 3 and 6) read as a
// decimal number; `fallback` when the two characters are not there, are all
// blanks or hold anything but digits and the blanks `blanks` allows.
int DatePart(std::string_view date, std::size_t at, DatePartBlanks blanks, int fallback);

// Bit 0 first: "X" for a set bit, "-" for a clear one; 5 gives "X-X-----".
std::string FlagString(std::uint8_t flags);

}  // namespace kelmar
