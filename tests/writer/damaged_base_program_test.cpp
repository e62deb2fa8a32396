// The built door writing into full and damaged bases: a refused save shows
// its reason, logs it, keeps the caller on line and leaves every file of the
// base byte for byte; a save into files that disagree goes behind all of
// them and leaves a base that kelbase finds sound.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "msgbase/records.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/writer/hudson_files.h"
#include "tests/writer/kelbase_check.h"
#include "tests/harness/door_session.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;
const std::string kNode = std::string(mkbbs::kNodeDir);
constexpr int kBoard = 1;  // General Chat: Local, Both

// The sample BBS with its caller in board 1.
class DamagedBase {
 public:
  DamagedBase() {
    EXPECT_TRUE(WriteSampleBbs(h));
    ChangeDropFile(h, kNode + "/EXITINFO.BBS", [](ExitInfoRecord& r) { r.user.msgArea = kBoard; });
    sound = ReadHudson(h);
  }
  void Put(const char* name, const std::string& bytes) { h.WriteFile(BasePath(name), bytes); }
  void PutInfo(const MsgInfoRecord& info) {
    const auto b = EncodeMsgInfo(info);
    Put("MSGINFO.BBS", std::string(b.begin(), b.end()));
  }
  MsgInfoRecord Info() const { return DecodeMsgInfo(AsBytes(sound.info)); }
  void StartToMenu() {
    ASSERT_TRUE(h.Start(kDoor, h.Dir() / kNode));
    TypeWhenShown(h, "continue", "\r", kWait);
    ASSERT_TRUE(h.WaitForCallerText("min. remaining", kWait)) << h.Output();
  }
  // M, "all", a subject, not private, no upload.
  void Address() {
    h.CallerTypes("M");
    TypeWhenShown(h, "To      :", "all\r", kWait);
    TypeWhenShown(h, "Subject :", "Into a damaged base\r", kWait);
    TypeWhenShown(h, "Private ? [Y/n] :", "n", kWait);
    TypeWhenShown(h, "Upload prepared message ?", "\r", kWait);
  }
  void TypeText(const std::string& lines) {
    TypeWhenShown(h, "Begin message now.", lines + "\r", kWait);
    TypeWhenShown(h, "]ave, ", "S", kWait);
  }
  // The refusal on the caller's screen; Enter brings the main menu back.
  void Refused(const std::string& reason) {
    ASSERT_TRUE(h.WaitForCallerText(reason, kWait)) << h.CallerScreen().Text();
    TypeWhenShown(h, "to continue", "\r", kWait);
  }
  std::string Log() { return h.ReadFile("RA/RA.LOG").value_or(""); }

  Harness h;
  HudsonFiles sound;
};

const std::string kFull = "The message base is full: the message cannot be saved. Please tell the sysop.";
const std::string kDamaged = "The message base is damaged: the message cannot be saved. Please tell the sysop.";
const std::string kLong = std::string(60, 'a') + "\r" + std::string(60, 'b') + "\r" + std::string(60, 'c') + "\r";

