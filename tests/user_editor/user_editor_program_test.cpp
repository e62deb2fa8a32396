// The built door with a caller waiting at the main menu and the sysop at the
// console pty: ALT-E, the form, the answer, and the drop file the door
// writes back at the end, compared byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "services/host/crc32.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/drop_file.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;


// What the sysop's console keys send.
constexpr std::string_view kAltE = "\x1b" "e";
constexpr std::string_view kShiftTab = "\x1b[Z";
std::string Tabs(int n) { return std::string(static_cast<std::size_t>(n), '\t'); }

// A screen's cells (rows 1 to `rows`) and its cursor.
struct Picture {
  std::vector<pc::Cell> cells;
  int column = 0, row = 0;
  bool operator==(const Picture&) const = default;
};
Picture Take(const VtScreen& screen, int rows) {
  Picture p;
  for (int row = 1; row <= rows; ++row)
    for (int column = 1; column <= screen.Columns(); ++column) p.cells.push_back(screen.Cell(column, row));
  p.column = screen.CursorColumn();
  p.row = screen.CursorRow();
  return p;
}

class UserEditorProgramTest : public ::testing::Test {
 protected:
  UserEditorProgramTest() {
    WriteHarnessBbs(h);
    given = HarnessCaller();
    given.user.attribute = kAttrAnsi;
    given.user.attribute2 = 0;
    given.user.security = 20;
    given.user.flags[0] = 0;
    given.user.passwordCrc = NameCrc("OLD");
    given.user.screenLength = 24;
    h.WriteFile("RA/EXITINFO.BBS", Bytes(EncodeExitInfo(given)));
  }

  void StartToMenu() {
    test::StartToMenu(h, h.Dir());
    h.WaitUntilIdle();
    callerBefore = Take(h.CallerScreen(), 25);
    consoleBefore = Take(h.ConsoleScreen(), 25);
    callerBytes = h.CallerBytes().size();
  }

  void OpenForm() {
    h.SysopTypes(kAltE);
    ASSERT_TRUE(h.WaitForConsoleText("Edit user", kWait));
    h.WaitUntilIdle();
  }
  // Escape, and what it leads to on the console.
  void Escape(const std::function<bool()>& done) {
    h.SysopTypes("\x1b");
    ASSERT_TRUE(h.WaitFor(done, kWait));
    h.WaitUntilIdle();
  }
  bool FormOpen() { return h.ConsoleScreen().Contains("Edit user"); }
  bool Asking() { return h.ConsoleScreen().Contains("Save changes (Y/n)"); }
  // The console's cursor comes to `column`, `row` once the keys typed so
  // far have taken effect.
  void ExpectCursor(int column, int row) {
    const VtScreen& console = h.ConsoleScreen();
    EXPECT_TRUE(h.WaitFor([&] { return console.CursorColumn() == column && console.CursorRow() == row; }, kShortWait))
        << "cursor at " << console.CursorColumn() << "," << console.CursorRow() << "\n" << console.Text();
  }

  // The form has closed: the caller got nothing and sees what it saw, and
  // the sysop's screen is back, cursor included (rows 1 to `rows`: below
  // them the status line shows the record as it is now).
  void ExpectBackAsBefore(int rows = 25) {
    ASSERT_TRUE(h.WaitFor([this] { return !FormOpen() && !Asking(); }, kWait));
    h.WaitUntilIdle();
    EXPECT_EQ(h.CallerBytes().size(), callerBytes) << h.CallerBytes().substr(callerBytes);
    EXPECT_TRUE(Take(h.CallerScreen(), 25) == callerBefore);
    const Picture console = Take(h.ConsoleScreen(), rows);
    Picture before = consoleBefore;
    before.cells.resize(console.cells.size());
    EXPECT_TRUE(console == before) << h.ConsoleScreen().Text();
  }

  // The caller quits; the drop file holds `expected` but for the time of
  // the write.
  void QuitAndExpect(const ExitInfoRecord& expected) {
    QuitAtMainMenu(h);
    EXPECT_TRUE(WrittenBackButTheTime(h.ReadFile("RA/EXITINFO.BBS").value_or(""), Bytes(EncodeExitInfo(expected))));
  }

