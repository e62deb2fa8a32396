/*
 * Checks that dates come out nine characters wide, padded with blanks where needed, and that a
 * flag byte becomes eight marks.
 */
#include "services/host/line_format.h"

#include <gtest/gtest.h>

namespace kelmar::test {
namespace {

// Stands in for the text lookup: month m is text 383 + m, so December asks for 395.
std::string Months(std::uint16_t n) {
  static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return n >= 384 && n <= 395 ? names[n - 384] : "";
}

TEST(FormatDate, Formats) {
  struct Case {
    const char* date;
    // Format 0 defers to callers: 3 there gives year first, while 0 there gives the month-name
    // layout.
    std::uint8_t format, callers;
    const char* result;
  } cases[] = {
      {"12-25-93", 1, 0, "25-12-93 "}, {"12-25-93", 2, 0, "12-25-93 "},
      {"12-25-93", 3, 0, "93-12-25 "}, {"12-25-93", 4, 0, "25-Dec-93"},
      {"12-25-93", 7, 0, "25-Dec-93"}, {"12-25-93", 0, 3, "93-12-25 "},
      {"12-25-93", 0, 0, "25-Dec-93"}, {"13-01-93", 1, 0, "Invalid  "},
      {"13-01-93", 4, 0, "Invalid  "}, {"00-00-00", 2, 0, "Invalid  "},
      {"02-31-93", 2, 0, "02-31-93 "}, {" 2- 3-93", 4, 0, " 3-Feb-93"},
      {"", 1, 0, "Invalid  "},         {"01-01-xx", 2, 0, "01-01-xx "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(FormatDate(c.date, c.format, c.callers, Months), c.result);
  }
}

// The lowest bit prints first: 5 sets bits 0 and 2, marking positions one and three.
TEST(FlagString, Bits) {
  EXPECT_EQ(FlagString(5), "X-X-----");
  EXPECT_EQ(FlagString(0), "--------");
  EXPECT_EQ(FlagString(0x80), "-------X");
  EXPECT_EQ(FlagString(0xFF), "XXXXXXXX");
}

}  // namespace
}  // namespace kelmar::test
