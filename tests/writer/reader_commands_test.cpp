// The reader's keys that hand a message on, in the built door on the sample
// BBS: R (reply with quote, linked both ways), F (forward to another
// board), D (the message as a file, received with lrzsz's rz) and the
// sysop's ALT-P (the printout through KELMAR_LPT1).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "tests/harness/bytes.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/writer/hudson_files.h"
#include "tests/writer/kelbase_check.h"
#include "tests/zmodem_door/rz_relay.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;
const std::string kNode = std::string(mkbbs::kNodeDir);
const std::string kTear = "... Kelmar, the best there is !!!\r--- Kelmar 1.30+\r";

class ReaderCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteSampleBbs(h));
    std::filesystem::remove(h.Dir() / mkbbs::kDoorDir / "TAGLINES.TXT");
    h.env["KELMAR_LPT1"] = (h.Dir() / "printer.out").string();
  }
  // Every test leaves a base that kelbase finds sound.
  void TearDown() override { ExpectSoundBase(h); }
  void Caller(int board, std::uint16_t security = mkbbs::kCallerSecurity) {
    ChangeDropFile(h, kNode + "/EXITINFO.BBS", [&](ExitInfoRecord& r) {
      r.user.msgArea = static_cast<std::uint16_t>(board);
      r.user.security = security;
    });
    before = ReadHudson(h);
  }
  void When(const std::string& text, const std::string& keys) { TypeWhenShown(h, text, keys, kWait); }
  // The first message of the caller's board on screen.
  void FirstMessage() {
    ASSERT_TRUE(h.Start(kDoor, h.Dir() / kNode));
    When("continue", "\r");
    When("min. remaining", "");
    h.WaitUntilIdle();
    h.CallerTypes("L");
    When("Choice :", "F");
    ASSERT_TRUE(h.WaitForCallerText("top :", kWait)) << h.CallerScreen().Text();
    h.WaitUntilIdle();
  }
  void StopAndQuit(const std::function<void()>& atTheMenu = {}) {
    When("top :", "S");
    When("min. remaining", "");
    h.WaitUntilIdle();
    if (atTheMenu) atTheMenu();
    h.CallerTypes("Q");
    auto status = h.WaitExit(kWait);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0) << status->Describe();
  }
  // Position, header and text of the first live message of `board` before the test.
  std::size_t FirstOf(int board) {
    for (std::size_t pos = 0; pos * kMsgIdxSize < before.idx.size(); ++pos) {
      const MsgIdxRecord idx = DecodeMsgIdx(AsBytes(before.idx).subspan(pos * kMsgIdxSize, kMsgIdxSize));
      if (idx.board == board && idx.number > 0) return pos;
    }
    return 0;
  }
  // The stored MM-DD-YY date in the sample caller's format 1 (DD-MM-YY).
  static std::string CallerDate(const std::string& date) {
    return date.substr(3, 2) + "-" + date.substr(0, 2) + "-" + date.substr(6, 2) + " ";
  }

  Harness h;
  HudsonFiles before;
};

// R on an EchoMail message: the quote opens the reply, the two headers are
// linked, and the quote's lines follow the quoting rules line by line.
TEST_F(ReaderCommands, ReplyQuotesAndLinksBothHeaders) {
  Caller(5);  // FidoNet Sysops: EchoMail, Both
  const std::size_t answered = FirstOf(5);
  const MsgHdrRecord original = HeaderAt(before, answered);
  const std::string originalText = MessageText(before, original);
  FirstMessage();
  h.CallerTypes("R");
  When("Subject :", "\r");  // the answered message's subject, kept
  When("Private ? [Y/n] :", "n");
  // The quote may scroll the editor's heading away: its bytes tell.
  ASSERT_TRUE(h.WaitFor([&] { return h.CallerBytes().find("Begin message now.") != std::string::npos; }, kWait));
  h.WaitUntilIdle();
  h.CallerTypes("My answer\r\r");
  When("]ave, ", "S");
  ASSERT_TRUE(h.WaitForCallerText("to disk...", kWait)) << h.CallerScreen().Text();
  StopAndQuit();

  // The quote, as the rules make it from the original's text.
  std::vector<std::string> quote = {" * " + original.fromName + " wrote on <" + CallerDate(original.postDate) + ", " +
                                        original.postTime + "> to " + original.toName + " :",
                                    ""};
  bool sawOrigin = false, sawEmpty = false;
  ForEachLine(originalText, 75, false, [&](std::string_view line) {
    if (line.empty()) {
      sawEmpty = true;
      quote.emplace_back();
    } else if (line.substr(0, 10) == " * Origin:") {
      sawOrigin = true;
      quote.push_back(" >  ! Origin:" + std::string(line.substr(10)));
    } else {
      EXPECT_NE(line.front(), '\x01');
      quote.push_back(" > " + std::string(line));
    }
    return false;
  });
  quote.emplace_back();
  EXPECT_TRUE(sawOrigin && sawEmpty) << "the sample message should show both rules";
  EXPECT_NE(originalText.find('\x01'), std::string::npos) << "the sample message should carry kludges";

  std::string body;
  for (const std::string& line : quote) body += line + "\r";
  body += "My answer\r\r" + kTear + " * Origin: Kelmar Sample BBS, running on Linux (2:280/1.0)\r";
  ExpectedMessage m;
  m.header.board = 5;
  m.header.fromName = "Joe Caller";
  m.header.toName = original.fromName;
  m.header.subject = original.subject;
  m.header.attributes = 0x60;
  m.header.prevReply = original.number;
  m.beforeBody = "\x01PID: Kelmar 1.30+\r\x01MSGID: 2:280/1.0 ";
  m.body = body;
  MsgHdrRecord linked = original;
  linked.nextReply = 301;
  ExpectAppended(h, before, {m}, std::make_pair(answered, linked));
  EXPECT_FALSE(std::filesystem::exists(h.Dir() / kNode / "MSGTMP"));
}

