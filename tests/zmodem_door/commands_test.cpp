// The door's download and upload commands on a fresh Door on the fake PC,
// with a scripted Zmodem peer on the caller's line.
#include <memory>

#include "framework/core/door.h"
#include "framework/core/exit_chain.h"
#include "framework/core/output_driver.h"
#include "framework/core/sysop_hooks.h"
#include "tests/harness/door_fixture.h"
#include "tests/zmodem/rig.h"
#include "app/transfer_commands.h"

namespace kelmar::test {

using namespace ::kelmar::zmodem;
namespace {


TEST(LineParameters, SpeedParityStopAndDataBits) {
  struct Case {
    std::uint32_t speed;
    char parity;
    int stop, data;
    std::uint8_t byte;
  } cases[] = {
      {2400, 'N', 1, 8, 0xA3}, {9600, 'n', 1, 8, 0xE3}, {300, 'E', 2, 7, 0x5E},
      {1200, 'o', 1, 5, 0x88}, {14400, 'N', 1, 8, 0x03}, {100, 'N', 1, 6, 0x01},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LineParameterByte(c.speed, c.parity, c.stop, c.data), c.byte) << c.speed;
}

// The engine's rig with a door on its fake PC.
struct Commands : Rig, test::DoorRig {
  std::unique_ptr<DoorTransfers> transfers;
  ReceiverPeer rx{*this};
  SenderPeer tx{*this};

  Commands() : DoorRig(sys) {}
  void SetUp() override {
    Rig::SetUp();
    std::filesystem::create_directories(Path("RA"));
    std::filesystem::create_directories(Path("TEXT"));
    door->bbs.host.textPath = "C:\\TEXT\\";
    door->bbs.host.logFileName = "C:\\RA\\RA.LOG";
    door->bbs.modem.comPort = 1;
    door->exitInfo.baudRate = 2400;
    transfers = std::make_unique<DoorTransfers>(*door);
  }
  void TearDown() override {
    transfers.reset();
    door.reset();
  }
  // Enter now (the confirmation) and again much later (the continue prompt).
  void PressEnterTwice() {
    sys.keyboard.Type("\r");
    sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 60000, "\r");
  }
  // The door as a call runs it: the framework started, output through the
  // console driver (so every piece runs the key check), the caller on COM1.
  void StartCall() {
    door->phase.frameworkStarted = true;
    door->exitInfo.timeLimit = 60;
    Remote();
  }
  // The receiver plays `script` before its own answer to each event.
  void ReceiverWith(std::function<void(const Event&)> script) {
    peer = [this, script](const Event& e) {
      script(e);
      rx.On(e);
    };
  }
  // True for the first data subpacket of the file's data phase.
  bool FirstDataBlock(const Event& e) const {
    return e.kind == Event::kData && !rx.files.empty() && !rx.files.back().info.empty() &&
           rx.files.back().blocks.empty();
  }
};

TEST_F(Commands, DownloadNoteSendsBothNoteFiles) {
  WriteFile("TEXT/NEXTUSER.ASC", "plain note\r\n");
  WriteFile("TEXT/NEXTUSER.ANS", "\x1b[1;33mcolour note\r\n");
  rx.Attach();
  PressEnterTwice();
  DownloadNote(*transfers, "NEXTUSER");
  ASSERT_EQ(rx.files.size(), 2u);
  EXPECT_EQ(rx.files[0].info.substr(0, 13), std::string("nextuser.asc\0", 13));
  EXPECT_EQ(rx.files[0].data, "plain note\r\n");
  EXPECT_EQ(rx.files[1].data, "\x1b[1;33mcolour note\r\n");
  EXPECT_EQ(rx.zfins, 1);
  EXPECT_NE(ReadFile("RA/RA.LOG").find("KM: Download [Zmodem] NEXTUSER.ASC/ANS"), std::string::npos);
  EXPECT_NE(Screen().find("Send 2 files."), std::string::npos);
  EXPECT_FALSE(door->line.remoteSuspended);
  EXPECT_FALSE(door->statusLine.hold);
  ASSERT_FALSE(sys.link.LineParameters().empty());
  EXPECT_EQ(sys.link.LineParameters().back(), 0xA3);  // 2400 8N1
}

// A caller whose program never answers gets no file: the screen and the log
// say so instead of reporting the files as sent.
TEST_F(Commands, ADownloadNobodyReceivesIsReportedAsFailed) {
  WriteFile("TEXT/NEXTUSER.ASC", "plain note\r\n");
  WriteFile("TEXT/NEXTUSER.ANS", "colour note\r\n");
  PressEnterTwice();
  DownloadNote(*transfers, "NEXTUSER");
  EXPECT_NE(transfers->engine().transferList()[0].status, send_status::kDone);
  EXPECT_NE(Screen().find("Download failed."), std::string::npos) << Screen();
  EXPECT_EQ(Screen().find("Send 2 files."), std::string::npos);
  EXPECT_NE(ReadFile("RA/RA.LOG").find("KM: Download [Zmodem] NEXTUSER.ASC/ANS not completed, 0 of 2 sent"),
            std::string::npos);
}

// The window is on the local screen only, in the colour the door set for the
// transfer (yellow on red to send, light cyan on blue to receive), and the
// screen under it comes back afterwards.
TEST_F(Commands, TransferWindowIsLocalInTheTransferColour) {
  StartCall();
  WriteFile("TEXT/NEXTUSER.ASC", RandomBytes(5000));
  WriteFile("TEXT/NEXTUSER.ANS", "colour note");
  std::string title;
  std::uint8_t attr = 0;
  auto look = [&] {
    title = Row(7);
    attr = sys.video.At(12, 7).attr;
  };
  ReceiverWith([&](const Event& e) {
    if (FirstDataBlock(e) && rx.files.size() == 1) look();
  });
  PressEnterTwice();
  DownloadNote(*transfers, "NEXTUSER");
  EXPECT_NE(title.find("Zmodem send - press Esc to abort"), std::string::npos) << title;
  EXPECT_EQ(attr, 0x4E);

  tx.files.push_back({SenderPeer::Info("reply.txt", 11, 1797933600), "new message", 0});
  title.clear();
  peer = [&](const Event& e) {
    if (e.kind != Event::kData && e.type == kZRPOS) look();
    tx.On(e);
  };
  ReceiveUpload(*transfers);
  EXPECT_NE(title.find("Zmodem receive - press Esc to abort"), std::string::npos) << title;
  EXPECT_EQ(attr, 0x1B);

  EXPECT_EQ(Screen().find("press Esc to abort"), std::string::npos);
  EXPECT_EQ(wire.find("press Esc to abort"), std::string::npos);
}

// The sysop presses a key during the data phase of a download the door runs,
// while the first block is on the line (the window is redrawn meanwhile).
struct KeysDuringTransfer : Commands {
  std::string note = RandomBytes(20000);
  int hookRuns = 0;

