// Four built doors on four nodes post into one Hudson base at the same
// time, while a fifth is killed with SIGKILL as it saves: every message is
// there once, numbered one after the other, with its text intact, and the
// base's counters agree with its files.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "msgbase/records.h"
#include "tests/harness/bytes.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/writer/hudson_files.h"
#include "tests/harness/door_session.h"
#include "tests/writer/kelbase_check.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;

constexpr int kDoors = 4;
constexpr int kPerDoor = 25;

std::string Node(int n) { return "NODE" + std::to_string(n); }

// Posts `count` messages on board 3 (Local, Public) from one door; the text
// of message k is "Node <node> message <k>". Stops early at the message for
// which `killAt` says so.
void PostMessages(Harness& h, int node, int count, const std::function<bool(int)>& killAt = {}) {
  auto when = [&](const std::string& text, const std::string& keys) {
    if (!h.WaitForCallerText(text, 60s)) {
      ADD_FAILURE() << "node " << node << " waits for " << text << "\n" << h.CallerScreen().Text();
      return false;
    }
    h.CallerTypes(keys);
    return true;
  };
  if (!when("continue", "\r")) return;
  for (int k = 0; k < count; ++k) {
    if (!h.WaitForCallerText("min. remaining", 60s)) {
      ADD_FAILURE() << "node " << node << " menu\n" << h.CallerScreen().Text();
      return;
    }
    h.WaitUntilIdle();  // the menu reads its key once it has flushed the keys before it
    h.CallerTypes("M");
    if (!when("To      :", "all\r") || !when("Subject :", "Node " + std::to_string(node) + "\r") ||
        !when("Upload prepared message ?", "n") ||
        !when("Begin message now.", "Node " + std::to_string(node) + " message " + std::to_string(k) + "\r\r") ||
        !when("]ave, ", "S"))
      return;
    if (killAt && killAt(k)) {
      // The door has begun its save: it ends there, lock held or not.
      if (!h.WaitForCallerText("Entered message...", 60s)) ADD_FAILURE() << "no save on node " << node;
      h.Signal(SIGKILL);
      h.WaitExit(kWait);
      return;
    }
    if (!h.WaitForCallerText("to disk...", 60s)) {
      ADD_FAILURE() << "node " << node << " save\n" << h.CallerScreen().Text();
      return;
    }
  }
  if (h.WaitForCallerText("min. remaining", 60s)) {
    h.WaitUntilIdle();
    h.CallerTypes("Q");
  }
  auto status = h.WaitExit(30s);
  EXPECT_TRUE(status && status->exited && status->code == 0) << (status ? status->Describe() : "running");
}

