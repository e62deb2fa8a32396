// The sample BBS as mkbbs writes it, read back through the codecs and the
// message base the door uses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "framework/records/exitinfo_record.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "pc/fakes/fake_system.h"
#include "services/host/host_config_record.h"
#include "services/host/language_record.h"
#include "services/host/limits_record.h"
#include "services/host/page_record.h"
#include "services/host/user_index.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Root of the build tree, passed in as a macro. The tests start tools/mkbbs/mkbbs and
// tools/kelconv/kelconv below it, so both must be built before this test runs.
const std::string kBin = KELMAR_BINARY_DIR;

// std::system returns a wait status, not an exit code, so the code has to be unpacked. When the
// shell did not exit normally the result is -1, which matches neither of the codes expected here,
// 0 and 2.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The options go into the command unquoted, so the shell splits them and a redirection such as
// 2>/dev/null can travel with them. The directory is quoted and comes last.
int RunMkbbs(const std::string& dir, const std::string& options = "") {
  return Shell("'" + kBin + "/tools/mkbbs/mkbbs' " + options + " '" + dir + "'");
}

// A file that can't be opened gives an empty vector, not an error. That is why the tests check a
// size or compare contents before they rely on decoded fields.
Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The bytes are taken over unchanged, so line ends stay as written and a caller may look for
// "\r\n" or for a lone '\r'.
std::string ReadText(const fs::path& path) {
  const Bytes b = Read(path);
  return std::string(b.begin(), b.end());
}

// Every test gets its own FakeSystem with a freshly written BBS in it, so a test may change files,
// as the converter run does, without disturbing the others. The system's root directory stands for
// drive C: Root() / "RA" and "C:\\RA" are the same place.
class SampleBbs : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
  // half-written BBS.
  void SetUp() override { ASSERT_EQ(RunMkbbs(sys_.root()), 0); }
  fs::path Root() const { return sys_.root(); }
  pc::FakeSystem sys_;
};

TEST_F(SampleBbs, HostConfigurationNamesDirectoriesThatExistAndABaseThatOpens) {
  const Bytes raw = Read(Root() / "RA/CONFIG.RA");
  ASSERT_EQ(raw.size(), kHostConfigSize);
  const HostConfig c = DecodeHostConfig(raw);
  EXPECT_GE(c.versionId, kMinHostVersion);  // the door accepts it
  for (const std::string& dir : {c.systemPath, c.msgBasePath, c.textPath, c.semaphorePath}) {
    // The configuration holds DOS paths. They have to go through the drive mapping before
    // std::filesystem can look at them.
    const auto native = sys_.pc().files.NativePath(dir);
    ASSERT_TRUE(native.ok()) << dir;
    EXPECT_TRUE(fs::is_directory(native.value)) << dir;
  }
  // The base there is the sample's own, not one that opening it created.
  MessageBase base(sys_.pc());
  ASSERT_EQ(base.OpenMessageBase(c.msgBasePath), pc::dos::kOk);
  EXPECT_GT(base.IndexCount().value, 0u);
}

TEST_F(SampleBbs, LanguageLimitsAndPaging) {
  const LanguageRecord english = DecodeLanguageRecord(Read(Root() / "RA/LANGUAGE.RA"));
  EXPECT_EQ(english.name, "English");
  // The language record leads to its text file by a DOS path, so the file is found the way the
  // record says and not by a fixed name.
  const auto ralPath = sys_.pc().files.NativePath(english.ralPath);
  ASSERT_TRUE(ralPath.ok());
  const Bytes ral = Read(ralPath.value);
  EXPECT_EQ(RalCount(ral), 653);
  // Pairs of text number and expected text. Numbers start at 1, so 653 is also the last one and
  // checks the end of the table. Number 3 is an empty text in between, which must not shift the
  // texts behind it.
  const std::pair<int, std::string> texts[] = {
      {1, "Y Yes"}, {117, "ON "}, {251, "Sunday"}, {257, "Saturday"}, {384, "Jan"}, {395, "Dec"},
      {480, "DD-Mmm-YY"}, {489, "Nobody"}, {653, "Female"}, {3, ""},
      {169, "Name                         Line   BaudRate   Status     Location"}};
  for (const auto& [number, text] : texts) EXPECT_EQ(RalText(ral, static_cast<std::uint16_t>(number)), text) << number;

  const auto limits = DecodeLimitsFile(Read(Root() / "RA/LIMITS.RA"));
  ASSERT_EQ(limits.size(), 4u);
  // Index 1 is the second record. Its level, 50, is the one the sample caller Joe Caller has.
  EXPECT_EQ(limits[1].security, 50);
  EXPECT_EQ(limits[1].timeLimit, 90);
  EXPECT_EQ(ParsePageStatus(ReadText(Root() / "RA/PAGESTAT.RA")), kPageStatusHours);
  // The offset pins down the length of what comes before: exactly 31 bytes. A missing TONE line
  // gives npos and fails as well.
  EXPECT_EQ(ReadText(Root() / "RA/PAGE.RA").find("TONE 523 15\r\n"), 31u);
}

