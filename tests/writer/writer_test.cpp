// The writer's pieces on the fake PC: the quote, forward, printout and
// download-file layouts, the MSGID serial, the tagline slots, the exchange
// file reader, the line editor's 60-line limit, printing and the download
// file's name.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "messages/compose.h"
#include "messages/external_editor.h"
#include "messages/line_editor.h"
#include "messages/print_message.h"
#include "messages/quote.h"
#include "messages/writer.h"
#include "msgbase/areas.h"
#include "msgbase/message_base.h"
#include "framework/records/runtime_error.h"
#include "pc/keyboard.h"
#include "services/screens/line_input.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {
namespace {

class WriterTest : public DoorFixture {
 protected:
  WriterTest() {
    door->exitInfo.user.name = "Joe Caller";
    door->exitInfo.user.dateFormat = 1;  // DD-MM-YY, shown with a trailing blank
    door->bbs.host.systemName = "Test BBS";
    header.fromName = "Ann Other";
    header.toName = "Joe Caller";
    header.subject = "The subject";
    header.postDate = "03-05-26";
    header.postTime = "14:03";
  }
  MsgHdrRecord header;
};

// Kludges are left out, empty lines stay empty, an origin line is marked.
TEST_F(WriterTest, QuoteLayout) {
  const std::string text = "\x01MSGID: 2:280/1 1234\rHello Joe,\r\rA long line " + std::string(70, 'x') +
                           "\r * Origin: Somewhere (2:280/1)\r";
  EXPECT_EQ(QuoteLines(*door, header, text),
            (std::vector<std::string>{" * Ann Other wrote on <05-03-26 , 14:03> to Joe Caller :", "",
                                      " > Hello Joe,", "", " > A long line", " > " + std::string(70, 'x'),
                                      " >  ! Origin: Somewhere (2:280/1)", ""}));
  // Only kludges: the attribution and two empty lines.
  EXPECT_EQ(QuoteLines(*door, header, "\x01PID: x\r\x01MSGID: y\r").size(), 3u);
}

TEST_F(WriterTest, ForwardLayout) {
  const std::vector<std::string> lines = ForwardLines(*door, header, "\x01PID: x\rLine one\r", "General Chat");
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(77, '='), "Original From       : Ann Other",
                                             "         To         : Joe Caller",
                                             "         Subj       : The subject",
                                             "         Posted     : 05-03-26    14:03",
                                             "         Area       : General Chat", "",
                                             "Forwarded by Joe Caller using Kelmar v1.30+",
                                             std::string(77, '\xC4'), "", " Line one", std::string(77, '=')}));
}

TEST_F(WriterTest, PrintoutAndDownloadFileLayouts) {
  PrintedMessage m{header, "\x01PID: x\rBody\r", 301, "General Chat", "2:280/1.0"};
  const std::string rule(79, '\xC4');
  const std::vector<std::string> head = {"Msg     : 301",       "Posted  : 05-03-26    14:03", "From    : Ann Other",
                                         "To      : Joe Caller", "Subject : The subject",      rule,
                                         ""};
  std::vector<std::string> printout = {"", rule, "Version : Kelmar 1.30", "Area    : General Chat (2:280/1.0)"};
  printout.insert(printout.end(), head.begin(), head.end());
  printout.insert(printout.end(), {"\x01PID: x", "Body", "", ""});
  EXPECT_EQ(PrintoutLines(*door, m), printout);

  for (bool kludges : {false, true}) {
    std::vector<std::string> file = {"Test BBS", "File KM_17.TXT created by Kelmar 1.30+", rule, "Area    : General Chat"};
    file.insert(file.end(), head.begin(), head.end());
    if (kludges) file.push_back("\x01PID: x");
    file.insert(file.end(), {"Body", "", rule, "Kelmar v1.30"});
    const std::vector<std::string> got = DownloadFileLines(*door, m, "KM_17.TXT", kludges);
    ASSERT_EQ(got.size(), file.size() + 2);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<long>(file.size())), file);
    EXPECT_EQ(got.back(), "");
  }
}

