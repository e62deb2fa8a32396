// Display files: which form of a screen a caller gets from which directory,
// and how a key stops one that is being sent.
#include <gtest/gtest.h>

#include "framework/core/exit_chain.h"
#include "framework/records/runtime_error.h"
#include "services/screens/display_file.h"
#include "tests/screens/screens_fixture.h"

namespace kelmar::test {
namespace {

// The language and text paths are given without a closing backslash and the door directory with
// one, so both ways of joining a path to a name are covered. The tests in this class rely on these
// three settings; CandidateOrder changes two of them at its end.
class DisplayFileTest : public ScreensFixture {
 protected:
  void SetUp() override {
    ScreensFixture::SetUp();
    door->bbs.language.textPath = "C:\\LANG";
    door->bbs.doorDirectory = "C:\\DOOR\\";
    door->bbs.host.textPath = "C:\\TEXT";
    MakeDir("LANG");
    MakeDir("TEXT");
  }
  // Both flags are set together, so a case cannot inherit one from the case before it.
  void Terminal(bool ansi, bool avatar) {
    door->emulation.ansiMode = ansi;
    door->emulation.avatarMode = avatar;
  }
};

// Directories are tried in a fixed order: language, door, current, text, and last the bare name.
// Within a directory the order is .AVT, .ANS, .ASC, leaving out forms the terminal cannot show.
// With AVATAR alone this makes 3 + 2 + 2 + 2 + 1 = 10 names, and with both modes 4 * 3 + 1 = 13.
// The comparison is on the whole vector, so a changed order fails as well as a missing name.
TEST_F(DisplayFileTest, CandidateOrder) {
  struct Case {
    bool ansi, avatar;
    std::vector<std::string> names;
  } cases[] = {
      {true, false,
       {"C:\\LANG\\MENU.ANS", "C:\\LANG\\MENU.ASC", "C:\\DOOR\\MENU.ANS", "C:\\DOOR\\MENU.ASC", "MENU.ANS",
        "MENU.ASC", "C:\\TEXT\\MENU.ANS", "C:\\TEXT\\MENU.ASC", "MENU"}},
      // An AVATAR caller falls back to .ANS in the language directory only.
      {false, true,
       {"C:\\LANG\\MENU.AVT", "C:\\LANG\\MENU.ANS", "C:\\LANG\\MENU.ASC", "C:\\DOOR\\MENU.AVT",
        "C:\\DOOR\\MENU.ASC", "MENU.AVT", "MENU.ASC", "C:\\TEXT\\MENU.AVT", "C:\\TEXT\\MENU.ASC", "MENU"}},
      {true, true,
       {"C:\\LANG\\MENU.AVT", "C:\\LANG\\MENU.ANS", "C:\\LANG\\MENU.ASC", "C:\\DOOR\\MENU.AVT",
        "C:\\DOOR\\MENU.ANS", "C:\\DOOR\\MENU.ASC", "MENU.AVT", "MENU.ANS", "MENU.ASC", "C:\\TEXT\\MENU.AVT",
        "C:\\TEXT\\MENU.ANS", "C:\\TEXT\\MENU.ASC", "MENU"}},
      {false, false,
       {"C:\\LANG\\MENU.ASC", "C:\\DOOR\\MENU.ASC", "MENU.ASC", "C:\\TEXT\\MENU.ASC", "MENU"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ansi) + std::to_string(c.avatar));
    Terminal(c.ansi, c.avatar);
    EXPECT_EQ(DisplayFileCandidates(door->bbs, door->emulation, "MENU"), c.names);
  }
  // Empty directories are the current directory; a directory ending in a
  // backslash or colon gets none added.
  door->bbs.language.textPath = "";
  door->bbs.host.textPath = "D:";
  Terminal(false, false);
  // X.ASC comes twice: once for the empty language path and once for the current directory itself.
  // The list is not cleared of duplicates.
  EXPECT_EQ(DisplayFileCandidates(door->bbs, door->emulation, "X"),
            (std::vector<std::string>{"X.ASC", "C:\\DOOR\\X.ASC", "X.ASC", "D:X.ASC", "X"}));
  // A name with an extension or a path separator is taken as it stands and is the only candidate.
  // The second name has just an extension and the third just a forward slash, so either one is
  // enough.
  for (const char* exact : {"C:\\SCREENS\\INTRO.ANS", "INTRO.ANS", "screens/intro"})
    EXPECT_EQ(DisplayFileCandidates(door->bbs, door->emulation, exact), std::vector<std::string>{exact});
}

// An ANSI caller does not get an .AVT file even when nothing else exists, which is the kNotFound
// row. In the row with TEXT/MENU.ASC and MENU.ANS the current directory wins, because it is
// searched before the text directory.
TEST_F(DisplayFileTest, TheCallerGetsTheFormThatExists) {
  struct Case {
    bool ansi, avatar;
    std::vector<std::string> files;
    DisplayOutcome result;
    std::string shown;
  } cases[] = {
      {false, true, {"LANG/MENU.AVT", "LANG/MENU.ANS"}, DisplayOutcome::kShown, "LANG/MENU.AVT"},
      {false, true, {"LANG/MENU.ANS"}, DisplayOutcome::kShown, "LANG/MENU.ANS"},
      {false, true, {"DOOR/MENU.ASC"}, DisplayOutcome::kShown, "DOOR/MENU.ASC"},
      {true, true, {"LANG/MENU.AVT"}, DisplayOutcome::kShown, "LANG/MENU.AVT"},
      {true, false, {"LANG/MENU.AVT"}, DisplayOutcome::kNotFound, ""},
      {true, false, {"TEXT/MENU.ASC", "MENU.ANS"}, DisplayOutcome::kShown, "MENU.ANS"},
      {true, false, {"MENU"}, DisplayOutcome::kShown, "MENU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Terminal(c.ansi, c.avatar);
    // Each file holds its own path in angle brackets, so the bytes sent tell which candidate was
    // opened.
    for (const std::string& file : c.files) WriteText(file, "<" + file + ">");
    // Drops what was sent earlier, so that the check below sees this file's output alone.
    sys.link.TakeSent();
    EXPECT_EQ(ShowDisplayFile(*door, "MENU").outcome, c.result);
    const std::string sent = sys.link.TakeSent();
    if (c.shown.empty()) {
      EXPECT_EQ(sent, "");
    } else {
      EXPECT_NE(sent.find("<" + c.shown + ">"), std::string::npos) << sent;
    }
    // A file left behind could be an earlier candidate in a later case and win there.
    for (const std::string& file : c.files) std::remove(Native(file).c_str());
  }
}

TEST_F(DisplayFileTest, ExactNamesAndEmptyFiles) {
  WriteText("TEXT/INTRO.ANS", "intro screen");
  WriteText("EMPTY.ANS", "");
  EXPECT_EQ(ShowDisplayFile(*door, "C:\\TEXT\\INTRO.ANS").outcome, DisplayOutcome::kShown);
  EXPECT_NE(sys.link.TakeSent().find("intro screen"), std::string::npos);
  EXPECT_EQ(ShowDisplayFile(*door, "C:\\TEXT\\INTRO").outcome, DisplayOutcome::kNotFound);  // no extension is added
  // The bare name is resolved to EMPTY.ANS. An empty file still counts as shown: the outcome says
  // that a file was found, not that bytes went out.
  EXPECT_EQ(ShowDisplayFile(*door, "EMPTY").outcome, DisplayOutcome::kShown);
  EXPECT_EQ(sys.link.TakeSent(), "");
}

// Two keys pressed while a long file goes out: the first is returned, the
// rest of the file is not sent, the queue is discarded, the second key
// dropped. A Ctrl-A (code 1) is a key like any other, not "not found".
TEST_F(DisplayFileTest, AKeyStopsTheFile) {
  std::string big;
  for (int i = 0; i < 400; ++i) big += "line " + std::to_string(i) + " of a long screen\r\n";
  WriteText("TEXT/LONG.ANS", big);
  // The second literal is in two parts because b is a hex digit and would otherwise be read as
  // part of the \x01 escape.
  for (const char* keys : {"ab", "\x01" "b"}) {
    SCOPED_TRACE(static_cast<int>(keys[0]));
    std::size_t sent = 0;
    sys.link.onSend = [&](std::string_view bytes) {
      sent += bytes.size();
      // True for one send only, the one that takes the total from at most 1000 to above it, so the
      // two keys are typed once and in the middle of the file.
      if (sent > 1000 && sent - bytes.size() <= 1000) sys.keyboard.Type(keys);
    };
    const std::size_t purges = sys.link.OutputPurges();
    EXPECT_EQ(ShowDisplayFile(*door, "LONG"),
              (DisplayResult{DisplayOutcome::kStopped, static_cast<std::uint8_t>(keys[0])}));
    // The file is a little over 10,000 bytes and the keys arrive soon after 1000, so a stop that
    // works stays well below half.
    EXPECT_LT(sent, big.size() / 2);
    EXPECT_GT(sys.link.OutputPurges(), purges);
    EXPECT_EQ(sys.keyboard.Unread(), 0u);
    // The second key must be gone from the door's own buffer as well as from the keyboard, or the
    // next prompt would take it as an answer.
    EXPECT_TRUE(door->input.localKeys.empty());
  }
}

TEST_F(DisplayFileTest, AReadErrorIsARunTimeError) {
  WriteText("TEXT/BROKEN.ANS", "x");
  // The fault carries code 5, but the door ends with 100 and records 100. The error leaves
  // ShowDisplayFile as a run-time error instead of coming back as an outcome, and the recorded
  // segment ties it to the read of the display file.
  sys.faults.Fail(Fault(pc::FileOp::kRead, 5, "BROKEN"));
  EXPECT_EQ(RunDoor(*door, [](Door& d) { ShowDisplayFile(d, "BROKEN"); }), 100);
  ASSERT_TRUE(door->runtimeError);
  EXPECT_EQ(door->runtimeError->code, 100);
  EXPECT_EQ(door->runtimeError->address.segment, site::kDisplayFileRead.segment);
}

}  // namespace
}  // namespace kelmar::test
