// The built door on the reader's test base (mkbbs --base=reader) as its
// caller, Joe Caller (alias JoeC, security 50), types at it: the board list,
// reading forward and in reverse, the private rule in every board type,
// reply chains, the page prompt, the sysop keys, hostile message texts, the
// Received bit in MSGHDR.BBS, and the lock: free while the caller looks at a
// message, for a second door and another node's save, and after every way
// out of the reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "pc/linux_clock.h"
#include "pc/linux_files.h"
#include "pc/linux_waiter.h"
#include "pc/sources.h"
#include "tests/harness/bytes.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/harness/door_session.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

namespace rb = mkbbs::reader_base;
using namespace std::chrono_literals;

const std::string kBase = std::string(mkbbs::kMsgBaseDir);

// The PC services a plain program needs for the base: real files, the
// system clock, a wait that only sleeps.
struct PlainPc {
  PlainPc() : files(pc::DriveMap{}) {}
  pc::LinuxFiles files;
  pc::LinuxClock clock;
  pc::PollRegistry registry;
  pc::LinuxWaiter waiter{registry, clock};
};

// One door on the reader base, and what its caller sees.
class ReaderDoor {
 public:
  Harness h;

  void Start(const std::filesystem::path& node = {}) {
    ASSERT_TRUE(h.Start(kDoor, node.empty() ? h.Dir() / mkbbs::kNodeDir : node));
    When("", "continue");
    When("\r", "min. remaining");
  }
  // Types `keys`, then waits until the caller's screen shows `text` and the
  // door has drawn the rest of that screen (it waits for a key again): what
  // follows `text` may arrive in a later read, on a slow machine much later.
  void When(const std::string& keys, const std::string& text) {
    if (!keys.empty()) h.CallerTypes(keys);
    ASSERT_TRUE(h.WaitForCallerText(text, kWait)) << "waiting for " << text << "\n"
                                                   << h.CallerScreen().Text() << h.Output();
    h.WaitUntilIdle();
  }
  // Types `keys`, then waits until the door has sent `text` after them
  // (for a text that the screen shows already).
  void WhenSentAgain(const std::string& keys, const std::string& text) {
    const std::size_t before = h.CallerBytes().size();
    h.CallerTypes(keys);
    ASSERT_TRUE(h.WaitFor([&] { return h.CallerBytes().find(text, before) != std::string::npos; }, kWait))
        << "waiting for " << text << "\n" << h.CallerScreen().Text();
    h.WaitUntilIdle();
  }
  void ToBoard(int board) {
    When("A", "Continue ?");  // 45 boards: the first page is full
    When("N", "Enter board :");
    When(std::to_string(board) + "\r", "min. remaining");
  }
  // The number in "Msg: #n" on row 1, 0 when the row shows none.
  int Shown() {
    const std::string row = h.CallerScreen().Row(1);
    const auto at = row.find("Msg: #");
    return at == std::string::npos ? 0 : std::atoi(row.c_str() + at + 6);
  }
  // Waits for a message other than `previous`, or the end: its number, 0 at
  // "End of messages...", -1 back in the main menu (the private filter found
  // nothing more to show).
  int Next(int previous) {
    int shown = 0;
    const bool ok = h.WaitFor(
        [&] {
          if (h.CallerScreen().Contains("End of messages")) return shown = 0, true;
          if (h.CallerScreen().Contains("min. remaining")) return shown = -1, true;
          shown = Shown();
          return shown != 0 && shown != previous && h.CallerScreen().Contains("top :");
        },
        kWait);
    EXPECT_TRUE(ok) << h.CallerScreen().Text();
    return shown;
  }
  // L, F or R, then N until the end: the numbers shown.
  std::vector<int> ReadBoard(bool forward = true) {
    std::vector<int> shown;
    When("L", "Choice :");
    h.CallerTypes(forward ? "F" : "R");
    int n = Next(0);
    for (; n > 0 && shown.size() < 50; n = Next(n)) {
      shown.push_back(n);
      h.CallerTypes("N");
    }
    if (n == 0) When("\r", "min. remaining");
    return shown;
  }
  std::string Row(int row) { return h.CallerScreen().Row(row); }
  ExitInfoRecord ExitInfoNow() { return ReadDropFile(h, std::string(mkbbs::kNodeDir) + "/EXITINFO.BBS"); }
  std::string File(const std::string& relative) { return h.ReadFile(relative).value_or(""); }
};

