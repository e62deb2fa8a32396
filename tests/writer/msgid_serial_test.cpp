// The MSGID serial counter kept with the base: its record, the serials it
// gives (a new counter from the time, then one up whatever the clock
// says), and four processes saving 1 000 messages into one base at once
// through the writer's own steps (the lock, the counter, ComposeMessage,
// the base's save): 1 000 different serials, eight hex digits each.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "messages/compose.h"
#include "msgbase/message_base.h"
#include "msgbase/msgid_serial.h"
#include "pc/fakes/fake_system.h"
#include "pc/linux_clock.h"
#include "pc/linux_files.h"
#include "pc/linux_waiter.h"
#include "tests/harness/bytes.h"
#include "tests/writer/hudson_files.h"

namespace kelmar::test {
namespace {

std::string ReadNative(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteNative(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(MsgIdSerialTest, RecordAndText) {
  EXPECT_EQ(Bytes(EncodeMsgIdSerial({0x6b8f3a21})), std::string("\x21\x3a\x8f\x6b\xde\xc5\x70\x94", 8));
  struct Case {
    std::string bytes;
    std::optional<MsgIdSerialRecord> record;
  } cases[] = {
      {std::string("\x21\x3a\x8f\x6b\xde\xc5\x70\x94", 8), MsgIdSerialRecord{0x6b8f3a21}},
      {std::string(8, '\0'), std::nullopt},                                       // the check disagrees
      {std::string("\x21\x3a\x8f\x6b\xde\xc5\x70", 7), std::nullopt},             // short
      {std::string("\x21\x3a\x8f\x6b\xde\xc5\x70\x94\x00", 9), std::nullopt},     // long
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeMsgIdSerial(AsBytes(c.bytes)), c.record) << c.bytes.size();
  EXPECT_EQ(MsgIdSerialText(0x6b8f3a21), "6b8f3a21");
  EXPECT_EQ(MsgIdSerialText(0x2a), "0000002a");
  EXPECT_EQ(MsgIdSerialText(0xffffffff), "ffffffff");
}

// A new counter starts from the time; afterwards each serial is one above
// the last, with the same second, a clock set back, and over the wrap; a
// damaged counter starts from the time again.
TEST(MsgIdSerialTest, CounterInTheBaseDirectory) {
  pc::TempDirectory dir;
  pc::LinuxFiles files{pc::DriveMap{}};
  const std::string base = dir.path() + "/";
  const std::string counter = base + "KMSERIAL.BBS";
  struct Step {
    std::int64_t now;
    std::uint32_t serial;
  } steps[] = {{1799000000, 1799000000}, {1799000000, 1799000001}, {1000, 1799000002}, {1799000500, 1799000003}};
  for (const Step& s : steps) {
    auto got = TakeMsgIdSerial(files, base, s.now);
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(got.value, s.serial);
  }
  EXPECT_EQ(ReadNative(counter), Bytes(EncodeMsgIdSerial({1799000003})));

  WriteNative(counter, Bytes(EncodeMsgIdSerial({0xffffffff})));
  EXPECT_EQ(TakeMsgIdSerial(files, base, 5).value, 0u);
  for (const std::string& damaged :
       {std::string("junk"), std::string(8, '\xff'), std::string(), std::string(12, 'x')}) {
    WriteNative(counter, damaged);
    EXPECT_EQ(TakeMsgIdSerial(files, base, 1799001000).value, 1799001000u);
    EXPECT_EQ(ReadNative(counter), Bytes(EncodeMsgIdSerial({1799001000})));
  }
  EXPECT_FALSE(TakeMsgIdSerial(files, dir.path() + "/missing/", 1).ok());
}

// One door's part: `count` messages saved as the writer saves them.
int SaveMessages(const std::string& directory, int node, int count) {
  pc::LinuxFiles files{pc::DriveMap{}};
  pc::LinuxClock clock;
  pc::PollRegistry registry;
  pc::LinuxWaiter waiter(registry, clock);
  MessageBase base(files, clock, waiter);
  if (base.OpenMessageBase(directory) != 0) return 1;
  Draft draft;
  draft.board = 5;
  draft.areaType = "EchoMail";
  draft.areaKind = "Public";
  draft.sender = "Node " + std::to_string(node);
  draft.recipient = "All";
  for (int k = 0; k < count; ++k) {
    if (!base.LockMessageBase()) return 2;
    MessageValues values;
    values.address = "2:280/1.0";
    values.lines = {"Message " + std::to_string(k)};
    auto serial = TakeMsgIdSerial(files, base.Directory(), SecondsSince1970(clock));
    if (!serial.ok()) return 3;
    values.serial = serial.value;
    draft.subject = "Message " + std::to_string(k);
    ComposedMessage m = ComposeMessage(draft, values);
    if (base.SaveNewMessage(m.header, m.text) != 0) return 4;
    base.UnlockMessageBase();
  }
  base.CloseMessageBase();
  return 0;
}

TEST(MsgIdSerialTest, FourDoorsSavingAtOnceGiveEveryMessageItsOwnSerial) {
  constexpr int kDoors = 4;
  constexpr int kPerDoor = 250;
  pc::TempDirectory dir;
  std::vector<pid_t> children;
  for (int node = 1; node <= kDoors; ++node) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(SaveMessages(dir.path() + "/", node, kPerDoor));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  HudsonFiles f;
  f.hdr = ReadNative(dir.path() + "/MSGHDR.BBS");
  f.txt = ReadNative(dir.path() + "/MSGTXT.BBS");
  ASSERT_EQ(f.hdr.size(), kDoors * kPerDoor * kMsgHdrSize);
  std::set<std::string> serials;
  for (std::size_t pos = 0; pos < kDoors * kPerDoor; ++pos) {
    const std::string text = MessageText(f, HeaderAt(f, pos));
    const std::string kludge = "\r\x01MSGID: 2:280/1.0 ";
    const auto at = text.find(kludge);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string serial = text.substr(at + kludge.size(), text.find('\r', at + 1) - at - kludge.size());
    EXPECT_TRUE(IsSerial(serial)) << serial;
    serials.insert(serial);
  }
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kDoors * kPerDoor));
}

}  // namespace
}  // namespace kelmar::test