  void SetUp() override {
    Commands::SetUp();
    StartCall();
    WriteFile("TEXT/NEXTUSER.ASC", note);
    WriteFile("TEXT/NEXTUSER.ANS", "colour note");
    door->hooks.keys[pc::scan::kAltW] = [this](Door&) { ++hookRuns; };
  }
  void DownloadPressing(std::function<void()> press) {
    ReceiverWith([this, press](const Event& e) {
      if (!FirstDataBlock(e) || rx.files.size() != 1) return;
      press();
      sys.clock.Advance(200);  // the block takes its time on the line
    });
    PressEnterTwice();
    DownloadNote(*transfers, "NEXTUSER");
  }
};

TEST_F(KeysDuringTransfer, EscCancelsTheFileAndTheNextOneIsSent) {
  DownloadPressing([this] { sys.keyboard.Type("\x1b"); });
  ASSERT_EQ(rx.files.size(), 2u);
  EXPECT_LT(rx.files[0].data.size(), note.size());
  EXPECT_EQ(transfers->engine().transferList()[0].status, send_status::kBrokeOff);
  EXPECT_TRUE(CancelSent());
  EXPECT_EQ(rx.files[1].data, "colour note");
  EXPECT_TRUE(door->input.localKeys.empty());
  // The screen and the log say that one of the two did not go.
  EXPECT_NE(Screen().find("Sent 1 of 2 files."), std::string::npos) << Screen();
  EXPECT_NE(ReadFile("RA/RA.LOG").find("KM: Download [Zmodem] NEXTUSER.ASC/ANS not completed, 1 of 2 sent"),
            std::string::npos);
}

// A sysop key procedure would draw over the window and run inside the
// protocol's timing: during a transfer the key is not one for the door.
TEST_F(KeysDuringTransfer, SysopKeyDoesNotRunItsProcedureMidTransfer) {
  DownloadPressing([this] { sys.keyboard.TypeExtended(pc::scan::kAltW); });
  EXPECT_EQ(hookRuns, 0);
  ASSERT_EQ(rx.files.size(), 2u);
  EXPECT_EQ(rx.files[0].data, note);
  EXPECT_FALSE(CancelSent());
  EXPECT_TRUE(door->input.localKeys.empty());
}

// A download longer than the idle limit: the caller is busy receiving, not
// idle, so he is neither warned nor disconnected; his time still runs.
TEST_F(Commands, LongDownloadIsNotAnIdleCaller) {
  StartCall();
  std::vector<std::uint16_t> idleCalls;
  door->hooks.idle = [&](Door& d, std::uint16_t minutes) {
    idleCalls.push_back(minutes);
    return DefaultIdle(d, minutes);
  };
  WriteFile("TEXT/NEXTUSER.ASC", RandomBytes(60000));
  WriteFile("TEXT/NEXTUSER.ANS", "colour note");
  // 2400 bit/s: every byte takes its time on the line (about 4 1/2
  // minutes for the whole batch).
  auto passOn = sys.link.onSend;
  sys.link.onSend = [this, passOn](std::string_view bytes) {
    sys.clock.Advance(bytes.size() * 1000 / 240);
    passOn(bytes);
  };
  ReceiverWith([&](const Event& e) {
    if (e.kind != Event::kData && e.type == kZFIN) sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 2000, "\r");
  });
  sys.keyboard.Type("\r");
  const std::uint64_t start = sys.clock.MonotonicMs();
  EXPECT_NO_THROW(DownloadNote(*transfers, "NEXTUSER"));
  ASSERT_GT(sys.clock.MonotonicMs() - start, 4 * 60000u);
  ASSERT_EQ(rx.files.size(), 2u);
  EXPECT_EQ(rx.files[0].data.size(), 60000u);
  EXPECT_NE(Screen().find("Send 2 files."), std::string::npos);
  EXPECT_TRUE(idleCalls.empty());
  EXPECT_LE(door->exitInfo.timeLimit, 56);
}