TEST_F(WriterTest, TaglineSlots) {
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) lines.push_back("line " + std::to_string(i));
  lines.insert(lines.begin() + 1, ";a comment");
  const auto slots = TaglineSlots(lines);
  EXPECT_EQ(slots[0], "line 0");
  EXPECT_EQ(slots[1], "line 1");  // the comment's slot went to the next line
  EXPECT_EQ(slots[48], "line 48");
  EXPECT_EQ(slots[49], "line 59");  // lines beyond the 50th take slots 50 and 49 in turn
  EXPECT_EQ(slots[50], "line 58");
  EXPECT_EQ(slots[51], kDefaultTagline);
  EXPECT_EQ(TaglineSlots({";only a comment"})[0], kDefaultTagline);
}

// The header and text of a new message for each board type and kind: the
// attributes, the kludges (TOPT for a point), the typed lines, the tagline,
// the tear line and the EchoMail origin, and NetMail's addresses.
TEST(ComposeMessageTest, EachBoardKind) {
  struct Case {
    const char* type;
    const char* kind;
    std::optional<bool> isPrivate;
    std::uint8_t attributes;
  } cases[] = {
      {"Local", "Public", std::nullopt, 0x40},     {"Local", "Private", std::nullopt, 0x48},
      {"Local", "Both", true, 0x48},               {"Local", "Both", false, 0x40},
      {"EchoMail", "Public", std::nullopt, 0x60},  {"EchoMail", "Private", std::nullopt, 0x60},
      {"EchoMail", "Both", true, 0x68},            {"EchoMail", "Both", false, 0x60},
      {"NetMail", "Private", std::nullopt, 0x4C},  {"NetMail", "Both", false, 0x4C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.kind);
    Draft draft;
    draft.board = 7;
    draft.areaType = c.type;
    draft.areaKind = c.kind;
    draft.privateAnswer = c.isPrivate;
    draft.sender = "Joe Caller";
    draft.recipient = "Ann Other";
    draft.subject = "Subject";
    const bool net = std::string(c.type) == "NetMail";
    const bool echo = std::string(c.type) == "EchoMail";
    if (net) {
      draft.zone = "2";
      draft.net = "280";
      draft.node = "77";
      draft.point = "5";
    }
    MessageValues values;
    values.address = "2:280/1.0";
    values.originLine = "Our origin";
    values.ours = {2, 280, 1, 0};
    values.lines = {"Line one", ""};
    values.tagline = "A tagline";
    values.serial = 0x6b8f3a21;
    values.answered = 12;
    const ComposedMessage m = ComposeMessage(draft, values);
    EXPECT_EQ(m.header.attributes, c.attributes);
    EXPECT_EQ(m.header.board, 7);
    EXPECT_EQ(m.header.fromName, "Joe Caller");
    EXPECT_EQ(m.header.toName, "Ann Other");
    EXPECT_EQ(m.header.subject, "Subject");
    EXPECT_EQ(m.header.prevReply, 12);
    EXPECT_EQ(m.header.netAttributes, net ? 0x08 : 0);
    EXPECT_EQ(m.header.destNode, net ? 77 : 0);
    EXPECT_EQ(m.header.destNet, net ? 280 : 0);
    EXPECT_EQ(m.header.destZone, net ? 2 : 0);
    EXPECT_EQ(m.header.origNode, net ? 1 : 0);
    EXPECT_EQ(m.header.origNet, net ? 280 : 0);
    EXPECT_EQ(m.text, std::string("\x01PID: Kelmar 1.30+\r\x01MSGID: 2:280/1.0 6b8f3a21\r") +
                          (net ? "\x01TOPT 5\r" : "") + "Line one\r\r... A tagline\r--- Kelmar 1.30+\r" +
                          (echo ? " * Origin: Our origin (2:280/1.0)\r" : ""));
  }
  // No tagline file, no reply, names and subject cut to what the header holds.
  Draft draft;
  draft.areaType = "Local";
  draft.areaKind = "Public";
  draft.recipient = std::string(40, 'r');
  draft.subject = std::string(80, 's');
  MessageValues values;
  values.address = "1:2/3.0";
  values.serial = 0x2a;
  const ComposedMessage m = ComposeMessage(draft, values);
  EXPECT_EQ(m.text, "\x01PID: Kelmar 1.30+\r\x01MSGID: 1:2/3.0 0000002a\r--- Kelmar 1.30+\r");
  EXPECT_EQ(m.header.toName, std::string(35, 'r'));
  EXPECT_EQ(m.header.subject, std::string(72, 's'));
  EXPECT_EQ(m.header.prevReply, 0);
}

