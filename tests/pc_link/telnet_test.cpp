#include "pc/telnet.h"
#include "tests/harness/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelmar::test {

using namespace ::pc;
namespace {

using namespace std::string_literals;

// The offers a fresh server sends, which later tables take as said.
const std::string kOffers = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s;

TEST(TelnetCodec, StartOffersEchoSuppressGoAheadAndBinaryBothWays) {
  TelnetCodec codec;
  std::string wire;
  codec.Start(wire);
  EXPECT_EQ(wire, kOffers);
  EXPECT_FALSE(codec.LocalEcho());   // not until the client agrees
  EXPECT_FALSE(codec.RemoteBinary());
}

struct ReceiveCase {
  const char* name;
  std::string setup;  // wire bytes fed first, their results ignored
  std::string wire;
  std::string data;
  std::string replies;
};

class TelnetReceive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(TelnetReceive, SplitsDataFromProtocol) {
  const ReceiveCase& c = GetParam();
  // Fed whole and one byte at a time, the result is the same.
  for (bool bytewise : {false, true}) {
    TelnetCodec codec;
    std::string ignored, data, replies;
    codec.Start(ignored);
    codec.Receive(AsBytes(c.setup), ignored, ignored);
    if (bytewise) {
      for (char ch : c.wire) codec.Receive(static_cast<std::uint8_t>(ch), data, replies);
    } else {
      codec.Receive(AsBytes(c.wire), data, replies);
    }
    EXPECT_EQ(data, c.data) << c.name << (bytewise ? " (bytewise)" : "");
    EXPECT_EQ(replies, c.replies) << c.name << (bytewise ? " (bytewise)" : "");
  }
}

const std::string kClientBinary = "\xff\xfb\x00"s;  // WILL BINARY, the answer to DO BINARY

// Literals are split after some escapes because a hex escape would swallow a following letter such
// as b as another digit. In the last case WONT BINARY (ff fc 00) is answered with DONT BINARY (ff
// fe 00), and the CR LF after it folds to CR again.
INSTANTIATE_TEST_SUITE_P(
    Table, TelnetReceive,
    ::testing::Values(
        ReceiveCase{"plain", "", "hello", "hello", ""},
        ReceiveCase{"iac iac is 0xff", "", "a\xff\xff" "b\xff\xff", "a\xff" "b\xff", ""},
        ReceiveCase{"commands removed", "", "a\xff\xf1" "b\xff\xf9" "c\xff\xf6\xff\xf3" "d",
                    "abcd", ""},
        ReceiveCase{"agreement to our offers needs no answer", "",
                    "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00x"s, "x", ""},
        ReceiveCase{"client may suppress go-ahead", "", "\xff\xfb\x03", "", "\xff\xfd\x03"},
        ReceiveCase{"client must not echo", "", "\xff\xfb\x01", "", "\xff\xfe\x01"},
        ReceiveCase{"unknown option refused", "", "\xff\xfd\x18\xff\xfb\x1f",
                    "", "\xff\xfc\x18\xff\xfe\x1f"},
        ReceiveCase{"refused offer is not answered", "", "\xff\xfe\x01", "", ""},
        ReceiveCase{"repeated request is not answered again", "\xff\xfd\x01", "\xff\xfd\x01",
                    "", ""},
        ReceiveCase{"echo switched off later is acknowledged", "\xff\xfd\x01", "\xff\xfe\x01",
                    "", "\xff\xfc\x01"},
        ReceiveCase{"subnegotiation removed", "",
                    "a\xff\xfa\x18\x00xterm\xff\xf0" "b"s, "ab", ""},
        ReceiveCase{"escaped iac inside subnegotiation", "",
                    "\xff\xfa\x18\xff\xff\xff\xf0z", "z", ""},
        ReceiveCase{"subnegotiation cut short by a command", "",
                    "\xff\xfa\x18junk\xff\xfb\x03z", "z", "\xff\xfd\x03"},
        ReceiveCase{"cr nul and cr lf fold to cr", "", "a\r\0b\r\nc\r\rd"s, "a\rb\rc\r\rd", ""},
        ReceiveCase{"binary client keeps cr nul and cr lf", kClientBinary, "a\r\0b\r\n"s,
                    "a\r\0b\r\n"s, ""},
        ReceiveCase{"binary client keeps iac doubling undone", kClientBinary, "\xff\xff\r\xff\xff",
                    "\xff\r\xff", ""},
        ReceiveCase{"client leaving binary folds again", kClientBinary, "\xff\xfc\x00\r\n"s,
                    "\r", "\xff\xfe\x00"s}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) {
      // GoogleTest wants letters, digits and underscores in parameter names, so "cr nul" becomes
      // "cr_nul". Two cases must not end up with the same name.
      std::string name;
      for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
      return name;
    });

struct SendCase {
  const char* name;
  bool clientDoBinary;
  std::string data;
  std::string wire;
};

TEST(TelnetCodec, SendEscapesIacAndCrOutsideBinary) {
  const std::vector<SendCase> cases = {
      {"iac doubled", false, "a\xff" "b", "a\xff\xff" "b"},
      {"cr lf stays", false, "x\r\ny", "x\r\ny"},
      {"bare cr gets nul", false, "x\ry\r\r", "x\r\0y\r\0\r"s},
      {"binary: cr raw, iac doubled", true, "x\ry\xff", "x\ry\xff\xff"},
  };
  for (const SendCase& c : cases) {
    TelnetCodec codec;
    std::string wire, ignored;
    codec.Start(ignored);
    if (c.clientDoBinary) codec.Receive(AsBytes("\xff\xfd\x00"s), ignored, ignored);
    EXPECT_EQ(codec.LocalBinary(), c.clientDoBinary);
    codec.Send(AsBytes(c.data), wire);
    EXPECT_EQ(wire, c.wire) << c.name;
  }
}

TEST(TelnetCodec, BreakIsIacBrkAndCompletesAPendingCr) {
  TelnetCodec codec;
  std::string wire;
  // This CR is still waiting for its successor, so SendBreak has to write the NUL before ff f3.
  codec.Send('\r', wire);
  codec.SendBreak(wire);
  codec.Send('a', wire);
  EXPECT_EQ(wire, "\r\0\xff\xf3" "a"s);
}

TEST(TelnetCodec, EveryByteSurvivesTheWireInBinaryMode) {
  // What the server sends, a receiver whose peer runs binary reads back
  // unchanged: this is what Zmodem over telnet depends on.
  TelnetCodec server, receiver;
  std::string ignored;
  server.Start(ignored);
  server.Receive(AsBytes("\xff\xfd\x00"s), ignored, ignored);     // client: DO BINARY
  receiver.Start(ignored);
  receiver.Receive(AsBytes("\xff\xfb\x00"s), ignored, ignored);   // server: WILL BINARY
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  all += "\xff\xff\r\n\r\0\r"s;
  std::string wire, back;
  server.Send(AsBytes(all), wire);
  receiver.Receive(AsBytes(wire), back, ignored);
  EXPECT_EQ(back, all);
}

// Where the wire bytes the link took stopped, and what of the unsent rest a
// purge must keep to finish it.
TEST(TelnetCodec, UnfinishedOnWireKeepsTheRestOfWhatWentOut) {
  struct Case {
    std::string sent;
    std::string unsent;
    std::size_t keep;
  } cases[] = {
      {"", "abc", 0},
      {"ab", "\xff\xff", 0},
      {"a\xff", "\xff" "b", 1},          // the second IAC of an escaped 0xFF
      {"\xff", "\xfb\x01x", 2},          // IAC, then WILL ECHO still to go
      {"\xff\xfb", "\x01x", 1},          // the option of IAC WILL
      {"\xff\xfb\x01", "\xff\xfb", 0},   // a whole command went: a boundary
      {"\xff\xf3", "x", 0},              // IAC BRK is two bytes
      {"a\r", std::string("\0b", 2), 1}, // the NUL of CR NUL
      {"a\r", "\nb", 0},
      {"\xff", "", 0},
  };
  for (const Case& c : cases) {
    TelnetCodec codec;
    // In two pieces, as the link may take them.
    const std::string first = c.sent.substr(0, c.sent.size() / 2), second = c.sent.substr(c.sent.size() / 2);
    codec.Sent(AsBytes(first));
    codec.Sent(AsBytes(second));
    EXPECT_EQ(codec.UnfinishedOnWire(AsBytes(c.unsent)), c.keep) << testing::PrintToString(c.sent);
  }
}

}  // namespace
}  // namespace kelmar::test
