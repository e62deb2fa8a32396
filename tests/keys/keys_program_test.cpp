// The built door on the sample BBS, with the keys a Linux or PuTTY-type
// terminal sends: the VT220, xterm and application-mode editing keys edit
// the note's lines (none of them aborts the note or leaves bytes in a line),
// and DEL is Backspace or Delete by the character set and KELMAR_CALLER_DEL,
// in the note editor and at the board prompt.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "framework/records/exitinfo_record.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/harness/door_session.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;

const std::string kHome = "\x1B[1~", kEnd = "\x1B[4~", kDelete = "\x1B[3~", kXtermEnd = "\x1B[F";
const std::string kAppLeft = "\x1BOD", kAppHome = "\x1BOH", kCtrlLeft = "\x1B[1;5D";
// Keys the door has no use for: F5, Shift-Up, a paste's start, PF1.
const std::string kUnknown = "\x1B[15~\x1B[1;2A\x1B[200~\x1BOP";
constexpr char kDel = '\x7F';

struct Terminal {
  const char* name;
  const char* charset;  // KELMAR_CALLER_CHARSET, nullptr: unset (cp437)
  const char* del;      // KELMAR_CALLER_DEL, nullptr: unset
  bool delIsBackspace;
};

void PrintTo(const Terminal& t, std::ostream* os) { *os << t.name; }

class CallerKeys : public ::testing::TestWithParam<Terminal> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteSampleBbs(h, "--caller=remote-ansi"));
    const Terminal& t = GetParam();
    if (t.charset) h.env["KELMAR_CALLER_CHARSET"] = t.charset;
    if (t.del) h.env["KELMAR_CALLER_DEL"] = t.del;
    h.callerUtf8 = t.charset != nullptr;
    ASSERT_TRUE(h.Start(kDoor, h.Dir() / mkbbs::kNodeDir));
    When("to continue", "\r");
    ASSERT_TRUE(h.WaitFor([&] { return MainMenuShown(h); }, kWait)) << h.CallerScreen().Text();
    h.WaitUntilIdle();
  }
  void When(const std::string& text, const std::string& keys) { TypeWhenShown(h, text, keys, kWait); }
  void Quit() { QuitAtMainMenu(h, kWait); }

  Harness h;
};

TEST_P(CallerKeys, NoteEditorTakesTheEditingKeys) {
  ASSERT_TRUE(MenuKey(h, 'W', "Enter your note-text now:")) << h.CallerScreen().Text();
  h.WaitUntilIdle();
  // "abcdef", X at Home, Y at End, two to the left, the f deleted, Z at End.
  h.CallerTypes("abcdef" + kHome + "X" + kEnd + "Y" + kAppLeft + kAppLeft + kDelete + kXtermEnd + "Z\r");
  // A word to the left, the start of the line, and keys that do nothing.
  h.CallerTypes("one two" + kCtrlLeft + "X" + kAppHome + "<" + kUnknown + ">\r");
  h.CallerTypes(std::string("abc") + kDel + "d\r");
  h.CallerTypes("\x1A");
  When("Note saved to disk.", "");
  Quit();
  EXPECT_EQ(h.CallerBytes().find("Aborted"), std::string::npos);
  const std::string note = h.ReadFile(std::string(mkbbs::kTextDir) + "/KMNOTE.ASC").value_or("missing");
  const std::string lines = "     XabcdeYZ\r\n     <>one Xtwo\r\n     " +
                            std::string(GetParam().delIsBackspace ? "abd" : "abcd") + "\r\n     \r\n";
  EXPECT_NE(note.find(lines), std::string::npos) << note;
}

TEST_P(CallerKeys, BoardPromptTakesDel) {
  ASSERT_TRUE(MenuKey(h, 'A', "Enter board :")) << h.CallerScreen().Text();
  h.WaitUntilIdle();
  h.CallerTypes(std::string("1") + kDel + "2\r");
  ASSERT_TRUE(h.WaitFor([&] { return MainMenuShown(h); }, kWait)) << h.CallerScreen().Text();
  const std::uint16_t board = ReadDropFile(h, std::string(mkbbs::kNodeDir) + "/EXITINFO.BBS").user.msgArea;
  if (GetParam().delIsBackspace) {
    EXPECT_EQ(board, 2);
    EXPECT_TRUE(h.CallerScreen().Contains("Private Mail")) << h.CallerScreen().Text();
  } else {
    EXPECT_NE(board, 2);  // "12": DEL deleted nothing behind the 1
  }
  Quit();
}

INSTANTIATE_TEST_SUITE_P(Terminals, CallerKeys,
                         ::testing::Values(Terminal{"Utf8", "utf-8", nullptr, true},
                                           Terminal{"Cp437", nullptr, nullptr, false},
                                           Terminal{"Cp437DelIsBackspace", nullptr, "backspace", true},
                                           Terminal{"Utf8DelIsDelete", "utf-8", "delete", false}),
                         [](const ::testing::TestParamInfo<Terminal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelmar::test