  Harness h;
  ExitInfoRecord given;
  Picture callerBefore, consoleBefore;
  std::size_t callerBytes = 0;
};

TEST_F(UserEditorProgramTest, SecurityAndFlagsKeptWithY) {
  StartToMenu();
  OpenForm();
  ExpectCursor(27, 2);  // behind the name
  h.SysopTypes(kShiftTab);
  ExpectCursor(73, 16);  // Language, behind its "1"
  h.SysopTypes("\t");
  ExpectCursor(27, 2);
  h.SysopTypes(Tabs(4) + "50\t" + Tabs(2) + "X-x-----");
  ExpectCursor(21, 10);  // behind B flags
  h.SysopTypes(Tabs(31) + "\r");
  ASSERT_TRUE(h.WaitForConsoleText("Edit flags", kWait));
  ExpectCursor(74, 3);
  h.SysopTypes(kShiftTab);
  ExpectCursor(74, 18);
  h.SysopTypes("\t");
  ExpectCursor(74, 3);
  Escape([this] { return !h.ConsoleScreen().Contains("Edit flags"); });
  EXPECT_TRUE(FormOpen());
  Escape([this] { return Asking(); });
  h.SysopTypes("y");
  ExpectBackAsBefore(23);
  EXPECT_NE(h.ConsoleScreen().Row(25).find("Security: 50"), std::string::npos);

  ExitInfoRecord expected = given;
  expected.user.security = 50;
  expected.user.flags[0] = 0x05;
  QuitAndExpect(expected);
}

TEST_F(UserEditorProgramTest, NoRestoresTheRecordAndThePassword) {
  StartToMenu();
  OpenForm();
  h.SysopTypes(Tabs(3) + "\r");
  ASSERT_TRUE(h.WaitForConsoleText("Enter new password? (y,N)", kWait));
  h.SysopTypes("y");
  ASSERT_TRUE(h.WaitForConsoleText("New password :", kWait));
  h.SysopTypes("Mysecret\r");
  h.SysopTypes("99\t" + Tabs(2) + "XXXXXXXX");
  Escape([this] { return Asking(); });
  h.SysopTypes("n");
  ExpectBackAsBefore();
  EXPECT_EQ(h.ConsoleBytes().find("ysecret"), std::string::npos);
  QuitAndExpect(given);
  EXPECT_EQ(h.ReadFile("RA/RA.LOG").value_or("").find("ysecret"), std::string::npos);
}

TEST_F(UserEditorProgramTest, SecurityOf70000IsRefused) {
  StartToMenu();
  OpenForm();
  h.SysopTypes(Tabs(4) + "70000\t");
  h.WaitUntilIdle();    // the Tab has been taken: the cursor is where it left it
  ExpectCursor(18, 6);  // still in Security, behind what was typed
  EXPECT_NE(h.ConsoleScreen().Row(6).find("Security: 70000"), std::string::npos);
  Escape([this] { return !FormOpen(); });
  EXPECT_FALSE(Asking());
  ExpectBackAsBefore();
  QuitAndExpect(given);
}

TEST_F(UserEditorProgramTest, EscapeAtOnceAsksNothing) {
  StartToMenu();
  OpenForm();
  Escape([this] { return !FormOpen(); });
  ExpectBackAsBefore();
  EXPECT_EQ(h.ConsoleBytes().find("Save changes"), std::string::npos);
  QuitAndExpect(given);
}

TEST_F(UserEditorProgramTest, OnlyTheTimeRemainingChangedAsksNothingAndKeepsIt) {
  StartToMenu();
  OpenForm();
  h.SysopTypes(Tabs(34) + "\x19" "55\t");
  ExpectCursor(46, 12);  // Screen length, behind its 24
  Escape([this] { return !FormOpen(); });
  ExpectBackAsBefore(23);
  EXPECT_EQ(h.ConsoleBytes().find("Save changes"), std::string::npos);
  ExitInfoRecord expected = given;
  expected.timeLimit = 55;
  QuitAndExpect(expected);
}

}  // namespace
}  // namespace kelmar::test