TEST_F(SampleBbs, BoardsOfEveryTypeAndKind) {
  const Bytes file = Read(Root() / "RA/MESSAGES.RA");
  // The loop below cuts the file into whole records. With a remainder, the last subspan would
  // reach past the end of the data.
  ASSERT_EQ(file.size() % kMessageAreaSize, 0u);
  std::set<std::pair<int, int>> typeKinds;
  std::map<int, MessageAreaRecord> boards;
  for (std::size_t at = 0; at < file.size(); at += kMessageAreaSize) {
    const MessageAreaRecord r = DecodeMessageArea(std::span(file).subspan(at, kMessageAreaSize));
    if (r.name.empty()) continue;
    // A board's number is its record's position plus one: the record at offset 6 *
    // kMessageAreaSize is board 7. Nameless records are skipped but still use up their number, so
    // board 10 keeps its number although 9 is absent.
    boards[static_cast<int>(at / kMessageAreaSize) + 1] = r;
    typeKinds.insert({r.type, r.kind});
  }
  for (int kind = 0; kind < 4; ++kind) EXPECT_TRUE(typeKinds.count({0, kind})) << "local kind " << kind;
  EXPECT_TRUE(typeKinds.count({1, 1}));  // NetMail, private
  EXPECT_TRUE(typeKinds.count({2, 0}));  // EchoMail
  EXPECT_FALSE(boards.count(9));         // a record without a name
  // at() throws when the board is absent, which fails the test, whereas operator[] would quietly
  // add an empty record.
  EXPECT_GT(boards.at(7).readLevel, 50);  // above the sample caller's level
  EXPECT_EQ(boards.at(8).attributes & 0x20, 0x20);
  EXPECT_EQ(boards.at(10).listFlags[0], 0x01);
}

TEST_F(SampleBbs, UsersAndTheirIndex) {
  const Bytes users = Read(Root() / "RA/MSGBASE/USERS.BBS");
  ASSERT_EQ(users.size(), 4 * kUserRecordSize);
  // Skips one record and takes one, so this is the second user. The name search below returns 2
  // for the same user because its numbers start at 1.
  const UserRecord joe = DecodeUserRecord(std::span(users).subspan(kUserRecordSize, kUserRecordSize));
  EXPECT_EQ(joe.name, "Joe Caller");
  EXPECT_EQ(joe.security, 50);
  // One index entry per user record, in a file of its own. The search answers with a position in
  // the index, so the two files have to stay parallel.
  EXPECT_EQ(Read(Root() / "RA/MSGBASE/USERSIDX.BBS").size(), 4 * kUserIndexSize);
  const auto byName = FindUser(sys_.pc().files, "C:\\RA\\MSGBASE\\", "joe caller");
  EXPECT_EQ(byName.value, 2);
  EXPECT_EQ(FindUser(sys_.pc().files, "C:\\RA\\MSGBASE\\", "ANNIE").value, 3);
  // An unknown name is the value -1, not an error.
  EXPECT_EQ(FindUser(sys_.pc().files, "C:\\RA\\MSGBASE\\", "Nobody Here").value, -1);
  EXPECT_EQ(FindUserOnLine(Read(Root() / "RA/USERON.BBS"), "Joe Caller"), std::optional<std::uint8_t>(1));
}

