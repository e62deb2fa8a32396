// The built door as a caller types at it: writing and reading the note to
// the next caller, the printer note at the edges of its hours (the clock set
// with libfaketime), the setup menu's changes in the drop file, and the help
// and version screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "framework/records/exitinfo_record.h"
#include "services/host/host_config_record.h"
#include "services/host/language_record.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/notes/note_layout.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;



// A RemoteAccess host in C:\RA with its display files in C:\TEXT, the door
// in C:\DOOR, one ANSI caller at 38400 bps.
class NotesProgram {
 public:
  // Everything the door reads at its start has to be on disk here, before StartToMenu: host
  // configuration, display directory and drop file. The defaults give an ANSI caller; avatar sets
  // both the user's flag in the drop file and the terminal the harness plays, so that the two
  // agree.
  explicit NotesProgram(const DoorConfig& config = Config(), bool avatar = false, bool ansi = true) {
    // Sends the door's printer output to a file the tests can read; no file means nothing was
    // printed.
    h.env["KELMAR_LPT1"] = (h.Dir() / "printer.out").string();
    std::filesystem::create_directories(h.Dir() / "TEXT");
    HostConfig host = HostInRa("Harness BBS");
    host.textPath = "C:\\TEXT\\";
    WriteHostFiles(h, host, config);

    std::vector<std::uint8_t> image(kExitInfoSize);
    // Decoding a block of zeros gives a complete record to start from; the lines below set just
    // the fields the tests need.
    ExitInfoRecord record = DecodeExitInfo(image);
    record.baudRate = 38400;
    record.user.name = "Harness Caller";
    record.user.location = "Test Town";
    record.user.dateFormat = 1;
    if (ansi) record.user.attribute |= kAttrAnsi;
    if (avatar) record.user.attribute2 |= kAttr2Avatar;
    record.user.language = 1;
    record.timeLimit = 30;
    record.statusLinePage = 1;
    h.WriteFile("RA/EXITINFO.BBS", Bytes(EncodeExitInfo(record)));
    h.callerAvatar = avatar;
  }

  static DoorConfig Config() {
    DoorConfig config;
    config.noteName = "NOTE";
    config.titleLine = "Harness title";
    config.noteDateFormat = 5;
    config.noteColour = 14;
    return config;
  }

