// Reading the Hudson base: opening, the number search, the board scans,
// headers and texts, damaged files, and the line splitter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "msgbase/message_base.h"
#include "pc/fakes/fake_system.h"
#include "tests/msgbase/fixture.h"

namespace kelmar::test {
namespace {

using test::Entry;

class MessageBaseRead : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir); }
  void Write(const std::string& name, const test::ByteImage& bytes) {
    test::WriteBytes(dir + "/" + name, bytes);
  }
  // A base of the given index entries, with headers and recipients to match.
  void WriteIndex(const std::vector<Entry>& entries) {
    std::vector<test::Header> headers;
    std::vector<std::string> names;
    for (const auto& e : entries) {
      headers.push_back({.number = e.number, .board = e.board});
      names.push_back("All");
    }
    Write("MSGIDX.BBS", test::Index(entries));
    Write("MSGHDR.BBS", test::Headers(headers));
    Write("MSGTOIDX.BBS", test::ToIndex(names));
  }
  void Open() { ASSERT_EQ(base.OpenMessageBase("C:\\MSGBASE"), pc::dos::kOk); }
  MessagePosition Find(std::uint16_t n) {
    auto r = base.FindNumber(n);
    EXPECT_TRUE(r.ok());
    return r.value;
  }

  pc::FakeSystem sys;
  std::string dir = sys.root() + "/MSGBASE";
  MessageBase base{sys.pc()};
};

TEST_F(MessageBaseRead, AnEmptyDirectoryBecomesAnEmptyBase) {
  Open();
  for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"})
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
  EXPECT_EQ(test::ReadBytes(dir + "/MSGINFO.BBS"), test::ByteImage(406, 0));
  EXPECT_EQ(std::filesystem::file_size(dir + "/MSGIDX.BBS"), 0u);
  EXPECT_EQ(base.FirstInArea(1).value, NoPosition);
  EXPECT_EQ(base.LastInArea(1).value, NoPosition);
  EXPECT_EQ(base.NextInArea(0).value, NoPosition);
  EXPECT_EQ(base.PreviousInArea(0).value, NoPosition);
  EXPECT_EQ(Find(1), NoPosition);
  EXPECT_EQ(base.NumberAt(0).value, -1);
  EXPECT_EQ(base.ReadHeader(0).value, MsgHdrRecord{});
  EXPECT_EQ(base.RuntimeError(), pc::dos::kOk);
}

TEST_F(MessageBaseRead, DirectoryGetsItsBackslashUnlessItIsADriveRoot) {
  struct Case {
    const char* given;
    const char* kept;
  };
  for (Case c : {Case{"C:\\MSGBASE", "C:\\MSGBASE\\"}, Case{"C:\\MSGBASE\\", "C:\\MSGBASE\\"},
                 Case{"C:\\", "C:\\"}, Case{"C:", "C:"}}) {
    MessageBase b(sys.pc());
    EXPECT_EQ(b.OpenMessageBase(c.given), pc::dos::kOk) << c.given;
    EXPECT_EQ(b.Directory(), c.kept);
  }
  EXPECT_TRUE(std::filesystem::exists(sys.root() + "/MSGINFO.BBS"));  // "C:" is the drive's directory
}

TEST_F(MessageBaseRead, OpeningKeepsExistingFilesAndASecondOpenDoesNothing) {
  Write("MSGINFO.BBS", test::Info(1, 2, 2, {{3, 2}}));
  WriteIndex({{1, 3}, {2, 3}});
  Open();
  EXPECT_EQ(base.MsgInfo().highNumber, 2);
  EXPECT_EQ(base.MsgInfo().CountOf(3), 2);
  EXPECT_EQ(base.OpenMessageBase("C:\\ELSEWHERE"), pc::dos::kOk);
  EXPECT_EQ(base.Directory(), "C:\\MSGBASE\\");
  EXPECT_EQ(std::filesystem::file_size(dir + "/MSGIDX.BBS"), 6u);
}

TEST_F(MessageBaseRead, AMissingDirectoryIsAFileErrorAndLeavesTheBaseClosed) {
  EXPECT_EQ(base.OpenMessageBase("C:\\NOWHERE"), pc::dos::kPathNotFound);
  EXPECT_FALSE(base.IsOpen());
  EXPECT_EQ(base.RuntimeError(), pc::dos::kPathNotFound);
  EXPECT_EQ(base.FindNumber(1).error, 103);  // file not open
}

