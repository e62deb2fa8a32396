// The caller downloads the note to the next user with D from the main menu:
// the built door on the sample BBS that mkbbs writes (a remote ANSI caller
// on COM1), lrzsz's rz as the caller's Zmodem program on the caller's end of
// the link, and the caller's screen decoded by libvterm before and after the
// transfer.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/drop_file.h"
#include "tests/harness/harness.h"
#include "tests/zmodem/peer.h"
#include "tests/harness/door_session.h"
#include "tests/zmodem_door/rz_relay.h"
#include "tools/mkbbs/sample_bbs.h"

namespace {

using namespace kelmar::test;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kDropFile = std::string(mkbbs::kNodeDir) + "/EXITINFO.BBS";

class NoteDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteSampleBbs(h));
    dropFile_ = h.ReadFile(kDropFile).value_or("");
    ASSERT_FALSE(dropFile_.empty());
  }

  // Starts the door in the node directory (where the BBS starts it) and
  // passes the title screen.
  void StartToMenu() { kelmar::test::StartToMenu(h, h.Dir() / mkbbs::kNodeDir); }

  bool WaitForMenu() { return h.WaitFor([&] { return MainMenuShown(h); }, kWait); }
  bool MenuKey(char key, std::string_view answer) { return kelmar::test::MenuKey(h, key, answer); }

  // Q ends the door normally: exit code 0 and the drop file written back
  // (the time of day at 1307 is the one field that changes).
  void QuitAndCheckDropFile() {
    std::optional<ExitStatus> status;
    for (int attempt = 0; attempt < 3 && !status; ++attempt) {
      h.CallerTypes("Q");
      status = h.WaitExit(kShortWait);
    }
    ASSERT_TRUE(status) << h.CallerScreen().Text();
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << h.Output();
    EXPECT_TRUE(WrittenBackButTheTime(h.ReadFile(kDropFile).value_or(""), dropFile_));
    EXPECT_NE(Log().find("Kelmar closed, Return to BBS"), std::string::npos) << Log();
  }

  std::string Log() { return h.ReadFile(std::string(mkbbs::kSystemDir) + "/RA.LOG").value_or(""); }

  // The door's download screen, Enter, rz on the link, then the end of the
  // command on the caller's screen. Expects both note files as they are on
  // disk now.
  void DownloadBothNotes() {
    const std::string ans = h.ReadFile(kNoteAns).value_or("");
    const std::string asc = h.ReadFile(kNoteAsc).value_or("");
    ASSERT_FALSE(ans.empty());
    ASSERT_FALSE(asc.empty());

    ASSERT_TRUE(MenuKey('D', "for download or [CTRL-X] to abort.")) << h.CallerScreen().Text();
    const std::string screen = h.CallerScreen().Text();
    EXPECT_NE(screen.find("Files(s) : KMNOTE.ASC"), std::string::npos) << screen;
    EXPECT_NE(screen.find("         : KMNOTE.ANS"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Protocol : Zmodem"), std::string::npos) << screen;

    const fs::path received = h.Dir().parent_path() / "received";
    fs::create_directories(received);
    h.CallerTypes("\r");
    PlainCaller caller(h.CallerFd());
    const RzRun run = ReceiveWithRz(caller, "", received, 20s);
    ASSERT_TRUE(run.ended) << run.error;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;

    // The names as the door sends them (lower case), the bytes as on disk.
    std::map<std::string, std::string> files = FilesIn(received);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files["kmnote.asc"] == asc) << "kmnote.asc differs";
    EXPECT_TRUE(files["kmnote.ans"] == ans) << "kmnote.ans differs";
    // The door started the caller's receiver and kept its screen output out
    // of the transfer.
    const std::size_t start = run.fromDoor.find("rz\r");
    ASSERT_NE(start, std::string::npos);
    EXPECT_LT(start, run.fromDoor.find("**\x18" "B00")) << "ZRQINIT before rz";
    EXPECT_EQ(run.fromDoor.find("Send 2 files."), std::string::npos);

    // What came after the session goes to the caller's screen as before.
    h.CallerScreen().FeedCp437(run.afterEnd);
    ASSERT_TRUE(h.WaitForCallerText("Send 2 files.", kWait)) << h.CallerScreen().Text();
    ASSERT_TRUE(h.WaitForCallerText("to continue:", kShortWait)) << h.CallerScreen().Text();
    const std::string after = h.CallerScreen().Text();
    EXPECT_NE(after.find("Press <\u2500\u2518 to continue:"), std::string::npos) << after;
    int sendRow = 0;
    for (int row = 1; row <= h.CallerScreen().Rows(); ++row) {
      if (h.CallerScreen().Row(row) == "Send 2 files.") sendRow = row;
    }
    ASSERT_NE(sendRow, 0) << after;
    EXPECT_EQ(h.CallerScreen().CellAt(1, sendRow).fg, 12);
    EXPECT_NE(Log().find("KM: Download [Zmodem] KMNOTE.ASC/ANS"), std::string::npos) << Log();
    // The sysop's screen shows the same, with the status line back.
    ASSERT_TRUE(h.WaitForConsoleText("Send 2 files.", kShortWait)) << h.ConsoleScreen().Text();
    const std::string statusLine = h.ConsoleScreen().Row(24) + "\n" + h.ConsoleScreen().Row(25);
    EXPECT_NE(statusLine.find(mkbbs::kCallerName), std::string::npos) << h.ConsoleScreen().Text();

    h.CallerTypes("\r");
    ASSERT_TRUE(WaitForMenu()) << h.CallerScreen().Text();
  }

  Harness h;
  std::string dropFile_;
};