TEST_F(SampleBbs, HudsonBaseReadsThroughTheMessageBase) {
  MessageBase base(sys_.pc());
  ASSERT_EQ(base.OpenMessageBase("C:\\RA\\MSGBASE\\"), pc::dos::kOk);
  const MsgInfoRecord& info = base.MsgInfo();
  EXPECT_EQ(info.lowNumber, 1);
  EXPECT_EQ(info.highNumber, 300);
  EXPECT_EQ(info.activeCount, 299);  // one of them is deleted
  EXPECT_EQ(base.IndexCount().value, 300u);
  // Message 43 is the deleted one. Its index entry stays, so the index counts 300 entries while
  // 299 messages are active, and a search for the number finds nothing.
  EXPECT_EQ(base.FindNumber(43).value, NoPosition);

  int boardTotal = 0, replies = 0, kludged = 0, multiBlock = 0, netMail = 0, privateToCaller = 0;
  for (int board = 1; board <= 10; ++board) {
    int count = 0;
    // Walks one board from its first message through NextInArea until NoPosition. Each message is
    // then looked up by number, which must lead back to the position the walk is at.
    for (MessagePosition p = base.FirstInArea(board).value; p != NoPosition; p = base.NextInArea(p).value) {
      ++count;
      const MsgHdrRecord h = base.ReadHeader(p).value;
      ASSERT_EQ(h.board, board);
      EXPECT_EQ(base.FindNumber(h.number).value, p);
      // Zero means no link. A reply must point to an existing message with a lower number on the
      // same board.
      if (h.prevReply != 0) {
        ++replies;
        const MessagePosition original = base.FindNumber(h.prevReply).value;
        ASSERT_NE(original, NoPosition);
        EXPECT_EQ(base.ReadHeader(original).value.board, board);
        EXPECT_LT(h.prevReply, h.number);
      }
      if (h.nextReply != 0) {
        // Reply links run both ways: the message named as the next reply must name this one as its
        // previous.
        EXPECT_EQ(base.ReadHeader(base.FindNumber(h.nextReply).value).value.prevReply, h.number);
      }
      const std::string text = base.ReadText(h).value;
      // Has to be fatal, because back() and text[0] below are undefined on an empty string.
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\r');
      if (text[0] == '\x01') ++kludged;
      if (h.blockCount > 1) ++multiBlock;
      if (h.attributes & msg_attr::kNetMail) {
        ++netMail;
        // rfind with position 0 tries only the start of the string, so a result of 0 means the
        // text begins with this line.
        EXPECT_EQ(text.rfind("\x01INTL 2:280/", 0), 0u);
        EXPECT_EQ(h.destNet, 280);
      }
      if ((h.attributes & msg_attr::kPrivate) && h.toName == "Joe Caller") ++privateToCaller;
    }
    // The walk and the counter kept in the base's info record are independent sources for the same
    // number.
    EXPECT_EQ(count, info.CountOf(board)) << board;
    boardTotal += count;
  }
  // Boards 1 to 10 together account for every active message, so none lies on a board outside the
  // walk.
  EXPECT_EQ(boardTotal, 299);
  EXPECT_GT(replies, 20);
  EXPECT_GT(kludged, 50);
  EXPECT_GT(multiBlock, 5);
  EXPECT_EQ(netMail, 15);
  EXPECT_GE(privateToCaller, 1);
}

TEST_F(SampleBbs, DoorFilesAndTheOldConfiguration) {
  const DoorConfig c = DecodeDoorConfig(Read(Root() / "KELMAR/KELMAR.CFG"));
  EXPECT_EQ(c.noteName, "KMNOTE");
  EXPECT_EQ(c.menuFile, "");
  EXPECT_EQ(c.taglineFile, "TAGLINES.TXT");
  EXPECT_TRUE(fs::exists(Root() / "KELMAR" / c.taglineFile));
  EXPECT_TRUE(fs::exists(Root() / "RA/TEXT/KMMENU.ANS"));
  EXPECT_TRUE(fs::exists(Root() / "RA/TEXT/KMMENU.ASC"));

  // Read before the converter runs, because the converted file appears under the same name.
  const Bytes old = Read(Root() / "CONVERT/KELMAR.CFG");
  ASSERT_EQ(old.size(), kDoorConfig120Size);
  EXPECT_EQ(DecodeDoorConfig120(old).noteColour, 14);
  // The converter turns it into a 1.30 file with the same settings.
  ASSERT_EQ(Shell("cd '" + (Root() / "CONVERT").string() + "' && printf y | '" + kBin +
                  "/tools/kelconv/kelconv' > /dev/null"),
            0);
  const DoorConfig converted = DecodeDoorConfig(Read(Root() / "CONVERT/KELMAR.CFG"));
  EXPECT_EQ(converted.titleLine, "Welcome to the Kelmar sample BBS (1.20 settings)");
  EXPECT_EQ(converted.noteColour, 14);
  EXPECT_EQ(converted.menuFile, "");

  // The environment script maps drive C and starts in the node directory.
  const std::string probe = Root().string() + "/probe";
  // The script is sourced, not executed, so that its change of directory and its variables are
  // still in force for pwd and echo. Their output goes to a file, since Shell returns only the
  // exit code.
  ASSERT_EQ(Shell(". '" + Root().string() + "/env.sh' && { pwd; echo \"$KELMAR_DRIVE_C|$RA|$KELMAR_DOOR_DIR\"; } > '" +
                  probe + "'"),
            0);
  EXPECT_EQ(ReadText(probe), Root().string() + "/NODE1\n" + Root().string() + "|C:\\RA|C:\\KELMAR\\\n");
}