// F (a board sysop's key) forwards the message to the board the caller
// picks; the reader goes on in its own board.
TEST_F(ReaderCommands, ForwardToAnotherBoard) {
  Caller(1, 100);  // General Chat's sysop level
  const MsgHdrRecord original = HeaderAt(before, FirstOf(1));
  const std::string originalText = MessageText(before, original);
  FirstMessage();
  h.CallerTypes("F");
  When("Enter board :", "3\r");
  When("To      :", "Ann Other\r");
  When("Subject :", "\r");
  // The quote may scroll the editor's heading away: its bytes tell.
  ASSERT_TRUE(h.WaitFor([&] { return h.CallerBytes().find("Begin message now.") != std::string::npos; }, kWait));
  h.WaitUntilIdle();
  h.CallerTypes("\r");
  When("]ave, ", "S");
  ASSERT_TRUE(h.WaitForCallerText("to disk...", kWait)) << h.CallerScreen().Text();
  StopAndQuit();

  std::vector<std::string> lines = {std::string(77, '='),
                                    "Original From       : " + original.fromName,
                                    "         To         : " + original.toName,
                                    "         Subj       : " + original.subject,
                                    "         Posted     : " + CallerDate(original.postDate) + "   " + original.postTime,
                                    "         Area       : General Chat",
                                    "",
                                    "Forwarded by Joe Caller using Kelmar v1.30+",
                                    std::string(77, '\xC4'),
                                    ""};
  ForEachLine(originalText, 78, false, [&](std::string_view line) {
    lines.push_back(" " + std::string(line));
    return false;
  });
  lines.push_back(std::string(77, '='));
  std::string body;
  for (const std::string& line : lines) body += line + "\r";
  ExpectedMessage m;
  m.header.board = 3;
  m.header.fromName = "Joe Caller";
  m.header.toName = "Ann Other";
  m.header.subject = original.subject;
  m.header.attributes = 0x40;
  m.beforeBody = "\x01PID: Kelmar 1.30+\r\x01MSGID: 2:280/1.0 ";
  m.body = body + "\r" + kTear;
  ExpectAppended(h, before, {m});
  EXPECT_NE(h.ReadFile("RA/RA.LOG").value_or("").find("KM: Forwarded message"), std::string::npos);
}

// ALT-P on the sysop's console while a message is shown prints it.
TEST_F(ReaderCommands, SysopPrintsTheMessageOnScreen) {
  Caller(1);
  const std::size_t pos = FirstOf(1);
  const MsgHdrRecord original = HeaderAt(before, pos);
  FirstMessage();
  h.SysopTypes("\x1bp");
  ASSERT_TRUE(h.WaitFor([&] { return h.ReadFile("printer.out").value_or("").size() > 500; }, kWait));
  h.WaitUntilIdle();
  const std::string printed = h.ReadFile("printer.out").value_or("");
  // Back in the menu, ALT-P prints nothing.
  StopAndQuit([&] {
    h.SysopTypes("\x1bp");
    h.WaitUntilIdle();
    EXPECT_EQ(h.ReadFile("printer.out").value_or(""), printed);
  });
  const std::string rule(79, '\xC4');
  const std::string head = "\r\n" + rule + "\r\nVersion : Kelmar 1.30\r\nArea    : General Chat (2:280/1.0)\r\nMsg     : " +
                           std::to_string(original.number) + "\r\nPosted  : " + CallerDate(original.postDate) + "   " +
                           original.postTime + "\r\nFrom    : " + original.fromName + "\r\nTo      : " + original.toName +
                           "\r\nSubject : " + original.subject + "\r\n" + rule + "\r\n\r\n";
  std::string text;
  ForEachLine(MessageText(before, original), 79, true, [&](std::string_view line) {
    text += std::string(line) + "\r\n";
    return false;
  });
  EXPECT_EQ(printed, head + text + "\r\n\r\n");
}

// D: the message as a text file, received with rz; gone afterwards.
TEST_F(ReaderCommands, DownloadAsFileWithRz) {
  if (access(kRz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  Caller(1);
  const MsgHdrRecord original = HeaderAt(before, FirstOf(1));
  FirstMessage();
  h.CallerTypes("D");
  When("for download or [CTRL-X] to abort.", "");
  const std::filesystem::path received = h.Dir().parent_path() / "received";
  std::filesystem::create_directories(received);
  h.CallerTypes("\r");
  PlainCaller caller(h.CallerFd());
  const RzRun run = ReceiveWithRz(caller, "", received, 20s);
  ASSERT_TRUE(run.error.empty()) << run.error;
  h.CallerScreen().Feed(run.afterEnd);
  When("to continue:", "\r");
  StopAndQuit();
  const auto files = FilesIn(received);
  ASSERT_EQ(files.size(), 1u);
  const auto& [received_name, content] = *files.begin();
  std::string name = received_name;  // rz writes the name in lower case
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(name.rfind("KM_", 0), 0u) << name;
  EXPECT_EQ(content.rfind("Kelmar Sample BBS\r\nFile " + name + " created by Kelmar 1.30+\r\n", 0), 0u) << content;
  EXPECT_NE(content.find("\r\nMsg     : " + std::to_string(original.number) + "\r\n"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(h.Dir() / mkbbs::kDoorDir))
    EXPECT_EQ(entry.path().filename().string().rfind("KM_", 0), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace kelmar::test
