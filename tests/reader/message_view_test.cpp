// Messages from the base on the screen: control codes, markup and escape
// sequences of other people's texts are shown inert, colour sequences are
// carried out for their line; and the private rule.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/door.h"
#include "messages/message_view.h"
#include "messages/reader.h"
#include "msgbase/areas.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {
namespace {

TEST(InertText, ControlsAreDotsAndTabsAreBlanks) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain `f12: text", "plain `f12: text"},
      {"\x0BX hang up", ".X hang up"},
      {"wait\x01", "wait."},
      {"\x06" "A \x17 \x07 \x1A", ".A . . ."},
      {"\x19X\xC8", ".X\xC8"},                 // AVATAR repeat: the count shows as its glyph
      {"\x16\x08\x01\x01", "...."},            // AVATAR go to
      {"\x1B[2J", ".[2J"},
      {"a\tb", "a       b"},
      {"\x7F", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(InertText(c.in), c.out) << c.in;
}

TEST(SgrColour, TheAnsiSysSubset) {
  struct Case {
    std::uint8_t from;
    std::string params;
    bool ok;
    std::uint8_t to;
  };
  const Case cases[] = {
      {0x03, "31", true, 0x04},  {0x03, "1;31", true, 0x0C}, {0x1E, "0", true, 0x07},
      {0x03, "", true, 0x07},    {0x03, "44", true, 0x13},   {0x0C, "22", true, 0x04},
      {0x03, "5", true, 0x83},   {0x83, "25", true, 0x03},   {0x13, "49;39", true, 0x07},
      {0x03, "7", true, 0x70},   {0x03, "38;5;200", false, 0}, {0x03, "1000", false, 0},
  };
  for (const Case& c : cases) {
    std::uint8_t result = 0;
    EXPECT_EQ(SgrColour(c.from, c.params, result), c.ok) << c.params;
    if (c.ok) {
      EXPECT_EQ(result, c.to) << c.params;
    }
  }
}

class MessageLine : public DoorFixture {};

// What reaches the caller holds no control code but the colour commands of
// the caller's emulation, and the local screen shows the inert text.
TEST_F(MessageLine, OnlyColourCommandsReachTheCaller) {
  const std::string line =
      "A\x0BX B\x01 C`x1:`y1: D\x19X\x50 E\x1B[2J\x1B[H F\x0C G\x1B[1;31mred\x1B[0m H\x16\x08\x01\x01";
  for (Terminal terminal : {Terminal::kAnsi, Terminal::kAvatar}) {
    door = std::make_unique<Door>(sys.pc());
    Remote(terminal);
    sys.link.TakeSent();
    door->out->SetForeground(3);
    sys.link.TakeSent();
    door->out->MoveCursor(1, 5);
    WriteMessageLine(*door, line);
    const std::string sent = sys.link.TakeSent();
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const auto c = static_cast<unsigned char>(sent[i]);
      if (c >= 0x20) continue;
      if (terminal == Terminal::kAvatar && c == 0x16 && i + 2 < sent.size() && sent[i + 1] == 0x01) {
        i += 2;  // ^V ^A attribute: the emulation's own colour command
        continue;
      }
      if (c == 0x1B && i + 1 < sent.size() && sent[i + 1] == '[') {
        const std::size_t end = sent.find_first_not_of("0123456789;", i + 2);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(sent[end] == 'm' || sent[end] == 'H') << "sequence ending in " << sent[end];
        // 'H': the driver's own absolute moves, never the message's.
        i = end;
        continue;
      }
      ADD_FAILURE() << "control code " << static_cast<int>(c) << " at " << i;
    }
    EXPECT_EQ(Row(5, 1, 44), "A.X B. C`x1:`y1: D.XP E.[2J.[H F. Gred H....") << Row(5);
    EXPECT_EQ(Attr(36, 5), 0x0C);  // "red"
    EXPECT_EQ(door->out->CurrentColour(), 3);  // the line's colour ends with it
    // A line that starts like the centring code is not centred.
    door->out->MoveCursor(1, 6);
    WriteMessageLine(*door, "`c:not centred");
    EXPECT_EQ(Row(6, 1, 14), "`c:not centred");
  }
}