class ReaderProgram : public ::testing::Test, public ReaderDoor {
 protected:
  void SetUp() override { ASSERT_TRUE(WriteSampleBbs(h, "--base=reader")); }

  // Whether another process may take the base's lock byte this moment.
  bool LockIsFree() {
    PlainPc machine;
    const std::string info = (h.Dir() / kBase / "MSGINFO.BBS").string();
    auto handle = machine.files.Open(info, pc::Access::kReadWrite, pc::Share::kDenyNone);
    if (!handle.ok()) return false;
    const pc::DosError error = machine.files.Lock(handle.value, kLockOffset, 1);
    if (error == pc::dos::kOk) machine.files.Unlock(handle.value, kLockOffset, 1);
    machine.files.Close(handle.value);
    return error == pc::dos::kOk;
  }
  void Quit() {
    When("Q", "Returning to");
    const auto status = h.WaitExit(kWait);
    ASSERT_TRUE(status && status->exited && status->code == 0) << (status ? status->Describe() : "still running");
  }
};

TEST_F(ReaderProgram, BoardListPagesAndTheChoiceInTheDropFile) {
  Start();
  EXPECT_NE(Row(11).find("Local Both"), std::string::npos);
  When("A", "Continue ?");
  // Page 1: boards 1-8 and 10-21 on rows 3..22, the prompt on row 23.
  EXPECT_NE(Row(1).find("Message areas :"), std::string::npos);
  EXPECT_EQ(Row(3).substr(0, 2), " 1");
  EXPECT_NE(Row(11).find("Board Sysop"), std::string::npos);  // board 9 is not listed
  EXPECT_NE(Row(22).find("Board 21"), std::string::npos);
  EXPECT_NE(Row(23).find("Continue ? [Y/n] :"), std::string::npos);
  h.CallerTypes("Y");
  ASSERT_TRUE(h.WaitFor([&] { return Row(22).find("Board 41") != std::string::npos; }, kWait)) << h.CallerScreen().Text();
  EXPECT_NE(Row(3).find("Board 22"), std::string::npos);
  // The prompt comes after the last page and the clearing of the rows below it.
  When("\r", "Enter board :");
  // Page 3: five lines, the rest of page 2 cleared.
  EXPECT_NE(Row(7).find("Board 46"), std::string::npos);
  EXPECT_EQ(Row(8), "");
  EXPECT_NE(Row(23).find("Enter board :"), std::string::npos);
  When("13\r", "min. remaining");
  EXPECT_NE(Row(11).find("Hostile Texts"), std::string::npos);
  // Written back at once, while the door runs.
  EXPECT_EQ(ExitInfoNow().user.msgArea, 13);

  // N at the first prompt leaves the first page and asks for the board.
  When("A", "Continue ?");
  When("N", "Enter board :");
  EXPECT_NE(Row(22).find("Board 21"), std::string::npos);
  When("201\r", "min. remaining");
  EXPECT_NE(Row(11).find("Hostile Texts"), std::string::npos);  // the drop file's board
  ToBoard(0);
  EXPECT_NE(Row(11).find("Hostile Texts"), std::string::npos);
  ToBoard(9);  // not listed, but a board number: accepted
  EXPECT_NE(Row(11).find("Sysop Only"), std::string::npos);
  EXPECT_EQ(ExitInfoNow().user.msgArea, 9);
  // Enter on the empty field: the drop file's board, and the file untouched.
  const std::string before = File("NODE1/EXITINFO.BBS");
  When("A", "Continue ?");
  When("N", "Enter board :");
  When("\r", "min. remaining");
  EXPECT_NE(Row(11).find("Sysop Only"), std::string::npos);
  EXPECT_EQ(File("NODE1/EXITINFO.BBS"), before);
  Quit();
}

