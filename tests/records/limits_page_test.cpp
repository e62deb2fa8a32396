/*
 * Checks the limits record codec, its lookup of a download limit by line speed, and the small text
 * lines for page status, tone and wait. The record tests write images by hand and decode them
 * singly or as a file of records; the text tests compare parsed and formatted lines directly.
 */
#include <gtest/gtest.h>

#include "services/host/limits_record.h"
#include "services/host/page_record.h"
#include "tests/records/fixture.h"

namespace kelmar::test {
namespace {

using test::Fixture;
using test::Vec;

TEST(LimitsRecord, FieldsSpeedsAndRoundTrip) {
  Fixture f = Fixture::Patterned(kLimitsRecordSize);
  f.U16(0, 20).U16(2, 60);
  for (int i = 0; i < 12; ++i) f.U16(4 + 2 * i, static_cast<std::uint16_t>(100 + i));
  const LimitsRecord r = DecodeLimitsRecord(f.span());
  EXPECT_EQ(r.security, 20);
  EXPECT_EQ(r.timeLimit, 60);
  // Slot i holds 100 + i, so a limit names the slot it came from. An unlisted speed such as 2401
  // gets the 38400 slot, and speed 0 gets the last one.
  const std::pair<std::uint32_t, std::uint16_t> speeds[] = {
      {300, 100},   {1200, 101},  {2400, 102},  {4800, 103},  {7200, 104}, {9600, 105},
      {12000, 106}, {14400, 107}, {16800, 108}, {19200, 109}, {38400, 110}, {2401, 110}, {0, 111}};
  for (auto [baud, limit] : speeds) EXPECT_EQ(r.DownloadLimitFor(baud), limit) << baud;
  EXPECT_EQ(Vec(EncodeLimitsRecord(r)), f.bytes);
}

TEST(LimitsRecord, FileOfRecords) {
  std::vector<std::uint8_t> file;
  for (std::uint16_t level : {10, 20, 100}) {
    Fixture f(kLimitsRecordSize);
    f.U16(0, level).U16(2, static_cast<std::uint16_t>(level * 2));
    file.insert(file.end(), f.bytes.begin(), f.bytes.end());
  }
  file.resize(file.size() + 40);  // a partial record is not a record
  const auto records = DecodeLimitsFile(file);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].security, 20);
  EXPECT_EQ(records[2].timeLimit, 200);
}

TEST(PageStatus, ReadsTheFirstLine) {
  // Only the low byte of a number is kept: 258 gives 2 and -1 gives 255. Text that is no number
  // gives 1, as does 99999, whose low byte would be 159.
  const std::pair<const char*, int> cases[] = {
      {"3\r\n", 3}, {"abc", 1}, {"", 1}, {"258\r\n", 2}, {" 2 \r\n3\r\n", 2}, {"\r\n3", 1},
      {"-1", 255}, {"99999", 1}, {"1x", 1}};
  for (auto [text, status] : cases) EXPECT_EQ(ParsePageStatus(text), status) << text;
  EXPECT_EQ(FormatPageStatus(3), "3\r\n");
  EXPECT_EQ(ParsePageStatus(FormatPageStatus(2)), 2);
  EXPECT_EQ(FormatToneLine(600, 30), "TONE 600 30\r\n");
  EXPECT_EQ(FormatWaitLine(25), "WAIT 25\r\n");
}

}  // namespace
}  // namespace kelmar::test
