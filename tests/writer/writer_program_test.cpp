// The built door on the sample BBS as a caller writes messages with key M:
// every result read back from the Hudson files byte by byte.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "messages/writer.h"
#include "msgbase/records.h"
#include "services/host/host_config_record.h"
#include "tests/harness/bytes.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/writer/hudson_files.h"
#include "tests/harness/door_session.h"
#include "tests/writer/kelbase_check.h"
#include "tests/zmodem_door/sz_relay.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;

// Drives the built door through its message-entry dialogue and compares the Hudson files
// afterwards with a snapshot taken before the door started. Each WriterProgram owns a harness and
// that snapshot. A test changes the drop file, host configuration or node files first, then starts
// the door, answers the prompts in the order they appear, saves or abandons, and quits. Expected
// builds the record and text that ExpectAppended looks for after the old messages, while the
// refused and abandoned cases require the files to equal the snapshot.
const std::string kNode = std::string(mkbbs::kNodeDir);
const std::string kDoorDir = std::string(mkbbs::kDoorDir);

// The sample BBS with its caller in `board`; the tagline file removed so the
// tagline is the built-in one.
class WriterProgram {
 public:
  // The order matters: the BBS must exist before its tagline file and drop file can be changed,
  // and the snapshot comes last, before a test starts the door. Passing true for taglines keeps
  // the sample's tagline file, so kTear no longer predicts the tagline. EXPECT is used because the
  // ASSERT macros return from the function, which a constructor does not allow.
  explicit WriterProgram(int board = 1, bool taglines = false, const std::string& mkbbsOptions = "") {
    EXPECT_TRUE(WriteSampleBbs(h, mkbbsOptions));
    if (!taglines) std::filesystem::remove(h.Dir() / kDoorDir / "TAGLINES.TXT");
    SetBoard(board);
    before = ReadHudson(h);
  }
  // Every test leaves a base that kelbase finds sound.
  ~WriterProgram() { ExpectSoundBase(h); }
  void SetBoard(int board) {
    ChangeDropFile([board](ExitInfoRecord& r) { r.user.msgArea = static_cast<std::uint16_t>(board); });
  }
  template <class F>
  void ChangeDropFile(F change) {
    // The member has the same name as the free function and hides it inside the class, so the call
    // needs the test:: prefix; StartToMenu below is qualified for the same reason.
    test::ChangeDropFile(h, kNode + "/EXITINFO.BBS", change);
  }
  void StartToMenu() { test::StartToMenu(h, h.Dir() / kNode); }
  // Tests pass empty keys where they only need the text to have appeared before the next step.
  void When(const std::string& text, const std::string& keys) { TypeWhenShown(h, text, keys, kWait); }
  void Quit() { QuitAtMainMenu(h, kWait); }
  // The writer's first prompts for a Local or EchoMail board of kind Both.
  void Address(const std::string& to, const std::string& subject, const std::string& isPrivate = "n") {
    // Recipient and subject end with Enter, but the private question takes a single key. This
    // sequence fits only boards that ask that question; tests on the Public board 3 and the
    // NetMail board 6 spell out their own steps, because a wait for a prompt that never comes
    // would fail.
    h.CallerTypes("M");
    When("To      :", to + "\r");
    When("Subject :", subject + "\r");
    When("Private ? [Y/n] :", isPrivate);
    When("Upload prepared message ?", "\r");
  }
  void TypeAndSave(const std::string& lines) {
    // Each typed line brings its own CR, and the one added here enters an empty line, which ends
    // the input and brings up the editor's menu. The empty line is stored too: "Hi all\r" is saved
    // as "Hi all\r\r" ahead of the tagline.
    When("Begin message now.", lines + "\r");
    When("]ave, ", "S");
    // A failed ASSERT leaves only this helper, so the calling test still goes on to its next step.
    ASSERT_TRUE(h.WaitForCallerText("to disk...", kWait)) << h.CallerScreen().Text();
  }
  std::string Log() { return h.ReadFile("RA/RA.LOG").value_or(""); }
  // Reads the file anew on each call, so after Quit it shows the counters the door left there.
  ExitInfoRecord DropFile() { return ReadDropFile(h, kNode + "/EXITINFO.BBS"); }
  bool NodeHas(const std::string& name) { return std::filesystem::exists(h.Dir() / kNode / name); }

