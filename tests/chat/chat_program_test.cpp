// Paging and the chat in the built door: the caller on the link, the sysop
// on the console pty, both screens decoded by libvterm, and libfaketime
// holding the clock at a chosen hour (and running it 60 times faster where
// minutes matter).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "framework/records/exitinfo_record.h"
#include "services/host/host_config_record.h"
#include "tests/harness/bytes.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/writer/hudson_files.h"
#include "tests/harness/door_session.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;


std::string Rep(int n, const std::string& text) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

class ChatProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FaketimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  }

  // A host whose sysop takes pages from 08:00 to 22:00 (Thursday 09:15 to
  // 21:45), and a caller with 30 minutes and no pages yet.
  void WriteBbs(std::uint16_t maxPages = 0, std::uint16_t pageLength = 600) {
    HostConfig host = HostInRa("Chat BBS");
    host.sysopName = "Sys Op";
    host.maxPages = maxPages;
    host.pageLength = pageLength;
    for (std::size_t day = 0; day < 7; ++day) {
      host.pageStart[day] = day == 4 ? "09:15" : "08:00";
      host.pageEnd[day] = day == 4 ? "21:45" : "22:00";
    }
    DoorConfig config;
    config.noteName = "NOTE";
    config.titleLine = "Chat title";
    WriteHostFiles(h, host, config);
    ExitInfoRecord record = DecodeExitInfo(std::vector<std::uint8_t>(kExitInfoSize));
    record.baudRate = 38400;
    record.user.name = "Chat Caller";
    record.user.attribute |= kAttrAnsi;
    record.user.language = 1;
    record.user.security = 100;
    record.timeLimit = 30;
    record.statusLinePage = 1;
    record.wantsChat = 1;
    h.WriteFile("RA/EXITINFO.BBS", Bytes(EncodeExitInfo(record)));
    h.env["TZ"] = "UTC";
  }

  // Starts the door at `faketime` (a Thursday, 5 March 2026) and waits for
  // its main menu.
  void StartToMenu(const std::string& faketime) {
    h.faketime = faketime;
    test::StartToMenu(h, h.Dir());
    ASSERT_TRUE(h.WaitForConsoleText("min. remaining", kWait)) << h.ConsoleScreen().Text();
  }
  bool Menu() { return h.WaitForCallerText("min. remaining", kWait) && h.WaitForConsoleText("min. remaining", kWait); }

  // Text on a row of both screens.
  ::testing::AssertionResult BothShow(int row, const std::string& text) {
    if (h.WaitFor([&] { return h.CallerScreen().Row(row) == text && h.ConsoleScreen().Row(row) == text; }, kWait))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row " << row << " should be \"" << text << "\"\ncaller:\n"
                                         << h.CallerScreen().Text() << "local:\n" << h.ConsoleScreen().Text();
  }
  // Text somewhere on both screens.
  bool BothContain(const std::string& text) {
    return h.WaitFor([&] { return h.CallerScreen().Contains(text) && h.ConsoleScreen().Contains(text); }, kWait);
  }

  // The caller pages with `reason` (typed, then Enter).
  void Page(const std::string& reason) {
    h.CallerTypes("P");
    ASSERT_TRUE(BothContain("Reason for chat ?")) << h.CallerScreen().Text();
    h.CallerTypes(reason + "\r");
  }
  ::testing::AssertionResult Paging() {
    if (h.WaitForConsoleText("Paging Sysop !!!", kWait) && h.WaitForCallerText("Paging Sysop !!!", kWait))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << h.ConsoleScreen().Text();
  }

  std::optional<ExitInfoRecord> DropFile() {
    const auto bytes = h.ReadFile("RA/EXITINFO.BBS");
    if (!bytes) return std::nullopt;
    return DecodeExitInfo(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  }
  std::string Log() { return h.ReadFile("RA/RA.LOG").value_or(""); }
  std::size_t Count(const std::string& text) { return Occurrences(Log(), text); }
  // Seconds since midnight of the log line with `text`, -1 without one.
  int LoggedAt(const std::string& text) {
    const std::string log = Log();
    const auto at = log.find(text);
    if (at == std::string::npos || at < 14) return -1;
    const std::string time = log.substr(at - 14, 8);  // "HH:MM:SS RA01 "
    return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 + std::stoi(time.substr(6, 2));
  }
  void QuitFromMenu() { QuitAtMainMenu(h); }

  Harness h;
};

