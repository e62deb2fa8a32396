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
    ASSERT_TRUE(config) << c.text;
    EXPECT_EQ(config->kind, c.kind) << c.text;
    EXPECT_EQ(config->fd, c.fd) << c.text;
    EXPECT_EQ(config->path, c.path) << c.text;
    EXPECT_EQ(config->address, c.address) << c.text;
    EXPECT_EQ(config->port, c.port) << c.text;
    EXPECT_EQ(config->telnet, c.telnet) << c.text;
  }
}

TEST(LinkConfig, RejectsMalformedText) {
  for (const char* text : {"fd:", "fd:x", "fd:-1", "fd:3x", "listen:2323", "listen:host:70000",
                           "listen:host:", "stdio,telnt", "fd:3,"}) {
    EXPECT_FALSE(ParseLinkConfig(text)) << text;
  }
}

}  // namespace
}  // namespace kelmar::test