// Each case runs mkbbs in a new directory and checks that EXITINFO.BBS and DORINFO1.DEF describe
// the same caller.
TEST(SampleBbsCallers, DropFilesForEachKindOfCaller) {
  struct Case {
    const char* option;
    std::uint16_t baud;
    bool ansi, avatar;
    std::uint16_t minutes;
    const char* dorInfoGraphics;
  };
  // The first row passes no option and expects the same as remote-ansi, which makes that the
  // default. For avatar, the ANSI bit is clear, the avatar bit in the second attribute byte is
  // set, and the graphics line reads "2".
  const Case cases[] = {
      {"", 38400, true, false, 60, "1"},
      {"--caller=remote-ansi", 38400, true, false, 60, "1"},
      {"--caller=local", 0, true, false, 60, "1"},
      {"--caller=avatar", 38400, false, true, 60, "2"},
      {"--caller=plain", 38400, false, false, 60, "0"},
      {"--caller=short-time", 38400, true, false, 2, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    pc::TempDirectory dir;
    ASSERT_EQ(RunMkbbs(dir.path(), c.option), 0);
    const Bytes raw = Read(fs::path(dir.path()) / "NODE1/EXITINFO.BBS");
    ASSERT_EQ(raw.size(), kExitInfoSize);
    const ExitInfoRecord r = DecodeExitInfo(raw);
    EXPECT_EQ(r.user.name, "Joe Caller");
    EXPECT_EQ(r.baudRate, c.baud);
    EXPECT_EQ((r.user.attribute & kAttrAnsi) != 0, c.ansi);
    EXPECT_EQ((r.user.attribute2 & kAttr2Avatar) != 0, c.avatar);
    EXPECT_EQ(r.timeLimit, c.minutes);
    EXPECT_EQ(r.user.security, 50);
    EXPECT_EQ(r.user.language, 1);
    EXPECT_EQ(r.statusLinePage, 1);
    const DorInfoLines lines = ParseDorInfo(ReadText(fs::path(dir.path()) / "NODE1/DORINFO1.DEF"));
    const DorInfoValues v = DecodeDorInfo(lines);
    EXPECT_EQ(v.callerName, "Joe Caller");
    EXPECT_EQ(v.baudRate, c.baud);
    EXPECT_EQ(v.timeLimit, c.minutes);
    EXPECT_EQ(lines.line[9], c.dorInfoGraphics);
    // A local caller has baud rate 0 and port 0; the others are on port 1.
    EXPECT_EQ(v.comNumber, c.baud == 0 ? 0 : 1);
  }
}

TEST(SampleBbsOptions, DeterministicAndMenuOption) {
  pc::TempDirectory a, b;
  ASSERT_EQ(RunMkbbs(a.path()), 0);
  ASSERT_EQ(RunMkbbs(b.path(), "--menu-file"), 0);
  std::size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(a.path())) {
    // env.sh is tied to the directory the BBS was written to, and that differs between the two
    // runs.
    if (!entry.is_regular_file() || entry.path().filename() == "env.sh") continue;
    const fs::path relative = fs::relative(entry.path(), a.path());
    // The one file --menu-file is meant to change. Its new content is checked after the loop.
    if (relative == "KELMAR/KELMAR.CFG") continue;
    EXPECT_EQ(Read(entry.path()), Read(fs::path(b.path()) / relative)) << relative;
    ++compared;
  }
  // Keeps the comparison from passing with next to nothing compared, for instance if the walk
  // found no files.
  EXPECT_GT(compared, 20u);
  EXPECT_EQ(DecodeDoorConfig(Read(fs::path(b.path()) / "KELMAR/KELMAR.CFG")).menuFile, "KMMENU");

  EXPECT_EQ(RunMkbbs(a.path(), "--caller=nobody 2>/dev/null"), 2);
  EXPECT_EQ(Shell("'" + kBin + "/tools/mkbbs/mkbbs' 2>/dev/null"), 2);
}