// A page inside the hours answered with C, then a chat in which both sides
// type rows that wrap (a word carried, an 85-character word cut) and scroll,
// each side's text in its own window on both screens, the sysop's rows
// hidden from the caller during the page, Escape from the sysop bringing the
// menu back, and the chat's minutes not charged. The clock runs 60 times
// faster: the chat lasts more than seven of its minutes.
TEST_F(ChatProgramTest, AnsweredPageChatWrapsScrollsAndCostsNoMinutes) {
  WriteBbs();
  StartToMenu("@2026-03-05 14:00:00 x60");
  Page("let us chat");
  ASSERT_TRUE(Paging());
  EXPECT_TRUE(h.WaitFor([&] { return h.ConsoleScreen().Row(24).find("Reason: let us chat") != std::string::npos; }, kShortWait))
      << h.ConsoleScreen().Text();
  EXPECT_NE(h.ConsoleScreen().Row(25).find("Sysop: [C]hat [A]bort"), std::string::npos);
  h.WaitUntilIdle();  // the caller's link has had everything the console has
  EXPECT_FALSE(h.CallerScreen().Contains("Reason: let us chat"));
  EXPECT_FALSE(h.CallerScreen().Contains("[C]hat [A]bort"));
  EXPECT_EQ(h.CallerScreen().Row(22), h.ConsoleScreen().Row(22));

  h.SysopTypes("C");
  ASSERT_TRUE(BothContain(" Chat Caller ")) << h.ConsoleScreen().Text();
  ASSERT_TRUE(BothContain(" Sys Op "));

  // The caller's window: a word carried from column 76, an 85-character
  // word cut at the margin, then rows to the window's end and a scroll.
  const std::string words = Rep(15, "abcd ");
  h.CallerTypes(words + "wrapped\r" + std::string(85, 'y') + "\r");
  EXPECT_TRUE(BothShow(13, words.substr(0, 74)));
  EXPECT_TRUE(BothShow(14, "wrapped"));
  EXPECT_TRUE(BothShow(15, std::string(80, 'y')));
  EXPECT_TRUE(BothShow(16, "yyyyy"));
  // The sysop's window, the same way.
  const std::string sysopWords = Rep(15, "efgh ");
  h.SysopTypes(sysopWords + "carried\r" + std::string(85, 'z') + "\r");
  EXPECT_TRUE(BothShow(2, sysopWords.substr(0, 74)));
  EXPECT_TRUE(BothShow(3, "carried"));
  EXPECT_TRUE(BothShow(4, std::string(80, 'z')));
  EXPECT_TRUE(BothShow(5, "zzzzz"));
  EXPECT_TRUE(BothShow(13, words.substr(0, 74)));  // the caller's window untouched

  std::string callerRows, sysopRows;
  for (int row = 18; row <= 22; ++row) callerRows += "c" + std::to_string(row) + "\r";
  for (int row = 7; row <= 11; ++row) sysopRows += "s" + std::to_string(row) + "\r";
  h.CallerTypes("\r" + callerRows + "after");
  h.SysopTypes("\r" + sysopRows + "done");
  EXPECT_TRUE(BothShow(13, "c21"));
  EXPECT_TRUE(BothShow(14, "c22"));
  EXPECT_TRUE(BothShow(15, "after"));
  EXPECT_TRUE(BothShow(16, ""));
  EXPECT_TRUE(BothShow(2, "s10"));
  EXPECT_TRUE(BothShow(3, "s11"));
  EXPECT_TRUE(BothShow(4, "done"));
  EXPECT_TRUE(BothShow(5, ""));

  // Eight real seconds are eight minutes here; a key every second keeps the
  // caller from the idle limit.
  for (int i = 0; i < 8; ++i) {
    h.WaitFor([] { return false; }, 1s);
    h.CallerTypes(i % 2 == 0 ? "." : "\b");
  }
  h.SysopTypes("\x1b");
  ASSERT_TRUE(Menu()) << h.CallerScreen().Text();
  const int chatStart = LoggedAt("KM: Sysop chats with user");
  const int chatEnd = LoggedAt("KM: Chat mode ended");
  ASSERT_GE(chatStart, 0) << Log();
  ASSERT_GE(chatEnd, 0) << Log();
  EXPECT_GE(chatEnd - chatStart, 7 * 60) << Log();
  EXPECT_NE(Log().find("Sysop answered chat."), std::string::npos);
  EXPECT_EQ(Log().find("KM: Sysop answered chat."), std::string::npos);
  QuitFromMenu();
  const auto record = DropFile();
  ASSERT_TRUE(record);
  // Only the minutes outside the chat count: a few, not the chat's eight.
  EXPECT_GE(record->timeLimit, 26) << Log();
  EXPECT_EQ(record->pageCount, 0);
  EXPECT_EQ(record->wantsChat, 0);
}