// A receiver that keeps the transfer alive (after every frame it asks for
// the data again from one byte further on: a little progress each time, so
// the retry budget never runs out) cannot keep the caller past his time:
// with one minute left the transfer breaks off when the minute is up, and
// the call then ends for the time limit.
TEST_F(Commands, TheCallersTimeLimitEndsATransferThePeerKeepsAlive) {
  StartCall();
  door->exitInfo.timeLimit = 1;
  WriteFile("TEXT/NEXTUSER.ASC", RandomBytes(20000));
  WriteFile("TEXT/NEXTUSER.ANS", "colour note");
  auto passOn = sys.link.onSend;
  sys.link.onSend = [this, passOn](std::string_view bytes) {
    sys.clock.Advance(bytes.size() * 1000 / 240);  // 2400 bit/s
    passOn(bytes);
  };
  rx.rposBudget = 1 << 30;
  rx.rposAdvance = 1;
  rx.Attach();
  sys.keyboard.Type("\r");
  const std::uint64_t start = sys.clock.MonotonicMs();
  EXPECT_EQ(RunDoor(*door, [this](Door&) { DownloadNote(*transfers, "NEXTUSER"); }), 0);
  EXPECT_LT(sys.clock.MonotonicMs() - start, 90000u);
  EXPECT_GT(sys.clock.MonotonicMs() - start, 55000u);
  EXPECT_NE(transfers->engine().transferList()[0].status, send_status::kDone);
  EXPECT_FALSE(Showed("No progress"));
  EXPECT_EQ(door->exitInfo.timeLimit, 0);
}

// A call that ends inside a transfer leaves the sysop's status page in the
// drop file, not the transfer's "off" page, and the caller's output on.
TEST_F(Commands, ACallEndedInsideATransferKeepsTheSysopsStatusPage) {
  WriteFile("TEXT/NEXTUSER.ASC", RandomBytes(20000));
  WriteFile("TEXT/NEXTUSER.ANS", "colour note");
  struct Case {
    const char* name;
    bool upload;
  } cases[] = {{"download", false}, {"upload", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartCall();
    door->exitInfo.statusLinePage = 3;
    sys.link.RaiseCarrier();
    sys.link.DropCarrierAt(sys.clock.MonotonicMs() + 3000);
    sys.keyboard.Type("\r");
    RunDoor(*door, [this, &c](Door&) {
      if (c.upload) {
        ReceiveUpload(*transfers);
      } else {
        DownloadNote(*transfers, "NEXTUSER");
      }
    });
    EXPECT_EQ(door->exitInfo.statusLinePage, 3);
    EXPECT_FALSE(door->line.remoteSuspended);
    EXPECT_FALSE(door->statusLine.hold);
  }
}

TEST_F(Commands, DownloadNoteRefusesWithoutANoteOrInLocalMode) {
  sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 1000, "\r");
  DownloadNote(*transfers, "NEXTUSER");
  EXPECT_NE(Screen().find("You have to write first a note before you can download any."),
            std::string::npos);
  WriteFile("TEXT/NEXTUSER.ANS", "x");
  door->line.localMode = true;
  sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 1000, "\r");
  DownloadNote(*transfers, "NEXTUSER");
  EXPECT_NE(Screen().find("Sorry, no file transfer possible in 'local'-mode !!!"), std::string::npos);
  EXPECT_TRUE(seen.empty());  // nothing went to the line
}

