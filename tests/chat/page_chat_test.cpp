// Paging and the chat in the door program on the fake PC: keys of the
// caller and the sysop scheduled on the fake clock, the local screen caught
// at chosen moments, the log and the drop file read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>
#include <string>

#include "app/kelmar_app.h"
#include "pc/keyboard.h"
#include "tests/harness/bytes.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {
namespace {

class PageChatTest : public DoorFixture {
 protected:
  void SetUp() override {
    StandardHost();
    host_ = WriteHost();
    host_.pageLength = 30;
    WriteFile("RA/CONFIG.RA", EncodeHostConfig(host_));
    WriteDoorConfig();
  }
  void RemoteCaller(const std::string& name = "Test Caller") {
    WriteExitInfoFile(name, 2400);
    sys.link.RaiseCarrier();
  }
  // The local screen as it stands at the first wait from `ms` on.
  void ShotAt(std::uint64_t ms) { shots_[ms]; }
  const std::string& Shot(std::uint64_t ms) { return shots_[ms]; }
  int Run() {
    sys.waiter.beforeWait = [this] {
      for (auto& [ms, screen] : shots_)
        if (screen.empty() && sys.clock.MonotonicMs() >= ms) screen = Screen();
    };
    return RunKelmar(*door);
  }
  ExitInfoRecord DropFile() { return DecodeExitInfo(ReadFile("RA/EXITINFO.BBS")); }
  // The first `count` rows of a screen shot.
  static std::vector<std::string> Lines(const std::string& screen, std::size_t count) {
    std::vector<std::string> rows;
    for (std::size_t start = 0; rows.size() < count; ) {
      const std::size_t end = std::min(screen.find('\n', start), screen.size());
      rows.push_back(start < screen.size() ? screen.substr(start, end - start) : "");
      start = end + 1;
    }
    return rows;
  }

  HostConfig host_;
  std::map<std::uint64_t, std::string> shots_;
};

// ALT-C at the menu: each side's keys in its own window and colour, the
// caller's Escape, cursor keys and control codes dropped, ALT-C inside the
// chat ignored, six minutes of chat not charged, and the menu back as it was.
TEST_F(PageChatTest, ChatFromTheMenuKeepsTheCallersTime) {
  RemoteCaller();
  sys.link.CallerSendsAt(5000, "\r");
  sys.keyboard.TypeExtendedAt(8000, pc::scan::kAltC);
  sys.link.CallerSendsAt(10000, "ab");
  sys.link.CallerSendsAt(11000, "\x1b");
  sys.link.CallerSendsAt(12000, "\x1b[A\x0c");
  sys.link.CallerSendsAt(13000, "\x0bX`f12:c");
  sys.keyboard.TypeAt(14000, "hi");
  sys.keyboard.TypeExtendedAt(15000, pc::scan::kAltC);
  sys.keyboard.TypeAt(120000, "\r");
  sys.keyboard.TypeAt(240000, "\r");
  sys.keyboard.TypeAt(360000, "x\b");
  sys.keyboard.TypeAt(370000, "\x1b");
  sys.link.CallerSendsAt(380000, "Q");
  ShotAt(6500);
  ShotAt(369000);
  ShotAt(376000);
  EXPECT_EQ(Run(), 0);

  const std::string& chat = Shot(369000);
  EXPECT_NE(chat.find(" Sys Op "), std::string::npos) << chat;
  EXPECT_NE(chat.find(" Test Caller "), std::string::npos) << chat;
  const std::vector<std::string> rows = Lines(chat, 25);
  EXPECT_EQ(rows[1], "hi");
  EXPECT_EQ(rows[12], "abX`f12:c");  // ^K X was no hang-up, nor `f12: a colour
  // The menu is back as it was before the chat; the status line no longer
  // shows the caller's wish to chat.
  EXPECT_EQ(Lines(Shot(376000), 23), Lines(Shot(6500), 23));
  EXPECT_NE(Shot(6500).find("[WANTS CHAT]"), std::string::npos);
  EXPECT_EQ(Shot(376000).find("[WANTS CHAT]"), std::string::npos);
  EXPECT_EQ(DropFile().wantsChat, 0);

  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, "KM: Sysop invoked chat"), 1u) << log;
  EXPECT_NE(log.find("KM: Sysop chats with user"), std::string::npos);
  EXPECT_NE(log.find("KM: Chat mode ended"), std::string::npos);
  EXPECT_NE(log.find("Kelmar closed, Return to BBS"), std::string::npos) << "the caller's ^K X hung up";
  EXPECT_EQ(DropFile().timeLimit, 30);
}


// ALT-C in the middle of the caller's typing in the note editor: after the
// chat the editor's screen is back and the caller's next keys go on where
// they left off.
TEST_F(PageChatTest, ChatInsideTheNoteEditorPutsItsScreenBack) {
  RemoteCaller();
  sys.link.CallerSendsAt(5000, "\r");
  sys.link.CallerSendsAt(7000, "W");
  sys.link.CallerSendsAt(9000, "abc");
  ShotAt(10000);
  sys.keyboard.TypeExtendedAt(11000, pc::scan::kAltC);
  sys.link.CallerSendsAt(13000, "in the chat");
  sys.keyboard.TypeAt(14000, "\x1b");
  sys.link.CallerSendsAt(17000, "def");
  ShotAt(18000);
  sys.link.CallerSendsAt(19000, "\x1b");
  sys.link.CallerSendsAt(22000, "Q");
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> before = Lines(Shot(10000), 23);
  std::vector<std::string> after = Lines(Shot(18000), 23);
  int typed = 0;
  for (int row = 0; row < 23; ++row) {
    const auto at = after[static_cast<std::size_t>(row)].find("abcdef");
    if (at == std::string::npos) continue;
    ++typed;
    after[static_cast<std::size_t>(row)].replace(at, 6, "abc   ");
  }
  EXPECT_EQ(typed, 1) << Shot(18000);
  EXPECT_EQ(after, before) << Shot(18000);
  EXPECT_NE(Log().find("KM: Chat mode ended"), std::string::npos);
}