// Outside the hours: today's hours shown, the page counted in the drop file
// before the caller answers the offer of a message.
TEST_F(ChatProgramTest, PageOutsideTheHoursShowsTodaysHoursAndCounts) {
  WriteBbs();
  StartToMenu("@2026-03-05 23:30:00");
  Page("late");
  ASSERT_TRUE(BothContain("You tried to page the Sysop outside paginghours !!!")) << h.CallerScreen().Text();
  EXPECT_TRUE(BothContain("Paging allowed between 09:15 and 21:45."));
  ASSERT_TRUE(BothContain("Leave a message to Sysop? [Y/n]:"));
  ASSERT_TRUE(DropFile());
  EXPECT_EQ(DropFile()->pageCount, 1);
  EXPECT_NE(Log().find("KM: Paged outside paginghours"), std::string::npos);
  h.CallerTypes("n");
  EXPECT_TRUE(h.WaitFor([&] { return h.CallerBytes().find("[Y/n]:No") != std::string::npos; }, kWait));
  ASSERT_TRUE(Menu());
  QuitFromMenu();
  EXPECT_EQ(DropFile()->pageCount, 1);
}

// An empty reason (Enter or Escape) pages nobody and counts nothing; the
// caller's blank during the tune ends the page as unanswered.
TEST_F(ChatProgramTest, EmptyReasonCountsNothingAndTheCallersBlankEndsThePage) {
  WriteBbs();
  StartToMenu("@2026-03-05 14:00:00");
  for (const char* end : {"\r", "\x1b"}) {
    h.CallerTypes("P");
    ASSERT_TRUE(BothContain("Reason for chat ?"));
    h.CallerTypes(end);
    ASSERT_TRUE(h.WaitFor([&] { return !h.CallerScreen().Contains("Reason for chat ?"); }, kWait));
    ASSERT_TRUE(Menu());
  }
  EXPECT_EQ(Log().find("KM: Paging Sysop"), std::string::npos) << Log();
  EXPECT_EQ(DropFile()->pageCount, 0);

  Page("anyone there");
  ASSERT_TRUE(Paging());
  h.CallerTypes(" ");
  ASSERT_TRUE(BothContain("Sysop is not responding to your chat.")) << h.CallerScreen().Text();
  ASSERT_TRUE(BothContain("Leave a message to Sysop? [Y/n]:"));
  EXPECT_EQ(DropFile()->pageCount, 1);
  EXPECT_NE(Log().find("KM: Sysop not responding."), std::string::npos);
  h.CallerTypes("N");
  ASSERT_TRUE(Menu());
  QuitFromMenu();
}

// With MaxPages 3, three unanswered pages are allowed; the fourth attempt
// shows the two allowance lines and asks for no reason.
TEST_F(ChatProgramTest, TheFourthPageOverTheAllowanceIsRefused) {
  WriteBbs(3);
  StartToMenu("@2026-03-05 14:00:00");
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    Page("page " + std::to_string(page));
    ASSERT_TRUE(Paging());
    h.SysopTypes("A");
    ASSERT_TRUE(BothContain("Leave a message to Sysop? [Y/n]:"));
    h.CallerTypes("N");
    ASSERT_TRUE(Menu());
  }
  EXPECT_EQ(DropFile()->pageCount, 3);
  h.CallerTypes("P");
  ASSERT_TRUE(BothContain("You paged the Sysop more than 3 times.")) << h.CallerScreen().Text();
  EXPECT_TRUE(BothContain("Only 3 times is allowed to page the Sysop."));
  EXPECT_FALSE(h.CallerScreen().Contains("Reason for chat ?"));
  ASSERT_TRUE(h.WaitFor([&] { return !h.CallerScreen().Contains("You paged the Sysop"); }, kWait));
  ASSERT_TRUE(Menu());
  EXPECT_EQ(Count("KM: Paging Sysop....."), 3u);
  QuitFromMenu();
  EXPECT_EQ(DropFile()->pageCount, 3);
}