TEST_F(Commands, CtrlXAbandonsTheDownload) {
  WriteFile("TEXT/NEXTUSER.ANS", "x");
  WriteFile("TEXT/NEXTUSER.ASC", "x");
  sys.keyboard.Type("a\x18");
  DownloadNote(*transfers, "NEXTUSER");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(ReadFile("RA/RA.LOG"), "");
}

// Bytes typed ahead are shown inert: a ^A does not wait for Enter, a ^K X
// does not hang up, AVATAR and ANSI commands and markup do nothing, and a
// flood beyond the limit is discarded, so the transfer starts.
TEST_F(Commands, TypedAheadBytesCannotActAndAFloodIsCut) {
  WriteFile("DOOR.TXT", "message text");
  door->bbs.doorDirectory = "C:\\";
  struct Case {
    std::string typed;
    std::string shown;
  } cases[] = {
      {"\r\x01" "a", "a"},
      {"\r\x0b" "Xb", "Xb"},
      {"\x16\x01\x1b[2Jc`f12:", "[2Jc`f12:"},
      {std::string(kTypedAheadLimit * 3, 'f'), std::string(80, 'f')},
  };
  rx.Attach();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::size_t files = rx.files.size();
    sys.link.CallerSends(c.typed);
    PressEnterTwice();
    DownloadFile(*transfers, "DOOR.TXT");
    ASSERT_EQ(rx.files.size(), files + 1);
    EXPECT_EQ(rx.files.back().data, "message text");
    EXPECT_TRUE(sys.link.Dtr());
    EXPECT_NE(Screen().find(c.shown), std::string::npos) << Screen();
  }
}

TEST_F(Commands, TypedCharactersAreShownLocallyNotPassedOn) {
  WriteFile("DOOR.TXT", "message text");
  door->bbs.doorDirectory = "C:\\";
  rx.Attach();
  sys.link.CallerSends("zz");
  PressEnterTwice();
  DownloadFile(*transfers, "DOOR.TXT");
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_EQ(rx.files[0].data, "message text");
  EXPECT_NE(ReadFile("RA/RA.LOG").find("KM: Download [Zmodem] DOOR.TXT"), std::string::npos);
  EXPECT_NE(Screen().find("Send 1 file."), std::string::npos);
  EXPECT_NE(Screen().find("zz"), std::string::npos);
  EXPECT_EQ(rx.files[0].info.find("zz"), std::string::npos);
}

TEST_F(Commands, UploadBecomesKmTmpReplacingAnOldOne) {
  WriteFile("KM.TMP", "old upload");
  tx.files.push_back({SenderPeer::Info("reply.txt", 11, 1797933600), "new message", 0});
  tx.Attach();
  ReceiveUpload(*transfers);
  EXPECT_EQ(ReadFile("KM.TMP"), "new message");
  EXPECT_FALSE(Exists("REPLY.TXT"));
  EXPECT_FALSE(door->line.remoteSuspended);
  EXPECT_FALSE(door->statusLine.hold);
}

TEST_F(Commands, OversizedOrFailedUploadLeavesNoKmTmp) {
  WriteFile("KM.TMP", "an earlier upload");  // must not pass for this one
  tx.files.push_back({SenderPeer::Info("big.txt", 9000, 1797933600), RandomBytes(9000), 0});
  tx.Attach();
  ReceiveUpload(*transfers);
  EXPECT_FALSE(Exists("KM.TMP"));
  EXPECT_FALSE(Exists("BIG.TXT"));
  EXPECT_NE(wire.find(std::string(8, '\x18')), std::string::npos);
  EXPECT_FALSE(door->line.remoteSuspended);
}

