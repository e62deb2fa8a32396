// Fifty built doors on one installation and one Hudson base read, write and
// page at once for half a minute, while two of them are killed with SIGKILL
// in the middle of a save. Afterwards the base agrees with itself (record
// counts, numbers, text blocks, counters), every message whose save a
// caller was told of is there exactly once, a killed door's message is there
// once or not at all, and no message that was there before changed; kelbase
// finds the base sound.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "msgbase/records.h"
#include "services/host/host_config_record.h"
#include "tests/harness/bytes.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/writer/hudson_files.h"
#include "tests/writer/kelbase_check.h"
#include "tests/harness/door_session.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;

constexpr int kDoors = 50;
constexpr auto kRunTime = 30s;
constexpr auto kStep = 120s;  // one prompt, however loaded the machine is
constexpr int kBoard = 3;     // Local, Public
// These doors are killed in the save of their second message.
const std::set<int> kKilled = {7, 33};

std::string Node(int n) { return "NODE" + std::to_string(n); }

struct Outcome {
  std::vector<std::string> confirmed;  // texts whose save the caller saw
  std::string killedText;              // the text being saved when killed
  int reads = 0, pages = 0;
};

// One door's caller: writes, reads and pages in turn until the time is up
// (or, on a door to be killed, until the save it is killed in).
class Caller {
 public:
  Caller(Harness& h, int node) : h_(h), node_(node) {}

  Outcome Run(std::chrono::steady_clock::time_point until) {
    if (!When("continue", "\r")) return outcome_;
    for (int k = 0; std::chrono::steady_clock::now() < until; ++k) {
      if (!AtMenu()) return outcome_;
      const int action = (node_ + k) % 3;
      const bool ok = action == 0 ? Write(k) : action == 1 ? Read() : Page();
      if (!ok || h_.Running() == false) return outcome_;
    }
    if (AtMenu()) {
      h_.CallerTypes("Q");
      auto status = h_.WaitExit(kStep);
      EXPECT_TRUE(status && status->exited && status->code == 0)
          << "node " << node_ << ": " << (status ? status->Describe() : "still running");
    }
    return outcome_;
  }

 private:
  bool When(const std::string& text, const std::string& keys) {
    if (!h_.WaitForCallerText(text, kStep)) {
      ADD_FAILURE() << "node " << node_ << " waits for " << text << "\n" << h_.CallerScreen().Text();
      return false;
    }
    h_.CallerTypes(keys);
    return true;
  }
  bool AtMenu() {
    if (!h_.WaitForCallerText("min. remaining", kStep)) {
      ADD_FAILURE() << "node " << node_ << " menu\n" << h_.CallerScreen().Text();
      return false;
    }
    h_.WaitUntilIdle();  // the menu reads its key once it has flushed the keys before it
    return true;
  }
  bool Write(int k) {
    ++writes_;
    const std::string text = "Load " + std::to_string(node_) + " message " + std::to_string(k);
    h_.CallerTypes("M");
    if (!When("To      :", "all\r") || !When("Subject :", "Load " + std::to_string(node_) + "\r") ||
        !When("Upload prepared message ?", "n") || !When("Begin message now.", text + "\r\r") ||
        !When("]ave, ", "S"))
      return false;
    if (kKilled.count(node_) && writes_ == 2) {
      if (!h_.WaitForCallerText("Entered message...", kStep)) ADD_FAILURE() << "no save on node " << node_;
      outcome_.killedText = text;
      h_.Signal(SIGKILL);
      h_.WaitExit(kStep);
      return false;
    }
    if (!h_.WaitForCallerText("to disk...", kStep)) {
      ADD_FAILURE() << "node " << node_ << " save\n" << h_.CallerScreen().Text();
      return false;
    }
    outcome_.confirmed.push_back(text);
    return true;
  }
  // The board forward from its first message: one message, then S(top).
  bool Read() {
    h_.CallerTypes("L");
    if (!When("Choice :", "F") || !When("top :", "S")) return false;
    ++outcome_.reads;
    return true;
  }
  // A page nobody answers, and no message to the sysop.
  bool Page() {
    h_.CallerTypes("P");
    if (!When("Reason for chat ?", "load test\r") || !When("Leave a message to Sysop?", "n")) return false;
    ++outcome_.pages;
    return true;
  }

  Harness& h_;
  int node_;
  int writes_ = 0;
  Outcome outcome_;
};

// The header with what a reader may change in it (times read, Received)
// left out.
std::array<std::uint8_t, kMsgHdrSize> Unread(MsgHdrRecord header) {
  header.timesRead = 0;
  header.attributes &= static_cast<std::uint8_t>(~msg_attr::kReceived);
  return EncodeMsgHdr(header);
}

