// The activity log, the node activity file and the paging status file.
#include <gtest/gtest.h>

#include "framework/core/exit_chain.h"
#include "services/host/log.h"
#include "services/host/page_status.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {
namespace {

// The short form leaves out the date and the node but keeps two spaces before the text. In the
// long form the node is padded to two digits and never cut, so 7 gives RA07 and 100 gives RA100.
TEST(LogLineTest, Layouts) {
  const pc::DosDate march5{2026, 3, 5, 4};
  const pc::DosTime time{14, 3, 9, 0};
  struct Case {
    bool shortForm;
    unsigned node;
    const char* month;
    const char* expected;
  } cases[] = {
      {false, 7, "Mar", "> 05-Mar 14:03:09 RA07 Hello"},
      {false, 1, "Mar", "> 05-Mar 14:03:09 RA01 Hello"},
      {false, 0, "Mar", "> 05-Mar 14:03:09 RA00 Hello"},
      {false, 100, "Mar", "> 05-Mar 14:03:09 RA100 Hello"},
      {false, 7, "March", "> 05-Mar 14:03:09 RA07 Hello"},  // longer names show three letters
      {false, 7, "Mr", "> 05-Mr- 14:03:09 RA07 Hello"},     // shorter ones show the dash
      {true, 7, "Mar", "> 14:03:09  Hello"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatLogLine(c.shortForm, march5, time, c.node, c.month, "Hello"), c.expected);
}

// Only the first mark is replaced by the node number. With node 12, "log*n*n" keeps its second
// mark, which is upper-cased with the rest of the name to "*N".
TEST(LogLineTest, FileNameIsUpperCasedWithTheFirstNodeMark) {
  EXPECT_EQ(LogFileName("c:\\ra\\log*n.txt", 3), "C:\\RA\\LOG3.TXT");
  EXPECT_EQ(LogFileName("log*n*n", 12), "LOG12*N");
  EXPECT_EQ(LogFileName("\x81x", 1), "\x9AX");  // code page 437 u-umlaut
}

class LogTest : public DoorFixture {
 protected:
  // The mark in this name and node 2 together give NODE2.LOG, the file the tests below read back.
  void SetUp() override {
    door->bbs.host.logFileName = "C:\\RA\\node*n.log";
    door->bbs.nodeNumber = 2;
    door->bbs.raDirectory = "C:\\RA\\";
  }
};

TEST_F(LogTest, LinesAreAppendedWithCrLf) {
  EXPECT_EQ(WriteLogLine(door->bbs, "first"), 0);
  EXPECT_EQ(WriteLogLine(door->bbs, "second"), 0);
  EXPECT_EQ(ReadText("RA/NODE2.LOG"),
            "> 05-Mar 14:03:09 RA02 first\r\n> 05-Mar 14:03:09 RA02 second\r\n");
}

// The nonzero result is the only sign of the failure: no runtime error is raised, so the call
// needs no RunDoor around it.
TEST_F(LogTest, UnwritableLogLosesTheLineQuietly) {
  door->bbs.host.logFileName = "C:\\NOWHERE\\X.LOG";
  EXPECT_NE(WriteLogLine(door->bbs, "lost"), 0);
}

TEST_F(LogTest, NodeActivity) {
  door->bbs.host.multiNode = 0;
  SetNodeActivity(door->bbs, "ignored");
  EXPECT_FALSE(Exists("RA/USERDOES.2"));
  WriteText("RA/USERDOES.2", "old\r\n");
  ClearNodeActivity(door->bbs);  // deleted whatever the multi-node flag says
  EXPECT_FALSE(Exists("RA/USERDOES.2"));

  door->bbs.host.multiNode = 1;
  // The text is cut to 70 characters before the CR LF is added, so 80 give a line of 72 bytes.
  SetNodeActivity(door->bbs, std::string(80, 'x'));
  EXPECT_EQ(ReadText("RA/USERDOES.2"), std::string(70, 'x') + "\r\n");

  // A semaphore path, once set, takes the place of the RA directory, and it works without a
  // trailing backslash.
  door->bbs.host.semaphorePath = "C:\\DOOR";
  door->bbs.nodeNumber = 12;
  SetNodeActivity(door->bbs, "here");
  EXPECT_EQ(ReadText("DOOR/USERDOES.12"), "here\r\n");
}

TEST_F(LogTest, PageStatus) {
  EXPECT_EQ(ReadPageStatus(door->bbs), 1);  // missing
  struct Case {
    const char* content;
    // Only the first line counts, and blanks around the number are ignored. 258 keeps its low
    // byte, 258 - 256 = 2. 99999 is not cut that way, which would give 159, but falls back to 1 as
    // text and an empty file do.
    int expected;
  } cases[] = {{"3\r\n", 3}, {"abc\r\n", 1}, {"258\r\n", 2}, {"", 1}, {" 2 \r\nx", 2}, {"99999", 1}};
  for (const auto& c : cases) {
    WriteText("RA/PAGESTAT.RA", c.content);
    EXPECT_EQ(ReadPageStatus(door->bbs), c.expected) << c.content;
  }
  WritePageStatus(door->bbs, 2);
  EXPECT_EQ(ReadText("RA/PAGESTAT.RA"), "2\r\n");
}

TEST_F(LogTest, FailedPageStatusWriteIsARuntimeError) {
  // The fault must be set before the door runs; the error number 101 then comes back as the exit
  // code.
  sys.faults.Fail(Fault(pc::FileOp::kWrite, pc::dos::kWriteFault, "PAGESTAT"));
  EXPECT_EQ(RunDoor(*door, [](Door& d) { WritePageStatus(d.bbs, 3); }), 101);
  ASSERT_TRUE(door->runtimeError.has_value());
  EXPECT_EQ(RuntimeErrorLogText(*door->runtimeError),
            "Runtime error 101 at 1200:0020 within door, back to the BBS.");
}

// A second error while the door goes down (here in an exit procedure) keeps
// neither its number nor its address: the log line and the exit code name
// the first, and the exit procedures after it still run.
TEST_F(LogTest, TheFirstRuntimeErrorIsTheOneReported) {
  bool laterStepRan = false;
  // Registered before "failing" because exit procedures run in reverse order: this one has to come
  // after the second error to show that the chain goes on.
  door->exitChain.Register("later", [&](Door&) { laterStepRan = true; });
  door->exitChain.Register("failing", [](Door&) { RunError(runerr::kDiskWrite, site::kPageStatusWrite); });
  // The second error would give 101 and address 1200:0020, so 100 and 1200:0010 can only come from
  // the first.
  EXPECT_EQ(RunDoor(*door, [](Door&) { RunError(runerr::kDiskRead, site::kPageStatusRead); }), 100);
  ASSERT_TRUE(door->runtimeError.has_value());
  EXPECT_EQ(RuntimeErrorLogText(*door->runtimeError),
            "Runtime error 100 at 1200:0010 within door, back to the BBS.");
  EXPECT_TRUE(laterStepRan);
}

}  // namespace
}  // namespace kelmar::test