// A reason ended with Escape still pages, with the built-in menu and with a
// menu file: the prompt on rows 18 to 20, the reason and the answer keys on
// the status rows for the sysop only, the sysop's A as no answer, and the
// page counted in the drop file at once.
TEST_F(PageChatTest, EscapeAfterAReasonStillPagesAndAnAbortIsCounted) {
  for (bool menuFile : {false, true}) {
    SCOPED_TRACE(menuFile);
    shots_.clear();
    if (menuFile) {
      WriteDoorConfig("MENU");
      WriteText("MENU.ANS", "My own menu");
    }
    RemoteCaller();
    const std::uint16_t pages = DropFile().pageCount;
    door = std::make_unique<Door>(sys.pc());
    sys.link.TakeSent();
    const std::uint64_t t = sys.clock.MonotonicMs();
    sys.link.CallerSendsAt(t + 5000, "\r");
    sys.link.CallerSendsAt(t + 7000, "P");
    sys.link.CallerSendsAt(t + 9000, "help me");
    ShotAt(t + 9500);
    sys.link.CallerSendsAt(t + 10000, "\x1b");
    ShotAt(t + 12000);
    sys.keyboard.TypeAt(t + 13000, "a");
    ShotAt(t + 14000);
    sys.link.CallerSendsAt(t + 15000, "n");
    sys.link.CallerSendsAt(t + 17000, "Q");
    EXPECT_EQ(Run(), 0);

    const std::vector<std::string> prompt = Lines(Shot(t + 9500), 25);
    EXPECT_NE(prompt[17].find("Reason for chat ?"), std::string::npos) << Shot(t + 9500);
    EXPECT_EQ(prompt[18].substr(9, 3), "[\xC4\xC4");
    EXPECT_EQ(prompt[19].substr(9, 7), "help me");
    // The built-in menu keeps its box's edge on the field's row.
    EXPECT_EQ(prompt[19].size() == 80 && prompt[19][79] == '\xDB', !menuFile) << prompt[19];

    const std::vector<std::string> paging = Lines(Shot(t + 12000), 25);
    EXPECT_NE(paging[21].find("Paging Sysop !!!"), std::string::npos) << Shot(t + 12000);
    EXPECT_EQ(paging[23], std::string(33, ' ') + "Reason: help me");
    EXPECT_EQ(paging[24], std::string(30, ' ') + "Sysop: [C]hat [A]bort");
    const std::string sent = sys.link.Sent();
    EXPECT_NE(sent.find("Paging Sysop !!!"), std::string::npos);
    EXPECT_EQ(sent.find("Reason: help me"), std::string::npos) << "the caller saw the sysop's rows";
    EXPECT_EQ(sent.find("[C]hat [A]bort"), std::string::npos);

    EXPECT_NE(Shot(t + 14000).find("Sysop is not responding to your chat."), std::string::npos);
    EXPECT_NE(Shot(t + 14000).find("Leave a message to Sysop? [Y/n]:"), std::string::npos);
    const std::string log = Log();
    const auto paged = log.find("KM: Paging Sysop.....");
    ASSERT_NE(paged, std::string::npos) << log;
    EXPECT_NE(log.find("KM: Reason: help me", paged), std::string::npos);
    EXPECT_NE(log.find("KM: Sysop not responding.", paged), std::string::npos);
    EXPECT_EQ(DropFile().pageCount, pages + 1);
    ASSERT_EQ(std::remove(Native("RA/RA.LOG").c_str()), 0);
  }
}

// The internal menu's page: its own reason on the sysop's rows, the chat on
// C, the internal menu again after it, and nothing counted.
TEST_F(PageChatTest, InternalMenuPageAnsweredWithAChat) {
  RemoteCaller("Kelmar Sysop");
  const std::uint16_t pages = DropFile().pageCount;
  sys.link.CallerSendsAt(5000, "\r");
  sys.link.CallerSendsAt(7000, "#");
  sys.link.CallerSendsAt(9000, "R");
  ShotAt(10000);
  sys.keyboard.TypeAt(11000, "C");
  sys.link.CallerSendsAt(13000, "hello sysop");
  // ALT-C in a chat the page started (the sysop keys are on there) starts
  // no second chat over it.
  sys.keyboard.TypeExtendedAt(13500, pc::scan::kAltC);
  ShotAt(14000);
  sys.keyboard.TypeAt(15000, "\x1b");
  ShotAt(17000);
  sys.link.CallerSendsAt(18000, "*");
  sys.link.CallerSendsAt(20000, "Q");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(Shot(10000).find("Reason: I wanna chat with you...."), std::string::npos) << Shot(10000);
  EXPECT_EQ(Lines(Shot(14000), 13)[12], "hello sysop") << Shot(14000);
  EXPECT_NE(Shot(17000).find("Terug naar Kelmar"), std::string::npos) << Shot(17000);
  EXPECT_EQ(Occurrences(Log(), "KM: Chat mode ended"), 1u) << Log();
  EXPECT_EQ(Log().find("KM: Sysop invoked chat"), std::string::npos);
  EXPECT_EQ(DropFile().pageCount, pages);
}

}  // namespace
}  // namespace kelmar::test
