// The door's download and upload commands on a fresh Door on the fake PC,
// with a scripted Zmodem peer on the caller's line.
#include <memory>

#include "framework/door.h"
#include "framework/exit_chain.h"
#include "framework/output_driver.h"
#include "tests/zmodem/rig.h"
#include "zmodem/transfer_commands.h"

namespace kelmar::zmodem {
namespace {

using namespace testing;

// The byte packs speed in bits 7-5, parity in 4-3, stop bits in bit 2 and data bits in 1-0. For
// 2400 N 1 8 that is 101 00 0 11, or 0xA3. For 300 E 2 7 it is 010 11 1 10, or 0x5E. Speeds
// without a code of their own, here 14400 and 100, leave the top three bits zero, and the parity
// letter may be in either case.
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

// Each test prepares files, keys and a peer first, then calls one command, which runs to its end
// on fake time before the checks look at disk, log, screen and line.
struct Commands : Rig {
  std::unique_ptr<Door> door;
  std::unique_ptr<DoorTransfers> transfers;
  ReceiverPeer rx{*this};
  SenderPeer tx{*this};

  void SetUp() override {
    Rig::SetUp();
    std::filesystem::create_directories(Path("RA"));
    std::filesystem::create_directories(Path("TEXT"));
    // The door comes before the transfers, which are built on a reference to it; TearDown releases
    // them in the opposite order.
    door = std::make_unique<Door>(sys.pc());
    door->host.textPath = "C:\\TEXT\\";
    door->host.logFileName = "C:\\RA\\RA.LOG";
    door->modem.comPort = 1;
    // This speed reaches the line parameters that the first download test checks.
    door->exitInfo.baudRate = 2400;
    transfers = std::make_unique<DoorTransfers>(*door);
  }
  void TearDown() override {
    transfers.reset();
    door.reset();
  }
  // The text of a row of the local screen.
  std::string Row(int row) const {
    std::string s;
    for (int c = 1; c <= pc::kColumns; ++c) s += static_cast<char>(sys.video.At(c, row).ch);
    return s;
  }
  // Rows are joined by line breaks, so a searched text matches only if it stands whole on one row.
  std::string Screen() const {
    std::string s;
    for (int r = 1; r <= pc::kRows; ++r) s += Row(r) + "\n";
    return s;
  }
  // Enter now (the confirmation) and again much later (the continue prompt).
  void PressEnterTwice() {
    sys.keyboard.Type("\r");
    // Queued at once, this key could be read before the prompt it is meant for is on the screen.
    sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 60000, "\r");
  }
};

TEST_F(Commands, DownloadNoteSendsBothNoteFiles) {
  WriteFile("TEXT/NEXTUSER.ASC", "plain note\r\n");
  WriteFile("TEXT/NEXTUSER.ANS", "\x1b[1;33mcolour note\r\n");
  // The peer must be listening before the command starts, since the command returns only when the
  // transfer is over.
  rx.Attach();
  PressEnterTwice();
  DownloadNote(*transfers, "NEXTUSER");
  ASSERT_EQ(rx.files.size(), 2u);
  // The explicit length keeps the NUL that ends the name: 12 characters and the NUL make 13.
  EXPECT_EQ(rx.files[0].info.substr(0, 13), std::string("nextuser.asc\0", 13));
  EXPECT_EQ(rx.files[0].data, "plain note\r\n");
  EXPECT_EQ(rx.files[1].data, "\x1b[1;33mcolour note\r\n");
  // Both files travel in one session, so the closing ZFIN comes once, not once per file.
  EXPECT_EQ(rx.zfins, 1);
  EXPECT_NE(ReadFile("RA/RA.LOG").find("KM: Download [Zmodem] NEXTUSER.ASC/ANS"), std::string::npos);
  EXPECT_NE(Screen().find("Send 2 files."), std::string::npos);
  EXPECT_FALSE(door->remoteSuspended);
  EXPECT_FALSE(door->statusLineHold);
  ASSERT_FALSE(sys.link.LineParameters().empty());
  EXPECT_EQ(sys.link.LineParameters().back(), 0xA3);  // 2400 8N1
}

TEST_F(Commands, DownloadNoteRefusesWithoutANoteOrInLocalMode) {
  sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 1000, "\r");
  DownloadNote(*transfers, "NEXTUSER");
  EXPECT_NE(Screen().find("You have to write first a note before you can download any."),
            std::string::npos);
  // With a note now present, the refusal can only come from local mode.
  WriteFile("TEXT/NEXTUSER.ANS", "x");
  door->localMode = true;
  sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 1000, "\r");
  DownloadNote(*transfers, "NEXTUSER");
  EXPECT_NE(Screen().find("Sorry, no file transfer possible in 'local'-mode !!!"), std::string::npos);
  EXPECT_TRUE(seen.empty());  // nothing went to the line
}

TEST_F(Commands, CtrlXAbandonsTheDownload) {
  WriteFile("TEXT/NEXTUSER.ANS", "x");
  WriteFile("TEXT/NEXTUSER.ASC", "x");
  // The "a" neither confirms nor abandons; Ctrl-X after it ends the prompt before any byte is sent
  // or a log entry written.
  sys.keyboard.Type("a\x18");
  DownloadNote(*transfers, "NEXTUSER");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(ReadFile("RA/RA.LOG"), "");
}

TEST_F(Commands, TypedCharactersAreShownLocallyNotPassedOn) {
  WriteFile("DOOR.TXT", "message text");
  // The file was written to the root of the fake drive, so the door directory has to point there.
  door->doorDirectory = "C:\\";
  rx.Attach();
  // These characters come from the caller, not the local keyboard, and are waiting when the
  // command starts.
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
  // The announced size, 11, matches the length of "new message".
  tx.files.push_back({SenderPeer::Info("reply.txt", 11, 1797933600), "new message", 0});
  tx.Attach();
  ReceiveUpload(*transfers);
  EXPECT_EQ(ReadFile("KM.TMP"), "new message");
  // The upload is kept under the fixed name alone, not under the one the sender gave.
  EXPECT_FALSE(Exists("REPLY.TXT"));
  EXPECT_FALSE(door->remoteSuspended);
  EXPECT_FALSE(door->statusLineHold);
}

TEST_F(Commands, OversizedOrFailedUploadLeavesNoKmTmp) {
  tx.files.push_back({SenderPeer::Info("big.txt", 9000, 1797933600), RandomBytes(9000), 0});
  tx.Attach();
  ReceiveUpload(*transfers);
  EXPECT_FALSE(Exists("KM.TMP"));
  EXPECT_FALSE(Exists("BIG.TXT"));
  // A run of eight CANs on the line shows that the transfer was cancelled, not just discarded
  // after it arrived.
  EXPECT_NE(wire.find(std::string(8, '\x18')), std::string::npos);
  EXPECT_FALSE(door->remoteSuspended);
}

TEST_F(Commands, MissingFossilDriverEndsTheDoorWithCodeOne) {
  sys.link.SetDriverPresent(false);
  // No halt leaves -1 here, so a command that returns normally fails the check too.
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
}  // namespace kelmar::zmodem
