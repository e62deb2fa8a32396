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
  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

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
  EXPECT_EQ(Count(log, "KM: Sysop invoked chat"), 1u) << log;
  EXPECT_NE(log.find("KM: Sysop chats with user"), std::string::npos);
  EXPECT_NE(log.find("KM: Chat mode ended"), std::string::npos);
  EXPECT_NE(log.find("Kelmar closed, Return to BBS"), std::string::npos) << "the caller's ^K X hung up";
  EXPECT_EQ(DropFile().timeLimit, 30);
}

}  // namespace
}  // namespace kelmar::test