  Harness h;
  HudsonFiles before;
};

// A hex escape takes in every hex digit that follows it. The kludge names here start with P, M and
// T, which are not hex digits, so the \x01 ends where it should; text starting with A to F would
// need a split literal.
const std::string kPid = "\x01PID: Kelmar 1.30+\r";
// Holds only while TAGLINES.TXT is absent. Lines in the base end in a bare CR, without LF.
const std::string kTear = "... Kelmar, the best there is !!!\r--- Kelmar 1.30+\r";

// What the caller typed, as the base must hold it.
ExpectedMessage Expected(int board, const std::string& from, const std::string& to, const std::string& subject,
                         std::uint8_t attributes, const std::string& body, const std::string& address) {
  ExpectedMessage m;
  m.header.board = static_cast<std::uint8_t>(board);
  m.header.fromName = from;
  m.header.toName = to;
  m.header.subject = subject;
  // In the values the tests pass, 0x08 marks a private message: 0x40 becomes 0x48 on a Local board
  // and 0x60 becomes 0x68 on an EchoMail board. NetMail is expected as 0x4C.
  m.header.attributes = attributes;
  // Stops at the blank before the MSGID serial, so no test has to predict that number. Whatever
  // stands between the serial and the body goes into afterSerial, as the NetMail test does.
  m.beforeBody = kPid + "\x01MSGID: " + address + " ";
  m.body = body;
  return m;
}

TEST(WriterProgramTest, LocalMessagesToAUserAndToAll) {
  WriterProgram p(1);  // General Chat: Local, Both
  p.StartToMenu();
  p.Address("Ann Other", "Hello Ann");
  p.TypeAndSave("First line\rSecond line\r");
  p.Quit();  // back in the menu after the save
  ExpectedMessage m = Expected(1, "Joe Caller", "Ann Other", "Hello Ann", 0x40, "First line\rSecond line\r\r" + kTear,
                               "2:280/1.0");
  ExpectAppended(p.h, p.before, {m});
  // The first message added to the sample base gets number 301; the same number is expected in
  // MSGINF and in the mail flag files.
  EXPECT_NE(p.Log().find("KM: Post message #301 in board #1 :General Chat"), std::string::npos) << p.Log();
  EXPECT_FALSE(p.NodeHas("MSGTMP"));
  EXPECT_TRUE(p.NodeHas("MSGINF"));
  EXPECT_EQ(p.h.ReadFile(kNode + "/MSGINF"),
            "Joe Caller\r\nAnn Other\r\nHello Ann\r\n301\r\nGeneral Chat\r\nYES\r\n");

  // "all" needs no user of that name; Enter at the private question is Yes.
  WriterProgram q(1);
  // This second program took its own snapshot when it was built, so one appended message is
  // expected here, not two.
  q.StartToMenu();
  q.Address("all", "To everyone", "\r");
  q.TypeAndSave("Hi all\r");
  q.Quit();
  ExpectAppended(q.h, q.before,
                 {Expected(1, "Joe Caller", "all", "To everyone", 0x48, "Hi all\r\r" + kTear, "2:280/1.0")});
}

