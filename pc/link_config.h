// Which link a COM port uses, from the text of KELMAR_COM<n>:
// "stdio", "fd:<N>", a device path, or "listen:<address>:<port>", each with an
// optional ",telnet" suffix. An empty or missing value means "stdio".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

struct LinkConfig {
  enum class Kind : std::uint8_t { kStdio, kDescriptor, kDevice, kListen };
  Kind kind = Kind::kStdio;
  int fd = -1;             // kDescriptor
  std::string path;        // kDevice
  std::string address;     // kListen: host name or numeric address ("" = any)
  std::uint16_t port = 0;  // kListen; 0: any free port, which the kernel picks
  bool telnet = false;
};

// Nothing when the text is malformed (an unknown kind or suffix, a bad
// number, a listen address without its port); then `why` (when given) says
// what is wrong, for the sysop: "expected stdio, fd:N, a device path or
// listen:ADDRESS:PORT". A device path is an absolute path.
std::optional<LinkConfig> ParseLinkConfig(std::string_view text, std::string* why = nullptr);

// "stdio", "fd 3", "/dev/ttyS0", "listening on 0.0.0.0:2323"; with telnet
// added in front of the kind, as the driver's identification names it.
std::string DescribeLinkConfig(const LinkConfig& config);

}  // namespace pc