TEST_F(MessageBaseRead, AFileThatCannotBeOpenedForAnotherReasonIsNotRecreated) {
  Write("MSGINFO.BBS", test::Info(1, 1, 1));
  WriteIndex({{1, 1}});
  sys.faults.Fail({.op = pc::FileOp::kOpen, .error = pc::dos::kAccessDenied, .path = "MSGHDR"});
  EXPECT_EQ(base.OpenMessageBase("C:\\MSGBASE"), pc::dos::kAccessDenied);
  EXPECT_EQ(std::filesystem::file_size(dir + "/MSGHDR.BBS"), 187u);
  EXPECT_FALSE(base.IsOpen());
}

TEST_F(MessageBaseRead, FindNumberWithDeletedEntries) {
  struct Case {
    std::vector<Entry> index;
    std::uint16_t number;
    MessagePosition expected;
  };
  const std::vector<Case> cases = {
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, 1, 0},
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, 5, 4},
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, 6, NoPosition},
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, 0, NoPosition},
      // The middle entry is deleted: the linear scan finds the upper half.
      {{{1, 1}, {2, 1}, {-1, 1}, {4, 1}, {5, 1}}, 5, 4},
      {{{1, 1}, {2, 1}, {-1, 1}, {4, 1}, {5, 1}}, 1, 0},
      {{{1, 1}, {2, 1}, {-1, 1}, {4, 1}, {5, 1}}, 3, NoPosition},
      {{{-1, 1}, {-1, 1}, {-1, 1}}, 1, NoPosition},
      // Gaps in the numbering, a deleted entry met after narrowing.
      {{{10, 1}, {20, 1}, {30, 1}, {40, 1}, {-1, 1}, {60, 1}, {70, 1}}, 60, 5},
      {{{10, 1}, {20, 1}, {30, 1}, {40, 1}, {-1, 1}, {60, 1}, {70, 1}}, 15, NoPosition},
      // Other negative numbers sort below every wanted number.
      {{{-5, 1}, {2, 1}, {3, 1}}, 3, 2},
      // Numbers above 32767 can never be stored.
      {{{1, 1}, {32767, 1}}, 32767, 1},
      {{{1, 1}, {32767, 1}}, 40000, NoPosition},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    WriteIndex(cases[i].index);
    MessageBase b(sys.pc());
    ASSERT_EQ(b.OpenMessageBase("C:\\MSGBASE"), pc::dos::kOk);
    auto r = b.FindNumber(cases[i].number);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, cases[i].expected) << "case " << i;
  }
}

TEST_F(MessageBaseRead, BoardScansSkipOtherBoardsAndDeletedEntries) {
  // pos:      0       1       2        3       4       5       6
  WriteIndex({{1, 2}, {2, 3}, {-1, 2}, {4, 2}, {5, 3}, {0, 2}, {7, 2}});
  Open();
  EXPECT_EQ(base.FirstInArea(2).value, 0);
  EXPECT_EQ(base.LastInArea(2).value, 6);
  EXPECT_EQ(base.FirstInArea(3).value, 1);
  EXPECT_EQ(base.LastInArea(3).value, 4);
  EXPECT_EQ(base.FirstInArea(4).value, NoPosition);
  EXPECT_EQ(base.NextInArea(0).value, 3);   // 2 is deleted
  EXPECT_EQ(base.NextInArea(3).value, 6);   // 5 has number 0, not live
  EXPECT_EQ(base.NextInArea(6).value, NoPosition);  // the last of its board
  EXPECT_EQ(base.PreviousInArea(6).value, 3);
  EXPECT_EQ(base.PreviousInArea(0).value, NoPosition);
  EXPECT_EQ(base.PreviousInArea(4).value, 1);
  // The board of a deleted entry is still the board scanned from it.
  EXPECT_EQ(base.NextInArea(2).value, 3);
  for (int board : {0, 201, -1, 1000}) {
    EXPECT_EQ(base.FirstInArea(board).value, NoPosition) << board;
    EXPECT_EQ(base.LastInArea(board).value, NoPosition) << board;
  }
  for (MessagePosition p : {-1, 7, 100000}) {
    EXPECT_EQ(base.NextInArea(p).value, NoPosition) << p;
    EXPECT_EQ(base.PreviousInArea(p).value, NoPosition) << p;
    EXPECT_EQ(base.NumberAt(p).value, -1) << p;
  }
  EXPECT_EQ(base.NumberAt(2).value, -1);
  EXPECT_EQ(base.NumberAt(6).value, 7);
}