TEST_F(WriterTest, ReadTextLinesKeepsLongLinesAndStopsAtCtrlZ) {
  WriteText("T.TXT", "one\r\n" + std::string(300, 'a') + "\r\nlf only\nlast\x1A" "junk");
  auto lines = ReadTextLines(door->pc.files, "C:\\T.TXT");
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(lines.value, (std::vector<std::string>{"one", std::string(255, 'a'), std::string(45, 'a'), "lf only", "last"}));
  EXPECT_FALSE(ReadTextLines(door->pc.files, "C:\\NONE.TXT").ok());
}

TEST_F(WriterTest, LineEditorCutsAQuoteToSixtyLines) {
  ASSERT_EQ(door->pc.files.ChangeDirectory("C:\\RA"), 0);
  std::string quote;
  for (int i = 1; i <= 61; ++i) quote += "q" + std::to_string(i) + "\r\n";
  WriteText("RA/MSGTMP", quote);
  sys.keyboard.Type("S");
  LineEditor(*door);
  std::string expected;
  for (int i = 1; i <= 60; ++i) expected += "q" + std::to_string(i) + "\r\n";
  EXPECT_EQ(ReadText("RA/MSGTMP"), expected);
}

TEST_F(WriterTest, ExternalEditorCommandTail) {
  door->bbs.host.editorCommand = "C:\\ED\\QEDIT.EXE";
  door->bbs.host.editorParam = 3;
  door->bbs.modem.comPort = 2;
  door->exitInfo.baudRate = 14400;
  door->exitInfo.timeLimit = 45;
  EXPECT_EQ(ExternalEditorTail(door->bbs, door->exitInfo), "/C C:\\ED\\QEDIT.EXE 2 14400 45 3");
}

// Printing and the download file read the message from the base by position.
class StoredMessageTest : public WriterTest {
 protected:
  StoredMessageTest() : base(door->pc) {
    MakeDir("RA/MSGBASE");
    door->bbs.host.msgBasePath = "C:\\RA\\MSGBASE\\";
    door->bbs.host.logFileName = "C:\\RA\\RA.LOG";
    door->bbs.doorDirectory = "C:\\DOOR\\";
    areas.At(1).areaName = "General Chat";
    EXPECT_EQ(base.OpenMessageBase("C:\\RA\\MSGBASE\\"), 0);
    EXPECT_TRUE(base.LockMessageBase());
    MsgHdrRecord h = header;
    h.board = 1;
    EXPECT_EQ(base.SaveNewMessage(h, "Body line\r"), 0);
    base.CloseMessageBase();
  }
  MessageDesk Desk() { return MessageDesk{*door, base, areas, board, addresses, {}, {}, {}}; }

  MessageBase base;
  AreaTable areas;
  std::uint8_t board = 1;
  std::array<std::string, 10> addresses{"2:280/1.0"};
};

TEST_F(StoredMessageTest, PrintsOnlyWhileAMessageIsShownAndNotOnAPrinterThatIsOff) {
  MessageDesk desk = Desk();
  PrintMessage(desk, 1, 0, false);
  EXPECT_EQ(sys.printer.Printed(), "");
  PrintMessage(desk, 1, 0, true);
  EXPECT_NE(sys.printer.Printed().find("\r\n" + std::string(79, '\xC4') + "\r\nVersion : Kelmar 1.30\r\n"),
            std::string::npos);
  EXPECT_NE(sys.printer.Printed().find("Msg     : 1\r\n"), std::string::npos);
  EXPECT_NE(sys.printer.Printed().find("Body line\r\n\r\n\r\n"), std::string::npos);
  EXPECT_NE(Log().find("KM: Printed message to printer"), std::string::npos);

  const std::size_t printed = sys.printer.Printed().size();
  sys.printer.SetReady(false);
  PrintMessage(desk, 1, 0, true);
  EXPECT_EQ(sys.printer.Printed().size(), printed);
}