TEST(PrivateRule, SenderAddresseeAndBoardSysopInEveryBoardType) {
  pc::FakeSystem sys;
  Door door(sys.pc());
  door.exitInfo.user.name = "Joe Caller";
  door.exitInfo.user.handle = "JoeC";
  door.exitInfo.user.security = 50;
  AreaTable areas;
  const std::pair<const char*, const char*> kinds[] = {{"Local", "Both"},    {"Local", "Public"},
                                                       {"Local", "Private"}, {"EchoMail", "Both"},
                                                       {"NetMail", "Private"}};
  for (int board = 1; board <= 5; ++board) {
    AreaRecord& a = areas.At(board);
    a.areaName = "Board";
    a.areaType = kinds[board - 1].first;
    a.areaKind = kinds[board - 1].second;
    a.sysopLevel = 100;
  }
  areas.At(6) = areas[1];
  areas.At(6).sysopLevel = 50;  // Joe is this board's sysop
  struct Case {
    const char* from;
    const char* to;
    std::uint8_t attributes;
    bool publicBoard, privateBoard, boardSysop;  // shown in a Both/Public board, a Private one, board 6
  };
  const Case cases[] = {
      {"Ann Other", "All", 0, true, false, true},
      {"Ann Other", "John Smith", msg_attr::kPrivate, false, false, true},
      {"Ann Other", "Joe Caller", msg_attr::kPrivate, true, true, true},
      {"Ann Other", "JoeC", msg_attr::kPrivate, true, true, true},
      {"JoeC", "Ann Other", msg_attr::kPrivate, true, true, true},
      {"Ann Other", "joe caller", msg_attr::kPrivate, false, false, true},  // names compare exactly
  };
  for (const Case& c : cases) {
    MsgHdrRecord h;
    h.fromName = c.from;
    h.toName = c.to;
    h.attributes = c.attributes;
    for (int board : {1, 2, 4}) EXPECT_EQ(MayShowMessage(door.exitInfo, areas, board, h), c.publicBoard) << c.to << board;
    for (int board : {3, 5}) EXPECT_EQ(MayShowMessage(door.exitInfo, areas, board, h), c.privateBoard) << c.to << board;
    EXPECT_EQ(MayShowMessage(door.exitInfo, areas, 6, h), c.boardSysop) << c.to;
  }
  // A board the caller may not read (a reply link may lead there): nothing.
  areas.At(7) = areas[6];
  areas.At(7).readLevel = 200;
  MsgHdrRecord open;
  open.fromName = "Joe Caller";
  EXPECT_FALSE(MayShowMessage(door.exitInfo, areas, 7, open));
}

// The reader on the fake PC while another process holds the base's lock.
class ReaderLock : public DoorFixture {
 protected:
  void SetUp() override {
    MakeDir("MSGBASE");
    Remote(Terminal::kAnsi);
    door->bbs.host.msgBasePath = "C:\\MSGBASE\\";
    door->exitInfo.user.name = "Joe Caller";
    door->exitInfo.user.security = 50;
    AreaRecord& a = areas.At(1);
    a.areaName = "Board";
    a.areaType = "Local";
    a.areaKind = "Both";
    a.readLevel = a.writeLevel = 10;
    a.sysopLevel = 100;
    ASSERT_EQ(base.OpenMessageBase(door->bbs.host.msgBasePath), 0);
    base.CloseMessageBase();
    auto opened = sys.files.Open("C:\\MSGBASE\\MSGINFO.BBS", pc::Access::kReadWrite, pc::Share::kDenyNone);
    ASSERT_TRUE(opened.ok());
    other = opened.value;
  }
  void TearDown() override { sys.files.Close(other); }
  int Count(const std::string& text) {
    int n = 0;
    for (int row = 1; row <= 23; ++row) n += Row(row).find(text) != std::string::npos;
    return n;
  }

  AreaTable areas;
  MessageBase base{sys.pc()};
  std::uint8_t area = 1;
  ReaderState state;
  pc::Handle other = -1;
};

TEST_F(ReaderLock, TheCallerRetriesOrGivesUpAndTheBaseIsLeftClosed) {
  ASSERT_EQ(sys.files.Lock(other, kLockOffset, 1), 0);
  Keys("xQ");
  const std::uint64_t start = sys.clock.MonotonicMs();
  ReadMessages({*door, base, areas, area, state});
  EXPECT_EQ(Count("Unable to lock the Message-Base."), 2);
  EXPECT_EQ(Count("Press any key to retry or [Q] to Quit."), 2);
  EXPECT_GE(sys.clock.MonotonicMs() - start, 2 * 14900u);  // the lock's wait (273 ticks), twice
  EXPECT_FALSE(base.IsOpen());

  // Once the other process lets go, the reader's menu comes; S leaves it
  // with the base closed and the lock free for the other process again.
  ASSERT_EQ(sys.files.Unlock(other, kLockOffset, 1), 0);
  Keys("S");
  ReadMessages({*door, base, areas, area, state});
  EXPECT_NE(Row(1).find("Reading message board."), std::string::npos);
  EXPECT_FALSE(base.IsOpen());
  EXPECT_EQ(sys.files.Lock(other, kLockOffset, 1), 0);
}

}  // namespace
}  // namespace kelmar::test
