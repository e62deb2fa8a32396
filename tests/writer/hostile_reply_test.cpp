// R with the quote on a message whose sender, subject and text hold the
// host's hang-up macro (^K X), the wait for Enter (^A), markup (`g),
// escape sequences (ESC [2J) and AVATAR commands, in the built door over
// an ANSI and an AVATAR caller: nothing of it acts (the caller stays on
// line, no screen is cleared or moved), the caller's screen is the sysop's
// on rows 1 to 23 at every step, and the reply holds the quote byte for
// byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "msgbase/records.h"
#include "tests/harness/bytes.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/host_files.h"
#include "tests/screen_parity/parity_door.h"
#include "tests/writer/hudson_files.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;
const std::string kNode = std::string(mkbbs::kNodeDir);

const std::string kSender = "Bob `g1,1:XXXX\x0BX";
const std::string kSubject = "\x1B[2J`g1,1:Hang \x0BX wait \x01 avatar \x16\x08\x01\x01";
const std::vector<std::string> kLines = {
    "Hang up \x0BX here.",
    "Wait \x01 for Enter.",
    "Move `g1,1:XXXX here.",
    "Clear \x1B[2J\x1B[1;1H here.",
    "Avatar \x16\x08\x01\x01 move \x0C clear \x19X\x50 repeat.",
    "Colour \x1B[1;31mred\x1B[0m here.",
};

// The message of board 6 (Echo Public) of the reader's test base becomes
// the hostile one: its header rewritten in place, its text in new blocks.
void PlantHostileMessage(Harness& h) {
  HudsonFiles f = ReadHudson(h);
  std::size_t pos = 0;
  while (DecodeMsgIdx(AsBytes(f.idx).subspan(pos * kMsgIdxSize, kMsgIdxSize)).board != mkbbs::reader_base::kEchoPublic)
    ++pos;
  MsgHdrRecord header = HeaderAt(f, pos);
  header.fromName = kSender;
  header.toName = "All";
  header.subject = kSubject;
  header.postDate = "05-17-26";
  header.postTime = "09:30";
  std::string text = "\x01MSGID: 2:280/1 6b650099\r";
  for (const std::string& line : kLines) text += line + "\r";
  header.firstBlock = static_cast<std::uint16_t>(f.txt.size() / kTextBlockSize);
  header.blockCount = static_cast<std::uint16_t>((text.size() + 254) / 255);
  for (std::size_t at = 0; at < text.size(); at += 255)
    f.txt += Bytes(EncodeTextBlock(std::string_view(text).substr(at, 255)));
  f.hdr.replace(pos * kMsgHdrSize, kMsgHdrSize, Bytes(EncodeMsgHdr(header)));
  h.WriteFile(BasePath("MSGHDR.BBS"), f.hdr);
  h.WriteFile(BasePath("MSGTXT.BBS"), f.txt);
}

std::string Dotted(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '.';
  return text;
}

class HostileReply : public ::testing::TestWithParam<CallerTerminal> {};