// The download file takes a name no other node holds, and is gone after the
// transfer whatever its outcome.
TEST_F(StoredMessageTest, DownloadFileNameIsFreeAndTheFileIsDeleted) {
  Remote();
  for (int n = 0; n < 9999; ++n)
    if (n != 4242) WriteText("DOOR/KM_" + std::to_string(n) + ".TXT", "another node's");
  MessageDesk desk = Desk();
  std::string sent, content;
  desk.downloadFile = [&](std::string_view name) {
    sent = std::string(name);
    content = ReadText("DOOR/" + sent);
  };
  SendMessageAsFile(desk, 1, 0, true, false);
  EXPECT_EQ(sent, "KM_4242.TXT");
  EXPECT_NE(content.find("File KM_4242.TXT created by Kelmar 1.30+\r\n"), std::string::npos);
  EXPECT_FALSE(Exists("DOOR/KM_4242.TXT"));
  EXPECT_EQ(ReadText("DOOR/KM_17.TXT"), "another node's");
}

TEST_F(StoredMessageTest, DownloadInLocalModeCreatesNoFile) {
  door->line.localMode = true;
  sys.keyboard.Type("\r");
  MessageDesk desk = Desk();
  bool called = false;
  desk.downloadFile = [&](std::string_view) { called = true; };
  SendMessageAsFile(desk, 1, 0, true, false);
  EXPECT_FALSE(called);
  EXPECT_NE(Screen().find("No file transfer possible in local mode..."), std::string::npos);
}


// The lock lost at save time: the entry's retry prompt comes back; Q gives
// the message up and removes its text, a retry saves it once the other
// holder lets go.
class SaveLockTest : public StoredMessageTest {
 protected:
  SaveLockTest() : holder(door->pc) {
    door->line.localMode = true;
    areas.At(1).areaType = "Local";
    areas.At(1).areaKind = "Public";
    door->exitInfo.user.attribute |= kAttrFullScreenEditor;
    door->bbs.host.editorCommand = "EDITOR.EXE";
    EXPECT_EQ(door->pc.files.ChangeDirectory("C:\\DOOR"), 0);
    EXPECT_TRUE(door->platform.swapper.InitSwap(door->platform.memory.HeapEnd(), "C:\\RA\\KELMAR.$$$"));
    // The "editor" writes the text, and meanwhile another node takes the lock.
    sys.programs.Script(0, 0, [this](const pc::FakePrograms::Call&) {
      WriteText("DOOR/MSGTMP", "Kept while retrying\r\n");
      EXPECT_EQ(holder.OpenMessageBase("C:\\RA\\MSGBASE\\"), 0);
      EXPECT_TRUE(holder.LockMessageBase());
    });
    sys.keyboard.Type("all\rsubject\r\r");
  }
  std::uint32_t Messages() {
    auto count = base.IndexCount();
    return count.value;
  }
  MessageBase holder;
};

TEST_F(SaveLockTest, QuitAtTheSavePromptAbandonsTheMessage) {
  sys.keyboard.Type("q");
  MessageDesk desk = Desk();
  WriteMessage(desk, true);
  EXPECT_NE(Screen().find("Unable to lock the Message-Base."), std::string::npos) << Screen();
  EXPECT_FALSE(Exists("DOOR/MSGTMP"));
  holder.CloseMessageBase();
  ASSERT_EQ(base.OpenMessageBase("C:\\RA\\MSGBASE\\"), 0);
  EXPECT_EQ(Messages(), 1u);
}