TEST_F(MessageBaseRead, ScansAcrossChunksOf5000OnABaseOf7000) {
  std::vector<Entry> index;
  for (int i = 0; i < 7000; ++i) index.push_back({i + 1, 1});
  index[1000].board = 5;
  index[4000].board = 5;   // both in the chunk 0..4999; 4000 is also in 2000..6999
  index[1500].board = 6;   // only in the second chunk examined
  index[6999].board = 7;
  index[5000].board = 8;
  index[4999].board = 8;
  Write("MSGIDX.BBS", test::Index(index));
  Open();
  EXPECT_EQ(base.LastInArea(5).value, 4000);
  EXPECT_EQ(base.LastInArea(6).value, 1500);
  EXPECT_EQ(base.LastInArea(7).value, 6999);
  EXPECT_EQ(base.FirstInArea(7).value, 6999);
  EXPECT_EQ(base.LastInArea(1).value, 6998);
  EXPECT_EQ(base.PreviousInArea(6999).value, NoPosition);
  EXPECT_EQ(base.PreviousInArea(4000).value, 1000);
  EXPECT_EQ(base.NextInArea(1000).value, 4000);
  EXPECT_EQ(base.NextInArea(4999).value, 5000);     // across a chunk boundary
  EXPECT_EQ(base.PreviousInArea(5000).value, 4999);
  EXPECT_EQ(base.PreviousInArea(6000).value, 5999);
  EXPECT_EQ(base.FindNumber(6543).value, 6542);
}

TEST_F(MessageBaseRead, TextsJoinTheirBlocksAndStopAtTheEndOfTheFile) {
  // Block 1 is not full: its text joins the next block seamlessly.
  Write("MSGTXT.BBS", test::Blocks({"zero", "Hello, ", "world\r", "three"}));
  WriteIndex({{1, 1}});
  Open();
  struct Case {
    int first, count;
    std::string text;
  };
  for (Case c : {Case{1, 2, "Hello, world\r"}, Case{0, 0, ""}, Case{3, 1, "three"},
                 Case{2, 5, "world\rthree"},   // runs past the end: what is there
                 Case{3, 65535, "three"},      // a huge count on a small file
                 Case{4, 1, ""}, Case{65535, 65535, ""}}) {
    MsgHdrRecord h;
    h.firstBlock = static_cast<std::uint16_t>(c.first);
    h.blockCount = static_cast<std::uint16_t>(c.count);
    auto text = base.ReadText(h);
    EXPECT_TRUE(text.ok());
    EXPECT_EQ(text.value, c.text) << c.first << "+" << c.count;
  }
}

TEST_F(MessageBaseRead, APartialLastTextBlockGivesOnlyItsBytes) {
  auto blocks = test::Blocks({"abc", "defghij"});
  blocks.resize(256 + 4);  // the second block is cut after "def"
  Write("MSGTXT.BBS", blocks);
  Open();
  MsgHdrRecord h;
  h.blockCount = 2;
  EXPECT_EQ(base.ReadText(h).value, "abcdef");
}

TEST_F(MessageBaseRead, FilesOfDifferentLengthsAndShortRecords) {
  // Three index entries, but headers for only one and a half.
  Write("MSGIDX.BBS", test::Index({{1, 1}, {2, 1}, {3, 1}}));
  auto headers = test::Headers({{.number = 1, .board = 1, .subject = "one"},
                                   {.number = 2, .board = 1, .subject = "two"}});
  headers.resize(187 + 100);
  Write("MSGHDR.BBS", headers);
  Write("MSGINFO.BBS", test::ByteImage{3, 0, 9, 0});  // shorter than 406
  Open();
  EXPECT_EQ(base.MsgInfo().lowNumber, 3);
  EXPECT_EQ(base.MsgInfo().highNumber, 9);
  EXPECT_EQ(base.MsgInfo().activeCount, 0);
  EXPECT_EQ(base.ReadHeader(0).value.subject, "one");
  EXPECT_EQ(base.ReadHeader(1).value, MsgHdrRecord{});  // a partial record is not there
  EXPECT_EQ(base.ReadHeader(2).value, MsgHdrRecord{});
  EXPECT_EQ(base.ReadHeader(-5).value, MsgHdrRecord{});
  EXPECT_EQ(base.LastInArea(1).value, 2);
  // A partial index entry at the end is not an entry.
  Write("MSGIDX.BBS", test::ByteImage{1, 0, 1, 2, 0});
  EXPECT_EQ(base.IndexCount().value, 1u);
  EXPECT_EQ(base.NumberAt(1).value, -1);
  EXPECT_EQ(base.FindNumber(2).value, NoPosition);
}

