// Locking and writing the Hudson base on the fake PC (real files, fake time).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/message_base.h"
#include "pc/fakes/fake_system.h"
#include "tests/msgbase/fixture.h"

namespace kelmar::test {
namespace {

// Saves messages through a MessageBase into real files under the fake system's root, with clock,
// waiting and file faults supplied by FakeSystem. The usual path is open, lock, save:
// SaveNewMessage fills number, blocks and date into the caller's header, and the tests then
// compare the raw bytes on disk with what the base's own readers return. Some tests write files
// themselves, to stand for other programs or interrupted saves, either before OpenAndLock or while
// the base is open. Tests with two MessageBase objects share one FakeSystem, so both see the same
// files, locks and clock.
class MessageBaseWrite : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::size_t SizeOf(const std::string& name) const {
    return static_cast<std::size_t>(std::filesystem::file_size(Path(name)));
  }
  // Returns void because the ASSERT macros need it. IsLocked is checked separately, since
  // LockMessageBase also returns true when the door may go on without a lock, for example when DOS
  // offers no locking.
  void OpenAndLock(MessageBase& b) {
    ASSERT_EQ(b.OpenMessageBase("C:\\MSGBASE"), pc::dos::kOk);
    ASSERT_TRUE(b.LockMessageBase());
    ASSERT_TRUE(b.IsLocked());
  }
  // Number, blocks, date and time stay unset: SaveNewMessage fills them in, and the tests read
  // them from the same object afterwards.
  MsgHdrRecord NewHeader(int board, std::string to = "All", std::uint8_t attributes = 0x40) {
    MsgHdrRecord h;
    h.board = static_cast<std::uint8_t>(board);
    h.toName = std::move(to);
    h.fromName = "Sysop";
    h.subject = "Test";
    h.attributes = attributes;
    return h;
  }