// --base=reader and --base=large change the boards and the message base
// only; every other file is the sample's.
TEST(SampleBbsOptions, ReaderAndLargeBases) {
  pc::TempDirectory sample, reader, large;
  ASSERT_EQ(RunMkbbs(sample.path()), 0);
  ASSERT_EQ(RunMkbbs(reader.path(), "--base=reader"), 0);
  ASSERT_EQ(RunMkbbs(large.path(), "--base=large"), 0);
  for (const auto& entry : fs::recursive_directory_iterator(sample.path())) {
    if (!entry.is_regular_file() || entry.path().filename() == "env.sh") continue;
    const fs::path relative = fs::relative(entry.path(), sample.path());
    // The prefix covers the message files but not USERS.BBS and USERSIDX.BBS in the same
    // directory, so the user files are still compared.
    const bool base = relative == "RA/MESSAGES.RA" || relative.string().rfind("RA/MSGBASE/MSG", 0) == 0;
    if (base) continue;
    EXPECT_EQ(Read(entry.path()), Read(fs::path(reader.path()) / relative)) << relative;
    EXPECT_EQ(Read(entry.path()), Read(fs::path(large.path()) / relative)) << relative;
  }

  const fs::path readerBase = fs::path(reader.path()) / mkbbs::kMsgBaseDir;
  const MsgInfoRecord info = DecodeMsgInfo(Read(readerBase / "MSGINFO.BBS"));
  EXPECT_EQ(info.activeCount, mkbbs::reader_base::kMessages);
  EXPECT_EQ(info.highNumber, mkbbs::reader_base::kMessages);
  EXPECT_EQ(info.CountOf(mkbbs::reader_base::kLocalBoth), 5);
  EXPECT_EQ(info.CountOf(mkbbs::reader_base::kEmpty), 0);
  const Bytes headers = Read(readerBase / "MSGHDR.BBS");
  ASSERT_EQ(headers.size(), mkbbs::reader_base::kMessages * kMsgHdrSize);
  // Skips 23 headers, so this is message 24. Its links to 23 and 25 show it in the middle of a
  // reply chain.
  const MsgHdrRecord middle = DecodeMsgHdr(std::span(headers).subspan(23 * kMsgHdrSize, kMsgHdrSize));
  EXPECT_EQ(middle.number, 24);
  EXPECT_EQ(middle.prevReply, 23);
  EXPECT_EQ(middle.nextReply, 25);
  EXPECT_EQ(middle.board, mkbbs::reader_base::kChain);
  const MsgHdrRecord netmail = DecodeMsgHdr(std::span(headers).subspan(14 * kMsgHdrSize, kMsgHdrSize));
  // Compared as a whole, so a further bit set in the field would fail too.
  EXPECT_EQ(netmail.netAttributes, net_attr::kKill | net_attr::kCrash);
  EXPECT_EQ(Read(fs::path(reader.path()) / "RA/MESSAGES.RA").size(), 46 * kMessageAreaSize);

  const fs::path largeBase = fs::path(large.path()) / mkbbs::kMsgBaseDir;
  const MsgInfoRecord big = DecodeMsgInfo(Read(largeBase / "MSGINFO.BBS"));
  EXPECT_EQ(big.activeCount, mkbbs::kLargeMessages);
  EXPECT_EQ(big.CountOf(1), mkbbs::kLargeBoard1Messages);
  int total = 0;
  for (int board = 1; board <= kBoardCount; ++board) total += big.CountOf(board);
  EXPECT_EQ(total, mkbbs::kLargeMessages);
  // Exactly one text block per message, which ties the size of the text file to the message count.
  EXPECT_EQ(Read(largeBase / "MSGTXT.BBS").size(), mkbbs::kLargeMessages * kTextBlockSize);
  EXPECT_EQ(Read(fs::path(large.path()) / "RA/MESSAGES.RA").size(), kBoardCount * kMessageAreaSize);
  EXPECT_EQ(RunMkbbs(sample.path(), "--base=huge 2>/dev/null"), 2);
}

}  // namespace
}  // namespace kelmar::test