TEST_F(ReaderProgram, ForwardAndReverseWithTheBoardsCounts) {
  Start();
  ToBoard(rb::kLocalPublic);
  When("L", "Choice :");
  EXPECT_NE(Row(1).find("Reading message board."), std::string::npos);
  EXPECT_NE(Row(3).find("#3 - Local Public"), std::string::npos);
  EXPECT_NE(Row(4).find(": 2"), std::string::npos);
  EXPECT_NE(Row(5).find(": " + std::to_string(rb::kMessages)), std::string::npos);
  When("S", "min. remaining");
  // While a message is shown: the node activity text; origin lines in green.
  ToBoard(rb::kEchoBoth);
  When("L", "Choice :");
  When("F", "top :");
  EXPECT_NE(File(std::string(mkbbs::kSemaphoreDir) + "/USERDOES.1").find("Reading message-base using Kelmar 1.30"),
            std::string::npos);
  int origin = 0;
  for (int row = 7; row <= 22 && origin == 0; ++row)
    if (Row(row).starts_with("--- mkbbs")) origin = row;
  ASSERT_NE(origin, 0) << h.CallerScreen().Text();
  EXPECT_EQ(h.CallerScreen().CellAt(1, origin).fg, 2);
  EXPECT_NE(Row(origin + 1).find(" * Origin:"), std::string::npos);
  EXPECT_EQ(h.CallerScreen().CellAt(2, origin + 1).fg, 2);
  EXPECT_EQ(h.CallerScreen().CellAt(1, origin - 2).fg, 3);  // the text
  EXPECT_EQ(Row(origin - 3), " > A quoted line");
  EXPECT_EQ(h.CallerScreen().CellAt(4, origin - 3).fg, 7);  // a quote
  When("S", "min. remaining");
  ToBoard(rb::kLocalPublic);
  // Others' public messages in a Local Public board are shown to everyone.
  EXPECT_EQ(ReadBoard(true), (std::vector<int>{8, 9}));
  EXPECT_EQ(ReadBoard(false), (std::vector<int>{9, 8}));
  EXPECT_NE(File(std::string(mkbbs::kSystemDir) + "/RA.LOG").find("KM: Reading message board :Local Public"),
            std::string::npos);
  // A board without messages ends at once, both ways.
  ToBoard(rb::kEmpty);
  EXPECT_EQ(ReadBoard(true), std::vector<int>{});
  EXPECT_EQ(ReadBoard(false), std::vector<int>{});
  // A board the caller may not read ends on a cleared screen.
  ToBoard(rb::kSysopOnly);
  WhenSentAgain("L", "min. remaining");
  EXPECT_TRUE(LockIsFree());
  Quit();
}

TEST_F(ReaderProgram, PrivateMessagesOnlyForSenderAddresseeAndBoardSysop) {
  struct Case {
    int board;
    std::vector<int> forward;
  };
  const Case cases[] = {
      {rb::kLocalBoth, {1, 3, 4, 5}},    // #2 John -> Ann hidden
      {rb::kLocalPrivate, {7}},          // to the alias only
      {rb::kEchoBoth, {11, 13}},         // #12 private in an echo hidden
      {rb::kNetMail, {15, 17}},          // a Private kind: sent by and to Joe
      {rb::kNetBoth, {19}},              // #18 private netmail to John hidden
      {rb::kBoardSysop, {21, 22}},       // the board's sysop sees everything
  };
  Start();
  for (const Case& c : cases) {
    ToBoard(c.board);
    EXPECT_EQ(ReadBoard(true), c.forward) << "board " << c.board;
    std::vector<int> reverse(c.forward.rbegin(), c.forward.rend());
    EXPECT_EQ(ReadBoard(false), reverse) << "board " << c.board;
  }
  Quit();
}