// The upload is received in the current directory, where the node's own
// files may be: a name that reaches for one of them (with or without a
// directory part, asking to resume it or not) finds it taken and is
// skipped, and the file keeps every byte.
TEST_F(Commands, AnUploadNeverTouchesAFileItDidNotMake) {
  const std::string drop = RandomBytes(2363, 71);
  struct Case {
    const char* offered;
    std::uint8_t conversion;
    const char* onDisk;
  } cases[] = {
      {"exitinfo.bbs", 0, "EXITINFO.BBS"},
      {"../EXITINFO.BBS", 0, "EXITINFO.BBS"},
      {"C:\\NODE1\\EXITINFO.BBS", kZcresum, "EXITINFO.BBS"},
      {"EXITINFO.BBS", kZcresum, "exitinfo.bbs"},  // names match whatever their case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    std::filesystem::remove(Path("EXITINFO.BBS"));
    std::filesystem::remove(Path("exitinfo.bbs"));
    WriteFile(c.onDisk, drop);
    seen.clear();
    tx = SenderPeer(*this);
    tx.Attach();
    // Longer than the file there, and (for the resume) of the same date.
    tx.files.push_back({SenderPeer::Info(c.offered, 3000, static_cast<unsigned long>(MTime(c.onDisk))),
                        RandomBytes(3000, 72), c.conversion});
    ReceiveUpload(*transfers);
    EXPECT_TRUE(ReadFile(c.onDisk) == drop);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("")), {}), 3);  // RA, TEXT and it
    EXPECT_FALSE(Exists("KM.TMP"));
    EXPECT_EQ(Headers(kZSKIP).size(), 1u);
    EXPECT_TRUE(tx.rposAt.empty());
    EXPECT_FALSE(door->line.remoteSuspended);
  }
}

// A batch of 20 leaves the first file as KM.TMP and nothing else; the
// files that were there before stay as they were.
TEST_F(Commands, OnlyTheFirstFileOfABatchIsKept) {
  WriteFile("KEEP.ME", "the sysop's");
  const auto before = std::distance(std::filesystem::directory_iterator(Path("")), {});
  for (int i = 1; i <= 20; ++i) {
    const std::string data = "file " + std::to_string(i);
    tx.files.push_back({SenderPeer::Info("f" + std::to_string(i) + ".txt", data.size(), 1797933600), data, 0});
  }
  tx.files.push_back({SenderPeer::Info("keep.me", 5, 1797933600), "taken", 0});
  tx.Attach();
  ReceiveUpload(*transfers);
  EXPECT_EQ(ReadFile("KM.TMP"), "file 1");
  EXPECT_EQ(ReadFile("KEEP.ME"), "the sysop's");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("")), {}), before + 1);
  EXPECT_TRUE(tx.gotFin);
}

// A sender that trickles bytes without ever sending data is ended by the
// retry budget, well before the caller's hour is up; nothing is left.
TEST_F(Commands, ATricklingUploadIsEndedByTheRetryBudget) {
  StartCall();
  bool started = false;
  tx.files.push_back({SenderPeer::Info("reply.txt", 11, 1797933600), "new message", 0});
  peer = [&](const Event& e) {
    if (e.kind == Event::kRaw || e.kind == Event::kData) return;
    if (e.type == kZRINIT && !started) return tx.Offer();
    if (e.type == kZRPOS && !started) {
      started = true;
      Trickle("**\x18" "B0", 20, 900000);  // fifty header-like bytes a second
    }
  };
  const std::uint64_t start = sys.clock.MonotonicMs();
  ReceiveUpload(*transfers);
  EXPECT_LT(sys.clock.MonotonicMs() - start, 60000u);
  EXPECT_EQ(transfers->engine().transferList()[0].status, receive_status::kFailed);
  EXPECT_TRUE(CancelSent());
  EXPECT_FALSE(Exists("KM.TMP"));
  EXPECT_FALSE(Exists("REPLY.TXT"));
  EXPECT_FALSE(door->line.remoteSuspended);
  EXPECT_FALSE(door->statusLine.hold);
}

TEST_F(Commands, MissingFossilDriverEndsTheDoorWithCodeOne) {
  sys.link.SetDriverPresent(false);
  int code = -1;
  try {
    ReceiveUpload(*transfers);
  } catch (const DoorHalt& halt) {
    code = halt.exitCode;
  }
  EXPECT_EQ(code, 1);
  EXPECT_NE(Screen().find("\x04 Fossil driver is not loaded."), std::string::npos);
}

}  // namespace
}  // namespace kelmar::test