  // The order matters: dir and base are initialised from sys, so sys has to come first, and base
  // is destroyed before the system it works on.
  pc::FakeSystem sys;
  std::string dir = sys.root() + "/MSGBASE";
  MessageBase base{sys.pc()};
};

TEST_F(MessageBaseWrite, TheFirstMessageOfAnEmptyBase) {
  OpenAndLock(base);
  sys.clock.Set(1994, 6, 30, 9, 5);
  MsgHdrRecord h = NewHeader(7, "John Smith");
  ASSERT_EQ(base.SaveNewMessage(h, "Hello\r"), pc::dos::kOk);
  EXPECT_EQ(h.number, 1);
  EXPECT_EQ(h.firstBlock, 0);
  EXPECT_EQ(h.blockCount, 1);
  EXPECT_EQ(h.postDate, "06-30-94");
  EXPECT_EQ(h.postTime, "09:05");

  auto info = test::ReadBytes(Path("MSGINFO.BBS"));
  ASSERT_EQ(info.size(), 406u);
  EXPECT_EQ(test::Get16(info, 0), 1);                // low
  EXPECT_EQ(test::Get16(info, 2), 1);                // high
  EXPECT_EQ(test::Get16(info, 4), 1);                // active
  // Three 16-bit counters take the first 6 bytes, then each board has 2 bytes: board n is at 6 + 2
  // * (n - 1), so board 7 is at 18.
  EXPECT_EQ(test::Get16(info, 6 + 2 * 6), 1);        // board 7
  EXPECT_EQ(test::ReadBytes(Path("MSGIDX.BBS")), test::Index({{1, 7}}));
  EXPECT_EQ(test::ReadBytes(Path("MSGTOIDX.BBS")), test::ToIndex({"John Smith"}));
  auto hdr = test::ReadBytes(Path("MSGHDR.BBS"));
  ASSERT_EQ(hdr.size(), 187u);
  EXPECT_EQ(test::Get16(hdr, 0), 1);
  EXPECT_EQ(test::Get16(hdr, 8), 0);   // first block
  EXPECT_EQ(test::Get16(hdr, 10), 1);  // block count
  EXPECT_EQ(hdr[26], 7);
  // Strings have a length byte in front: the time has its length at 27 and its characters at 28 to
  // 32, the date its length at 33 and its characters at 34 to 41.
  EXPECT_EQ(std::string(hdr.begin() + 28, hdr.begin() + 33), "09:05");
  EXPECT_EQ(std::string(hdr.begin() + 34, hdr.begin() + 42), "06-30-94");
  auto txt = test::ReadBytes(Path("MSGTXT.BBS"));
  ASSERT_EQ(txt.size(), 256u);
  // A text block is a length byte and up to 255 characters, 256 bytes in all; Hello and its
  // carriage return make 6.
  EXPECT_EQ(txt[0], 6);
  EXPECT_EQ(std::string(txt.begin() + 1, txt.begin() + 7), "Hello\r");

  EXPECT_EQ(base.FindNumber(1).value, 0);
  EXPECT_EQ(base.ReadText(base.ReadHeader(0).value).value, "Hello\r");
  EXPECT_FALSE(std::filesystem::exists(Path("NETMAIL.BBS")));
  EXPECT_FALSE(std::filesystem::exists(Path("ECHOMAIL.BBS")));
}

TEST_F(MessageBaseWrite, TextsTakeBlocksOf255Characters) {
  OpenAndLock(base);
  struct Case {
    std::size_t length;
    std::uint16_t blocks;
  };
  std::size_t blocksSoFar = 0;
  // Blocks are rounded up: 255 characters fill one, 256 need two. The empty text takes none, yet
  // its header gets the next free block, 3, which the 1-character text after it then uses. First
  // blocks run 0, 1, 3, 3, 4, 6, and the file ends at 9 blocks.
  for (Case c : {Case{255, 1}, Case{256, 2}, Case{0, 0}, Case{1, 1}, Case{510, 2}, Case{511, 3}}) {
    std::string text;
    // The alphabet does not fit evenly into 255 characters, so the second block starts with 'v'
    // and not 'a'; a block read twice or out of order would show.
    for (std::size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    MsgHdrRecord h = NewHeader(1);
    ASSERT_EQ(base.SaveNewMessage(h, text), pc::dos::kOk);
    EXPECT_EQ(h.blockCount, c.blocks) << c.length;
    EXPECT_EQ(h.firstBlock, blocksSoFar) << c.length;
    blocksSoFar += c.blocks;
    EXPECT_EQ(SizeOf("MSGTXT.BBS"), blocksSoFar * 256);
    EXPECT_EQ(base.ReadText(base.ReadHeader(base.FindNumber(h.number).value).value).value, text);
  }
}

TEST_F(MessageBaseWrite, ABaseWrittenByAnotherProgramIsAppendedTo) {
  // Numbers with gaps, a deleted entry, and a last text block cut short.
  test::WriteBytes(Path("MSGINFO.BBS"), test::Info(5, 40, 2, {{1, 1}, {3, 1}}));
  test::WriteBytes(Path("MSGIDX.BBS"), test::Index({{5, 1}, {-1, 2}, {40, 3}}));
  test::WriteBytes(Path("MSGHDR.BBS"),
                     test::Headers({{.number = 5, .blockCount = 1, .board = 1},
                                       {.number = 6, .board = 2},
                                       {.number = 40, .firstBlock = 1, .blockCount = 1, .board = 3}}));
  test::WriteBytes(Path("MSGTOIDX.BBS"), test::ToIndex({"A", "B", "C"}));
  auto txt = test::Blocks({"five", "forty"});
  // Cuts the file to 266 bytes: block 0 whole and 10 bytes of block 1. The text forty needs only 6
  // of those and can still be read, while the new text has to round 266 bytes up to two blocks and
  // start at block 2.
  txt.resize(256 + 10);
  test::WriteBytes(Path("MSGTXT.BBS"), txt);

  OpenAndLock(base);
  MsgHdrRecord h = NewHeader(3);
  ASSERT_EQ(base.SaveNewMessage(h, "new"), pc::dos::kOk);
  EXPECT_EQ(h.number, 41);
  EXPECT_EQ(h.firstBlock, 2);  // behind the partial block, which is left alone
  EXPECT_EQ(base.MsgInfo().lowNumber, 5);
  EXPECT_EQ(base.MsgInfo().highNumber, 41);
  EXPECT_EQ(base.MsgInfo().activeCount, 3);
  EXPECT_EQ(base.MsgInfo().CountOf(3), 2);
  // The new entry goes behind the old ones; the deleted entry at position 1 is not reused.
  EXPECT_EQ(base.FindNumber(41).value, 3);
  EXPECT_EQ(base.ReadText(base.ReadHeader(2).value).value, "forty");
  EXPECT_EQ(base.ReadText(base.ReadHeader(3).value).value, "new");
  EXPECT_EQ(SizeOf("MSGHDR.BBS"), 4 * 187u);
  EXPECT_EQ(SizeOf("MSGTOIDX.BBS"), 4 * 36u);
}

TEST_F(MessageBaseWrite, FlagFilesHoldTheNumberAtRecord128) {
  OpenAndLock(base);
  MsgHdrRecord net = NewHeader(1, "Someone", 0x40 | msg_attr::kNetMail);
  ASSERT_EQ(base.SaveNewMessage(net, "net"), pc::dos::kOk);
  auto flag = test::ReadBytes(Path("NETMAIL.BBS"));
  ASSERT_EQ(flag.size(), 129u * 2);  // a new file gets 129 records
  EXPECT_EQ(test::Get16(flag, 256), 1);
  EXPECT_FALSE(std::filesystem::exists(Path("ECHOMAIL.BBS")));

  // An existing, longer flag file: only record 128 changes.
  test::ByteImage longer(300, 0xAA);
  test::WriteBytes(Path("ECHOMAIL.BBS"), longer);
  MsgHdrRecord echo = NewHeader(2, "All", 0x40 | msg_attr::kEchoMail);
  ASSERT_EQ(base.SaveNewMessage(echo, "echo"), pc::dos::kOk);
  auto echoFlag = test::ReadBytes(Path("ECHOMAIL.BBS"));
  // Message number 2 is stored low byte first; the bytes around the record keep their 0xAA.
  longer[256] = 2;
  longer[257] = 0;
  EXPECT_EQ(echoFlag, longer);

  // NetMail wins over EchoMail when both bits are set.
  MsgHdrRecord both = NewHeader(1, "X", msg_attr::kNetMail | msg_attr::kEchoMail);
  ASSERT_EQ(base.SaveNewMessage(both, "both"), pc::dos::kOk);
  EXPECT_EQ(test::Get16(test::ReadBytes(Path("NETMAIL.BBS")), 256), 3);
  EXPECT_EQ(test::Get16(test::ReadBytes(Path("ECHOMAIL.BBS")), 256), 2);

  // A flag file that cannot be written does not fail the save.
  sys.faults.Fail({.op = pc::FileOp::kOpen, .error = pc::dos::kAccessDenied, .path = "NETMAIL"});
  MsgHdrRecord again = NewHeader(1, "Y", msg_attr::kNetMail);
  EXPECT_EQ(base.SaveNewMessage(again, "again"), pc::dos::kOk);
  EXPECT_EQ(again.number, 4);
}

TEST_F(MessageBaseWrite, NoWriteWithoutTheLock) {
  ASSERT_EQ(base.OpenMessageBase("C:\\MSGBASE"), pc::dos::kOk);
  MsgHdrRecord h = NewHeader(1);
  EXPECT_EQ(base.SaveNewMessage(h, "text"), pc::dos::kLockViolation);
  EXPECT_EQ(base.WriteMsgInfo(), pc::dos::kLockViolation);
  EXPECT_EQ(base.WriteText(h, "text"), pc::dos::kLockViolation);
  // Opening created the files, since file_size would throw if they were missing, and the refused
  // calls added nothing to them.
  EXPECT_EQ(SizeOf("MSGIDX.BBS"), 0u);
  EXPECT_EQ(SizeOf("MSGTXT.BBS"), 0u);

  ASSERT_TRUE(base.LockMessageBase());
  ASSERT_EQ(base.SaveNewMessage(h, "text"), pc::dos::kOk);
  base.UnlockMessageBase();
  EXPECT_FALSE(base.IsLocked());
  // The change goes into a copy, so h still equals the record on disk and can be compared with it
  // after the refused rewrite.
  MsgHdrRecord changed = h;
  changed.attributes |= msg_attr::kReceived;
  EXPECT_EQ(base.WriteHeader(0, changed), pc::dos::kLockViolation);
  EXPECT_EQ(base.ReadHeader(0).value, h);
}

TEST_F(MessageBaseWrite, WriteHeaderRewritesOnlyExistingHeaders) {
  OpenAndLock(base);
  MsgHdrRecord h = NewHeader(1);
  ASSERT_EQ(base.SaveNewMessage(h, "text"), pc::dos::kOk);
  h.attributes |= msg_attr::kReceived;
  h.nextReply = 2;
  ASSERT_EQ(base.WriteHeader(0, h), pc::dos::kOk);
  EXPECT_EQ(base.ReadHeader(0).value, h);
  // Positions outside the file return kOk as well, so the result does not tell a caller whether a
  // header was written; the file size below does.
  EXPECT_EQ(base.WriteHeader(1, h), pc::dos::kOk);   // behind the end: nothing
  EXPECT_EQ(base.WriteHeader(-1, h), pc::dos::kOk);
  EXPECT_EQ(SizeOf("MSGHDR.BBS"), 187u);
}

// A header another program wrote, with its own bytes behind every string:
// marking it received changes the attribute byte and nothing else.
TEST_F(MessageBaseWrite, RewritingAHeaderKeepsTheBytesOtherProgramsWrote) {
  test::ByteImage header(187);
  // The pattern has no zero byte and, as 29 and 255 share no factor, does not repeat within 187
  // bytes, so a byte cleared or moved by the rewrite is noticed.
  for (std::size_t i = 0; i < header.size(); ++i)
    header[i] = static_cast<std::uint8_t>(1 + (i * 29) % 255);
  // Each field is a length byte plus its full width: 27 + 1 + 5 = 33 is the next start, then 42,
  // 78 and 114, and the last field ends at 187. The name All uses 3 of 35 characters and leaves 32
  // pattern bytes that must survive.
  test::PutString(header, 27, 5, "09:05");
  test::PutString(header, 33, 8, "06-30-94");
  test::PutString(header, 42, 35, "All");
  test::PutString(header, 78, 35, "Sysop");
  test::PutString(header, 114, 72, "Hello");
  header[24] = 0x40;
  test::WriteBytes(Path("MSGHDR.BBS"), header);
  OpenAndLock(base);

  MsgHdrRecord h = base.ReadHeader(0).value;
  h.attributes |= msg_attr::kReceived;
  ASSERT_EQ(base.WriteHeader(0, h), pc::dos::kOk);
  header[24] |= msg_attr::kReceived;
  EXPECT_EQ(test::ReadBytes(Path("MSGHDR.BBS")), header);
}

TEST_F(MessageBaseWrite, ASecondDoorWaitsAboutFifteenSecondsThenGivesUp) {
  OpenAndLock(base);
  MessageBase other(sys.pc());
  ASSERT_EQ(other.OpenMessageBase("C:\\MSGBASE"), pc::dos::kOk);
  const std::uint64_t start = sys.clock.MonotonicMs();
  EXPECT_FALSE(other.LockMessageBase());
  const std::uint64_t waited = sys.clock.MonotonicMs() - start;
  // The PC timer gives about 18.2 ticks a second, so 273 ticks are close to 15.0 seconds; the
  // bounds leave 100 ms either way.
  EXPECT_GE(waited, 14'900u);  // 273 ticks
  EXPECT_LE(waited, 15'100u);
  EXPECT_FALSE(other.IsLocked());
  // The wait blocked in the Waiter between attempts instead of spinning.
  EXPECT_GE(sys.waiter.Waits(), 100u);
  // Allows one wait for each retry interval and 2 spare; more would mean attempts came faster than
  // kLockRetryMs.
  EXPECT_LE(sys.waiter.Waits(), 15'100u / kLockRetryMs + 2);
  EXPECT_TRUE(std::filesystem::exists(Path("MBUNLOCK.NOW")));
  MsgHdrRecord h = NewHeader(1);
  EXPECT_EQ(other.SaveNewMessage(h, "x"), pc::dos::kLockViolation);

  // Once the holder lets go, the second door gets the lock and numbers its
  // message above the first door's.
  MsgHdrRecord first = NewHeader(1);
  ASSERT_EQ(base.SaveNewMessage(first, "first"), pc::dos::kOk);
  base.CloseMessageBase();  // closing releases the lock
  EXPECT_TRUE(other.LockMessageBase());
  ASSERT_EQ(other.SaveNewMessage(h, "second"), pc::dos::kOk);
  // The second door opened the base while it was still empty. Number 2 shows that it works from
  // the counters as the first door's save left them, not from those it saw when opening.
  EXPECT_EQ(h.number, 2);
  // The request file is never deleted by the door.
  EXPECT_TRUE(std::filesystem::exists(Path("MBUNLOCK.NOW")));
}

TEST_F(MessageBaseWrite, ALockWaitThatCrossesMidnightEndsAtOnce) {
  OpenAndLock(base);
  // Leaves 100 ms until midnight. The tick count of a PC starts again from zero there, so a wait
  // measured in ticks can no longer be compared with its start value; it ends without the lock.
  sys.clock.SetTimeOfDay(23, 59, 59, 900);
  MessageBase other(sys.pc());
  const std::uint64_t start = sys.clock.MonotonicMs();
  other.SetDirectory("C:\\MSGBASE");
  EXPECT_FALSE(other.LockMessageBase());
  EXPECT_LT(sys.clock.MonotonicMs() - start, 1000u);
}

TEST_F(MessageBaseWrite, LockingOpensAClosedBaseInItsDirectory) {
  base.SetDirectory("C:\\MSGBASE");
  EXPECT_TRUE(base.LockMessageBase());
  EXPECT_TRUE(base.IsOpen());
  EXPECT_TRUE(base.IsLocked());
  MsgHdrRecord h = NewHeader(1);
  EXPECT_EQ(base.SaveNewMessage(h, "x"), pc::dos::kOk);

  // Without any directory there is nothing to lock: the door may go on, but
  // nothing can be written.
  MessageBase nowhere(sys.pc());
  EXPECT_TRUE(nowhere.LockMessageBase());
  EXPECT_FALSE(nowhere.IsOpen());
  EXPECT_EQ(nowhere.RuntimeError(), 103);
  // The save gives the same 103 as RuntimeError, not the kLockViolation that an open base without
  // its lock returns.
  EXPECT_EQ(nowhere.SaveNewMessage(h, "x"), 103);
}

TEST_F(MessageBaseWrite, WithoutLockingTheDoorGoesOnUnlocked) {
  ASSERT_EQ(base.OpenMessageBase("C:\\MSGBASE"), pc::dos::kOk);
  // DOS answers a lock call with this error when SHARE is not loaded.
  sys.faults.Fail({.op = pc::FileOp::kLock, .error = pc::dos::kInvalidFunction});
  EXPECT_TRUE(base.LockMessageBase());
  // The save below works all the same, so IsLocked alone does not tell a caller whether writing is
  // allowed.
  EXPECT_FALSE(base.IsLocked());
  MsgHdrRecord h = NewHeader(1);
  EXPECT_EQ(base.SaveNewMessage(h, "x"), pc::dos::kOk);
  EXPECT_EQ(h.number, 1);
}

TEST_F(MessageBaseWrite, FailedWritesAreErrorValues) {
  OpenAndLock(base);
  struct Case {
    pc::FileFault fault;
    pc::DosError expected;
  };
  // A fault with shortCount ends the write early without a DOS error, and the base turns that into
  // 101, whether 100 bytes or none were written. DOS errors come back unchanged.
  const std::vector<Case> cases = {
      {{.op = pc::FileOp::kWrite, .path = "MSGTXT", .shortCount = 100}, 101},
      {{.op = pc::FileOp::kWrite, .path = "MSGIDX", .shortCount = 0}, 101},
      {{.op = pc::FileOp::kWrite, .error = pc::dos::kWriteFault, .path = "MSGHDR"}, pc::dos::kWriteFault},
      {{.op = pc::FileOp::kWrite, .error = pc::dos::kDiskFull, .path = "MSGINFO"}, pc::dos::kDiskFull},
      {{.op = pc::FileOp::kRead, .error = pc::dos::kReadFault, .path = "MSGINFO"}, pc::dos::kReadFault},
  };
  for (const auto& c : cases) {
    sys.faults.Clear();
    sys.faults.Fail(c.fault);
    MsgHdrRecord h = NewHeader(1);
    EXPECT_EQ(base.SaveNewMessage(h, "text"), c.expected) << c.fault.path;
  }
  // The later disk and read errors reach their callers as results but do not replace it.
  EXPECT_EQ(base.RuntimeError(), 101);  // the first one is kept
}

TEST_F(MessageBaseWrite, ASaveCutOffBeforeItsCountersIsCountedIn) {
  OpenAndLock(base);
  MsgHdrRecord h = NewHeader(4);
  ASSERT_EQ(base.SaveNewMessage(h, "one"), pc::dos::kOk);
  // Another process wrote the text, header, recipient and index entry of
  // message 2 and died before MSGINFO.BBS.
  auto append = [&](const std::string& name, const test::ByteImage& bytes) {
    auto all = test::ReadBytes(Path(name));
    all.insert(all.end(), bytes.begin(), bytes.end());
    test::WriteBytes(Path(name), all);
  };
  append("MSGTXT.BBS", test::Blocks({"two"}));
  append("MSGHDR.BBS", test::Headers({{.number = 2, .firstBlock = 1, .blockCount = 1, .board = 4}}));
  append("MSGTOIDX.BBS", test::ToIndex({"All"}));
  append("MSGIDX.BBS", test::Index({{2, 4}}));

  MsgHdrRecord next = NewHeader(4);
  ASSERT_EQ(base.SaveNewMessage(next, "three"), pc::dos::kOk);
  EXPECT_EQ(next.number, 3);
  EXPECT_EQ(base.MsgInfo().highNumber, 3);
  // MSGINFO.BBS still said 1. Message 2 is added because its index number lies above HighNumber 1,
  // and the new message makes 3.
  EXPECT_EQ(base.MsgInfo().activeCount, 3);
  EXPECT_EQ(base.MsgInfo().CountOf(4), 3);
  EXPECT_EQ(base.ReadText(base.ReadHeader(base.FindNumber(2).value).value).value, "two");
}

// Bases that are full or damaged: a refusal leaves every file byte for byte;
// a save into files of different lengths goes behind the longest and lines
// them up again.
TEST_F(MessageBaseWrite, FullAndDamagedBasesRefuseOrSaveWithoutOverwriting) {
  // Images of the five files. An empty txt tells the loop below to make a text file of 65535
  // blocks instead.
  struct Files {
    ByteImage info, idx, hdr, toIdx, txt;
  };
  struct Case {
    const char* name;
    Files files;
    std::size_t textChars;
    SaveRefusal refusal;
    int number;        // of the saved message
    int record;        // where it went
    int firstBlock;
    const char* log;   // part of the one log line, "" none
  };
  const ByteImage one = Blocks({"one"});
  const ByteImage hdr1 = Headers({{.number = 1, .firstBlock = 0, .blockCount = 1, .board = 4}});
  // Numbers end at 32767, the largest signed 16-bit value, whether it stands in HighNumber or just
  // in the index. With 65535 blocks taken, 200 characters still fit into block 65535, but 300 need
  // one more and are refused. Where lengths differ, the new record goes behind the longest file:
  // with 0, 2 and 0 records it becomes record 2. Its number is 1 there, since the numbers in the
  // headers are not looked at; the 7 behind a deleted entry is ignored in the same way.
  std::vector<Case> cases = {
      {"high number at the limit", {Info(1, 32767, 1, {{4, 1}}), Index({{32767, 4}}), hdr1, ToIndex({"A"}), one},
       10, SaveRefusal::kNoNumberLeft, 0, 0, 0, "message number 32767"},
      {"index at the limit, HighNumber behind", {Info(1, 5, 1, {{4, 1}}), Index({{32767, 4}}), hdr1, ToIndex({"A"}), one},
       10, SaveRefusal::kNoNumberLeft, 0, 0, 0, "message number 32767"},
      {"negative HighNumber", {Info(1, -99, 1, {{4, 1}}), Index({{1, 4}}), hdr1, ToIndex({"A"}), one},
       10, SaveRefusal::kDamaged, 0, 0, 0, "HighNumber -99"},
      {"two blocks into the last one", {Info(1, 1, 1, {{4, 1}}), Index({{1, 4}}), hdr1, ToIndex({"A"}), {}},
       300, SaveRefusal::kNoBlockLeft, 0, 0, 0, "MSGTXT.BBS holds 65535 blocks"},
      {"one block into the last one", {Info(1, 1, 1, {{4, 1}}), Index({{1, 4}}), hdr1, ToIndex({"A"}), {}},
       200, SaveRefusal::kNone, 2, 1, 65535, ""},
      {"headers without an index", {Info(0, 0, 0), {}, Headers({{.number = 1}, {.number = 2}}), {}, one},
       10, SaveRefusal::kNone, 1, 2, 1, "MSGIDX.BBS 0, MSGHDR.BBS 2, MSGTOIDX.BBS 0 records"},
      {"index longer than the headers", {Info(1, 2, 2, {{4, 2}}), Index({{1, 4}, {2, 4}}), hdr1, ToIndex({"A", "B"}), one},
       10, SaveRefusal::kNone, 3, 2, 1, "MSGIDX.BBS 2, MSGHDR.BBS 1, MSGTOIDX.BBS 2 records"},
      {"text cut inside a block", {Info(1, 1, 1, {{4, 1}}), Index({{1, 4}}), hdr1, ToIndex({"A"}),
                                   ByteImage(one.begin(), one.begin() + 100)},
       10, SaveRefusal::kNone, 2, 1, 1, ""},
      {"deleted entry above HighNumber's message", {Info(1, 1, 1, {{4, 1}}), Index({{1, 4}, {-1, 4}}),
                                                    Headers({{.number = 1, .blockCount = 1, .board = 4}, {.number = 7}}),
                                                    ToIndex({"A", "B"}), one},
       10, SaveRefusal::kNone, 2, 2, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closing makes the base take up the next set of files afresh and releases the lock; in the
    // first round the base was not open yet.
    base.CloseMessageBase();
    test::WriteBytes(Path("MSGINFO.BBS"), c.files.info);
    test::WriteBytes(Path("MSGIDX.BBS"), c.files.idx);
    test::WriteBytes(Path("MSGHDR.BBS"), c.files.hdr);
    test::WriteBytes(Path("MSGTOIDX.BBS"), c.files.toIdx);
    test::WriteBytes(Path("MSGTXT.BBS"), c.files.txt);
    if (c.files.txt.empty()) std::filesystem::resize_file(Path("MSGTXT.BBS"), 65535ull * 256);
    // Taken before the base is opened. The checks below rely on this order: 1 is the index, 2 the
    // headers, 4 the text.
    const auto before = [&] {
      std::vector<ByteImage> all;
      for (const char* f : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"})
        all.push_back(test::ReadBytes(Path(f)));
      return all;
    }();
    OpenAndLock(base);
    SaveReport checked;
    // CheckSave returns kOk even when a save would be refused; the reason is in the report, and it
    // must agree with the save that follows.
    ASSERT_EQ(base.CheckSave(c.textChars, checked), pc::dos::kOk);
    EXPECT_EQ(checked.refusal, c.refusal);
    MsgHdrRecord h = NewHeader(4);
    SaveReport report;
    const pc::DosError result = base.SaveNewMessage(h, std::string(c.textChars, 'x'), &report);
    EXPECT_EQ(report.refusal, c.refusal);
    ASSERT_EQ(report.logLines.size(), c.log[0] != 0 ? 1u : 0u);
    if (c.log[0] != 0) {
      EXPECT_NE(report.logLines[0].find(c.log), std::string::npos) << report.logLines[0];
    }
    if (c.refusal != SaveRefusal::kNone) {
      EXPECT_EQ(result, kSaveRefused);
      EXPECT_EQ(base.RuntimeError(), pc::dos::kOk);  // a refusal is no file error
      EXPECT_FALSE(RefusalText(c.refusal).empty());
      std::size_t i = 0;
      // Compared with == inside EXPECT_TRUE, as EXPECT_EQ would print images of up to 16 MB on a
      // failure.
      for (const char* f : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"})
        EXPECT_TRUE(test::ReadBytes(Path(f)) == before[i++]) << f;
      continue;
    }
    ASSERT_EQ(result, pc::dos::kOk);
    EXPECT_EQ(h.number, c.number);
    EXPECT_EQ(h.firstBlock, c.firstBlock);
    const std::size_t records = static_cast<std::size_t>(c.record) + 1;
    EXPECT_EQ(SizeOf("MSGIDX.BBS"), records * 3);
    EXPECT_EQ(SizeOf("MSGHDR.BBS"), records * 187);
    EXPECT_EQ(SizeOf("MSGTOIDX.BBS"), records * 36);
    EXPECT_EQ(base.NumberAt(c.record).value, c.number);
    EXPECT_EQ(base.ReadHeader(c.record).value.number, c.number);
    EXPECT_EQ(base.ReadText(base.ReadHeader(c.record).value).value, std::string(c.textChars, 'x'));
    // What was there is still there; a filled-up index entry is a deleted one.
    const ByteImage idx = test::ReadBytes(Path("MSGIDX.BBS")), hdr = test::ReadBytes(Path("MSGHDR.BBS"));
    EXPECT_TRUE(std::equal(before[1].begin(), before[1].end(), idx.begin()));
    EXPECT_TRUE(std::equal(before[2].begin(), before[2].end(), hdr.begin()));
    // Runs over the gap between the old end of the index and the new record: with no index and two
    // headers these are positions 0 and 1. Without a gap the loop does nothing.
    for (auto p = static_cast<MessagePosition>(before[1].size() / 3); p < c.record; ++p)
      EXPECT_EQ(base.NumberAt(p).value, -1);
    const ByteImage txt = test::ReadBytes(Path("MSGTXT.BBS"));
    EXPECT_TRUE(std::equal(before[4].begin(), before[4].end(), txt.begin()));
    EXPECT_EQ(base.MsgInfo().highNumber, c.number);
  }
}

// Entries that saves cut off before their counters left above HighNumber
// are counted in once each, on their boards, whatever their number.
TEST_F(MessageBaseWrite, EveryEntryAboveHighNumberIsCountedOnce) {
  // HighNumber is 2, so 3, 4 and 6 are the entries left over; 1 and 2 are counted already and -1
  // is deleted.
  test::WriteBytes(Path("MSGINFO.BBS"), Info(1, 2, 2, {{4, 2}}));
  test::WriteBytes(Path("MSGIDX.BBS"), Index({{1, 4}, {2, 4}, {3, 4}, {-1, 4}, {4, 9}, {6, 4}}));
  // Empty headers are enough, since the counting goes by number and board in the index.
  test::WriteBytes(Path("MSGHDR.BBS"), Headers(std::vector<Header>(6)));
  test::WriteBytes(Path("MSGTOIDX.BBS"), ToIndex(std::vector<std::string>(6)));
  test::WriteBytes(Path("MSGTXT.BBS"), {});
  OpenAndLock(base);
  MsgHdrRecord h = NewHeader(4);
  ASSERT_EQ(base.SaveNewMessage(h, "next"), pc::dos::kOk);
  EXPECT_EQ(h.number, 7);
  EXPECT_EQ(base.MsgInfo().highNumber, 7);
  EXPECT_EQ(base.MsgInfo().activeCount, 6);  // 2 counted, 3, 4 and 6 cut, 7 new
  EXPECT_EQ(base.MsgInfo().CountOf(4), 5);
  EXPECT_EQ(base.MsgInfo().CountOf(9), 1);
  EXPECT_EQ(base.MsgInfo().lowNumber, 1);
  // A second save counts nothing again.
  MsgHdrRecord again = NewHeader(4);
  // HighNumber is now 7 and no entry lies above it, so just the new message adds to the counts.
  ASSERT_EQ(base.SaveNewMessage(again, "again"), pc::dos::kOk);
  EXPECT_EQ(base.MsgInfo().activeCount, 7);
  EXPECT_EQ(base.MsgInfo().CountOf(4), 6);
}

}  // namespace
}  // namespace kelmar::test