// Each base the door must refuse: at the writer's start when the base has no
// room for any message, at the save when it has none for this text.
TEST(DamagedBaseProgram, RefusedSavesLeaveTheBaseAndTheCallGoesOn) {
  struct Case {
    const char* name;
    std::function<void(DamagedBase&)> damage;
    bool atSave;        // refused after the text was typed
    std::string reason;  // on the caller's screen
    std::string log;     // part of the log line
  };
  const std::vector<Case> cases = {
      {"HighNumber 32767",
       [](DamagedBase& t) {
         MsgInfoRecord info = t.Info();
         info.highNumber = 32767;
         t.PutInfo(info);
       },
       false, kFull, "KM: Message base full: message number 32767 reached, message not saved"},
      {"the index holds 32767, HighNumber behind it",
       [](DamagedBase& t) {
         std::string idx = t.sound.idx;
         const std::size_t last = idx.size() - kMsgIdxSize;
         MsgIdxRecord e = DecodeMsgIdx(AsBytes(idx).subspan(last, kMsgIdxSize));
         e.number = 32767;
         const auto b = EncodeMsgIdx(e);
         idx.replace(last, kMsgIdxSize, std::string(b.begin(), b.end()));
         t.Put("MSGIDX.BBS", idx);
       },
       false, kFull, "KM: Message base full: message number 32767 reached, message not saved"},
      {"HighNumber below zero",
       [](DamagedBase& t) {
         MsgInfoRecord info = t.Info();
         info.highNumber = -99;
         t.PutInfo(info);
       },
       false, kDamaged, "KM: Message base damaged: HighNumber -99 in MSGINFO.BBS, message not saved"},
      {"MSGTXT.BBS at 65536 blocks",
       [](DamagedBase& t) {
         std::filesystem::resize_file(t.h.Dir() / BasePath("MSGTXT.BBS"), 65536ull * kTextBlockSize);
       },
       false, kFull, "KM: Message base full: MSGTXT.BBS holds 65536 blocks, the text needs 1 more"},
      {"MSGTXT.BBS at 65535 blocks, a text of two",
       [](DamagedBase& t) {
         std::filesystem::resize_file(t.h.Dir() / BasePath("MSGTXT.BBS"), 65535ull * kTextBlockSize);
       },
       true, kFull, "KM: Message base full: MSGTXT.BBS holds 65535 blocks, the text needs 2 more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedBase t;  // each case on a sample BBS of its own
    c.damage(t);
    const HudsonFiles before = ReadHudson(t.h);
    t.StartToMenu();
    if (c.atSave) {
      t.Address();
      t.TypeText(kLong);
    } else {
      t.h.CallerTypes("M");
    }
    t.Refused(c.reason);
    QuitAtMainMenu(t.h, kWait);  // still on line, back at the menu
    EXPECT_TRUE(ReadHudson(t.h) == before) << "the base changed";
    const std::string log = t.Log();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_EQ(log.find("Runtime error"), std::string::npos) << log;
    EXPECT_EQ(log.find("KM: Post message"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(t.h.Dir() / kNode / "MSGTMP"));
  }
}

std::size_t Records(const HudsonFiles& f) { return f.idx.size() / kMsgIdxSize; }

MsgIdxRecord IndexAt(const HudsonFiles& f, std::size_t pos) {
  return DecodeMsgIdx(AsBytes(f.idx).subspan(pos * kMsgIdxSize, kMsgIdxSize));
}

// The three record files in step, everything that was there still there, and
// the new message at `record` with `number`; kelbase finds the base sound.
void ExpectSavedAt(const DamagedBase& t, const HudsonFiles& before, std::size_t record, int number) {
  const HudsonFiles after = ReadHudson(t.h);
  ASSERT_EQ(after.idx.size(), (record + 1) * kMsgIdxSize);
  ASSERT_EQ(after.hdr.size(), (record + 1) * kMsgHdrSize);
  ASSERT_EQ(after.toIdx.size(), (record + 1) * kMsgToIdxSize);
  EXPECT_EQ(after.idx.substr(0, before.idx.size()), before.idx);
  EXPECT_EQ(after.toIdx.substr(0, before.toIdx.size()), before.toIdx);
  EXPECT_EQ(after.txt.substr(0, before.txt.size()), before.txt);
  for (std::size_t p = Records(before); p < record; ++p) EXPECT_EQ(IndexAt(after, p).number, -1) << p;
  EXPECT_EQ(IndexAt(after, record).number, number);
  const MsgHdrRecord header = HeaderAt(after, record);
  EXPECT_EQ(header.number, number);
  EXPECT_EQ(header.board, kBoard);
  EXPECT_EQ(header.firstBlock, (before.txt.size() + kTextBlockSize - 1) / kTextBlockSize);
  EXPECT_NE(MessageText(after, header).find("Into the base"), std::string::npos);
  const MsgInfoRecord info = DecodeMsgInfo(AsBytes(after.info));
  EXPECT_EQ(info.highNumber, number);
  ExpectSoundBase(t.h);
}

// Files of different lengths: the message goes behind the longest (the
// shorter ones filled with deleted entries), and the sysop reads why.
TEST(DamagedBaseProgram, SavesBehindFilesThatDisagree) {
  struct Case {
    const char* name;
    std::function<void(DamagedBase&)> damage;
    int extraRecords;  // records the message goes behind, past the index
  };
  const std::vector<Case> cases = {
      {"two headers without index entries",
       [](DamagedBase& t) {
         MsgHdrRecord torn = HeaderAt(t.sound, Records(t.sound) - 1);
         torn.subject = "torn";
         const auto b = EncodeMsgHdr(torn);
         t.Put("MSGHDR.BBS", t.sound.hdr + std::string(b.begin(), b.end()) + std::string(b.begin(), b.end()));
       },
       2},
      {"MSGTXT.BBS cut inside its last block",
       [](DamagedBase& t) { t.Put("MSGTXT.BBS", t.sound.txt.substr(0, t.sound.txt.size() - 100)); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DamagedBase t;
    c.damage(t);
    const HudsonFiles before = ReadHudson(t.h);
    const int number = t.Info().highNumber + 1;
    t.StartToMenu();
    t.Address();
    t.TypeText("Into the base\r");
    ASSERT_TRUE(t.h.WaitForCallerText("to disk...", kWait)) << t.h.CallerScreen().Text();
    QuitAtMainMenu(t.h, kWait);
    const std::size_t record = Records(before) + static_cast<std::size_t>(c.extraRecords);
    ExpectSavedAt(t, before, record, number);
    const std::string log = t.Log();
    EXPECT_NE(log.find("KM: Post message #" + std::to_string(number)), std::string::npos) << log;
    if (c.extraRecords > 0) {
      const std::string n = std::to_string(Records(before));
      EXPECT_NE(log.find("KM: Message base files disagree: MSGIDX.BBS " + n + ", MSGHDR.BBS " +
                         std::to_string(record) + ", MSGTOIDX.BBS " + n + " records; message #" +
                         std::to_string(number) + " saved at record " + std::to_string(record)),
                std::string::npos)
          << log;
    }
  }
}

// Two saves of another node cut off before their counters: the reply takes
// the number above both, each is counted once, and the answered message
// links to the number the reply got.
TEST(DamagedBaseProgram, AReplyAfterCutSavesLinksToItsOwnNumber) {
  DamagedBase t;
  const MsgInfoRecord info = t.Info();
  const int cut1 = info.highNumber + 1, cut2 = info.highNumber + 2;
  std::string idx = t.sound.idx, hdr = t.sound.hdr, toIdx = t.sound.toIdx;
  for (int number : {cut1, cut2}) {
    const auto i = EncodeMsgIdx({static_cast<std::int16_t>(number), kBoard});
    idx += std::string(i.begin(), i.end());
    MsgHdrRecord h;
    h.number = static_cast<std::uint16_t>(number);
    h.board = kBoard;
    const auto b = EncodeMsgHdr(h);
    hdr += std::string(b.begin(), b.end());
    toIdx += std::string(kMsgToIdxSize, '\0');
  }
  t.Put("MSGIDX.BBS", idx);
  t.Put("MSGHDR.BBS", hdr);
  t.Put("MSGTOIDX.BBS", toIdx);
  const HudsonFiles before = ReadHudson(t.h);

  t.StartToMenu();
  t.h.WaitUntilIdle();
  t.h.CallerTypes("L");
  TypeWhenShown(t.h, "Choice :", "F", kWait);
  TypeWhenShown(t.h, "top :", "R", kWait);
  TypeWhenShown(t.h, "Subject :", "\r", kWait);
  TypeWhenShown(t.h, "Private ? [Y/n] :", "n", kWait);
  ASSERT_TRUE(t.h.WaitFor([&] { return t.h.CallerBytes().find("Begin message now.") != std::string::npos; }, kWait));
  t.h.WaitUntilIdle();
  t.h.CallerTypes("Into the base\r\r");
  TypeWhenShown(t.h, "]ave, ", "S", kWait);
  ASSERT_TRUE(t.h.WaitForCallerText("to disk...", kWait)) << t.h.CallerScreen().Text();
  TypeWhenShown(t.h, "top :", "S", kWait);
  QuitAtMainMenu(t.h, kWait);

  const HudsonFiles after = ReadHudson(t.h);
  const std::size_t record = Records(before);
  const MsgHdrRecord reply = HeaderAt(after, record);
  EXPECT_EQ(reply.number, cut2 + 1);
  ASSERT_NE(reply.prevReply, 0);
  std::size_t answered = 0;
  while (answered < record && IndexAt(after, answered).number != reply.prevReply) ++answered;
  ASSERT_LT(answered, record);
  EXPECT_EQ(HeaderAt(after, answered).nextReply, cut2 + 1);
  const MsgInfoRecord now = DecodeMsgInfo(AsBytes(after.info));
  EXPECT_EQ(now.highNumber, cut2 + 1);
  EXPECT_EQ(now.activeCount, info.activeCount + 3);
  EXPECT_EQ(now.CountOf(kBoard), info.CountOf(kBoard) + 3);
  ExpectSoundBase(t.h);
}

}  // namespace
}  // namespace kelmar::test
