/*
 * Checks how a link setting's text becomes a configuration, or a refusal with its reason. Both
 * tests walk a table: the first compares every listed field of the parsed result, the second the
 * whole message. Only the text is parsed and no port is opened, so the devices and descriptors
 * named need not exist.
 */
#include "pc/link_config.h"

#include <gtest/gtest.h>

namespace kelmar::test {

using namespace ::pc;
namespace {

TEST(LinkConfig, ParsesEveryKindWithAndWithoutTelnet) {
  using K = LinkConfig::Kind;
  struct Case {
    const char* text;
    K kind;
    int fd;
    const char* path;
    const char* address;
    std::uint16_t port;
    bool telnet;
  };
  // Fields that a kind does not use hold -1 for the descriptor, empty text or port 0. For
  // "listen:[::1]:23" the address comes back without its brackets, and "listen::2323" leaves it
  // empty.
  const Case cases[] = {
      {"", K::kStdio, -1, "", "", 0, false},
      {"stdio", K::kStdio, -1, "", "", 0, false},
      {"stdio,telnet", K::kStdio, -1, "", "", 0, true},
      {"fd:3", K::kDescriptor, 3, "", "", 0, false},
      {"fd:17,telnet", K::kDescriptor, 17, "", "", 0, true},
      {"/dev/ttyS0", K::kDevice, -1, "/dev/ttyS0", "", 0, false},
      {"/dev/ttyUSB1,telnet", K::kDevice, -1, "/dev/ttyUSB1", "", 0, true},
      {"listen:0.0.0.0:2323,telnet", K::kListen, -1, "", "0.0.0.0", 2323, true},
      {"listen:[::1]:23", K::kListen, -1, "", "::1", 23, false},
      {"listen::2323", K::kListen, -1, "", "", 2323, false},
      {"listen:127.0.0.1:0", K::kListen, -1, "", "127.0.0.1", 0, false},  // any free port
  };
  for (const Case& c : cases) {
    auto config = ParseLinkConfig(c.text);
    // Stops the test on a refusal, since the lines below dereference the result.
    ASSERT_TRUE(config) << c.text;
    EXPECT_EQ(config->kind, c.kind) << c.text;
    EXPECT_EQ(config->fd, c.fd) << c.text;
    EXPECT_EQ(config->path, c.path) << c.text;
    EXPECT_EQ(config->address, c.address) << c.text;
    EXPECT_EQ(config->port, c.port) << c.text;
    EXPECT_EQ(config->telnet, c.telnet) << c.text;
  }
}

// Each malformed setting is refused with what is wrong, for the sysop.
TEST(LinkConfig, RejectsMalformedTextSayingWhy) {
  constexpr const char* kExpected = "expected stdio, fd:N, a device path or listen:ADDRESS:PORT";
  constexpr const char* kNoPort = "expected listen:ADDRESS:PORT, the port is missing (0 takes any free port)";
  constexpr const char* kFd = "expected fd:N with N the number of an open descriptor";
  // Where a text has two faults, the table fixes which one is reported: "listen:host:70000" names
  // the port, though host is no IPv4 address either.
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"lisen:127.0.0.1:23", kExpected},
      {"ttyS0", kExpected},
      {"fd:", kFd},
      {"fd:x", kFd},
      {"fd:-1", kFd},
      {"fd:3x", kFd},
      {"listen:2323", kNoPort},
      {"listen:127.0.0.1", kNoPort},
      {"listen:[::1]", kNoPort},
      {"listen:host:70000", "the port \"70000\" is not a number from 0 to 65535"},
      {"listen:host:", "the port \"\" is not a number from 0 to 65535"},
      {"listen:999.1.1.1:23", "999.1.1.1 is not an IPv4 address"},
      {"listen:1.2.3:23", "1.2.3 is not an IPv4 address"},
      {"stdio,telnt", "the option \"telnt\" is unknown (expected telnet)"},
      {"fd:3,", "the option \"\" is unknown (expected telnet)"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that a message left by an earlier one cannot pass for this one's.
    std::string why;
    EXPECT_FALSE(ParseLinkConfig(c.text, &why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
}

}  // namespace
}  // namespace kelmar::test