TEST_F(SaveLockTest, RetrySavesTheTextOnceTheLockIsFree) {
  sys.keyboard.Type("x");
  MessageDesk desk = Desk();
  // The other node lets go while the caller retries.
  base.SetLockPause([this](std::uint32_t ms) {
    sys.clock.Advance(ms);
    if (Screen().find("Unable to lock") != std::string::npos) holder.UnlockMessageBase();
  });
  WriteMessage(desk, true);
  EXPECT_FALSE(Exists("DOOR/MSGTMP"));
  ASSERT_EQ(base.OpenMessageBase("C:\\RA\\MSGBASE\\"), 0);
  ASSERT_EQ(Messages(), 2u);
  auto header = base.ReadHeader(1);
  auto text = base.ReadText(header.value);
  EXPECT_NE(text.value.find("\rKept while retrying\r"), std::string::npos);
  EXPECT_EQ(sys.programs.Calls().at(0).tail, "/C EDITOR.EXE 0 0 0 0");
}


// An extended key at the lock prompt is one key: PgDn retries, its scan
// code (0x51, "Q") is not taken as the next answer.
TEST_F(SaveLockTest, AnExtendedKeyAtTheLockPromptRetries) {
  sys.keyboard.TypeExtended(pc::scan::kPgDn);
  sys.keyboard.Type("x");
  MessageDesk desk = Desk();
  // The other node lets go once every key has been taken.
  base.SetLockPause([this](std::uint32_t ms) {
    sys.clock.Advance(ms);
    if (!sys.keyboard.KeyPressed() && door->input.localKeys.empty()) holder.UnlockMessageBase();
  });
  WriteMessage(desk, true);
  ASSERT_EQ(base.OpenMessageBase("C:\\RA\\MSGBASE\\"), 0);
  EXPECT_EQ(Messages(), 2u);
}

// At the local console a text file is imported instead of an upload: up to
// 8192 bytes become the text; a larger or missing file writes nothing.
TEST_F(StoredMessageTest, LocalImportOfATextFile) {
  door->line.localMode = true;
  areas.At(1).areaType = "Local";
  areas.At(1).areaKind = "Public";
  ASSERT_EQ(door->pc.files.ChangeDirectory("C:\\DOOR"), 0);
  struct Case {
    std::size_t size;  // 0: no such file
    bool saved;
    const char* shown;
  } cases[] = {{8192, true, "to disk..."}, {8193, false, "File size more than 8192 bytes"}, {0, false, "File not found..."}};
  std::uint32_t expected = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string content;
    while (content.size() < c.size) content += "imported line\r\n";
    content.resize(c.size);
    std::filesystem::remove(Native("IMPORT.TXT"));
    if (c.size != 0) WriteText("IMPORT.TXT", content);
    sys.keyboard.Type("all\rImported\ry" + Native("IMPORT.TXT") + "\r");
    MessageDesk desk = Desk();
    WriteMessage(desk, true);
    EXPECT_NE(Screen().find(c.shown), std::string::npos) << Screen();
    EXPECT_FALSE(Exists("DOOR/MSGTMP"));
    ASSERT_EQ(base.OpenMessageBase("C:\\RA\\MSGBASE\\"), 0);
    if (c.saved) ++expected;
    ASSERT_EQ(base.IndexCount().value, expected);
    if (c.saved) {
      auto text = base.ReadText(base.ReadHeader(static_cast<MessagePosition>(expected - 1)).value);
      EXPECT_NE(text.value.find("\rimported line\rimported line\r"), std::string::npos);
      // 8192 bytes end two characters into a line; no tagline file is set.
      EXPECT_NE(text.value.find("\rimported line\rim\r--- Kelmar 1.30+\r"), std::string::npos) << text.value;
    }
    base.CloseMessageBase();
  }
}


// A field shows the control characters of its text as dots and keeps them
// in the text: a reply's subject preset never acts on the screen.
TEST_F(StoredMessageTest, AFieldShowsControlCharactersAsDots) {
  std::string text = "Hang \x0BX \x1B[2J \x01";
  sys.keyboard.Type("\r");
  EditField(*door, text, 30, CharRange(32, 126), CharsOf("\r"), ' ');
  EXPECT_EQ(text, "Hang \x0BX \x1B[2J \x01");
  EXPECT_NE(Screen().find("Hang .X .[2J ."), std::string::npos) << Screen();
}

