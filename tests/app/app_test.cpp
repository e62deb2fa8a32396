// The door program on the fake PC: start-up, the title screen, the main
// menu and the ways back to the BBS.
#include <gtest/gtest.h>

#include <array>

#include "app/kelmar_app.h"
#include "pc/keyboard.h"
#include "tests/harness/kelmar_fixture.h"

namespace kelmar::test {
namespace {

using AppTest = KelmarFixture;

// Enter leaves the title screen and the q a second later quits from the menu.
TEST_F(AppTest, CallerQuitsFromTheMenu) {
  RemoteCaller();
  CallerKeys(5000, "\rq");
  EXPECT_EQ(Run(), 0);
  const std::string sent = sys.link.Sent();
  EXPECT_NE(sent.find("\xFE Kelmar v1.30 firing up.... "), std::string::npos);
  EXPECT_NE(sent.find("Write note to next user"), std::string::npos);
  EXPECT_NE(sent.find("min. remaining"), std::string::npos);
  EXPECT_NE(sent.find("Returning to Test BBS"), std::string::npos);
  const std::string log = Log();
  const auto fired = log.find("RA01 Kelmar fired up\r\n");
  const auto closed = log.find("RA01 Kelmar closed, Return to BBS\r\n");
  ASSERT_NE(fired, std::string::npos) << log;
  ASSERT_NE(closed, std::string::npos) << log;
  EXPECT_LT(fired, closed);
  // The drop file must still decode after the run and hold a five-character time, hours and
  // minutes with a colon between.
  EXPECT_EQ(DecodeExitInfo(ReadFile("RA/EXITINFO.BBS")).timeOfWrite.size(), 5u);
  EXPECT_FALSE(sys.link.Open());
}

TEST_F(AppTest, EnterRedrawsTheMenuAndOtherKeysAreIgnored) {
  RemoteCaller();
  // Enter at 5000 leaves the title screen, Enter at 6000 redraws the menu, x at 7000 does nothing
  // and Q at 8000 quits.
  CallerKeys(5000, "\r\rxQ");
  EXPECT_EQ(Run(), 0);
  const std::string sent = sys.link.Sent();
  const auto first = sent.find("Write note to next user");
  ASSERT_NE(first, std::string::npos);
  // The search starts one past the first hit, so only a second drawing of the menu can satisfy it.
  EXPECT_NE(sent.find("Write note to next user", first + 1), std::string::npos);
}

TEST_F(AppTest, MissingOrShortConfigurationLeavesInOrder) {
  for (bool shortFile : {false, true}) {
    SCOPED_TRACE(shortFile);
    RemoteCaller();
    if (shortFile) {
      WriteText("DOOR/KELMAR.CFG", std::string(399, '\0'));
    } else {
      // The removal must succeed, or this pass would run with a good configuration and prove
      // nothing.
      ASSERT_EQ(std::remove(Native("DOOR/KELMAR.CFG").c_str()), 0);
    }
    // The second pass needs a Door that has not already run to its end.
    door = std::make_unique<Door>(sys.pc());
    // Empties the sent text so that the searches below see this pass alone.
    sys.link.TakeSent();
    EXPECT_EQ(Run(), 0);
    const std::string sent = sys.link.TakeSent();
    EXPECT_NE(sent.find(shortFile ? "Error reading file " : "Error opening file "), std::string::npos);
    EXPECT_NE(sent.find("C:\\DOOR\\KELMAR.CFG"), std::string::npos);
    EXPECT_NE(sent.find("Returning to Test BBS"), std::string::npos);
    EXPECT_NE(Log().find("Kelmar closed, Return to BBS"), std::string::npos);
    WriteDoorConfig();
  }
}

TEST_F(AppTest, PlainTextCallerIsTurnedAway) {
  // The image is edited and written again with both graphics bits cleared; the masks leave the
  // other attribute bits as they were.
  auto image = WriteExitInfoFile("Test Caller", 2400);
  image[675] &= static_cast<std::uint8_t>(~kAttrAnsi);
  image[676] &= static_cast<std::uint8_t>(~kAttr2Avatar);
  WriteFile("RA/EXITINFO.BBS", image);
  sys.link.RaiseCarrier();
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(sys.link.Sent().find("Sorry, Kelmar requires ANSI or AVATAR !!!"), std::string::npos);
  EXPECT_NE(Log().find("KM: Terminated!, no ANSI or AVATAR"), std::string::npos);
  // A caller who is refused leaves without the usual closing line in the log.
  EXPECT_EQ(Log().find("Kelmar closed"), std::string::npos);
}

// The # is pressed at the main menu under another name; Q must still quit from there.
TEST_F(AppTest, InternalMenuOnlyForItsName) {
  RemoteCaller("Someone");
  CallerKeys(5000, "\r#Q");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(sys.link.Sent().find("Uitloggen"), std::string::npos);
}

TEST_F(AppTest, InternalMenuLogout) {
  RemoteCaller("Kelmar Sysop");
  // Enter leaves the title screen, # opens the internal menu, ! asks for the logout and j answers
  // its [j/N] question with yes.
  CallerKeys(5000, "\r#!j");
  EXPECT_EQ(Run(), 0);
  const std::string sent = sys.link.Sent();
  EXPECT_NE(sent.find("Uitloggen"), std::string::npos);
  EXPECT_NE(sent.find("Wil je nu uitlogen ? [j/N] :"), std::string::npos);
  // The logout drops DTR to end the call, and so does not log a return to the BBS.
  EXPECT_FALSE(sys.link.Dtr());
  EXPECT_EQ(Log().find("Kelmar closed"), std::string::npos);
}

TEST_F(AppTest, AltHDoesNothingLocallyAfterTheInternalMenu) {
  WriteExitInfoFile("Kelmar Sysop", 0);
  sys.keyboard.TypeAt(5000, "\r");
  sys.keyboard.TypeAt(6000, "#");
  sys.keyboard.TypeAt(7000, "*");
  sys.keyboard.TypeExtendedAt(8000, pc::scan::kAltH);
  sys.keyboard.TypeAt(9000, "Q");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(Log().find("Kelmar closed, Return to BBS"), std::string::npos);  // Q, not ALT-H
}

TEST_F(AppTest, AltQLeavesFromAnywhere) {
  WriteExitInfoFile("Test Caller", 0);
  sys.keyboard.TypeExtendedAt(2000, pc::scan::kAltQ);  // during the title screen
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(Log().find("Kelmar closed, Return to BBS"), std::string::npos);
}

TEST_F(AppTest, BuiltInMenuLayout) {
  WriteExitInfoFile("Test Caller", 0);
  sys.keyboard.TypeAt(5000, "\r");
  sys.keyboard.TypeAt(9000, "Q");
  std::string screen;
  std::array<std::uint8_t, 25> column80{};
  // The hook runs before the door's waits and copies the screen once, at the first wait after 7000
  // ms: Enter at 5000 has brought up the menu, and Q at 9000 has not yet ended it.
  sys.waiter.beforeWait = [&] {
    if (screen.empty() && sys.clock.MonotonicMs() > 7000) {
      screen = Screen();
      for (int row = 1; row <= 25; ++row) column80[row - 1] = sys.video.At(80, row).ch;
    }
  };
  EXPECT_EQ(Run(), 0);
  // Stops here if no wait fell in that period, as there would be no screen to check.
  ASSERT_FALSE(screen.empty());
  // Every item line is 79 characters with the bar at column 80.
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(column80[row - 1], 0xDB) << "row " << row;
  EXPECT_NE(screen.find(std::string(20, ' ') + "[W] Write note to next user"), std::string::npos);
  EXPECT_NE(screen.find(std::string(31, ' ') + "[Q] Quit to BBS"), std::string::npos);
  EXPECT_NE(screen.find(std::string(80, '\xDF')), std::string::npos);
  EXPECT_NE(screen.find("[30] min. remaining :"), std::string::npos);
}

TEST_F(AppTest, MenuFileReplacesTheBuiltInMenu) {
  WriteDoorConfig("MENU");
  WriteText("MENU.ANS", "My own menu");
  RemoteCaller();
  CallerKeys(5000, "\rQ");
  EXPECT_EQ(Run(), 0);
  const std::string sent = sys.link.Sent();
  EXPECT_NE(sent.find("My own menu"), std::string::npos);
  EXPECT_EQ(sent.find("Write note to next user"), std::string::npos);
  EXPECT_EQ(sent.find("min. remaining"), std::string::npos);
  EXPECT_NE(Log().find("Kelmar closed, Return to BBS"), std::string::npos);  // same keys
}

TEST_F(AppTest, CentringAndAddresses) {
  // Four characters on an 80-column line leave (80 - 4) / 2 = 38 spaces in front; text wider than
  // the line comes back unchanged.
  EXPECT_EQ(CentreText("abcd"), std::string(38, ' ') + "abcd");
  EXPECT_EQ(CentreText(std::string(90, 'x')), std::string(90, 'x'));
  EXPECT_EQ(AddressText(2, 280, 1, 0), "2:280/1.0");
  // Four five-digit numbers with three separators would take 23 characters, but the result holds
  // just 16.
  EXPECT_EQ(AddressText(65535, 65535, 65535, 65535).size(), 16u);
}

}  // namespace
}  // namespace kelmar::test