TEST_F(ReaderProgram, NetMailHeaderBadgesAndReplyChains) {
  Start();
  ToBoard(rb::kNetMail);
  When("L", "Choice :");
  When("F", "top :");
  EXPECT_NE(Row(3).find("From    : Joe Caller on (2:280/1)"), std::string::npos);
  EXPECT_NE(Row(4).find("To      : Remote Sysop on (2:280/7)"), std::string::npos);
  EXPECT_NE(Row(6).find(" Private "), std::string::npos);
  EXPECT_NE(Row(6).find("█ Kill  Crash "), std::string::npos) << Row(6);  // one separator
  h.CallerTypes("N");
  EXPECT_EQ(Next(15), 17);
  EXPECT_NE(Row(5).find("File(s) attached to this message..."), std::string::npos);
  EXPECT_NE(Row(6).find(" Sent  File "), std::string::npos) << Row(6);
  When("S", "min. remaining");

  ToBoard(rb::kChain);
  When("L", "Choice :");
  h.CallerTypes("F");
  EXPECT_EQ(Next(0), 23);
  EXPECT_NE(Row(6).find(" #24 > "), std::string::npos);
  EXPECT_NE(h.CallerScreen().Text().find("Reply > [+]"), std::string::npos);
  h.CallerTypes("+");
  EXPECT_EQ(Next(23), 24);
  EXPECT_NE(Row(6).find(" < #23 "), std::string::npos);
  EXPECT_NE(h.CallerScreen().Text().find("[-] < Reply > [+]"), std::string::npos);
  h.CallerTypes("+");
  EXPECT_EQ(Next(24), 25);
  h.CallerTypes("-");
  EXPECT_EQ(Next(25), 24);
  h.CallerTypes("-");
  EXPECT_EQ(Next(24), 23);
  h.CallerTypes("-");  // no earlier message: the end
  EXPECT_EQ(Next(23), 0);
  When("\r", "min. remaining");
  // An answer to a message that is gone: "-" ends reading too.
  When("L", "Choice :");
  h.CallerTypes("R");
  EXPECT_EQ(Next(0), 26);
  h.CallerTypes("-");
  EXPECT_EQ(Next(26), 0);
  When("\r", "min. remaining");
  EXPECT_TRUE(LockIsFree());
  Quit();
}

TEST_F(ReaderProgram, PagePromptKludgesAndTheSysopKeys) {
  Start();
  ToBoard(rb::kLong);
  When("L", "Choice :");
  When("F", "Continue ? [Y/n] :");
  // 16 lines on the first page, then 15 a page.
  EXPECT_NE(Row(22).find("Line 16"), std::string::npos);
  EXPECT_NE(Row(23).find("Continue ? [Y/n] :"), std::string::npos);
  h.CallerTypes("Y");
  ASSERT_TRUE(h.WaitFor([&] { return Row(21).find("Line 31") != std::string::npos; }, kWait)) << h.CallerScreen().Text();
  EXPECT_NE(Row(7).find("Line 17"), std::string::npos);
  h.CallerTypes("N");  // the rest is not shown
  ASSERT_TRUE(h.WaitFor([&] { return h.CallerScreen().Contains("top :"); }, kWait));
  EXPECT_EQ(h.CallerScreen().Text().find("Line 32"), std::string::npos);
  EXPECT_EQ(h.CallerScreen().Text().find("[K,F,?]"), std::string::npos);  // not this board's sysop
  h.CallerTypes("K");  // not in the caller's key set: nothing happens
  h.CallerTypes("N");
  // Three hidden kludge lines still count as rows: the prompt after 13 lines.
  ASSERT_TRUE(h.WaitFor([&] { return Shown() == 30 && h.CallerScreen().Contains("Continue ? [Y/n]"); }, kWait))
      << h.CallerScreen().Text();
  EXPECT_NE(Row(7).find("Text 01"), std::string::npos);
  EXPECT_NE(Row(19).find("Text 13"), std::string::npos);
  EXPECT_EQ(Row(20), "");
  EXPECT_EQ(h.CallerScreen().Text().find("MSGID"), std::string::npos);
  When("N", "top :");
  // Lines of 80 columns take one row each; refusing the page leaves the
  // prompt on row 23 and the header where it was.
  h.CallerTypes("N");
  ASSERT_TRUE(h.WaitFor([&] { return Shown() == 31 && h.CallerScreen().Contains("Continue ? [Y/n]"); }, kWait))
      << h.CallerScreen().Text();
  EXPECT_EQ(Row(7), "Wide01" + std::string(74, '='));
  EXPECT_EQ(Row(22).substr(0, 6), "Wide16");
  When("N", "top :");
  EXPECT_NE(Row(23).find("[N]ext, [L]ast"), std::string::npos) << h.CallerScreen().Text();
  EXPECT_EQ(Shown(), 31);
  EXPECT_EQ(Row(22).substr(0, 6), "Wide16");
  When("S", "min. remaining");

  ToBoard(rb::kBoardSysop);
  When("L", "Choice :");
  When("F", "[K,F,?]");
  EXPECT_EQ(Shown(), 21);
  EXPECT_EQ(h.CallerScreen().Text().find("MSGID"), std::string::npos);
  WhenSentAgain("K", "]top :");
  EXPECT_NE(Row(7).find("MSGID: 2:280/1 6b650003"), std::string::npos);
  EXPECT_EQ(Row(7).substr(0, 5), "MSGID");  // without the ^A
  EXPECT_EQ(h.CallerScreen().CellAt(1, 7).fg, 14);
  EXPECT_EQ(h.CallerScreen().CellAt(1, 7).bg, 4);
  EXPECT_NE(Row(9).find("Visible text."), std::string::npos);
  When("?", "to continue:");
  EXPECT_TRUE(h.CallerScreen().Contains("Sysop Help Menu"));
  EXPECT_TRUE(h.CallerScreen().Contains("Quit reading messages"));
  h.CallerTypes("\r");
  ASSERT_TRUE(h.WaitFor([&] { return !h.CallerScreen().Contains("Sysop Help Menu") && h.CallerScreen().Contains("top :"); }, kWait));
  EXPECT_EQ(Shown(), 21);
  EXPECT_TRUE(h.CallerScreen().Contains("MSGID"));  // K stays on
  When("S", "min. remaining");
  EXPECT_TRUE(LockIsFree());
  Quit();
}