TEST_F(MessageBaseRead, AFailedReadIsAnErrorValueNotAnEmptyResult) {
  WriteIndex({{1, 1}, {2, 1}});
  Write("MSGTXT.BBS", test::Blocks({"text"}));
  Open();
  sys.faults.Fail({.op = pc::FileOp::kRead, .error = pc::dos::kReadFault, .path = "MSGIDX"});
  EXPECT_EQ(base.FindNumber(2).error, pc::dos::kReadFault);
  EXPECT_EQ(base.LastInArea(1).error, pc::dos::kReadFault);
  EXPECT_EQ(base.NumberAt(0).error, pc::dos::kReadFault);
  EXPECT_EQ(base.RuntimeError(), pc::dos::kReadFault);
  sys.faults.Clear();
  sys.faults.Fail({.op = pc::FileOp::kRead, .error = pc::dos::kReadFault, .path = "MSGTXT"});
  MsgHdrRecord h;
  h.blockCount = 1;
  EXPECT_EQ(base.ReadText(h).error, pc::dos::kReadFault);
  sys.faults.Fail({.op = pc::FileOp::kRead, .error = pc::dos::kReadFault, .path = "MSGHDR"});
  EXPECT_EQ(base.ReadHeader(0).error, pc::dos::kReadFault);
}

// ForEachLine: the lines it hands out, joined by '|'.
std::string Lines(std::string_view text, int width, bool kludges) {
  std::string out;
  bool first = true;
  ForEachLine(text, width, kludges, [&](std::string_view line) {
    if (!first) out += '|';
    first = false;
    out += line;
    return false;
  });
  return out;
}

TEST(ForEachLine, CutsAtCrSpaceOrWidth) {
  struct Case {
    std::string text;
    int width;
    bool kludges;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"one\rtwo\r", 10, true, "one|two"},
      {"one\rtwo", 10, true, "one|two"},
      {"", 10, true, ""},               // an empty text is one empty line
      {"\r\r", 10, true, "|"},
      // W characters and a CR: treated as too long, cut at the last space.
      {"aaa bbbbb\r", 9, true, "aaa|bbbbb"},
      // W characters and a CR without a space: W characters, then the CR alone.
      {"abcdefghi\r", 9, true, "abcdefghi|"},
      // W + 1 characters without space or CR: W and 1.
      {"abcdefghij", 9, true, "abcdefghi|j"},
      // W characters exactly: one line.
      {"abcdefghi", 9, true, "abcdefghi"},
      // Word wrap drops the one space it breaks at.
      {"the quick brown fox", 10, true, "the quick|brown fox"},
      {"a  b", 2, true, "a |b"},
      // LF and soft breaks are removed.
      {"one\r\ntwo\x8D three\r", 20, true, "one|two three"},
      // Kludge lines pass only when asked for; empty lines always do.
      {"\x01MSGID: 1:2/3 1\r\rbody\r", 75, false, "|body"},
      {"\x01MSGID: 1:2/3 1\r\rbody\r", 80, true, "\x01MSGID: 1:2/3 1||body"},
      {"\n\x01PID\r", 80, false, ""},   // a kludge after a removed LF is still one
      {"ab", 0, true, "a|b"},          // a width below 1 counts as 1
  };
  for (const auto& c : cases)
    EXPECT_EQ(Lines(c.text, c.width, c.kludges), c.lines)
        << "text \"" << c.text << "\" width " << c.width;
}

TEST(ForEachLine, TheHandlerStopsTheSplitting) {
  int calls = 0;
  ForEachLine("1\r2\r3\r", 80, true, [&](std::string_view) { return ++calls == 2; });
  EXPECT_EQ(calls, 2);
}

TEST(IsCallerName, ExactNameOrAliasOnly) {
  ExitInfoRecord exitInfo;
  exitInfo.user.name = "John Smith";
  exitInfo.user.handle = "Johnny";
  EXPECT_TRUE(IsCallerName(exitInfo, "John Smith"));
  EXPECT_TRUE(IsCallerName(exitInfo, "Johnny"));
  EXPECT_FALSE(IsCallerName(exitInfo, "JOHN SMITH"));
  EXPECT_FALSE(IsCallerName(exitInfo, "John Smith "));
  exitInfo.user.handle.clear();
  EXPECT_FALSE(IsCallerName(exitInfo, ""));  // no alias is not everybody's name
}

}  // namespace
}  // namespace kelmar::test
