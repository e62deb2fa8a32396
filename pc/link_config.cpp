#include "pc/link_config.h"

#include <charconv>

namespace pc {

namespace {

template <class T>
bool ParseNumber(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<LinkConfig> ParseLinkConfig(std::string_view text) {
  LinkConfig config;
  // Options follow the last comma; a device path or host name has none.
  while (true) {
    auto comma = text.rfind(',');
    if (comma == std::string_view::npos) break;
    std::string_view option = text.substr(comma + 1);
    if (option == "telnet") {
      config.telnet = true;
    } else {
      return std::nullopt;
    }
    text = text.substr(0, comma);
  }
  if (text.empty() || text == "stdio") {
    config.kind = LinkConfig::Kind::kStdio;
  } else if (text.starts_with("fd:")) {
    config.kind = LinkConfig::Kind::kDescriptor;
    if (!ParseNumber(text.substr(3), config.fd) || config.fd < 0) return std::nullopt;
  } else if (text.starts_with("listen:")) {
    config.kind = LinkConfig::Kind::kListen;
    std::string_view rest = text.substr(7);
    auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);  // [::1]:2323
    }
    unsigned port = 0;
    if (!ParseNumber(rest.substr(colon + 1), port) || port > 65535) {
      return std::nullopt;
    }
    config.address = std::string(host);
    config.port = static_cast<std::uint16_t>(port);
  } else {
    config.kind = LinkConfig::Kind::kDevice;
    config.path = std::string(text);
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