TEST_P(HostileReply, NothingActsAndTheReplyHoldsTheQuote) {
  ParityDoor d(GetParam(), CallerCharset::kCp437);
  Harness& h = d.h;
  ASSERT_TRUE(d.WriteBbs(false, true));
  std::filesystem::remove(h.Dir() / mkbbs::kDoorDir / "TAGLINES.TXT");
  ChangeDropFile(h, kNode + "/EXITINFO.BBS",
                 [](ExitInfoRecord& r) { r.user.msgArea = mkbbs::reader_base::kEchoPublic; });
  PlantHostileMessage(h);
  const std::size_t messages = ReadHudson(h).idx.size() / kMsgIdxSize;
  ASSERT_TRUE(d.Start());
  TypeWhenShown(h, "continue", "\r", kWait);
  ASSERT_TRUE(d.WaitFor("min. remaining"));
  h.WaitUntilIdle();
  h.CallerTypes("L");
  TypeWhenShown(h, "Choice :", "F", kWait);
  ASSERT_TRUE(d.WaitFor("top :"));
  EXPECT_TRUE(d.CallerSeesLocalScreen());
  h.CallerTypes("R");

  // The heading and the presets, inert.
  ASSERT_TRUE(d.WaitFor("Subject :"));
  EXPECT_TRUE(d.CallerSeesLocalScreen());
  const VtScreen& local = h.ConsoleScreen();
  EXPECT_EQ(local.Row(1), "Reply to EchoMail message in: Echo Public (2:280/1.0)");
  EXPECT_EQ(local.Row(3), "From    : Joe Caller");
  EXPECT_EQ(local.Row(4), "To      : " + Dotted(kSender));
  EXPECT_EQ(local.Row(5), "Subject : " + Dotted(kSubject));
  h.CallerTypes("\r");  // the subject as it stands

  // The quote in the line editor, then its list.
  ASSERT_TRUE(d.WaitFor("Begin message now."));
  EXPECT_TRUE(d.CallerSeesLocalScreen());
  EXPECT_TRUE(local.Contains("3 : > " + Dotted(kLines[0]))) << local.Text();
  EXPECT_TRUE(local.Contains("7 : > Avatar ")) << local.Text();
  h.CallerTypes("\r");
  ASSERT_TRUE(d.WaitFor("]ave, "));
  EXPECT_TRUE(d.CallerSeesLocalScreen());
  // The list scrolls, which the sysop's 23-row window and the caller's
  // 25-row terminal do apart: only what it shows is compared.
  h.CallerTypes("L");
  ASSERT_TRUE(h.WaitFor([&] { return local.Contains("10>"); }, kWait)) << local.Text();
  EXPECT_TRUE(local.Contains("6 > > " + Dotted(kLines[3]))) << local.Text();
  EXPECT_TRUE(h.CallerScreen().Contains("6 > > " + Dotted(kLines[3]))) << h.CallerScreen().Text();
  TypeWhenShown(h, "]ave, ", "S", kWait);
  ASSERT_TRUE(d.WaitFor("to disk..."));
  ASSERT_TRUE(d.WaitFor("top :"));
  EXPECT_TRUE(d.CallerSeesLocalScreen());
  h.CallerTypes("S");
  ASSERT_TRUE(d.WaitFor("min. remaining"));
  h.WaitUntilIdle();
  h.CallerTypes("Q");
  auto status = h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << status->Describe();
  const std::string log = h.ReadFile("RA/RA.LOG").value_or("");
  EXPECT_EQ(log.find("Carrier lost."), std::string::npos) << log;
  EXPECT_NE(log.find("Kelmar closed, Return to BBS"), std::string::npos) << log;

  // The reply: the quote exactly, then the empty line that ended the input.
  const HudsonFiles after = ReadHudson(h);
  ASSERT_EQ(after.idx.size() / kMsgIdxSize, messages + 1);
  const MsgHdrRecord reply = HeaderAt(after, messages);
  EXPECT_EQ(reply.toName, kSender);
  EXPECT_EQ(reply.subject, kSubject);
  const std::string text = MessageText(after, reply);
  const std::string head = "\x01PID: Kelmar 1.30+\r\x01MSGID: 2:280/1.0 ";
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_TRUE(IsSerial(text.substr(head.size(), 8))) << text;
  std::string quote = " * " + kSender + " wrote on <17-05-26 , 09:30> to All :\r\r";
  for (const std::string& line : kLines) quote += " > " + line + "\r";
  quote += "\r\r... Kelmar, the best there is !!!\r--- Kelmar 1.30+\r * Origin: ";
  EXPECT_EQ(text.substr(head.size() + 9, quote.size()), quote);
}

INSTANTIATE_TEST_SUITE_P(Terminals, HostileReply, ::testing::Values(CallerTerminal::kAnsi, CallerTerminal::kAvatar),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
}  // namespace kelmar::test