// The external editor's text: more than 64 KiB is cut there and the caller
// told; a text it finished as the caller's time ran out is saved before the
// call ends for the time limit.
class EditorTextTest : public StoredMessageTest {
 protected:
  EditorTextTest() {
    door->line.localMode = true;
    areas.At(1).areaType = "Local";
    areas.At(1).areaKind = "Public";
    door->exitInfo.user.attribute |= kAttrFullScreenEditor;
    door->bbs.host.editorCommand = "EDITOR.EXE";
    EXPECT_EQ(door->pc.files.ChangeDirectory("C:\\DOOR"), 0);
    EXPECT_TRUE(door->platform.swapper.InitSwap(door->platform.memory.HeapEnd(), "C:\\RA\\KELMAR.$$$"));
    sys.keyboard.Type("all\rsubject\r\r");
  }
  std::string LastText() {
    EXPECT_EQ(base.OpenMessageBase("C:\\RA\\MSGBASE\\"), 0);
    const auto count = base.IndexCount().value;
    EXPECT_EQ(count, 2u);
    auto text = base.ReadText(base.ReadHeader(static_cast<MessagePosition>(count - 1)).value).value;
    base.CloseMessageBase();
    return text;
  }
};

TEST_F(EditorTextTest, ALongerTextIsCutAt64KiB) {
  std::string content;
  while (content.size() < 70000) content += std::string(98, 'e') + "\r\n";
  sys.programs.Script(0, 0, [&](const pc::FakePrograms::Call&) { WriteText("DOOR/MSGTMP", content); });
  MessageDesk desk = Desk();
  WriteMessage(desk, false);
  EXPECT_NE(Screen().find("longer than 65536 bytes"), std::string::npos) << Screen();
  EXPECT_NE(Log().find("KM: Message text cut to 65536 bytes"), std::string::npos);
  // 655 whole lines of 100 bytes, then 36 bytes of the next.
  std::string lines;
  for (int i = 0; i < 655; ++i) lines += std::string(98, 'e') + "\r";
  lines += std::string(36, 'e') + "\r";
  const std::string text = LastText();
  const auto start = text.find("\r") + 1;
  const auto body = text.substr(text.find("\r", start) + 1);
  EXPECT_EQ(body, lines + "--- Kelmar 1.30+\r");
  EXPECT_FALSE(Exists("DOOR/MSGTMP"));
}

TEST_F(EditorTextTest, ATextFinishedAsTheTimeRunsOutIsSaved) {
  door->phase.frameworkStarted = true;
  door->exitInfo.timeLimit = 1;
  sys.clock.Advance(1000);
  sys.programs.Script(0, 0, [&](const pc::FakePrograms::Call&) {
    WriteText("DOOR/MSGTMP", "Finished in time\r\n");
    sys.clock.Advance(61000);  // the editor took the caller's last minute
  });
  MessageDesk desk = Desk();
  EXPECT_THROW(WriteMessage(desk, false), DoorHalt);
  EXPECT_EQ(door->exitInfo.timeLimit, 0);
  EXPECT_NE(LastText().find("\rFinished in time\r--- Kelmar 1.30+\r"), std::string::npos);
  EXPECT_FALSE(Exists("DOOR/MSGTMP"));
}

// A forward to a board the caller may not write in: refused, the forward
// text removed, the reader's board current again.
TEST_F(StoredMessageTest, RefusedForwardLeavesNoText) {
  door->line.localMode = true;
  areas.At(2).areaName = "Closed";
  areas.At(2).writeLevel = 1000;
  ASSERT_EQ(door->pc.files.ChangeDirectory("C:\\DOOR"), 0);
  MessageDesk desk = Desk();
  MessageText text = "Forward me\r";
  bool selected = false;
  ForwardMessage(desk, header, text, [&] {
    selected = true;
    EXPECT_TRUE(Exists("DOOR/MSGTMP"));  // the forward text waits for the writer
    board = 2;
  });
  EXPECT_TRUE(selected);
  EXPECT_NE(Screen().find("You have no write access to this area !"), std::string::npos);
  EXPECT_FALSE(Exists("DOOR/MSGTMP"));
  EXPECT_EQ(board, 1);
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace kelmar::test