// Note files with every byte value, longer than one data subpacket: the
// Zmodem escapes (ZDLE, XON/XOFF, CR after "@", 0x7F, 0xFF) all come up.
TEST_F(NoteDownload, RzReceivesBothNoteFilesUnchanged) {
  if (access(kRz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  std::string ans = "\x02\x05\x1B[0m\x1B[2J\x1B[1;33;40m";
  for (int round = 0; round < 12; ++round) {
    for (int b = 0; b < 256; ++b) ans += static_cast<char>((b * 7 + round) & 0xFF);
    ans += "@\r\n\x18\x18\x18\x18\x18";  // CR after "@" and a run of ZDLE/CAN
  }
  std::string asc = "\x0C\x05\x02\r\n   Joe Caller of Sample Town wrote on 12-22-26 :\r\n";
  for (int line = 1; line <= 9; ++line) asc += "     line " + std::to_string(line) + "\r\n";
  asc += "Press <\xC4\xD9 to continue:\x01\x0C";
  h.WriteFile(kNoteAns, ans);
  h.WriteFile(kNoteAsc, asc);

  StartToMenu();
  DownloadBothNotes();
  QuitAndCheckDropFile();
}

// The caller writes the note with W and saves it with Ctrl-Z, then
// downloads the two files the door has just written.
TEST_F(NoteDownload, NoteWrittenInTheDoorIsDownloaded) {
  if (access(kRz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  StartToMenu();
  ASSERT_TRUE(MenuKey('W', "Enter your note-text now:")) << h.CallerScreen().Text();
  h.CallerTypes("Greetings from the harness");
  h.CallerTypes("\x1A");
  ASSERT_TRUE(WaitForMenu()) << h.CallerScreen().Text() << Log();
  const std::string ans = h.ReadFile(kNoteAns).value_or("");
  ASSERT_NE(ans.find("Greetings from the harness"), std::string::npos) << ans;
  DownloadBothNotes();
  QuitAndCheckDropFile();
}

// The caller's line drops in the middle of the transfer: the door gives up
// the transfer and ends the call as on any lost carrier, within seconds,
// with the drop file written back.
TEST_F(NoteDownload, CarrierLostDuringTheTransfer) {
  if (access(kRz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  h.WriteFile(kNoteAns, std::string(20000, 'A'));
  h.WriteFile(kNoteAsc, std::string(20000, 'a'));
  StartToMenu();
  ASSERT_TRUE(MenuKey('D', "for download or [CTRL-X] to abort.")) << h.CallerScreen().Text();
  const fs::path received = h.Dir().parent_path() / "received";
  fs::create_directories(received);
  h.CallerTypes("\r");
  PlainCaller caller(h.CallerFd());
  const RzRun run = ReceiveWithRz(caller, "", received, 20s, "B09");  // rz's first ZRPOS
  ASSERT_TRUE(run.error.empty()) << run.error;
  h.HangUp();
  const auto status = h.WaitExit(15s);
  ASSERT_TRUE(status) << "the door still runs after the caller hung up";
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << h.Output();
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos) << Log();
  const std::string written = h.ReadFile(kDropFile).value_or("");
  ASSERT_EQ(written.size(), dropFile_.size());
  EXPECT_EQ(written.substr(0, 1307), dropFile_.substr(0, 1307));
}

// The caller's program answers the door's ZRQINIT and then trickles
// header-like bytes, fifty a second, without ever taking any of the note:
// the door gives the download up after the retry budget (not at the end of
// the caller's hour), says so on the screen and in the log, and the call
// goes on to an orderly end.
TEST_F(NoteDownload, ATricklingReceiverIsEndedByTheRetryBudget) {
  h.WriteFile(kNoteAns, std::string(20000, 'A'));
  h.WriteFile(kNoteAsc, std::string(20000, 'a'));
  StartToMenu();
  ASSERT_TRUE(MenuKey('D', "for download or [CTRL-X] to abort.")) << h.CallerScreen().Text();
  const std::size_t before = h.CallerBytes().size();
  h.CallerTypes("\r");
  ASSERT_TRUE(h.WaitFor([&] { return h.CallerBytes().find("**\x18" "B00", before) != std::string::npos; }, kWait));
  h.CallerTypes(HexHeader(kZRINIT, {0, 0, 0, kCanFdx | kCanOvio | kCanFc32}));
  const std::int64_t start = NowMs();
  const std::string trickle = "**\x18" "B0";
  bool ended = false;
  for (std::size_t i = 0; !ended && NowMs() - start < 90000; ++i) {
    h.CallerTypes(trickle.substr(i % trickle.size(), 1));
    ended = h.WaitFor([&] { return h.CallerBytes().find("Download failed.", before) != std::string::npos; }, 20ms);
  }
  ASSERT_TRUE(ended) << "the door still sends after 90 s of trickle";
  EXPECT_LT(NowMs() - start, 45000);
  RecordProperty("ended_after_ms", std::to_string(NowMs() - start));
  // The offer went out again and again, the data never.
  EXPECT_EQ(h.CallerBytes().find("*\x18" "C\x0a", before), std::string::npos);  // no ZDATA header
  EXPECT_NE(h.CallerBytes().find(std::string(8, '\x18') + std::string(10, '\x08'), before), std::string::npos);
  EXPECT_NE(Log().find("KM: Download [Zmodem] KMNOTE.ASC/ANS not completed, 0 of 2 sent"), std::string::npos) << Log();
  ASSERT_TRUE(h.WaitForCallerText("to continue:", kShortWait)) << h.CallerScreen().Text();
  h.CallerTypes("\r");
  ASSERT_TRUE(WaitForMenu()) << h.CallerScreen().Text();
  QuitAndCheckDropFile();
}

// Without a note there is nothing to send: the door says so and returns to
// the menu; and Ctrl-X on the download screen leaves it without a transfer.
TEST_F(NoteDownload, NoNoteAndAbort) {
  StartToMenu();
  ASSERT_TRUE(MenuKey('D', "You have to write first a note before you can download any."))
      << h.CallerScreen().Text();
  ASSERT_TRUE(h.WaitForCallerText("to continue:", kShortWait));
  EXPECT_EQ(h.CallerBytes().find("rz\r"), std::string::npos);
  h.CallerTypes("\r");
  ASSERT_TRUE(WaitForMenu()) << h.CallerScreen().Text();

  h.WriteFile(kNoteAns, "ansi note\r\n");
  h.WriteFile(kNoteAsc, "plain note\r\n");
  ASSERT_TRUE(MenuKey('D', "for download or [CTRL-X] to abort.")) << h.CallerScreen().Text();
  h.CallerTypes("\x18");
  ASSERT_TRUE(WaitForMenu()) << h.CallerScreen().Text();
  EXPECT_EQ(h.CallerBytes().find("rz\r"), std::string::npos);
  EXPECT_EQ(Log().find("KM: Download [Zmodem]"), std::string::npos) << Log();
  QuitAndCheckDropFile();
}

}  // namespace
