// The small helpers the libraries share: reading a block whole, a value for
// the length of a scope, and the door's text rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pc/fakes/fake_system.h"
#include "pc/files.h"
#include "pc/scoped_value.h"
#include "services/host/line_format.h"
#include "services/host/text_rules.h"

namespace kelmar::test {
namespace {

// The file is written through sys.files and read through sys.faults, which passes reads on to the
// same files but can shorten or fail them by the rules a test sets.
class ReadFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const pc::Handle h = sys.files.Create("C:\\DATA.BIN").value;
    // Write takes bytes, so the text is copied into a vector; a short write here would make the
    // expected texts below meaningless, hence the ASSERT.
    ASSERT_EQ(sys.files.Write(h, std::vector<std::uint8_t>(kText.begin(), kText.end())).value, kText.size());
    sys.files.Close(h);
    handle = sys.faults.Open("C:\\DATA.BIN", pc::Access::kRead, pc::Share::kDenyNone).value;
  }
  void TearDown() override { sys.faults.Close(handle); }

  // The buffer keeps its size of 8 when fewer bytes arrive, so the text is cut to the count the
  // read returned; what lies behind it is left from an earlier read.
  static std::string Text(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
  }

  // Each byte is its own offset, so a text read back shows where the read began and ended.
  const std::string kText = "0123456789";
  pc::FakeSystem sys;
  pc::Handle handle = -1;
};

TEST_F(ReadFullTest, ShortReadsAreContinuedUntilTheBufferIsFullOrTheFileEnds) {
  // A read that returns 3 bytes although 8 were asked for is no end of file: ReadFull has to ask
  // again for the other 5.
  sys.faults.Fail({.op = pc::FileOp::kRead, .shortCount = 3});
  std::vector<std::uint8_t> buffer(8);
  pc::Result<std::size_t> got = pc::ReadFull(sys.faults, handle, buffer);
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(Text(buffer, got.value), "01234567");
  got = pc::ReadFull(sys.faults, handle, buffer);  // on from where the first ended
  EXPECT_TRUE(got.ok());
  // The file holds 10 bytes and 8 are gone, so 2 remain. Ending early at the end of the file is a
  // success with a smaller count, and the next call gives 0, still without using the error for it.
  EXPECT_EQ(Text(buffer, got.value), "89");
  EXPECT_EQ(pc::ReadFull(sys.faults, handle, buffer).value, 0u);

  // The handle stands at the end after the reads above; without the seek ReadUpTo would find
  // nothing. Its limit of 64 is above the file's 10 bytes, and the block it returns has the size
  // that was read.
  sys.faults.Seek(handle, 0, pc::Origin::kStart);
  const auto block = pc::ReadUpTo(sys.faults, handle, 64);
  EXPECT_TRUE(block.ok());
  EXPECT_EQ(std::string(block.value.begin(), block.value.end()), kText);
}

TEST_F(ReadFullTest, AFailedReadGivesItsErrorAfterWhatWasRead) {
  // The two rules work together: the first read returns 3 bytes and the second, which ReadFull
  // makes for the rest, fails. The count of 3 comes back beside the error.
  sys.faults.Fail({.op = pc::FileOp::kRead, .error = pc::dos::kReadFault, .nth = 2});
  sys.faults.Fail({.op = pc::FileOp::kRead, .shortCount = 3});
  std::vector<std::uint8_t> buffer(8);
  const pc::Result<std::size_t> got = pc::ReadFull(sys.faults, handle, buffer);
  EXPECT_EQ(got.error, pc::dos::kReadFault);
  EXPECT_EQ(got.value, 3u);

  sys.faults.Seek(handle, 0, pc::Origin::kStart);
  // The rules are cleared and set again so that ReadUpTo meets the same short read followed by the
  // same error.
  sys.faults.Clear();
  sys.faults.Fail({.op = pc::FileOp::kRead, .error = pc::dos::kReadFault, .nth = 2});
  sys.faults.Fail({.op = pc::FileOp::kRead, .shortCount = 3});
  const auto block = pc::ReadUpTo(sys.faults, handle, 64);
  EXPECT_EQ(block.error, pc::dos::kReadFault);
  EXPECT_TRUE(block.value.empty());  // no part of a block that failed
}

