// The note editor and its files, reading the note back, and the printer
// note, on the fake PC.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "app/note.h"
#include "app/printer_note.h"
#include "pc/keyboard.h"
#include "tests/notes/note_layout.h"
#include "tests/screens/screens_fixture.h"

namespace kelmar::test {
namespace {

using namespace pc::scan;

// Sets up a caller, a system name and a note layout with known values, which Expected repeats by
// hand. A change in SetUp must be made there too. The caller's date format (1) and the note's (5)
// differ on purpose, so a mix-up of the two shows in the output.
class NoteTest : public ScreensFixture {
 protected:
  void SetUp() override {
    ScreensFixture::SetUp();
    MakeDir("TEXT");
    door->bbs.host.textPath = "C:\\TEXT\\";
    door->bbs.host.systemName = "Test BBS";
    door->exitInfo.user.name = "Test Caller";
    door->exitInfo.user.location = "Utrecht";
    door->exitInfo.user.dateFormat = 1;
    door->bbs.config.noteColour = 14;
    door->bbs.config.noteDateFormat = 5;
  }
  // Every file in the text directory with its bytes.
  std::map<std::string, std::string> TextFiles() const {
    std::map<std::string, std::string> files;
    // Reads the whole directory instead of asking for known names, so a leftover temporary file
    // makes a comparison fail whatever it is called.
    for (const auto& entry : std::filesystem::directory_iterator(Native("TEXT"))) {
      const std::string name = entry.path().filename().string();
      files[name] = ReadText("TEXT/" + name);
    }
    return files;
  }
  // The colour is the code for noteColour 14. Lines not given by the caller are empty strings,
  // since a note has nine lines whatever was typed.
  ExpectedNote Expected(const std::array<std::string, 9>& lines) const {
    ExpectedNote n;
    n.name = "Test Caller";
    n.location = "Utrecht";
    n.date = "03-05-26";  // the fixture's clock: 5 March 2026
    n.systemName = "Test BBS";
    n.colour = "[1;33m";
    n.lines = lines;
    return n;
  }
};

TEST_F(NoteTest, ColourCodes) {
  // Colours 1 to 7 give a 0 and the ANSI colour, 9 to 15 a 1 and the same colour again, and 8 has
  // a form of its own. ANSI numbers colours differently from the PC, so 1, blue, becomes 34. Zero
  // and values outside 1 to 15 give an empty string. The code comes without its escape character.
  const std::pair<int, std::string> cases[] = {{1, "[0;34m"}, {7, "[0;37m"}, {8, "[0;1;30m"}, {9, "[1;34m"},
                                               {15, "[1;37m"}, {0, ""}, {16, ""}, {-1, ""}};
  for (const auto& [value, code] : cases) EXPECT_EQ(NoteColourCode(value), code) << value;
}

TEST_F(NoteTest, NoteDates) {
  struct Case {
    // The last case has a high byte set and gives the same form as 3 would, so only the low byte
    // counts. Setting 0 gives the caller's own format, 1 in this fixture. Formats 5 and 2 differ
    // only in the trailing blank.
    std::uint16_t setting;
    std::string date;
  } cases[] = {{5, "03-05-26"}, {2, "03-05-26 "}, {0, "05-03-26 "}, {4, "05-Mar-26"}, {0x0103, "26-03-05 "}};
  for (const Case& c : cases) {
    door->bbs.config.noteDateFormat = c.setting;
    EXPECT_EQ(NoteDate(*door), c.date) << c.setting;
  }
}

// Nine lines typed with cursor moves and the help box on and off, then saved.
TEST_F(NoteTest, WriteAndSave) {
  door->bbs.config.logNoteText = 1;
  Keys("Hello\r");                        // line 1, Enter to line 2
  Keys("\x0F");                           // help box on
  Keys("world" + Ext(kUp));               // line 2, back up to line 1
  Keys(Ext(kEnd) + " there" + Ext(kDown));  // a cursor key first keeps line 1
  Keys("\x0F");                           // help box off
  Keys(Ext(kDown) + Ext(kDown) + "four" + Ext(kUp) + "x\r");  // line 3 gets "x" (was empty)
  Keys("\x1A");
  WriteNote(*door, "NOTE");
  // The array has nine entries, so the five not named are empty lines and must be in both files.
  // The log check for #9 below shows that an empty line is logged as well.
  std::array<std::string, 9> lines{"Hello there", "world", "x", "four"};
  EXPECT_EQ(ReadText("TEXT/NOTE.ANS"), ExpectedAnsiNote(Expected(lines)));
  EXPECT_EQ(ReadText("TEXT/NOTE.ASC"), ExpectedPlainNote(Expected(lines)));
  const std::string log = Log();
  for (const char* line : {"KM: Begin writing note", "KM: Saves note to disk", "KM: Message contains next text :",
                           "KM: #1:Hello there\r\n", "KM: #9:\r\n", "KM: End of note text."})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_NE(Screen().find("Note saved to disk."), std::string::npos);
  // The help box was opened and closed during the edit, so neither the hold on the status line nor
  // a changed page may remain.
  EXPECT_FALSE(door->statusLine.hold);
  EXPECT_EQ(door->exitInfo.statusLinePage, 1);
  EXPECT_FALSE(Exists("TEXT/NOTE.$$A") || Exists("TEXT/NOTE.$$S"));
}

TEST_F(NoteTest, HelpBoxTakesTheStatusRows) {
  Keys("\x0F");
  std::string screen;
  bool hold = false;
  // The screen has to be captured while the editor is waiting, because the box is gone once
  // WriteNote returns. The hook takes the first wait at which the help key has been read, and the
  // test for an empty string keeps later waits from overwriting that picture.
  sys.waiter.beforeWait = [&] {
    if (screen.empty() && sys.keyboard.Unread() == 0) {
      screen = Screen();
      hold = door->statusLine.hold;
    }
  };
  // Escape is set for a later time instead of being queued at once, which leaves the editor an
  // idle moment in which the hook can run.
  sys.keyboard.TypeAt(60'000, "\x1B");
  WriteNote(*door, "NOTE");
  // The box reaches down to row 25, where the status line is normally drawn. Without the hold a
  // status update would write over its bottom edge.
  EXPECT_TRUE(hold);
  EXPECT_NE(screen.find("\xC0" + Times("\xC4", 76) + "\xD9"), std::string::npos);  // row 25
  EXPECT_NE(screen.find("[CTRL-Z] Save message"), std::string::npos);
  EXPECT_NE(screen.find("Editor help menu [ON/OFF]."), std::string::npos);
  EXPECT_FALSE(door->statusLine.hold);  // Escape took the box away
  EXPECT_EQ(Row(25, 1, 9), "Security:");  // the status line is back
}

TEST_F(NoteTest, EscapeKeepsTheOldNote) {
  WriteText("TEXT/NOTE.ANS", "old ansi");
  WriteText("TEXT/NOTE.ASC", "old plain");
  Keys("new text\x1B");
  WriteNote(*door, "NOTE");
  EXPECT_EQ(ReadText("TEXT/NOTE.ANS"), "old ansi");
  EXPECT_EQ(ReadText("TEXT/NOTE.ASC"), "old plain");
  EXPECT_NE(Log().find("KM: Note not saved"), std::string::npos);
  EXPECT_NE(Screen().find("Aborted...., message not saved."), std::string::npos);
}

// A note without text is still saved, with nine empty lines, and replaces nothing but an absent
// note here. The clear setting must show in both forms of the file. Logging of the text is not
// switched on, unlike in WriteAndSave.
TEST_F(NoteTest, EmptyNoteAndClearCode) {
  door->bbs.config.clearAfterNote = "yes";
  Keys("\x1A");
  WriteNote(*door, "NOTE");
  ExpectedNote n = Expected({});
  n.clear = true;
  EXPECT_EQ(ReadText("TEXT/NOTE.ANS"), ExpectedAnsiNote(n));
  EXPECT_EQ(ReadText("TEXT/NOTE.ASC"), ExpectedPlainNote(n));
  EXPECT_EQ(Log().find("KM: Message contains"), std::string::npos);  // the text is not logged
}

// A text directory the door cannot write to: the caller and the log are
// told, the old note stays whole and nothing half-written is left.
TEST_F(NoteTest, UnwritableDirectoryKeepsTheOldNote) {
  WriteText("TEXT/NOTE.ANS", "old ansi");
  WriteText("TEXT/NOTE.ASC", "old plain");
  sys.faults.Fail(Fault(pc::FileOp::kCreate, 5, "NOTE.$$A"));  // access denied, as a read-only directory gives
  Keys("lost\x1A");
  WriteNote(*door, "NOTE");
  EXPECT_EQ(ReadText("TEXT/NOTE.ANS"), "old ansi");
  EXPECT_EQ(ReadText("TEXT/NOTE.ASC"), "old plain");
  // The failure is on the temporary file, but the log names the file that the sysop knows.
  EXPECT_NE(Log().find("KM: Note not saved, cannot write C:\\TEXT\\NOTE.ANS"), std::string::npos) << Log();
  EXPECT_NE(Screen().find("the note could not be saved"), std::string::npos);
}

TEST_F(NoteTest, FailureHalfWayLeavesNoHalfNote) {
  WriteText("TEXT/NOTE.ANS", "old ansi");
  WriteText("TEXT/NOTE.ASC", "old plain");
  // By this point the temporary ANSI file already exists, so the save has to remove it again and
  // not just give up.
  sys.faults.Fail(Fault(pc::FileOp::kCreate, 5, "NOTE.$$S"));  // the second file cannot be made
  Keys("lost\x1A");
  WriteNote(*door, "NOTE");
  EXPECT_EQ(ReadText("TEXT/NOTE.ANS"), "old ansi");
  EXPECT_EQ(ReadText("TEXT/NOTE.ASC"), "old plain");
  EXPECT_FALSE(Exists("TEXT/NOTE.$$A") || Exists("TEXT/NOTE.$$S"));
  // Missing directory.
  door->bbs.host.textPath = "C:\\NOWHERE\\";
  Keys("lost\x1A");
  WriteNote(*door, "NOTE");
  EXPECT_NE(Log().find("KM: Note not saved, cannot write C:\\NOWHERE\\NOTE.ANS"), std::string::npos);
}

// A failure at each step of the save: the old pair stays byte for byte (with
// no old note, no note appears), or the new pair is complete, and no
// temporary file is left. Only when the plain file is replaced and then can
// be put back no more does a new plain file stay beside the old ANSI one.
TEST_F(NoteTest, EachFailedStepLeavesOneWholePair) {
  using pc::FileOp;
  // What the directory may hold afterwards. Without an old note, kOldPair means an empty
  // directory.
  enum Left { kOldPair, kNewPair, kOldAnsiNewPlain };
  // The faults are listed in the order of the save: both temporary files are made and written, the
  // old plain file is copied, the plain file is replaced, then the ANSI file. If that last step
  // fails, the copy is used to put the old plain file back. In the final row the 2 picks the
  // second rename over NOTE.ASC, so the replacement succeeds and the putting back fails.
  struct Case {
    const char* step;
    std::vector<pc::FileFault> faults;
    Left left;
    bool oldNote = true;
  } cases[] = {
      {"no failure", {}, kNewPair},
      {"no failure, no old note", {}, kNewPair, false},
      {"create the ANSI file", {Fault(FileOp::kCreate, 5, "NOTE.$$A")}, kOldPair},
      {"create the plain file", {Fault(FileOp::kCreate, 5, "NOTE.$$S")}, kOldPair},
      {"write the ANSI file", {Fault(FileOp::kWrite, pc::dos::kWriteFault, "NOTE.$$A")}, kOldPair},
      {"disk full in the plain file", {{.op = FileOp::kWrite, .path = "NOTE.$$S", .shortCount = 100}}, kOldPair},
      {"close the ANSI file", {Fault(FileOp::kClose, pc::dos::kWriteFault, "NOTE.$$A")}, kOldPair},
      {"copy the old plain file", {Fault(FileOp::kOpen, pc::dos::kSharingViolation, "NOTE.ASC")}, kOldPair},
      {"replace the plain file", {Fault(FileOp::kRenameOver, 5, "NOTE.ASC")}, kOldPair},
      {"replace the ANSI file", {Fault(FileOp::kRenameOver, 5, "NOTE.ANS")}, kOldPair},
      {"replace the ANSI file, no old note", {Fault(FileOp::kRenameOver, 5, "NOTE.ANS")}, kOldPair, false},
      {"replace the ANSI file and put the plain one back",
       {Fault(FileOp::kRenameOver, 5, "NOTE.ANS"), Fault(FileOp::kRenameOver, 5, "NOTE.ASC", 2)},
       kOldAnsiNewPlain},
  };
  // The old files contain control bytes, so a restore that handled them as text and altered one
  // would be noticed.
  const std::string oldAnsi = "\x02\x05\x1B[0mold ansi\r\n\x01", oldPlain = "\x0C\x05\x02old plain\r\n\x01";
  const NoteLines lines{"new note"};
  const std::string newAnsi = ExpectedAnsiNote(Expected(lines)), newPlain = ExpectedPlainNote(Expected(lines));
  for (const Case& c : cases) {
    // Starts each case from an empty directory, since files left by the case before would be taken
    // for the old note or for leftovers.
    std::filesystem::remove_all(Native("TEXT"));
    MakeDir("TEXT");
    if (c.oldNote) {
      WriteText("TEXT/NOTE.ANS", oldAnsi);
      WriteText("TEXT/NOTE.ASC", oldPlain);
    }
    // A fault that was not reached in the previous case would otherwise still be waiting and
    // strike in this one.
    sys.faults.Clear();
    for (const pc::FileFault& fault : c.faults) sys.faults.Fail(fault);
    // Success is reported only when both new files are in place. The mixed state with a new plain
    // file beside the old ANSI one counts as a failure too.
    EXPECT_EQ(SaveNoteFiles(*door, "NOTE", lines), c.left == kNewPair) << c.step;
    // Stays empty when the save fails and there was no old note, which then demands that the new
    // plain file has been removed again.
    std::map<std::string, std::string> expected;
    if (c.left == kNewPair) {
      expected = {{"NOTE.ANS", newAnsi}, {"NOTE.ASC", newPlain}};
    } else if (c.left == kOldAnsiNewPlain) {
      expected = {{"NOTE.ANS", oldAnsi}, {"NOTE.ASC", newPlain}};
    } else if (c.oldNote) {
      expected = {{"NOTE.ANS", oldAnsi}, {"NOTE.ASC", oldPlain}};
    }
    EXPECT_EQ(TextFiles(), expected) << c.step;
  }
}

TEST_F(NoteTest, ReadNoteForEachTerminal) {
  WriteText("TEXT/NOTE.ANS", "ansi note");
  WriteText("TEXT/NOTE.ASC", "plain note");
  // The terminal's ANSI mode alone decides which of the two files is sent; the name is passed
  // without an extension.
  for (bool ansi : {true, false}) {
    door->emulation.ansiMode = ansi;
    sys.link.TakeSent();
    ReadNote(*door, "NOTE");
    EXPECT_NE(sys.link.TakeSent().find(ansi ? "ansi note" : "plain note"), std::string::npos);
  }
}

// A plain file by itself does not count as a note: the message says that neither form was found
// although NOTE.ASC is there, and its text must not reach the caller.
TEST_F(NoteTest, ReadNoteWithoutANote) {
  WriteText("TEXT/NOTE.ASC", "plain note");  // never looked at on its own
  Keys("x\r");
  ReadNote(*door, "NOTE");
  const std::string screen = Screen();
  EXPECT_NE(screen.find("File NOTE.ASC/ANS not found...."), std::string::npos) << screen;
  EXPECT_NE(screen.find("You have to enter a message before you can read one."), std::string::npos);
  EXPECT_NE(screen.find("Use option [W] in the main menu."), std::string::npos);
  EXPECT_EQ(sys.link.Sent().find("plain note"), std::string::npos);
  EXPECT_EQ(sys.keyboard.Unread(), 0u);  // "x" was read and ignored, Enter ended it
}

class PrinterTest : public NoteTest {
 protected:
  // Fills every entry of both tables with the same hours, so the result does not depend on which
  // entry the door looks up.
  void Hours(std::uint16_t from, std::uint16_t until) {
    door->bbs.config.printFrom.fill(from);
    door->bbs.config.printUntil.fill(until);
  }
};

TEST_F(PrinterTest, PrintingHours) {
  // The first hour is included and the last is not: with 8 to 17, hours 8 and 16 pass and 17 is
  // refused. Equal zeros mean no limit. A range does not wrap around midnight, so 20 to 6 refuses
  // both 22 and 2.
  struct Case {
    std::uint16_t from, until;
    unsigned hour;
    bool allowed;
  } cases[] = {{8, 17, 7, false}, {8, 17, 8, true},  {8, 17, 16, true}, {8, 17, 17, false},
               {0, 0, 3, true},   {0, 0, 23, true},  {20, 6, 22, false}, {20, 6, 2, false}, {0, 5, 0, true}};
  for (const Case& c : cases)
    EXPECT_EQ(PrintingAllowed(c.from, c.until, c.hour), c.allowed) << c.from << "-" << c.until << " at " << c.hour;
}

TEST_F(PrinterTest, OutsideTheHours) {
  Hours(8, 17);
  sys.clock.SetTimeOfDay(17, 0);
  Keys("\r");
  PrinterNote(*door);
  EXPECT_NE(Screen().find("You may only write a note to the printer between 8:00 and 17:00."), std::string::npos);
  // The hours are checked before the printer is touched, so not even the test line goes out.
  EXPECT_EQ(sys.printer.Writes(), 0u);
}

TEST_F(PrinterTest, PrintsThePage) {
  Hours(8, 17);
  // Eight o'clock is the first permitted hour, and the seconds are set because the page prints
  // them.
  sys.clock.SetTimeOfDay(8, 0, 7);
  door->bbs.config.noteDateFormat = 5;  // treated as format 4 here
  Keys("first line\r\rthird\x1A");
  PrinterNote(*door);
  // The page has all nine note lines: after "third" come its own line end and six empty lines.
  const std::string rule = Times("\xC4", 79), dashes(79, '-');
  const std::string expected = "\r\n\r\n" + rule + "\r\n" +
                               "                             Kelmar - Note to Printer                     \r\n" +
                               rule + "\r\nTest Caller printed at 08:00:07 on 05-Mar-26\r\n" + dashes +
                               "\r\nfirst line\r\n\r\nthird\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + dashes +
                               "\r\nPrinted by Kelmar version 1.30+\r\n\r\n\r\n";
  EXPECT_EQ(sys.printer.Printed(), expected);
  EXPECT_NE(Log().find("KM: Print note to sysop's printer"), std::string::npos);
  EXPECT_NE(Screen().find("Printing note to Sysop's printer...."), std::string::npos);
}

TEST_F(PrinterTest, PrinterFailures) {
  sys.printer.SetReady(false);
  Keys("text\x1A");
  PrinterNote(*door);
  EXPECT_EQ(sys.printer.Printed(), "");
  // The printer is tried with one line after the note has been typed. If that fails nothing is on
  // paper, so the log gets no entry about a failed printer.
  EXPECT_EQ(sys.printer.Writes(), 1u);  // the test line only
  EXPECT_EQ(Log().find("KM: Printer failed"), std::string::npos);  // silent

  sys.printer.SetReady(true);
  // Three more writes succeed and the fourth fails. The first of the three is this run's own test
  // line, which is also the first empty line of the page, so the output ends after the upper rule.
  // The count goes on from the run before: 1 + 3 + 1 = 5.
  sys.printer.FailAfter(3);
  Keys("text\x1A");
  PrinterNote(*door);
  EXPECT_EQ(sys.printer.Writes(), 5u);  // the first run's test line, three lines, the failed one
  EXPECT_EQ(sys.printer.Printed(), "\r\n\r\n" + Times("\xC4", 79) + "\r\n");
  EXPECT_NE(Log().find("KM: Printer failed, note printed only in part"), std::string::npos);
}

TEST_F(PrinterTest, EscapeAborts) {
  Keys("text\x1B");
  PrinterNote(*door);
  // Zero writes also shows that the test line waits until the note has been accepted.
  EXPECT_EQ(sys.printer.Writes(), 0u);
  EXPECT_NE(Log().find("KM: Printing aborted"), std::string::npos);
}

}  // namespace
}  // namespace kelmar::test
