// Every screen of the door, reached by the caller's keys, for an ANSI and an
// AVATAR caller with a code page 437 and a UTF-8 terminal: the caller's
// picture must be the sysop's local screen, rows 1 to 23, character and
// colour. A new screen is one more entry in kScreens.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "tests/harness/host_files.h"
#include "tests/screen_parity/parity_door.h"

namespace kelmar::test {
namespace {

// Keys the caller types (and the sysop, after them), then what both screens
// show once they have taken effect (on one row of the local screen only when
// `row` is given; with `present` false, until that row no longer shows the
// text).
struct Step {
  std::string keys;
  std::string text;
  int row = 0;
  bool present = true;
  std::string sysopKeys = {};
};

struct ScreenCase {
  const char* name;
  bool menuFile;  // the sysop's menu display file instead of the built-in menu
  std::vector<Step> steps;  // the picture is compared after the last one
  bool readerBase = false;  // the reader's test base (mkbbs --base=reader) instead of the sample's
  int board = 0;            // the caller's current message board, when not the sample's
  // The note's display files: boxes, the same clearing with a bare ESC [ 2 J
  // (no home), or none (the caller writes one).
  enum class Note { kBoxes, kBareClear, kNone } note = Note::kBoxes;
};

// The steps one after the other.
std::vector<Step> Steps(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Step kTitle{"", "to continue"};
const Step kMenu{"\r", "min. remaining"};
const Step kEditor{"W", "Enter your note-text now:"};
const Step kTyped{"A line for the next caller\r", "A line for the next caller"};
const Step kHelpBox{"\x0F", "Editor Help Screen", 19};
// ALT-C at the menu, then both sides type rows that wrap at the margin (a
// word carried, an 85-character word cut) in their windows.
const Step kChat{"", "Kelmar v1.30+", 23, true, "\x1b" "c"};
std::string Words(const char* word) {
  std::string text;
  for (int i = 0; i < 15; ++i) text += word;
  return text;
}
const Step kCallerTypes{Words("abcd ") + "wrapped\r" + std::string(85, 'y'), "yyyyy", 16};
const Step kSysopTypes{"", "zzzzz", 5, true, Words("efgh ") + "carried\r" + std::string(85, 'z')};

// The writer on the sample caller's board (General Chat: Local, Both).
const Step kWriter{"M", "To      :"};
const Step kRecipient{"Ann Other\r", "Subject :"};
const Step kSubject{"A subject\r", "Private ? [Y/n] :"};
const Step kPrivate{"n", "Upload prepared message ?"};
const Step kLineEditor{"\r", "Begin message now."};
const Step kEditorLines{"First line\rSecond line\r\r", "]ave, "};
// On the reader's test base: the caller's board (from the main menu), the
// reader's menu and a board's first message.
std::vector<Step> ToBoard(int board) {
  return {{"A", "Continue ?", 23}, {"N", "Enter board :"}, {std::to_string(board) + "\r", "min. remaining"}};
}
const std::vector<Step> kReaderMenu{{"L", "Choice :"}};
const std::vector<Step> kFirstMessage{{"L", "Choice :"}, {"F", "top :"}};

const std::vector<ScreenCase> kScreens = {
    {"Title", false, {kTitle}},
    {"BuiltInMenu", false, {kTitle, kMenu}},
    {"MenuFile", true, {kTitle, {"\r", "Quit to the BBS"}}},
    {"NoteEditor", false, {kTitle, kMenu, kEditor, kTyped}},
    {"NoteEditorHelpBox", false, {kTitle, kMenu, kEditor, kTyped, kHelpBox}},
    {"NoteEditorHelpBoxClosed", false,
     {kTitle, kMenu, kEditor, kTyped, kHelpBox, {"\x0F", "Editor Help Screen", 19, false}}},
    {"MenuAfterAbortedNote", false,
     {kTitle, kMenu, kEditor, kTyped, {"\x1B", "Aborted"}, {"", "min. remaining"}}},
    {"ReadNote", false, {kTitle, kMenu, {"R", "end of the note"}}},
    // A display file that starts with a bare ESC [ 2 J, shown from below the
    // menu: a VT-type terminal clears without homing its cursor.
    {"ReadNoteOfABareClear", false, {kTitle, kMenu, {"R", "end of the note"}}, false, 0,
     ScreenCase::Note::kBareClear},
    // The note the caller has just written (its file clears with a bare
    // ESC [ 2 J too), read in the same call.
    {"ReadNoteJustWritten", false,
     {kTitle, kMenu, kEditor, kTyped, {"\x1A", "min. remaining"}, {"R", "to continue:"}}, false, 0,
     ScreenCase::Note::kNone},
    {"Setup", false, {kTitle, kMenu, {"C", "Press letter to change"}}},
    {"Help", false, {kTitle, kMenu, {"H", "Q -> Quit Kelmar"}}},
    {"Version", false, {kTitle, kMenu, {"V", "Kelmar Linux FOSSIL layer"}}},
    {"WriterRecipient", false, {kTitle, kMenu, kWriter}},
    {"WriterSubject", false, {kTitle, kMenu, kWriter, kRecipient}},
    {"WriterPrivate", false, {kTitle, kMenu, kWriter, kRecipient, kSubject}},
    {"WriterUploadQuestion", false, {kTitle, kMenu, kWriter, kRecipient, kSubject, kPrivate}},
    {"WriterUserNotFound", false, {kTitle, kMenu, kWriter, {"Nobody Known\r", "to continue:"}}},
    {"WriterUploadStart", false, {kTitle, kMenu, kWriter, kRecipient, kSubject, kPrivate, {"y", "to abort:"}}},
    {"LineEditor", false, {kTitle, kMenu, kWriter, kRecipient, kSubject, kPrivate, kLineEditor}},
    {"LineEditorMenu", false, {kTitle, kMenu, kWriter, kRecipient, kSubject, kPrivate, kLineEditor, kEditorLines}},
    {"LineEditorList", false,
     {kTitle, kMenu, kWriter, kRecipient, kSubject, kPrivate, kLineEditor, kEditorLines, {"L", "2 >Second line"}}},
    {"LineEditorEdit", false,
     {kTitle, kMenu, kWriter, kRecipient, kSubject, kPrivate, kLineEditor, kEditorLines, {"E", "Line #:"},
      {"1\r", "1 >"}}},
    {"MessageAborted", false,
     {kTitle, kMenu, kWriter, kRecipient, kSubject, kPrivate, kLineEditor, kEditorLines, {"A", "Message aborted."}}},
    {"MessageSaved", false,
     {kTitle, kMenu, kWriter, kRecipient, kSubject, kPrivate, kLineEditor, kEditorLines, {"S", "to disk..."}}},
    {"WriterNetMailAddress", false,
     {kTitle, kMenu, kWriter, {"Sysop\r", "Zone Adr:"}, {"2\r", "Net Adr :"}, {"280\r", "Node Adr:"},
      {"77\r", "Point. Adr:"}, {"5\r", "Subject :"}},
     false, 6},
    {"WriterEchoMailSysopRefused", false, {kTitle, kMenu, kWriter, {"sysop\r", "to continue:"}}, false, 5},
    {"WriterReadOnlyBoard", false, {kTitle, kMenu, {"M", "to continue:"}}, false, 4},
    {"BoardList", false, {kTitle, kMenu, {"A", "Continue ?", 23}}, true},
    {"BoardListLastPage", false,
     {kTitle, kMenu, {"A", "Continue ?", 23}, {"\r", "Board 41", 22}, {"\r", "Board 46", 7}}, true},
    {"ReaderMenu", false, Steps({{kTitle, kMenu}, kReaderMenu}), true},
    {"Message", false, Steps({{kTitle, kMenu}, kFirstMessage}), true},
    {"NetMailMessage", false, Steps({{kTitle, kMenu}, ToBoard(7), kFirstMessage}), true},
    {"ReplyChainMessage", false, Steps({{kTitle, kMenu}, ToBoard(12), kFirstMessage, {{"+", "Msg: #24", 1}}}), true},
    {"PagePrompt", false, Steps({{kTitle, kMenu}, ToBoard(14), kReaderMenu, {{"F", "Continue ? [Y/n]", 23}}}), true},
    {"NextPage", false,
     Steps({{kTitle, kMenu}, ToBoard(14), kReaderMenu, {{"F", "Continue ? [Y/n]", 23}, {"Y", "Line 31", 21}}}), true},
    {"PagePromptRefused", false,
     Steps({{kTitle, kMenu}, ToBoard(14), kReaderMenu, {{"F", "Continue ? [Y/n]", 23}, {"N", "top :"}}}), true},
    {"WideLines", false,
     Steps({{kTitle, kMenu}, ToBoard(14), kReaderMenu,
            {{"F", "Continue ? [Y/n]", 23}, {"N", "top :"}, {"N", "Text 13", 19}, {"N", "top :"},
             {"N", "Wide16", 22}}}),
     true},
    {"EndOfMessagesAtTheBottom", false,
     Steps({{kTitle, kMenu}, ToBoard(14), kReaderMenu,
            {{"F", "Continue ? [Y/n]", 23}, {"N", "top :"}, {"N", "Text 13", 19}, {"N", "top :"},
             {"N", "Wide16", 22}, {"N", "top :"}, {"N", "End of messages"}}}),
     true},
    {"Kludges", false, Steps({{kTitle, kMenu}, ToBoard(10), kFirstMessage, {{"K", "MSGID"}}}), true},
    {"SysopHelp", false, Steps({{kTitle, kMenu}, ToBoard(10), kFirstMessage, {{"?", "Sysop Help Menu"}}}), true},
    {"HostileText", false, Steps({{kTitle, kMenu}, ToBoard(13), kFirstMessage}), true},
    {"EndOfMessages", false, Steps({{kTitle, kMenu}, ToBoard(11), kReaderMenu, {{"F", "End of messages"}}}), true},
    // ALT-J: the sysop's shell, which lasts until the sysop types a line on
    // the console, and back to the menu.
    {"MenuAfterShell", false,
     {kTitle, kMenu, {"", "Type 'EXIT' for Kelmar.", 1, true, "\x1bj"},
      {"", "Type 'EXIT' for Kelmar.", 1, false, "exit\r"}}},
    {"PageReason", false, {kTitle, kMenu, {"P", "Reason for chat ?"}, {"a word", "a word", 20}}},
    {"PageReasonMenuFile", true, {kTitle, {"\r", "Quit to the BBS"}, {"P", "Reason for chat ?"}, {"a word", "a word", 20}}},
    {"Chat", false, {kTitle, kMenu, kChat, kCallerTypes, kSysopTypes}},
    {"MenuAfterChat", false,
     {kTitle, kMenu, kChat, kCallerTypes, {"", "Returned from chat.", 0, true, "\x1b"}, {"", "min. remaining"}}},
};

// The note the read-note screen shows, in each form the door picks from: a
// box across all 80 columns (a row that ends in column 80 and then a CR LF),
// colours, and the wait for Enter at its end.
void WriteNote(Harness& h, bool bareClear) {
  const std::string text = std::string(mkbbs::kTextDir) + "/KMNOTE";
  const std::string bar(78, '\xCD');
  std::string inside = "  A box drawn across all 80 columns \xFE \xB0\xB1\xB2";
  inside.resize(78, ' ');
  const std::string box = "\xC9" + bar + "\xBB\r\n\xBA" + inside + "\xBA\r\n\xC8" + bar + "\xBC\r\n";
  const std::string ansiClear = bareClear ? "\x1B[2J" : "\x1B[0m\x1B[2J\x1B[H";
  const std::string avatarClear = bareClear ? "\x1B[2J" : "\x0C";
  h.WriteFile(text + ".ANS", ansiClear + "\x1B[1;33mThe note to the next caller\r\n\x1B[0;36m" + box +
                                 "\x1B[1;32mend of the note \x1B[0;37m\x01");
  h.WriteFile(text + ".AVT", avatarClear + "\x16\x01\x0EThe note to the next caller\r\n\x16\x01\x03\xC9\x19\xCD\x4E\xBB\r\n\xBA" +
                                 inside + "\xBA\r\n\xC8\x19\xCD\x4E\xBC\r\n\x16\x01\x0A" + "end of the note \x16\x01\x07\x01");
  h.WriteFile(text + ".ASC", "\x0CThe note to the next caller\r\n" + box + "end of the note \x01");
}

struct Variant {
  CallerTerminal terminal;
  CallerCharset charset;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << NameOf(v.terminal) << " " << NameOf(v.charset); }
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class ScreenParity : public ::testing::TestWithParam<std::tuple<Variant, ScreenCase>> {};

TEST_P(ScreenParity, CallerSeesTheLocalScreen) {
  const auto& [variant, screen] = GetParam();
  ParityDoor door(variant.terminal, variant.charset);
  ASSERT_TRUE(door.WriteBbs(screen.menuFile, screen.readerBase));
  if (screen.board != 0) {
    ChangeDropFile(door.h, std::string(mkbbs::kNodeDir) + "/EXITINFO.BBS", [&](ExitInfoRecord& record) {
      record.user.msgArea = static_cast<std::uint16_t>(screen.board);
    });
  }
  if (screen.note != ScreenCase::Note::kNone) WriteNote(door.h, screen.note == ScreenCase::Note::kBareClear);
  door.h.WriteFile("SHELL.SH", "#!/bin/sh\nread line\n");
  std::filesystem::permissions(door.h.Dir() / "SHELL.SH", std::filesystem::perms::owner_all);
  door.h.env["COMSPEC"] = (door.h.Dir() / "SHELL.SH").string();
  ASSERT_TRUE(door.Start());
  for (const Step& step : screen.steps) {
    if (!step.keys.empty()) door.h.CallerTypes(step.keys);
    if (!step.sysopKeys.empty()) door.h.SysopTypes(step.sysopKeys);
    ASSERT_TRUE(door.WaitFor(step.text, step.row, step.present));
  }
  EXPECT_TRUE(door.CallerSeesLocalScreen());
}

std::string CaseName(const ::testing::TestParamInfo<ScreenParity::ParamType>& info) {
  const auto& [variant, screen] = info.param;
  return std::string(variant.terminal == CallerTerminal::kAnsi ? "Ansi" : "Avatar") +
         (variant.charset == CallerCharset::kCp437 ? "Cp437" : "Utf8") + "_" + screen.name;
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ScreenParity,
                         ::testing::Combine(::testing::Values(Variant{CallerTerminal::kAnsi, CallerCharset::kCp437},
                                                              Variant{CallerTerminal::kAnsi, CallerCharset::kUtf8},
                                                              Variant{CallerTerminal::kAvatar, CallerCharset::kCp437},
                                                              Variant{CallerTerminal::kAvatar, CallerCharset::kUtf8}),
                                            ::testing::ValuesIn(kScreens)),
                         CaseName);

}  // namespace
}  // namespace kelmar::test
