// The setup menu, the help menu and the version screen on the fake PC.
#include <gtest/gtest.h>

#include "app/help_screens.h"
#include "app/setup_menu.h"
#include "tests/screens/screens_fixture.h"

namespace kelmar::test {
namespace {

// The record is written to EXITINFO.BBS and decoded from it again, so the door starts with the
// data a host would have left. The changes after that are made in memory only, and the file gets
// them when the menu writes it.
class SetupTest : public ScreensFixture {
 protected:
  void SetUp() override {
    ScreensFixture::SetUp();
    WriteExitInfoFile("Test Caller", 2400);
    door->exitInfo = DecodeExitInfo(ReadFile("RA/EXITINFO.BBS"));
    // Both switches start as off, so the first press of their key in a test has to turn them on.
    // The cast is needed because the complement is computed as an int.
    door->exitInfo.user.attribute2 &= static_cast<std::uint8_t>(~kAttr2Avatar);
    door->exitInfo.user.attribute &= static_cast<std::uint8_t>(~kAttrFullScreenEditor);
    door->exitInfo.user.dateFormat = 1;
    door->exitInfo.emsiSession = 0;
    door->phase.exitInfoLoaded = true;
    door->bbs.raDirectory = "C:\\RA\\";
    door->emulation.ansiMode = true;
    door->emulation.avatarMode = false;
  }
  // Decodes the file afresh at each call, so a test sees what was really written and not the copy
  // in memory.
  ExitInfoRecord DropFile() const { return DecodeExitInfo(ReadFile("RA/EXITINFO.BBS")); }
};

// A menu letter opens a field, in upper or lower case, and Enter closes it. What does not fit is
// dropped while the rest of the keys go on being read, so surplus characters do not reach the menu
// as commands.
TEST_F(SetupTest, FieldsAreEditedWithinTheirLimits) {
  door->exitInfo.user.homePhone = "old";
  door->exitInfo.user.birthDate = "12-31-70";
  door->exitInfo.user.dataPhone = "";
  Keys("b0123456789012345\r");        // 16 digits typed, 12 kept
  Keys("Cabc+31-30-1234\r");           // letters refused
  Keys("ANew Place, far away from home\r");  // cut at 25
  Keys("D" + std::string(40, 'h') + "\r");
  // Enter alone erases the stored date instead of keeping it, and the menu then shows the empty
  // value as Invalid.
  Keys("E\r");                          // an empty birth date
  // The format is chosen with a single digit and needs no Enter.
  Keys("F3");
  Keys("S");
  SetupMenu(*door, "1.30");
  const UserRecord& user = door->exitInfo.user;
  EXPECT_EQ(user.homePhone, "012345678901");
  EXPECT_EQ(user.dataPhone, "+31-30-1234");
  EXPECT_EQ(user.location, "New Place, far away from ");
  EXPECT_EQ(user.handle, std::string(30, 'h'));
  EXPECT_EQ(user.birthDate, "");
  EXPECT_EQ(user.dateFormat, 3);
  // The last menu drawn shows the values.
  EXPECT_EQ(Row(9, 41, 49), "Invalid  ");
  EXPECT_EQ(Row(10, 41, 48), "YY-MM-DD");
  EXPECT_EQ(Row(6, 41, 52), "012345678901");
  EXPECT_EQ(Row(5, 41, 50), "< HIDDEN >");
  EXPECT_EQ(Row(3, 41, 51), "Test Caller");
}

// A number without a name leaves the name cell blank, but the birth date is still shown, with the
// month as letters.
TEST_F(SetupTest, UnknownDateFormatShowsNoName) {
  door->exitInfo.user.dateFormat = 7;
  door->exitInfo.user.birthDate = "12-31-70";
  Keys("S");
  SetupMenu(*door, "1.30");
  EXPECT_EQ(Row(10, 41, 50), std::string(10, ' '));
  EXPECT_EQ(Row(9, 41, 49), "31-Dec-70");
}

TEST_F(SetupTest, IemsiRowsOnlyAfterAnIemsiLogOn) {
  // The string is 49 characters long and the menu has room for 32, so 9 + 23 are shown, in columns
  // 41 to 72, and the last 8 columns of the row stay blank.
  door->exitInfo.iemsiSoftware = "TERM 2.0 " + std::string(40, 'x');
  door->exitInfo.iemsiProtocols = "ZMO,SLK";
  Keys("S");
  SetupMenu(*door, "1.30");
  // The strings are already filled in here, so it is the session flag and not their content that
  // decides whether the rows appear.
  EXPECT_EQ(Screen().find("Used IEMSI Software"), std::string::npos);
  door->exitInfo.emsiSession = 1;
  Keys("S");
  SetupMenu(*door, "1.30");
  EXPECT_EQ(Row(13, 41, 80), ("TERM 2.0 " + std::string(23, 'x')) + std::string(8, ' '));
  EXPECT_EQ(Row(14, 41, 47), "ZMO,SLK");
}

TEST_F(SetupTest, EditorSwitchNeedsAnExternalEditor) {
  Keys("GS");
  SetupMenu(*door, "1.30");
  // Without an editor command the key gives a message and must leave the bit as it was.
  EXPECT_EQ(door->exitInfo.user.attribute & kAttrFullScreenEditor, 0);
  EXPECT_NE(sys.link.Sent().find("No External editor defined....."), std::string::npos);

  door->bbs.host.editorCommand = "EDIT.BAT";
  Keys("gS");
  SetupMenu(*door, "1.30");
  // Read from the drop file, because the host learns of the new setting only from there. The next
  // run must clear the same bit again.
  EXPECT_NE(DropFile().user.attribute & kAttrFullScreenEditor, 0);
  EXPECT_NE(sys.link.Sent().find("External editor used for entering messages."), std::string::npos);
  Keys("GS");
  SetupMenu(*door, "1.30");
  EXPECT_EQ(DropFile().user.attribute & kAttrFullScreenEditor, 0);
}

// H writes the drop file and reads it back: the driver sends AVATAR at once.
TEST_F(SetupTest, AvatarSwitch) {
  Keys("HS");
  SetupMenu(*door, "1.30");
  EXPECT_TRUE(door->emulation.avatarMode);
  EXPECT_NE(DropFile().user.attribute2 & kAttr2Avatar, 0);
  EXPECT_NE(sys.link.Sent().find("Sending 'Avatar' codes."), std::string::npos);
  // Removes the menu's own output, so that the cursor move below is the only thing compared.
  sys.link.TakeSent();
  door->out->MoveCursor(5, 5);
  EXPECT_EQ(sys.link.TakeSent(), std::string("\x16\x08\x05\x05", 4));  // AVATAR/0 ^V^H row column

  Keys("HS");
  SetupMenu(*door, "1.30");
  EXPECT_FALSE(door->emulation.avatarMode);
  EXPECT_NE(sys.link.Sent().find("Avatar codes off."), std::string::npos);
}

// A DORINFO host leaves no EXITINFO.BBS to read back; the switch still works.
TEST_F(SetupTest, AvatarSwitchWithoutExitInfo) {
  // With the record marked as not loaded and the file removed, the new mode has to take effect
  // without the round trip through the drop file, and the door must not create one.
  door->phase.exitInfoLoaded = false;
  std::remove(Native("RA/EXITINFO.BBS").c_str());
  Keys("HS");
  SetupMenu(*door, "1.30");
  EXPECT_TRUE(door->emulation.avatarMode);
  EXPECT_FALSE(Exists("RA/EXITINFO.BBS"));
}

TEST_F(SetupTest, HelpMenu) {
  door->bbs.host.systemName = "Test BBS";
  Keys("x");
  HelpMenu(*door, "1.30");
  const std::string screen = Screen();
  EXPECT_NE(screen.find("[ Kelmar 1.30+ - Help Menu]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Q -> Quit Kelmar, back to Test BBS"), std::string::npos);
  EXPECT_NE(screen.find("T -> Download the message wich you currently reading"), std::string::npos);
  // Positions are column first, then row. The two codes are the lower right and lower left corners
  // of the frame in the PC character set, so this checks that the box is closed across the full
  // width.
  EXPECT_EQ(sys.video.At(80, 23).ch, 0xBE);
  EXPECT_EQ(sys.video.At(1, 23).ch, 0xD4);
  EXPECT_EQ(door->exitInfo.statusLinePage, 1);
}

TEST_F(SetupTest, VersionScreenNamesTheSerialDriver) {
  sys.link.SetIdentification("Test FOSSIL 5.0");
  door->bbs.modem.comPort = 2;
  Keys("\r");
  // The multitasker's name is passed in by the caller of the screen, while the driver's name is
  // asked from the link.
  VersionScreen(*door, "DESQview");
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Kelmar version 1.30+"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Running under DESQview"), std::string::npos);
  EXPECT_NE(screen.find("Test FOSSIL 5.0"), std::string::npos);
}

TEST_F(SetupTest, IdentificationSearch) {
  sys.link.SetDriverPresent(false);
  // With no driver present no port answers, so the search runs to its end: port 255 and 0 to 4
  // make 6 calls. A set com port counts from 1 and the driver from 0, so com port 5 asks port 4
  // only, which brings the total to 7.
  door->bbs.modem.comPort = 0;  // port 255 first, then 0 to 4
  const std::size_t before = sys.link.CallsOf(0x1B);
  EXPECT_EQ(FossilIdentification(door->pc.fossil, door->bbs.modem), "");
  EXPECT_EQ(sys.link.CallsOf(0x1B) - before, 6u);
  door->bbs.modem.comPort = 5;  // port 4 only
  EXPECT_EQ(FossilIdentification(door->pc.fossil, door->bbs.modem), "");
  EXPECT_EQ(sys.link.CallsOf(0x1B) - before, 7u);
}

}  // namespace
}  // namespace kelmar::test