// ALT-C at the menu: the chat, then the menu back on both screens.
TEST_F(ChatProgramTest, AltCAtTheMenu) {
  WriteBbs();
  StartToMenu("@2026-03-05 14:00:00");
  h.SysopTypes("\x1b" "c");
  ASSERT_TRUE(BothContain(" Chat Caller ")) << h.ConsoleScreen().Text();
  h.CallerTypes("hello");
  h.SysopTypes("hi there");
  EXPECT_TRUE(BothShow(13, "hello"));
  EXPECT_TRUE(BothShow(2, "hi there"));
  h.SysopTypes("\x1b");
  ASSERT_TRUE(BothContain("Returned from chat.")) << h.ConsoleScreen().Text();
  ASSERT_TRUE(Menu());
  EXPECT_TRUE(BothContain("Write note to next user"));
  EXPECT_NE(Log().find("KM: Sysop invoked chat"), std::string::npos);
  QuitFromMenu();
}


// A page outside the hours on the sample BBS, then "Y": the writer addressed
// to the sysop on the board KELMAR.CFG names for it (2, Private Mail), the
// message saved there, and the caller's own board (1, General Chat) current
// again in the menu.
TEST_F(ChatProgramTest, AMessageToTheSysopGoesToItsBoardAndTheCallersBoardComesBack) {
  ASSERT_TRUE(WriteSampleBbs(h));
  h.env["TZ"] = "UTC";
  h.faketime = "@2026-03-05 23:30:00";
  ASSERT_TRUE(h.Start(kDoor, h.Dir() / mkbbs::kNodeDir));
  ASSERT_TRUE(h.WaitForCallerText("continue", kWait)) << h.Output();
  h.CallerTypes("\r");
  ASSERT_TRUE(Menu());
  ASSERT_NE(h.CallerScreen().Row(11).find("General Chat"), std::string::npos) << h.CallerScreen().Text();
  Page("after hours");
  ASSERT_TRUE(BothContain("Leave a message to Sysop? [Y/n]:")) << h.CallerScreen().Text();
  h.CallerTypes("Y");
  ASSERT_TRUE(BothContain("in: Private Mail")) << h.CallerScreen().Text();
  EXPECT_TRUE(BothContain("To      : " + std::string(mkbbs::kSysopName)));
  ASSERT_TRUE(h.WaitForCallerText("Subject :", kWait));
  h.CallerTypes("Call me\r");
  ASSERT_TRUE(h.WaitFor([&] {
    return h.CallerScreen().Contains("Private ? [Y/n] :") || h.CallerScreen().Contains("Upload prepared message ?");
  }, kWait)) << h.CallerScreen().Text();
  if (h.CallerScreen().Contains("Private ? [Y/n] :")) {
    h.CallerTypes("y");
    ASSERT_TRUE(h.WaitForCallerText("Upload prepared message ?", kWait)) << h.CallerScreen().Text();
  }
  h.CallerTypes("\r");
  ASSERT_TRUE(h.WaitForCallerText("Begin message now.", kWait)) << h.CallerScreen().Text();
  h.CallerTypes("Please call back tomorrow\r\r");
  ASSERT_TRUE(h.WaitForCallerText("]ave, ", kWait)) << h.CallerScreen().Text();
  h.CallerTypes("S");
  ASSERT_TRUE(Menu()) << h.CallerScreen().Text();
  EXPECT_NE(h.CallerScreen().Row(11).find("General Chat"), std::string::npos) << h.CallerScreen().Text();

  const HudsonFiles base = ReadHudson(h);
  ASSERT_GE(base.hdr.size(), kMsgHdrSize);
  const MsgHdrRecord last = DecodeMsgHdr(AsBytes(base.hdr).subspan(base.hdr.size() - kMsgHdrSize));
  EXPECT_EQ(last.board, 2);
  EXPECT_EQ(last.toName, std::string(mkbbs::kSysopName));
  EXPECT_EQ(last.subject, "Call me");
  EXPECT_NE(LastMessageText(h).find("Please call back tomorrow"), std::string::npos);
  QuitFromMenu();
  const auto bytes = h.ReadFile(std::string(mkbbs::kNodeDir) + "/EXITINFO.BBS");
  ASSERT_TRUE(bytes);
  const ExitInfoRecord record = DecodeExitInfo(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  EXPECT_EQ(record.pageCount, 1);
  EXPECT_EQ(record.user.msgArea & 0xFF, 1);
}

}  // namespace
}  // namespace kelmar::test
