/*
 * Turns the text of a port setting into a LinkConfig and a LinkConfig into words for people.
 * Parsing works from the outside in: options come off the end, the prefix of what is left picks
 * the kind, and a listen setting is then split into host and port. The inner steps fill one shared
 * config as they go, so a failed parse may leave it half set; it is dropped and the caller gets
 * nothing but the reason. No descriptor or socket is opened here.
 */
#include "pc/link_config.h"

#include <arpa/inet.h>

#include <charconv>

namespace pc {

namespace {

// from_chars stops at the first character that doesn't fit, so the end check is what refuses
// "12x". Leading spaces and a plus sign are refused too.
template <class T>
bool ParseNumber(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

constexpr char kExpected[] = "expected stdio, fd:N, a device path or listen:ADDRESS:PORT";

// "listen:" has been taken off `rest`; false with the reason in `why`.
bool ParseListen(std::string_view rest, LinkConfig& config, std::string& why) {
  // The last colon splits host from port, so even a bare "::1:2323" gives "::1" and 2323.
  const auto colon = rest.rfind(':');
  const bool bracketed = !rest.empty() && rest.front() == '[';
  // In "[::1]" the last colon is at 2 and the bracket at 4: that colon belongs to the address, so
  // no port was given.
  if (colon == std::string_view::npos || (bracketed && rest.find(']') > colon)) {
    why = "expected listen:ADDRESS:PORT, the port is missing (0 takes any free port)";
    return false;
  }
  std::string_view host = rest.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);  // [::1]:2323
  }
  const std::string_view portText = rest.substr(colon + 1);
  unsigned port = 0;
  if (!ParseNumber(portText, port) || port > 65535) {
    why = "the port \"" + std::string(portText) + "\" is not a number from 0 to 65535";
    return false;
  }
  // Digits and dots only can be nothing but a dotted IPv4 address; a name
  // lookup of such a text would only fail later and slower.
  if (!host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos) {
    in_addr address{};
    // inet_pton wants all four parts, so "127.1" is refused.
    if (inet_pton(AF_INET, std::string(host).c_str(), &address) != 1) {
      why = std::string(host) + " is not an IPv4 address";
      return false;
    }
  }
  config.address = std::string(host);
  config.port = static_cast<std::uint16_t>(port);
  return true;
}

bool ParseKind(std::string_view text, LinkConfig& config, std::string& why) {
  // A bare ",telnet" arrives here empty and so means stdio with telnet.
  if (text.empty() || text == "stdio") {
    config.kind = LinkConfig::Kind::kStdio;
  } else if (text.starts_with("fd:")) {
    config.kind = LinkConfig::Kind::kDescriptor;
    // The number is signed, so "-1" parses and needs its own check.
    if (!ParseNumber(text.substr(3), config.fd) || config.fd < 0) {
      why = "expected fd:N with N the number of an open descriptor";
      return false;
    }
  } else if (text.starts_with("listen:")) {
    config.kind = LinkConfig::Kind::kListen;
    return ParseListen(text.substr(7), config, why);
  } else if (text.starts_with("/")) {
    config.kind = LinkConfig::Kind::kDevice;
    config.path = std::string(text);
  } else {
    why = kExpected;
    return false;
  }
  return true;
}

}  // namespace

std::optional<LinkConfig> ParseLinkConfig(std::string_view text, std::string* why) {
  LinkConfig config;
  std::string reason;
  // Options follow the last comma; a device path or host name has none.
  while (true) {
    // Options come off right to left; a trailing comma leaves an empty option, which is refused.
    auto comma = text.rfind(',');
    if (comma == std::string_view::npos) break;
    std::string_view option = text.substr(comma + 1);
    if (option != "telnet") {
      if (why != nullptr) *why = "the option \"" + std::string(option) + "\" is unknown (expected telnet)";
      return std::nullopt;
    }
    config.telnet = true;
    text = text.substr(0, comma);
  }
  if (!ParseKind(text, config, reason)) {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  }
  return config;
}

std::string DescribeLinkConfig(const LinkConfig& config) {
  std::string text = config.telnet ? "telnet " : "";
  switch (config.kind) {
    case LinkConfig::Kind::kStdio: text += "standard input and output"; break;
    case LinkConfig::Kind::kDescriptor: text += "descriptor " + std::to_string(config.fd); break;
    case LinkConfig::Kind::kDevice: text += "serial device " + config.path; break;
    case LinkConfig::Kind::kListen:
      text += "TCP port " + std::to_string(config.port) +
              (config.address.empty() ? std::string() : " on " + config.address);
      break;
  }
  return text;
}

}  // namespace pc