TEST_F(ReaderProgram, HostileTextsAreShownInertAndTheCallerStays) {
  Start();
  ToBoard(rb::kHostile);
  When("L", "Choice :");
  When("F", "End of hostile.");
  ASSERT_TRUE(h.WaitForCallerText("top :", kWait));
  EXPECT_EQ(Shown(), 27);
  EXPECT_NE(Row(3).find("From    : `f12:Evil.X"), std::string::npos) << Row(3);
  EXPECT_NE(Row(4).find("To      : All."), std::string::npos) << Row(4);
  EXPECT_NE(Row(5).find("Subject : Hang .X up `x1:`y1:"), std::string::npos) << Row(5);
  const std::vector<std::string> lines = {"Hangup .X here.", "Wait . here.", "Markup `x1:`y1:`f12:here.",
                                          "Repeat .X", "Clear .[2J.[1;1H here.", "Avatar .....",
                                          "Colour red here.", "Macro .A and .[4F here.", "End of hostile."};
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(Row(7 + static_cast<int>(i)).find(lines[i]), 0u) << Row(7 + static_cast<int>(i));
  // The colour sequence is carried out for its line only.
  EXPECT_EQ(h.CallerScreen().CellAt(8, 13).fg, 12);  // "red"
  EXPECT_EQ(h.CallerScreen().CellAt(12, 13).fg, 7);  // after ESC [ 0 m
  EXPECT_EQ(h.CallerScreen().CellAt(1, 14).fg, 3);
  EXPECT_NE(Row(1).find("Hostile Texts"), std::string::npos);  // nothing cleared or moved the screen
  h.CallerTypes("N");
  EXPECT_EQ(Next(27), 28);
  When("S", "min. remaining");
  Quit();
}

TEST_F(ReaderProgram, ReceivedBitSetOnceForTheAddresseeOnly) {
  const std::string hdr = kBase + "/MSGHDR.BBS";
  const std::string before = File(hdr);
  ASSERT_EQ(before.size(), rb::kMessages * kMsgHdrSize);
  Start();
  EXPECT_EQ(ReadBoard(true), (std::vector<int>{1, 3, 4, 5}));
  ToBoard(rb::kLocalPrivate);
  EXPECT_EQ(ReadBoard(true), std::vector<int>{7});
  ToBoard(rb::kNetMail);
  EXPECT_EQ(ReadBoard(true), (std::vector<int>{15, 17}));
  const std::string after = File(hdr);
  ASSERT_EQ(after.size(), before.size());
  // #3 (to Joe Caller), #7 (to his alias JoeC), #17 (netmail to him): the
  // Received bit of the attribute byte, nothing else in the file.
  std::string expected = before;
  for (int number : {3, 7, 17}) {
    const std::size_t at = static_cast<std::size_t>(number - 1) * kMsgHdrSize + 24;
    EXPECT_EQ(static_cast<std::uint8_t>(before[at]) & msg_attr::kReceived, 0) << number;
    expected[at] = static_cast<char>(before[at] | msg_attr::kReceived);
  }
  for (std::size_t i = 0; i < after.size(); ++i)
    ASSERT_EQ(static_cast<std::uint8_t>(after[i]), static_cast<std::uint8_t>(expected[i]))
        << "byte " << i % kMsgHdrSize << " of header " << i / kMsgHdrSize + 1;
  // Read again: the badge shows, and nothing is written.
  ToBoard(rb::kLocalPrivate);
  When("L", "Choice :");
  When("F", "top :");
  EXPECT_NE(Row(6).find(" Received "), std::string::npos);
  When("S", "min. remaining");
  EXPECT_EQ(File(hdr), after);
  Quit();
}

