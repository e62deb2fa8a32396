// The status line: every line of every page for a known caller, the window
// it leaves the door, and the live fields.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "framework/core/input.h"
#include "pc/keyboard.h"
#include "services/host/language.h"
#include "tests/sysop/sysop_fixture.h"

namespace kelmar::test {
namespace {

// An 80-column row holding each text at its 1-based column.
std::string Place(std::initializer_list<std::pair<int, std::string>> parts) {
  // Later parts overwrite earlier ones. A text that passes column 80 makes the row longer, hence
  // the final cut to 80.
  std::string row(80, ' ');
  for (const auto& [column, text] : parts) row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return row.substr(0, 80);
}

// Fills in the caller and system fields that the pages print. The tests then draw a page and read
// rows 24 and 25 back from video memory. Name, location, security and time are not set here and
// come from SysopFixture.
class StatusLineTest : public SysopFixture {
 protected:
  void SetUp() override {
    // Status 3 shows the page marker as on at any hour, so the expected rows do not depend on the
    // paging hours.
    WriteText("RA/PAGESTAT.RA", "3\r\n");
    UserRecord& u = door->exitInfo.user;
    u.homePhone = "555-1234";
    u.dataPhone = "555-9876";
    u.lastTime = "13:45";
    u.lastDate = "03-04-26";
    u.firstDate = "01-15-20";
    u.noCalls = 42;
    u.birthDate = "03-05-70";
    u.uploadsK = 1200;
    u.uploads = 12;
    u.downloadsK = 3400;
    u.downloads = 34;
    // Bits print from the lowest up: 5 is bits 0 and 2, shown as X-X-----, and 1 is shown as
    // X-------.
    u.flags = {5, 0, 255, 1};
    // The outer blanks are there to be trimmed; page 4 shows the text without them.
    u.comment = "  Likes cats  ";
    u.msgsPosted = 77;
    u.lastRead = 1234;
    u.group = 3;
    u.credit = 100;
    u.handle = "Joey";
    // With this format the stored month-day-year 03-04-26 is shown as 04-Mar-26.
    u.dateFormat = 2;
    ExitInfoRecord& e = door->exitInfo;
    e.lastCallerName = "Ann Other";
    e.totalCalls = 9876;
    e.eventStatus = 1;
    e.eventStartTime = "04:00";
    e.eventErrorLevel = 5;
    door->bbs.language.name = "English";
    door->statusLine.texts.productLine = "Product line";
    door->statusLine.texts.creditLine = "Credit line";
  }
};

TEST_F(StatusLineTest, EveryLineOfEveryPage) {
  struct Case {
    int page;
    std::string row24, row25;
  } cases[] = {
      {1, Place({{1, "Joe Caller from Springfield at 0 bps"}, {59, "[PAGE ON]"}, {70, "[Line: 7]"}}),
       Place({{1, "Security: 50    Time: 45 mins "}, {44, "[ANSI]"}, {70, "[F9]=Help"}})},
      {2,
       Place({{1, "Voice#: 555-1234"},
              {23, "Last Call    : 13:45 on 04-Mar-26  First Call : 15-Jan-20"}}),
       Place({{1, "Data #: 555-9876"}, {23, "Times Called : 42"}, {48, "Age : 56"},
              {59, "Birthdate : 05-Mar-70"}})},
      {3, Place({{1, "UpLoads: 1200k, 12 files"}, {33, "Downloads: 3400k, 34 files"}}),
       Place({{1, "Flags: (A):X-X-----  (B):--------  (C):XXXXXXXX  (D):X-------"}})},
      {4, Place({{1, "Last Caller: Ann Other    Total System Calls : 9876"}, {68, "[Time:14:03]"}}),
       Place({{1, "Next Event: 04:00, errlvl: 5, Com: Likes cats"}})},
      {5, Place({{1, "Msgs posted    : 77"}, {30, "Highread : 1234"}, {59, "English"}, {68, "Group : 3"}}),
       Place({{1, "Netmail credit : 100"}, {30, "Handle   : Joey"}})},
      {6, Place({{1, "Product line"}}), Place({{1, "Credit line"}})},
      {7, Place({{1, "No IEMSI session established."}}), Place({})},
      {8, Place({}), Place({})},
      {9, Place({{1, std::string(kDefaultHelpLine1)}}), Place({{1, std::string(kDefaultHelpLine2)}})},
  };
  // Drawing the pages one after another over the same two rows also shows that a shorter page
  // wipes what the longer one before it left, as with the empty page 8.
  for (const Case& c : cases) {
    ShowStatusPage(*door, static_cast<std::uint8_t>(c.page), PageShow::kRedraw);
    EXPECT_EQ(door->exitInfo.statusLinePage, c.page);
    EXPECT_EQ(Row(24), c.row24) << "page " << c.page;
    EXPECT_EQ(Row(25), c.row25) << "page " << c.page;
    // The first and the last cell of the bar are checked, so the reverse colour 0x70 must reach
    // both ends and not just the text.
    EXPECT_EQ(Attr(1, 24), 0x70) << "page " << c.page;
    EXPECT_EQ(Attr(80, 25), 0x70) << "page " << c.page;
  }
  // Keeps the default text within one row, with a column to spare.
  EXPECT_EQ(kDefaultHelpLine2.size(), 79u);
}

TEST_F(StatusLineTest, PageOneMarksAndLongLines) {
  Remote();
  door->bbs.nodeNumber = 12;
  door->emulation.avatarMode = true;
  door->bbs.modem.errorFreeText = "ARQ";
  ExitInfoRecord& e = door->exitInfo;
  e.errorFreeConnect = 1;
  e.emsiSession = 1;
  e.sysopNext = 1;
  e.wantsChat = 1;
  // This name has 30 characters; with " from " and the 14 of the location it makes exactly 50, so
  // the speed is the first thing to be cut.
  e.user.name = "Abcdefghijklmnopqrstuvwxyz0123";
  e.user.location = "Somewhere Else";
  // Status 2 switches the marker to off whatever the time.
  WriteText("RA/PAGESTAT.RA", "2\r\n");
  ShowStatusPage(*door, 1, PageShow::kRedraw);
  // Cut to 50 before "[EMSI]"; the speed's error-free suffix is cut away with it.
  EXPECT_EQ(Row(24), Place({{1, "Abcdefghijklmnopqrstuvwxyz0123 from Somewhere Else"},
                            {52, "[EMSI]"}, {59, "[PAGE OFF]"}, {70, "[Line:12]"}}));
  EXPECT_EQ(Row(25), Place({{1, "Security: 50    Time: 45 mins "}, {39, "[SN]"}, {44, "[ANSI]"},
                            {51, "[AVT]"}, {57, "[WANTS CHAT]"}, {70, "[F9]=Help"}}));
  EXPECT_EQ(Attr(57, 25), 0x87);  // blinking light grey on black
  // The cell just before the marker keeps the bar's colour, so the blinking attribute covers the
  // marker only.
  EXPECT_EQ(Attr(56, 25), 0x70);

  // Without the session marker there is room for the speed, and the text from the modem follows it
  // after a slash.
  e.emsiSession = 0;
  e.user.name = "Joe";
  e.user.location = "Home";
  ShowStatusPage(*door, 1, PageShow::kRedraw);
  EXPECT_EQ(Row(24), Place({{1, "Joe from Home at 38400/ARQ bps"}, {59, "[PAGE OFF]"}, {70, "[Line:12]"}}));
}

// The text is split after its last blank: "TERM 2.0 ABC123" gives "TERM 2.0 " and "ABC123". A text
// without a blank goes to row 24 whole and leaves the serial number empty.
TEST_F(StatusLineTest, PageSevenSplitsTheSerialNumber) {
  door->exitInfo.emsiSession = 1;
  door->exitInfo.iemsiSoftware = "TERM 2.0 ABC123";
  door->exitInfo.iemsiRequests = "NEWS,MAIL";
  ShowStatusPage(*door, 7, PageShow::kRedraw);
  EXPECT_EQ(Row(24), Place({{1, "Remote is using TERM 2.0 "}}));
  EXPECT_EQ(Row(25), Place({{1, "Serial number ABC123"}, {71, "NEWS,MAIL"}}));
  door->exitInfo.iemsiSoftware = "Solo";
  ShowStatusPage(*door, 7, PageShow::kRedraw);
  EXPECT_EQ(Row(24), Place({{1, "Remote is using Solo"}}));
  EXPECT_EQ(Row(25), Place({{1, "Serial number "}, {71, "NEWS,MAIL"}}));
}

// The age is the difference in years, less one before the birthday: 12-31-70 on 30 December 1993
// is 23 - 1 = 22. A two-digit year later than the current one belongs to the century before, so in
// 2026 the year 70 is 1970 and 00 is 2000. A date that is not a real month and day gives 0.
TEST(CallerAge, TwoDigitYears) {
  struct Case {
    const char* birth;
    unsigned year, month, day, age;
  } cases[] = {
      {"12-31-70", 1993, 12, 30, 22}, {"12-31-70", 1993, 12, 31, 23}, {"12-31-70", 1994, 1, 1, 23},
      {"00-00-00", 1993, 6, 1, 0},    {"13-01-70", 1993, 6, 1, 0},    {"ab-cd-ef", 1993, 6, 1, 0},
      {"06-01-93", 1993, 6, 1, 0},    {"", 1993, 6, 1, 0},
      // Born in the century before the date's: not 0, as a two-digit
      // comparison alone would give.
      {"03-05-70", 2026, 3, 5, 56},   {"03-06-70", 2026, 3, 5, 55},   {"01-01-00", 2026, 1, 1, 26},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CallerAge(c.birth, c.year, c.month, c.day), c.age) << c.birth << " " << c.year;
}

// The window's bottom row decides who owns rows 24 and 25: at 23 they are the status line's, at 25
// the door's. Page 10 hands them over, and another page takes them back.
TEST_F(StatusLineTest, PagesSetTheWindowAndTenFreesTheRows) {
  ShowStatusPage(*door, 1, PageShow::kRedraw);
  EXPECT_EQ(sys.video.WindowBottom(), 23);
  // F10: the rows are blanked in colour 7 and the door may write there.
  sys.video.SetCursor(5, 20);
  // Clearing the two rows must not move the door's cursor, which is checked below.
  ShowStatusPage(*door, 10, PageShow::kRedraw);
  EXPECT_EQ(sys.video.WindowBottom(), 25);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Attr(1, 25), 7);
  EXPECT_EQ(sys.video.CursorColumn(), 5);
  EXPECT_EQ(sys.video.CursorRow(), 20);
  door->out->MoveCursor(1, 25);
  Write(*door, "bottom row");
  EXPECT_EQ(Row(25).substr(0, 10), "bottom row");
  // F10 again leaves the door's rows alone.
  ShowStatusPage(*door, 10, PageShow::kRedraw);
  // By now the rows may hold the door's output, so page 10 must not blank them again, even with a
  // redraw asked for.
  EXPECT_EQ(Row(25).substr(0, 10), "bottom row");
  // F1: back to 23 rows; the cursor on row 25 moves to row 23.
  ShowStatusPage(*door, 1, PageShow::kRedraw);
  EXPECT_EQ(sys.video.WindowBottom(), 23);
  // The cursor stood after the ten characters on row 25. Only its row is pulled into the smaller
  // window; column 11 stays.
  EXPECT_EQ(sys.video.CursorRow(), 23);
  EXPECT_EQ(sys.video.CursorColumn(), 11);
  door->out->MoveCursor(1, 25);
  // A move below the window is held at its last row, which keeps the door off the status line.
  EXPECT_EQ(sys.video.CursorRow(), 23);
}

TEST_F(StatusLineTest, ShowsOnlyWhenAskedAndKeepsTheColour) {
  // A colour unlike the bar's 0x70, so a status draw that fails to put the door's colour back is
  // noticed.
  door->out->SetCurrentColour(0x1E);
  ShowStatusPage(*door, 1, PageShow::kRedraw);
  // Positions are 0-based here, so 0 and 23 mean column 1 of row 24. The text serves as a mark
  // that a real redraw would replace.
  DirectStatusWrite(door->pc.video, *door->out, 0, 23, "scribble");
  ShowStatusPage(*door, 1);  // the current page: nothing
  EXPECT_EQ(Row(24).substr(0, 8), "scribble");
  // A number that is no page must leave both the stored page and the screen as they are.
  for (int bad : {0, 21, 30, 255}) ShowStatusPage(*door, static_cast<std::uint8_t>(bad));
  EXPECT_EQ(door->exitInfo.statusLinePage, 1);
  ShowStatusPage(*door, 1, PageShow::kRedraw);  // a redraw
  EXPECT_EQ(Row(24).substr(0, 8), "Joe Call");
  EXPECT_EQ(door->out->CurrentColour(), 0x1E);
  // Offset 75 is column 76, which leaves five cells, so 12345 is written and the rest is dropped
  // instead of running past the end of the screen.
  DirectStatusWrite(door->pc.video, *door->out, 75, 24, "123456789");  // cut at column 80
  EXPECT_EQ(Row(25).substr(75), "12345");
  // The text takes the door's current colour.
  EXPECT_EQ(Attr(76, 25), 0x1E);
}

// Polling for a key handles the status keys on the way and reports nothing to the door. While the
// line is held, F1 is still consumed but the page stays at 3.
TEST_F(StatusLineTest, FunctionKeysSwitchPagesUnlessHeld) {
  ShowStatusPage(*door, 1, PageShow::kRedraw);
  sys.keyboard.TypeExtended(pc::scan::kF3);
  EXPECT_FALSE(KeyWaiting(*door));  // F3 is not a key for the door
  EXPECT_EQ(door->exitInfo.statusLinePage, 3);
  door->statusLine.hold = true;
  sys.keyboard.TypeExtended(pc::scan::kF1);
  EXPECT_FALSE(KeyWaiting(*door));
  EXPECT_EQ(door->exitInfo.statusLinePage, 3);
}

TEST_F(StatusLineTest, LiveFieldsChangeOnlyWhatChanged) {
  ShowStatusPage(*door, 1, PageShow::kRedraw);
  DirectStatusWrite(door->pc.video, *door->out, 0, 24, "x");  // a mark that a full redraw would wipe
  // Nothing has changed since the page was drawn, so this must write nothing and leave the mark.
  RefreshStatusLine(*door);
  EXPECT_EQ(Row(25)[0], 'x');
  door->exitInfo.timeLimit = 9;
  RefreshStatusLine(*door);
  // The label before the value takes 22 characters. The trailing blanks matter, because "9 mins"
  // is shorter than "45 mins" and would leave its end behind.
  EXPECT_EQ(Row(25).substr(22, 10), "9 mins    ");
  EXPECT_EQ(Row(25)[0], 'x');
  door->exitInfo.wantsChat = 1;
  RefreshStatusLine(*door);
  // Offset 56 is column 57, the place where a full draw of page 1 puts the same marker.
  EXPECT_EQ(Row(25).substr(56, 12), "[WANTS CHAT]");
  EXPECT_EQ(Attr(57, 25), 0x87);
  // Going off leaves the marker until the page is drawn again.
  door->exitInfo.wantsChat = 0;
  RefreshStatusLine(*door);
  EXPECT_EQ(Row(25).substr(56, 12), "[WANTS CHAT]");
  ShowStatusPage(*door, 1, PageShow::kRedraw);
  EXPECT_EQ(Row(25).substr(56, 12), std::string(12, ' '));

  // Page 4's clock: redrawn once more than a minute of ticks has passed.
  ShowStatusPage(*door, 4, PageShow::kRedraw);
  // 50 s since the page was drawn is not enough, so the old text stays; the 11 s below bring it to
  // 61 s and the time is drawn again.
  sys.clock.Advance(50'000);
  RefreshStatusLine(*door);
  EXPECT_EQ(Row(24).substr(67, 12), "[Time:14:03]");
  sys.clock.Advance(11'000);
  RefreshStatusLine(*door);
  EXPECT_EQ(Row(24).substr(67, 12), "[Time:14:04]");
  // Across midnight the tick count falls: the clock is redrawn.
  sys.clock.SetTimeOfDay(0, 0, 30);
  RefreshStatusLine(*door);
  EXPECT_EQ(Row(24).substr(67, 12), "[Time:00:00]");
}

}  // namespace
}  // namespace kelmar::test