TEST(WriterProgramTest, MissingUserAndEchoMailSysopAreRefusedWritingNothing) {
  struct Case {
    int board;
    std::string to, message;
  } cases[] = {
      {1, "Nobody Here", "User not found in database..."},
      {5, "sysop", "You may not post a message to Sysop in a EchoMail area !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    WriterProgram p(c.board);
    // Planted before the start to show that a refusal also clears a text the door did not write in
    // this session.
    p.h.WriteFile(kNode + "/MSGTMP", "a stale text\r\n");
    p.StartToMenu();
    p.h.CallerTypes("M");
    p.When("To      :", c.to + "\r");
    p.When(c.message, "");
    // The refusal waits for a key; it has to be answered before the main menu can take the quit
    // key.
    p.When("to continue:", "\r");
    p.Quit();
    EXPECT_EQ(ReadHudson(p.h), p.before);
    EXPECT_FALSE(p.NodeHas("MSGTMP"));
  }
}

TEST(WriterProgramTest, EchoMailCarriesKludgesTearLineAndOrigin) {
  WriterProgram p(5);  // FidoNet Sysops: EchoMail, Both
  p.StartToMenu();
  p.Address("Ann Other", "Echo subject");
  p.TypeAndSave("Echo text\r");
  p.Quit();
  ExpectAppended(p.h, p.before,
                 {Expected(5, "Joe Caller", "Ann Other", "Echo subject", 0x60,
                           "Echo text\r\r" + kTear + " * Origin: Kelmar Sample BBS, running on Linux (2:280/1.0)\r",
                           "2:280/1.0")});
  // EchoMail and NetMail each have their own flag file and drop file counter, so the NetMail
  // counter must stay at 0 here.
  EXPECT_EQ(FlagFileNumber(p.h, "ECHOMAIL.BBS"), 301);
  EXPECT_EQ(p.DropFile().echoMailEntered, 1);
  EXPECT_EQ(p.DropFile().netMailEntered, 0);
}

// A Local board of kind Private: every message is private (0x48), without
// a question.
TEST(WriterProgramTest, LocalPrivateBoardMakesPrivateMessages) {
  // This board belongs to the reader base, so the sample has to be built with that option.
  WriterProgram p(mkbbs::reader_base::kLocalPrivate, false, "--base=reader");
  p.StartToMenu();
  p.h.CallerTypes("M");
  p.When("To      :", "all\r");
  p.When("Subject :", "Only for some\r");
  p.When("Upload prepared message ?", "\r");
  // Checked only once the upload prompt has appeared, which on other boards follows the private
  // question. Any earlier, the question might simply not have been drawn yet.
  EXPECT_FALSE(p.h.CallerScreen().Contains("Private ?"));
  p.TypeAndSave("Private words\r");
  p.Quit();
  ExpectAppended(p.h, p.before,
                 {Expected(mkbbs::reader_base::kLocalPrivate, "Joe Caller", "all", "Only for some", 0x48,
                           "Private words\r\r" + kTear, "2:280/1.0")});
}

TEST(WriterProgramTest, AliasBoardSignsWithTheHandle) {
  WriterProgram p(8);  // Alias Echo: EchoMail, attribute bit 5, the second address
  p.StartToMenu();
  p.Address("Ann Other", "From my alias", "y");
  p.TypeAndSave("Signed\r");
  p.Quit();
  // The board's second address must appear in both the MSGID and the origin line, and the handle
  // replaces the caller's name.
  ExpectAppended(p.h, p.before,
                 {Expected(8, "JoeC", "Ann Other", "From my alias", 0x68,
                           "Signed\r\r" + kTear + " * Origin: The alias echo's own origin (21:1/100.0)\r",
                           "21:1/100.0")});
}

TEST(WriterProgramTest, NetMailWithAndWithoutAPoint) {
  // An empty point is shown as 0 in the address and adds no kludge; point 5 is shown as .5 and
  // adds a TOPT line.
  for (std::string point : {"", "5"}) {
    SCOPED_TRACE(point);
    WriterProgram p(6);  // NetMail, Private
    p.StartToMenu();
    p.h.CallerTypes("M");
    p.When("To      :", "Sysop\r");
    p.When("Zone Adr:", "2\r");
    p.When("Net Adr :", "280\r");
    p.When("Node Adr:", "77\r");
    p.When("Point. Adr:", point + "\r");
    p.When("Address : 2:280/77." + (point.empty() ? std::string("0") : point), "");
    p.When("Subject :", "Net subject\r");
    p.When("Upload prepared message ?", "n");
    p.TypeAndSave("Net text\r");
    p.Quit();
    // The typed "Sysop" is stored under the sysop's real name. On the EchoMail board 5 the same
    // recipient is refused.
    ExpectedMessage m = Expected(6, "Joe Caller", "Sam Sysop", "Net subject", 0x4C,
                                 "Net text\r\r" + kTear, "2:280/1.0");
    // The TOPT line comes after the MSGID line and before the typed text.
    if (!point.empty()) m.afterSerial = "\x01TOPT 5\r";
    m.header.netAttributes = 0x08;
    m.header.destZone = 2;
    m.header.destNet = 280;
    m.header.destNode = 77;
    m.header.origZone = 2;
    m.header.origNet = 280;
    m.header.origNode = 1;
    ExpectAppended(p.h, p.before, {m});
    EXPECT_EQ(FlagFileNumber(p.h, "NETMAIL.BBS"), 301);
    EXPECT_EQ(p.DropFile().netMailEntered, 1);
  }
}

TEST(WriterProgramTest, LineEditorListAndEdit) {
  WriterProgram p(3);  // Public Forum: Local, Public (no private question)
  p.StartToMenu();
  p.h.CallerTypes("M");
  p.When("To      :", "John Smith\r");
  p.When("Subject :", "Edited\r");
  p.When("Upload prepared message ?", "\r");
  p.When("Begin message now.", "one\rtwo\rthree\r\r");
  p.When("]ave, ", "E");
  p.When("Line #:", "2\r");
  p.h.CallerTypes("TWO\r");
  p.When("TWO", "E");
  p.When("Line #:", "61\r");  // outside the editor: ignored
  p.h.CallerTypes("L");
  p.When("4 >", "S");
  ASSERT_TRUE(p.h.WaitForCallerText("to disk...", kWait));
  const std::string screen = p.h.CallerScreen().Text();
  EXPECT_NE(screen.find("1 >one"), std::string::npos) << screen;
  EXPECT_NE(screen.find("2 >TWO"), std::string::npos) << screen;
  EXPECT_NE(screen.find("3 >three"), std::string::npos) << screen;
  p.Quit();
  ExpectAppended(p.h, p.before,
                 {Expected(3, "Joe Caller", "John Smith", "Edited", 0x40, "one\rTWO\rthree\r\r" + kTear, "2:280/1.0")});
}

// Every way out of the dialogue leaves the base and the node's directory
// as they were, and no MSGTMP, not even one that was there before.
TEST(WriterProgramTest, AbandoningAtEachPromptLeavesNoMessageText) {
  // Every case must end on the way back to the main menu, because Quit follows directly. Steps
  // with empty keys wait for a message that needs no answer. The last two boards turn the caller
  // away before the recipient prompt, and the old MSGTMP must be gone even then.
  struct Case {
    const char* name;
    int board;
    std::vector<std::pair<std::string, std::string>> steps;  // wait for, then type
  } cases[] = {
      {"empty recipient", 1, {{"To      :", "\r"}}},
      {"empty subject", 1, {{"To      :", "all\r"}, {"Subject :", "\r"}}},
      {"empty zone", 6, {{"To      :", "Ann Other\r"}, {"Zone Adr:", "\r"}}},
      {"empty node", 6, {{"To      :", "Ann Other\r"}, {"Zone Adr:", "2\r"}, {"Net Adr :", "1\r"}, {"Node Adr:", "\r"}}},
      {"upload cancelled", 3,
       {{"To      :", "all\r"}, {"Subject :", "s\r"}, {"Upload prepared message ?", "y"}, {"to abort:", "\x18"}}},
      {"editor abort", 3,
       {{"To      :", "all\r"}, {"Subject :", "s\r"}, {"Upload prepared message ?", "n"},
        {"Begin message now.", "text\r\r"}, {"]ave, ", "A"}, {"Message aborted.", ""}}},
      {"empty first line", 3,
       {{"To      :", "all\r"}, {"Subject :", "s\r"}, {"Upload prepared message ?", "n"},
        {"Begin message now.", "\r"}, {"Message aborted.", ""}}},
      {"read-only board", 4, {{"Read-Only", "\r"}}},
      {"no write access", 7, {{"You have no write access", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriterProgram p(c.board);
    p.h.WriteFile(kNode + "/MSGTMP", "left behind by someone else\r\n");
    p.StartToMenu();
    p.h.CallerTypes("M");
    for (const auto& [text, keys] : c.steps) p.When(text, keys);
    p.Quit();
    EXPECT_EQ(ReadHudson(p.h), p.before);
    EXPECT_FALSE(p.NodeHas("MSGTMP"));
  }
}

// A stale MSGTMP from an abandoned message never becomes the next text.
TEST(WriterProgramTest, StaleTextIsNotTakenIntoTheNextMessage) {
  WriterProgram p(3);
  p.h.WriteFile(kNode + "/MSGTMP", "someone else's words\r\n");
  p.StartToMenu();
  p.h.CallerTypes("M");
  p.When("To      :", "all\r");
  p.When("Subject :", "Mine\r");
  p.When("Upload prepared message ?", "n");
  p.When("Begin message now.", "");
  // The heading alone proves little, since old text would be listed after it; only when the door
  // is idle does its absence from the screen mean anything.
  p.h.WaitUntilIdle();
  EXPECT_EQ(p.h.CallerScreen().Text().find("someone else"), std::string::npos);
  p.h.CallerTypes("my own\r\r");
  p.When("]ave, ", "S");
  p.Quit();
  ExpectAppended(p.h, p.before,
                 {Expected(3, "Joe Caller", "all", "Mine", 0x40, "my own\r\r" + kTear, "2:280/1.0")});
}

// The external editor: the host's command through COMSPEC, with the
// command tail, in the node's directory where MSGINF is and MSGTMP goes.
TEST(WriterProgramTest, ExternalEditorWritesTheText) {
  WriterProgram p(3);
  const std::filesystem::path script = p.h.Dir() / "editor.sh";
  p.h.WriteFile("editor.sh",
                "#!/bin/sh\n"
                "echo \"$@\" > args.txt\n"
                "head -n 3 MSGINF | tail -n 1 > subject.txt\n"
                "printf 'Written outside\\r\\nby the editor\\r\\n' > MSGTMP\n");
  // The script is started by its path, so it needs the execute permission.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The host's CONFIG.RA names the editor; the caller uses it.
  ChangeHostConfig(p.h, [&](HostConfig& host) {
    host.editorCommand = script.string();
    host.editorParam = 7;
  });
  // Without this flag the caller would get the built-in line editor and its "Begin message now."
  // prompt.
  p.ChangeDropFile([](ExitInfoRecord& r) { r.user.attribute |= kAttrFullScreenEditor; });
  p.h.env["COMSPEC"] = "/bin/sh";
  p.StartToMenu();
  p.h.CallerTypes("M");
  p.When("To      :", "all\r");
  p.When("Subject :", "Outside\r");
  p.When("Upload prepared message ?", "n");
  ASSERT_TRUE(p.h.WaitForCallerText("to disk...", kWait)) << p.h.CallerScreen().Text();
  p.Quit();
  // CRLF becomes CR, and no empty line precedes the tagline because the script wrote none.
  ExpectAppended(p.h, p.before,
                 {Expected(3, "Joe Caller", "all", "Outside", 0x40, "Written outside\rby the editor\r" + kTear,
                           "2:280/1.0")});
  // The arguments are the port, the baud rate, the time limit and the editorParam set above.
  EXPECT_EQ(p.h.ReadFile(kNode + "/args.txt"), "1 38400 60 7\n");
  // The CR is there because MSGINF's lines end in CRLF and head and tail copy them unchanged.
  EXPECT_EQ(p.h.ReadFile(kNode + "/subject.txt"), "Outside\r\n");
}

TEST(WriterProgramTest, TaglineComesFromTheTaglineFile) {
  WriterProgram p(3, true);
  // 51 lines: every slot the door picks from holds one of the file's.
  std::string lines;
  for (int i = 0; i <= 50; ++i) lines += "File tagline " + std::to_string(i) + "\r\n";
  p.h.WriteFile(kDoorDir + "/TAGLINES.TXT", lines);
  p.StartToMenu();
  p.h.CallerTypes("M");
  p.When("To      :", "all\r");
  p.When("Subject :", "Tagged\r");
  p.When("Upload prepared message ?", "n");
  p.TypeAndSave("x\r");
  p.Quit();
  const std::string text = LastMessageText(p.h);
  const auto at = text.find("\r... ");
  ASSERT_NE(at, std::string::npos) << text;
  // Skips the five characters of "\r... " and runs to the next CR. For "\r... File tagline 7\r" at
  // position 0 the next CR is at 19, and 19 - 0 - 5 gives the 14 characters of the tagline.
  const std::string tagline = text.substr(at + 5, text.find('\r', at + 1) - at - 5);
  EXPECT_TRUE(tagline.starts_with("File tagline ")) << tagline;
  // The pick varies, so any line of the file will do; the added CRLF makes a tagline that lost its
  // end fail.
  EXPECT_NE(lines.find(tagline + "\r\n"), std::string::npos) << tagline;
}


// A prepared message by Zmodem upload: 8192 bytes are the text, 8193 are
// refused; either way nothing of the upload is left on disk.
TEST(WriterProgramTest, UploadedPreparedMessage) {
  if (access(kSz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  for (std::size_t size : {std::size_t{8192}, std::size_t{8193}}) {
    SCOPED_TRACE(size);
    WriterProgram p(3);
    std::string content;
    std::vector<std::string> lines;
    // Runs past the wanted size on purpose; the resize below then cuts the content to the exact
    // byte count.
    for (int i = 0; content.size() < size; ++i) {
      std::string line = "Prepared line " + std::to_string(i) + " " + std::string(40, 'p');
      lines.push_back(line);
      content += line + "\r\n";
    }
    content.resize(size);
    // The last line is cut where the size ends.
    const std::size_t lastStart = content.rfind("\r\n") + 2;
    lines.resize(lines.size() - 1);
    if (lastStart < content.size()) lines.push_back(content.substr(lastStart));
    p.h.WriteFile("upload/MYMSG.TXT", content);
    p.StartToMenu();
    p.h.CallerTypes("M");
    p.When("To      :", "all\r");
    p.When("Subject :", "Prepared\r");
    p.When("Upload prepared message ?", "y");
    p.When("to abort:", "\r");
    ASSERT_TRUE(p.h.WaitForCallerText("Starting Zmodem", kWait));
    // The transfer is expected to succeed for 8193 bytes as well, so the refusal shows only in the
    // unchanged base.
    EXPECT_TRUE(SendWithSz(p.h, p.h.Dir() / "upload/MYMSG.TXT", 30s));
    p.Quit();
    if (size == 8192) {
      std::string body;
      // The cut last line gets a CR here although the upload ends without one, and the tagline
      // follows with no empty line between.
      for (const std::string& line : lines) body += line + "\r";
      ExpectAppended(p.h, p.before, {Expected(3, "Joe Caller", "all", "Prepared", 0x40, body + kTear, "2:280/1.0")});
    } else {
      EXPECT_EQ(ReadHudson(p.h), p.before);
    }
    EXPECT_FALSE(p.NodeHas("MSGTMP"));
    EXPECT_FALSE(p.NodeHas("_KELMAR"));
    EXPECT_FALSE(p.NodeHas("KM.TMP"));
    // The upload is logged for the refused size too.
    EXPECT_NE(p.Log().find("KM: Upload message with Zmodem"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelmar::test