TEST_F(ReaderProgram, TheLockIsFreeWhileTheCallerReadsAndAnotherNodeSaves) {
  // The first door's clocks run 30 times faster: a second of the test is
  // half a minute of the caller looking at a message.
  const bool fast = !FaketimeLibrary().empty();
  if (fast) h.faketime = "+0 x30";
  Start();
  When("L", "Choice :");
  h.CallerTypes("F");
  ASSERT_EQ(Next(0), 1);
  EXPECT_TRUE(LockIsFree());

  // A second door, node 2 on the same BBS, reads the same board meanwhile.
  ReaderDoor second;
  second.h.env = h.env;
  const std::filesystem::path node2 = h.Dir() / "NODE2";
  std::filesystem::create_directories(node2);
  for (const auto& entry : std::filesystem::directory_iterator(h.Dir() / mkbbs::kNodeDir))
    std::filesystem::copy_file(entry.path(), node2 / entry.path().filename());
  second.Start(node2);
  second.When("L", "Choice :");
  second.h.CallerTypes("F");
  EXPECT_EQ(second.Next(0), 1);

  h.WaitFor([] { return false; }, fast ? 1s : 100ms);
  EXPECT_TRUE(LockIsFree());

  // Another node saves a message on the board: it gets the lock at once.
  PlainPc machine;
  MessageBase base(machine.files, machine.clock, machine.waiter);
  ASSERT_EQ(base.OpenMessageBase((h.Dir() / kBase).string()), 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(base.LockMessageBase());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  MsgHdrRecord header;
  header.board = rb::kLocalBoth;
  header.fromName = "Other Node";
  header.toName = "All";
  header.subject = "Saved meanwhile";
  ASSERT_EQ(base.SaveNewMessage(header, "Saved while Joe was reading.\r"), 0);
  base.CloseMessageBase();
  EXPECT_EQ(header.number, rb::kMessages + 1);

  // The reader goes on from the same message and reaches the new one.
  std::vector<int> shown = {1};
  for (int n = 1; n > 0;) {
    h.CallerTypes("N");
    n = Next(n);
    if (n > 0) shown.push_back(n);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 3, 4, 5, rb::kMessages + 1}));
  When("\r", "min. remaining");
  Quit();
  second.When("S", "min. remaining");
  second.When("Q", "Returning to");
  EXPECT_TRUE(second.h.WaitExit(kWait));
}

TEST_F(ReaderProgram, EveryWayOutLeavesTheBaseUnlocked) {
  Start();
  When("L", "Choice :");
  EXPECT_TRUE(LockIsFree());  // the menu waits without the lock
  When("S", "min. remaining");
  EXPECT_TRUE(LockIsFree());
  When("L", "Choice :");
  When("F", "top :");
  When("S", "min. remaining");  // S at a message
  EXPECT_TRUE(LockIsFree());
  ToBoard(rb::kLocalPublic);
  When("L", "Choice :");
  When("R", "top :");  // #9
  h.CallerTypes("N");
  EXPECT_EQ(Next(9), 8);
  When("N", "End of messages");
  EXPECT_TRUE(LockIsFree());
  When("\r", "min. remaining");
  // The filter finds nothing more to show in the reading direction: the
  // reader ends without a word.
  ToBoard(rb::kLocalPrivate);
  When("L", "Choice :");
  When("R", "top :");  // #7, to Joe's alias
  When("N", "min. remaining");  // #6 is not his
  EXPECT_TRUE(LockIsFree());
  // The caller hangs up while a message is shown.
  When("L", "Choice :");
  When("F", "top :");
  h.HangUp();
  EXPECT_TRUE(h.WaitExit(kWait));
  EXPECT_TRUE(LockIsFree());
}

}  // namespace
}  // namespace kelmar::test