  // The @ lets the fake clock start at this time and run on from there. Without libfaketime the
  // door runs on real time, so tests that compare dates or hours skip themselves first.
  void StartToMenu(const std::string& faketime = "@2026-03-05 12:00:00") {
    if (!FaketimeLibrary().empty()) h.faketime = faketime;
    // Needs the qualified name, because this member hides the free function of the same name.
    test::StartToMenu(h, h.Dir());
  }
  // Types `keys` once the caller's screen shows `text`.
  void When(const std::string& text, const std::string& keys) { TypeWhenShown(h, text, keys, kWait); }
  // With present false it waits for the text to leave the row, as when a box closes.
  void WaitForRow(int row, const std::string& text, bool present) {
    ASSERT_TRUE(h.WaitFor([&] { return (h.CallerScreen().Row(row).find(text) != std::string::npos) == present; }, kWait))
        << h.CallerScreen().Text();
  }
  void Quit() { QuitAtMainMenu(h, kWait); }
  std::string Log() { return h.ReadFile("RA/RA.LOG").value_or(""); }
  ExitInfoRecord DropFile() {
    auto bytes = h.ReadFile("RA/EXITINFO.BBS").value_or("");
    return DecodeExitInfo({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }

  Harness h;
};

const std::string kUp = "\x1B[A", kDown = "\x1B[B", kLeft = "\x1B[D", kHome = "\x1B[H";

// Nine lines, typed with the cursor keys and a round trip through the help box.
void TypeNineLines(NotesProgram& p) {
  p.When("Enter your note-text now:", "First line\r2nd\r3rd\r");
  // Ctrl-O, 0x0F, opens the help box and a second one closes it; typing goes on while the box is
  // open.
  p.h.CallerTypes("\x0F");
  p.WaitForRow(19, "Editor Help Screen", true);
  p.h.CallerTypes("4th\r5th\r6th\r7th" + kUp + kUp + kUp);  // back on line 4
  p.h.CallerTypes(kLeft + "!" + kHome + ">" + kDown);   // a cursor key first keeps the text
  p.h.CallerTypes("\x0F");
  p.WaitForRow(19, "Editor Help Screen", false);
  // Enter on line 9 stays there; going up and typing replaces line 8.
  p.h.CallerTypes(kDown + kDown + kDown + "8th\r9th\r\r" + kUp + "replaced\r");
  p.h.CallerTypes("\x1A");
}

TEST(NotesProgramTest, WrittenNoteFilesMatchTheLayout) {
  if (FaketimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  // Colour 8 becomes a code, while 0 and 16 give none. Date format 2 leaves a space behind the
  // date, and clearing needs yes in small letters: Yes does not switch it on.
  struct Case {
    std::uint16_t dateFormat;
    std::int32_t colour;
    const char* clear;
    std::string date, colourCode;
    bool clears;
  } cases[] = {
      {5, 8, "yes", "03-05-26", "[0;1;30m", true},
      {2, 0, "Yes", "03-05-26 ", "", false},
      {2, 16, "yes", "03-05-26 ", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dateFormat * 100 + c.colour);
    DoorConfig config = NotesProgram::Config();
    config.noteDateFormat = c.dateFormat;
    config.noteColour = c.colour;
    config.clearAfterNote = c.clear;
    config.logNoteText = 1;
    NotesProgram p(config);
    p.StartToMenu();
    p.h.CallerTypes("W");
    TypeNineLines(p);
    // With no keys this just waits for the text, so Quit does not type ahead of the saving.
    p.When("Note saved to disk.", "");
    p.Quit();

    ExpectedNote n;
    n.name = "Harness Caller";
    n.location = "Test Town";
    n.date = c.date;
    n.systemName = "Harness BBS";
    n.colour = c.colourCode;
    n.clear = c.clears;
    n.lines = {"First line", "2nd", "3rd", ">4t!h", "5th", "6th", "7th", "replaced", "9th"};
    EXPECT_EQ(p.h.ReadFile("TEXT/NOTE.ANS").value_or("missing"), ExpectedAnsiNote(n));
    EXPECT_EQ(p.h.ReadFile("TEXT/NOTE.ASC").value_or("missing"), ExpectedPlainNote(n));
    const std::string log = p.Log();
    EXPECT_NE(log.find("KM: #4:>4t!h\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("KM: Saves note to disk"), std::string::npos);
  }
}

TEST(NotesProgramTest, AbortLeavesTheOldNote) {
  NotesProgram p;
  p.h.WriteFile("TEXT/NOTE.ANS", "old ansi note");
  p.h.WriteFile("TEXT/NOTE.ASC", "old plain note");
  p.StartToMenu();
  p.h.CallerTypes("W");
  p.When("Enter your note-text now:", "never saved\r");
  // Escape comes after a finished line, and even that line must not reach either file.
  p.h.CallerTypes("\x1B");
  p.When("Aborted...., message not saved.", "");
  p.Quit();
  EXPECT_EQ(p.h.ReadFile("TEXT/NOTE.ANS"), "old ansi note");
  EXPECT_EQ(p.h.ReadFile("TEXT/NOTE.ASC"), "old plain note");
  EXPECT_NE(p.Log().find("KM: Note not saved"), std::string::npos);
}

TEST(NotesProgramTest, MissingTextDirectoryIsReported) {
  NotesProgram p;
  p.h.WriteFile("TEXT/NOTE.ANS", "old ansi note");
  // The directory goes after the host files were written, so the door knows the path but cannot
  // create a file in it.
  std::filesystem::remove_all(p.h.Dir() / "TEXT");
  p.StartToMenu();
  p.h.CallerTypes("W");
  p.When("Enter your note-text now:", "lost\x1A");
  p.When("the note could not be saved", "");
  p.Quit();
  EXPECT_NE(p.Log().find("KM: Note not saved, cannot write C:\\TEXT\\NOTE.ANS"), std::string::npos) << p.Log();
}

// The ANSI caller gets the ANSI note; a caller without ANSI gets the plain
// one (here an AVATAR-only terminal: a plain-text caller cannot enter).
TEST(NotesProgramTest, ReadNoteForEachTerminal) {
  for (bool avatar : {false, true}) {
    SCOPED_TRACE(avatar);
    NotesProgram p(NotesProgram::Config(), avatar, !avatar);
    // Both clear the screen first, as saved notes do.
    p.h.WriteFile("TEXT/NOTE.ANS", "\x1B[2J\x1B[1;33mthe ANSI note\x01");
    p.h.WriteFile("TEXT/NOTE.ASC", "\x0Cthe plain note\x01");
    p.StartToMenu();
    p.h.CallerTypes("R");
    p.When(avatar ? "the plain note" : "the ANSI note", "\r");
    p.Quit();
    // Searches all bytes sent and not just the screen, where a note that was cleared away again
    // would no longer show.
    EXPECT_EQ(p.h.CallerBytes().find(avatar ? "the ANSI note" : "the plain note"), std::string::npos);
  }
}

TEST(NotesProgramTest, ReadWithoutANote) {
  NotesProgram p;
  p.StartToMenu();
  p.h.CallerTypes("R");
  p.When("You have to enter a message before you can read one.", "x\r");
  p.Quit();
}

TEST(NotesProgramTest, PrinterNoteHours) {
  if (FaketimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  struct Case {
    const char* start;
    bool allowed;
  } cases[] = {
      {"@2026-03-05 07:59:00", false},
      {"@2026-03-05 08:00:00", true},
      {"@2026-03-05 16:59:00", true},
      {"@2026-03-05 17:00:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    DoorConfig config = NotesProgram::Config();
    // Every entry gets the same hours, so it does not matter which one the door picks. The first
    // hour is included and the last is not: 8:00 and 16:59 print, 17:00 does not.
    config.printFrom.fill(8);
    config.printUntil.fill(17);
    config.noteDateFormat = 2;
    NotesProgram p(config);
    p.StartToMenu(c.start);
    p.h.CallerTypes("T");
    if (!c.allowed) {
      p.When("You may only write a note to the printer between 8:00 and 17:00.", "\r");
      p.Quit();
      EXPECT_FALSE(p.h.ReadFile("printer.out").has_value());
      continue;
    }
    // Three lines, the middle one empty. The printout has nine, so six empty ones follow in the
    // tail below.
    p.When("Enter your print-text now:", "Paper jam in line 2\r\rBye\x1A");
    p.When("Printing note to Sysop's printer....", "");
    p.Quit();
    const std::string printed = p.h.ReadFile("printer.out").value_or("");
    const std::string rule = Times("\xC4", 79), dashes(79, '-');
    // Adding 12 to start skips the @, the date and the space, and 5 characters give 08:00 or
    // 16:59. The door must print within that minute for the head to match.
    const std::string head = "\r\n\r\n" + rule + "\r\n" +
                             "                             Kelmar - Note to Printer                     \r\n" + rule +
                             "\r\nHarness Caller printed at " + std::string(c.start + 12, 5);
    EXPECT_EQ(printed.substr(0, head.size()), head);
    const std::string tail = " on 03-05-26 \r\n" + dashes + "\r\nPaper jam in line 2\r\n\r\nBye\r\n" +
                             Times("\r\n", 6) + dashes + "\r\nPrinted by Kelmar version 1.30+\r\n\r\n\r\n";
    // The 3 characters left out are the seconds with their colon, which depend on the speed of the
    // run. The size check comes first because substr throws when it starts behind the end.
    ASSERT_GE(printed.size(), head.size() + 3 + tail.size());
    EXPECT_EQ(printed.substr(head.size() + 3), tail);
  }
}

TEST(NotesProgramTest, SetupChangesReachTheDropFile) {
  NotesProgram p;
  p.StartToMenu();
  p.h.CallerTypes("C");
  p.When("Press letter to change", "B");
  p.When("Voice number :", "0301234567\r");
  p.When("Press letter to change", "a");
  p.When("Enter new location :", "Amersfoort\r");
  p.When("Press letter to change", "F");
  p.When("Make a selection", "2");
  // Seeing the new format on the screen proves that the selection was taken before S is typed.
  p.WaitForRow(10, "MM-DD-YY", true);
  p.h.CallerTypes("S");
  p.Quit();
  // Read after Quit, when the door has finished; the caller came in with Test Town and date format
  // 1, so the last two values really changed.
  const ExitInfoRecord record = p.DropFile();
  EXPECT_EQ(record.user.homePhone, "0301234567");
  EXPECT_EQ(record.user.location, "Amersfoort");
  EXPECT_EQ(record.user.dateFormat, 2);
}

// Setup key H switches AVATAR on: the door's very next screen reaches the
// caller in AVATAR/0 commands.
TEST(NotesProgramTest, AvatarSwitchTakesEffectAtOnce) {
  NotesProgram p;
  p.h.callerAvatar = true;  // the terminal understands both
  p.StartToMenu();
  p.h.CallerTypes("C");
  p.When("Press letter to change", "H");
  p.When("Sending 'Avatar' codes.", "");
  // Marks the end of the output received so far; the redrawn menu with ON in row 12 has to come
  // behind it and is searched for both kinds of codes.
  const std::size_t before = p.h.CallerBytes().size();
  p.WaitForRow(12, "ON", true);
  const std::string after = p.h.CallerBytes().substr(before);
  EXPECT_NE(after.find("\x16\x01"), std::string::npos);   // AVATAR/0 colour
  EXPECT_EQ(after.find("\x1B["), std::string::npos);      // no ANSI any more
  p.h.CallerTypes("S");
  p.Quit();
  EXPECT_NE(p.DropFile().user.attribute2 & kAttr2Avatar, 0);
}

TEST(NotesProgramTest, HelpAndVersionScreens) {
  NotesProgram p;
  p.StartToMenu();
  p.h.CallerTypes("H");
  p.When("Q -> Quit Kelmar, back to Harness BBS", "x");
  p.When("min. remaining", "V");  // any key went back to the menu
  // Waits without typing, because the layer's name is on the same screen and the Enter that leaves
  // it is sent only once that name shows too.
  p.When("Kelmar version 1.30+", "");
  p.When("Kelmar Linux FOSSIL layer", "\r");
  p.Quit();
}

}  // namespace
}  // namespace kelmar::test