TEST(ScopedValue, PutsTheOldValueBackHoweverTheScopeIsLeft) {
  int depth = 0;
  {
    // Each ScopedValue keeps the value it found: outer saves 0 and sets 1, inner saves 1 and sets
    // 2, and leaving the scopes gives 1 and then 0.
    const pc::ScopedValue outer(depth, depth + 1);
    {
      const pc::ScopedValue inner(depth, depth + 1);
      EXPECT_EQ(depth, 2);
    }
    EXPECT_EQ(depth, 1);
  }
  EXPECT_EQ(depth, 0);

  std::string keys = "abc";
  // The exception leaves the lambda while cleared is alive, so its destructor has to restore keys
  // during unwinding. EXPECT_THROW catches it, which lets the test look at keys afterwards.
  auto leaveByException = [&] {
    const pc::ScopedValue cleared(keys, std::string());
    EXPECT_EQ(keys, "");
    throw std::runtime_error("hook ended the door");
  };
  EXPECT_THROW(leaveByException(), std::runtime_error);
  EXPECT_EQ(keys, "abc");
}

TEST(TextHelpers, UpperCaseIsLettersAndTheCodePagePairs) {
  EXPECT_EQ(UpperChar('a'), 'A');
  EXPECT_EQ(UpperChar('Z'), 'Z');
  // The backquote and the brace are the neighbours of a and z in ASCII, where a range check that
  // is off by one would show.
  EXPECT_EQ(UpperChar('`'), '`');
  EXPECT_EQ(UpperChar('{'), '{');
  const std::pair<std::uint8_t, std::uint8_t> pairs[] = {{129, 154}, {130, 144}, {132, 142},
                                                         {134, 143}, {135, 128}, {145, 146},
                                                         {148, 153}, {164, 165}};
  for (auto [lower, upper] : pairs) EXPECT_EQ(UpperChar(lower), upper) << int(lower);
  // 131 and 160 are accented small letters without a capital in code page 437, and 154 is a
  // capital already, so they stay.
  for (std::uint8_t same : {131, 154, 160, 255}) EXPECT_EQ(UpperChar(same), same) << int(same);
  EXPECT_EQ(UpperCase("m\x81ller \xa4"), "M\x9ALLER \xa5");
}

TEST(TextHelpers, JoinDirectoryAddsABackslashUnlessTheNameIsClosed) {
  // An empty name and a bare drive stay as they are, and so does a name that ends in a slash or
  // backslash. An open name is closed in its own style: C:\RA gets a backslash, /srv/bbs a slash.
  struct Case {
    const char* given;
    const char* dos;      // DirectoryEnd::kDos
    const char* orSlash;  // DirectoryEnd::kDosOrSlash
  } cases[] = {
      {"", "", ""},
      {"C:\\RA", "C:\\RA\\", "C:\\RA\\"},
      {"C:\\RA\\", "C:\\RA\\", "C:\\RA\\"},
      {"C:", "C:", "C:"},
      {"/srv/bbs/", "/srv/bbs/", "/srv/bbs/"},
      {"/srv/bbs", "/srv/bbs/", "/srv/bbs/"},
      {"/srv/bbs\\", "/srv/bbs\\", "/srv/bbs\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinDirectory(c.given), c.dos) << c.given;
    EXPECT_EQ(JoinDirectory(c.given, DirectoryEnd::kDosOrSlash), c.orSlash) << c.given;
  }
}

TEST(TextHelpers, DatesAreMmDdYyOfTwoDigitsEach) {
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(100), "100");  // a node number above 99 keeps its digits
  // The year is cut to its last two digits, 2026 to 26 and 2000 to 00; the fourth value of the
  // date does not appear in the text.
  EXPECT_EQ(MmDdYy(pc::DosDate{2026, 3, 5, 4}), "03-05-26");
  EXPECT_EQ(MmDdYy(pc::DosDate{2000, 12, 31, 0}), "12-31-00");
}

// A date part as FormatDate (blanks around, 0 when it does not read) and the
// caller's age (blanks before only, -1) read it.
TEST(DatePart, EachReadingOfABadPart) {
  struct Case {
    const char* date;
    std::size_t at;
    int around, before;
  } cases[] = {
      {"12-25-93", 0, 12, 12}, {"12-25-93", 3, 25, 25}, {"12-25-93", 6, 93, 93},
      {" 7-05-80", 0, 7, 7},     // a blank before the digit
      {"7 -05-80", 0, 7, -1},    // a blank after it
      {"  -05-80", 0, 0, -1},    // blanks only
      {"1x-05-80", 0, 0, -1},    // not a number
      {"12-25-9", 6, 0, -1},     // cut short
      {"", 0, 0, -1},
  };
  for (const auto& c : cases) {
    // The part is the two characters from c.at on. The fallbacks differ, 0 and -1, so the expected
    // columns show which reading refused a part: "7 " is 7 with blanks allowed around it, but -1
    // with blanks allowed before only.
    EXPECT_EQ(DatePart(c.date, c.at, DatePartBlanks::kAround, 0), c.around) << c.date << " at " << c.at;
    EXPECT_EQ(DatePart(c.date, c.at, DatePartBlanks::kBefore, -1), c.before) << c.date << " at " << c.at;
  }
}

}  // namespace
}  // namespace kelmar::test