TEST(LoadTest, FiftyDoorsReadWriteAndPageWhileTwoAreKilled) {
  Harness first;
  ASSERT_TRUE(WriteSampleBbs(first));
  std::filesystem::remove(first.Dir() / mkbbs::kDoorDir / "TAGLINES.TXT");
  ChangeDropFile(first, Node(1) + "/EXITINFO.BBS", [](ExitInfoRecord& r) { r.user.msgArea = kBoard; });
  // Pages end after two seconds, whatever the hour, and are never refused
  // for their number.
  ChangeHostConfig(first, [](HostConfig& host) {
    host.pageLength = 2;
    host.maxPages = 0;
    for (int day = 0; day < 7; ++day) {
      host.pageStart[day] = "00:00";
      host.pageEnd[day] = "23:59";
    }
  });
  const HudsonFiles before = ReadHudson(first);
  const std::size_t oldCount = before.idx.size() / kMsgIdxSize;

  const NodeDoors nodes = MakeNodeDoors(first, kDoors);
  const std::vector<Harness*>& doors = nodes.doors;
  for (int i = 0; i < kDoors; ++i) ASSERT_TRUE(doors[i]->Start(kDoor, first.Dir() / Node(i + 1)));

  std::vector<Outcome> outcomes(kDoors);
  const auto until = std::chrono::steady_clock::now() + kRunTime;
  std::vector<std::thread> threads;
  for (int i = 0; i < kDoors; ++i)
    threads.emplace_back([&, i] { outcomes[i] = Caller(*doors[i], i + 1).Run(until); });
  for (std::thread& t : threads) t.join();

  // Every kind of step ran, and both killed doors were killed in a save.
  int reads = 0, pages = 0, confirmed = 0;
  for (const Outcome& o : outcomes) reads += o.reads, pages += o.pages, confirmed += static_cast<int>(o.confirmed.size());
  std::printf("%d saves confirmed, %d reads, %d pages in %lld s\n", confirmed, reads, pages,
              static_cast<long long>(kRunTime.count()));
  EXPECT_GT(reads, 0);
  EXPECT_GT(pages, 0);
  EXPECT_GT(confirmed, kDoors);
  for (int node : kKilled) EXPECT_FALSE(outcomes[node - 1].killedText.empty()) << node;

  // The base agrees with itself.
  const HudsonFiles after = ReadHudson(first);
  const std::size_t count = after.idx.size() / kMsgIdxSize;
  ASSERT_EQ(after.hdr.size(), count * kMsgHdrSize);
  ASSERT_EQ(after.toIdx.size(), count * kMsgToIdxSize);
  ASSERT_EQ(after.txt.size() % kTextBlockSize, 0u);
  const MsgInfoRecord info = DecodeMsgInfo(AsBytes(after.info));
  const MsgInfoRecord old = DecodeMsgInfo(AsBytes(before.info));
  std::vector<bool> blockUsed(after.txt.size() / kTextBlockSize, false);
  int highest = 0;
  for (std::size_t pos = 0; pos < count; ++pos) {
    SCOPED_TRACE(pos);
    const MsgHdrRecord hdr = HeaderAt(after, pos);
    const MsgIdxRecord idx = DecodeMsgIdx(AsBytes(after.idx).subspan(pos * kMsgIdxSize, kMsgIdxSize));
    if (idx.number != -1) {  // -1: a deleted message, whose header keeps its old number
      ASSERT_EQ(idx.number, hdr.number);
      ASSERT_EQ(idx.board, hdr.board);
      EXPECT_GT(static_cast<int>(hdr.number), highest);  // ascending, no twin
      highest = hdr.number;
    }
    ASSERT_LE((hdr.firstBlock + hdr.blockCount) * kTextBlockSize, after.txt.size());
    for (std::size_t b = hdr.firstBlock; b < static_cast<std::size_t>(hdr.firstBlock) + hdr.blockCount; ++b) {
      EXPECT_FALSE(blockUsed[b]) << "block " << b << " named twice";
      blockUsed[b] = true;
    }
  }
  // New records a killed save left half written are deleted entries (-1)
  // with their header; the others are live messages.
  std::size_t live = 0;
  for (std::size_t pos = oldCount; pos < count; ++pos)
    if (DecodeMsgIdx(AsBytes(after.idx).subspan(pos * kMsgIdxSize, kMsgIdxSize)).number != -1) ++live;
  EXPECT_LE(count - oldCount - live, kKilled.size());
  EXPECT_EQ(info.highNumber, highest);
  EXPECT_EQ(info.activeCount, static_cast<std::int16_t>(old.activeCount + live));
  EXPECT_EQ(info.CountOf(kBoard), static_cast<std::int16_t>(old.CountOf(kBoard) + live));

  // What was there before is there as it was (a reader may count a read).
  ASSERT_GE(count, oldCount);
  EXPECT_EQ(after.idx.substr(0, before.idx.size()), before.idx);
  EXPECT_EQ(after.toIdx.substr(0, before.toIdx.size()), before.toIdx);
  EXPECT_EQ(after.txt.substr(0, before.txt.size()), before.txt);
  for (std::size_t pos = 0; pos < oldCount; ++pos)
    EXPECT_EQ(Unread(HeaderAt(after, pos)), Unread(HeaderAt(before, pos))) << pos;

  // Each confirmed message once, a killed door's at most once, nothing else.
  std::map<std::string, int> texts;
  for (std::size_t pos = oldCount; pos < count; ++pos) {
    if (DecodeMsgIdx(AsBytes(after.idx).subspan(pos * kMsgIdxSize, kMsgIdxSize)).number == -1) continue;
    const std::string text = MessageText(after, HeaderAt(after, pos));
    const auto start = text.find("\rLoad ");
    ASSERT_NE(start, std::string::npos) << text;
    ++texts[text.substr(start + 1, text.find('\r', start + 1) - start - 1)];
  }
  std::size_t expected = 0;
  for (const Outcome& o : outcomes) {
    for (const std::string& text : o.confirmed) EXPECT_EQ(texts[text], 1) << text;
    expected += o.confirmed.size();
    if (!o.killedText.empty()) {
      EXPECT_LE(texts[o.killedText], 1) << o.killedText;
      expected += static_cast<std::size_t>(texts[o.killedText]);
    }
  }
  EXPECT_EQ(live, expected);
  ExpectSoundBase(first);  // and an independent reader agrees
}

}  // namespace
}  // namespace kelmar::test