TEST(ConcurrentWritersTest, FourNodesPostAtOnceAndAKilledSaveLeavesTheBaseUsable) {
  Harness first;
  ASSERT_TRUE(WriteSampleBbs(first));
  std::filesystem::remove(first.Dir() / mkbbs::kDoorDir / "TAGLINES.TXT");
  ChangeDropFile(first, Node(1) + "/EXITINFO.BBS", [](ExitInfoRecord& r) { r.user.msgArea = 3; });
  const HudsonFiles before = ReadHudson(first);
  const std::size_t oldCount = before.idx.size() / kMsgIdxSize;

  // Nodes 2 to 5 are copies of node 1's directory; every door runs on the
  // first harness's BBS.
  const NodeDoors nodes = MakeNodeDoors(first, kDoors + 1);
  const std::vector<Harness*>& doors = nodes.doors;
  for (int i = 0; i <= kDoors; ++i) ASSERT_TRUE(doors[i]->Start(kDoor, first.Dir() / Node(i + 1)));

  std::vector<std::thread> threads;
  for (int i = 0; i < kDoors; ++i)
    threads.emplace_back([&, i] { PostMessages(*doors[i], i + 1, kPerDoor); });
  // The fifth door is killed in the save of its third message.
  threads.emplace_back([&] { PostMessages(*doors[kDoors], kDoors + 1, kPerDoor, [](int k) { return k == 2; }); });
  for (std::thread& t : threads) t.join();

  const HudsonFiles after = ReadHudson(first);
  const std::size_t count = after.idx.size() / kMsgIdxSize;
  ASSERT_EQ(after.hdr.size(), count * kMsgHdrSize);
  ASSERT_EQ(after.toIdx.size(), count * kMsgToIdxSize);
  EXPECT_EQ(after.idx.substr(0, before.idx.size()), before.idx);
  EXPECT_EQ(after.hdr.substr(0, before.hdr.size()), before.hdr);
  EXPECT_EQ(after.txt.substr(0, before.txt.size()), before.txt);

  std::map<std::string, int> texts;
  std::set<std::string> serials;
  std::size_t live = 0;
  for (std::size_t pos = oldCount; pos < count; ++pos) {
    SCOPED_TRACE(pos);
    const MsgHdrRecord hdr = HeaderAt(after, pos);
    const MsgIdxRecord idx = DecodeMsgIdx(AsBytes(after.idx).subspan(pos * kMsgIdxSize, kMsgIdxSize));
    // A kill between the header and the index entry leaves a record the
    // next save marks deleted and puts its own behind.
    if (idx.number == -1) continue;
    EXPECT_EQ(hdr.number, 301 + live++);  // one after the other, no gap, no twin
    EXPECT_EQ(idx.number, hdr.number);
    EXPECT_EQ(idx.board, 3);
    ASSERT_LE((hdr.firstBlock + hdr.blockCount) * kTextBlockSize, after.txt.size());
    const std::string text = MessageText(after, hdr);
    // PID, MSGID, the typed line, the empty line, tagline, tear line.
    const std::string kludge = "\x01MSGID: 2:280/1.0 ";
    const auto serialAt = text.find(kludge);
    ASSERT_NE(serialAt, std::string::npos) << text;
    const std::string serial = text.substr(serialAt + kludge.size(), 9);
    EXPECT_TRUE(IsSerial(serial.substr(0, 8)) && serial[8] == '\r') << serial;
    serials.insert(serial);
    const auto start = text.find("\rNode ");
    ASSERT_NE(start, std::string::npos) << text;
    const std::string line = text.substr(start + 1, text.find('\r', start + 1) - start - 1);
    EXPECT_EQ(text.substr(start + 1 + line.size()), "\r\r... Kelmar, the best there is !!!\r--- Kelmar 1.30+\r");
    EXPECT_EQ(hdr.subject, line.substr(0, line.find(" message")));
    ++texts[line];
  }
  EXPECT_EQ(serials.size(), live);  // every message its own MSGID
  for (int node = 1; node <= kDoors; ++node)
    for (int k = 0; k < kPerDoor; ++k)
      EXPECT_EQ(texts["Node " + std::to_string(node) + " message " + std::to_string(k)], 1) << node << " " << k;
  // The killed door's first two are there; the third at most once.
  const std::string killed = "Node " + std::to_string(kDoors + 1) + " message ";
  EXPECT_EQ(texts[killed + "0"], 1);
  EXPECT_EQ(texts[killed + "1"], 1);
  EXPECT_LE(texts[killed + "2"], 1);
  EXPECT_EQ(live, static_cast<std::size_t>(kDoors * kPerDoor + 2 + texts[killed + "2"]));
  EXPECT_LE(count - oldCount - live, 1u);

  const MsgInfoRecord info = DecodeMsgInfo(AsBytes(after.info));
  const MsgInfoRecord old = DecodeMsgInfo(AsBytes(before.info));
  EXPECT_EQ(info.highNumber, static_cast<std::int16_t>(300 + live));
  EXPECT_EQ(info.activeCount, static_cast<std::int16_t>(old.activeCount + live));
  EXPECT_EQ(info.CountOf(3), static_cast<std::int16_t>(old.CountOf(3) + live));
  ExpectSoundBase(first);
}

}  // namespace
}  // namespace kelmar::test
