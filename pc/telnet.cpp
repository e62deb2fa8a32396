#include "pc/telnet.h"

#include <cstring>

namespace pc {

using namespace telnet;

namespace {
void Command(std::string& out, std::uint8_t command, std::uint8_t option) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(command));
  out.push_back(static_cast<char>(option));
}
}  // namespace

bool TelnetCodec::WeSupport(std::uint8_t option) {
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}

// The client may run binary and suppress go-ahead; it must not echo (the door
// echoes), and other options are not used.
bool TelnetCodec::HeMaySupport(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

void TelnetCodec::Start(std::string& wire) {
  for (std::uint8_t option : {kEcho, kSuppressGoAhead, kBinary}) {
    if (us_[option] == Option::kNo) {
      us_[option] = Option::kWantYes;
      Command(wire, kWill, option);
    }
  }
  if (him_[kBinary] == Option::kNo) {
    him_[kBinary] = Option::kWantYes;
    Command(wire, kDo, kBinary);
  }
}

void TelnetCodec::Negotiate(std::uint8_t command, std::uint8_t option, std::string& replies) {
  switch (command) {
    case kDo:
      if (!WeSupport(option)) {
        Command(replies, kWont, option);
      } else if (us_[option] == Option::kNo) {
        us_[option] = Option::kYes;
        Command(replies, kWill, option);
      } else {
        us_[option] = Option::kYes;  // the answer to our WILL, or a repeat
      }
      break;
    case kDont:
      if (us_[option] == Option::kYes) Command(replies, kWont, option);
      us_[option] = Option::kNo;  // a refusal of our WILL needs no answer
      break;
    case kWill:
      if (!HeMaySupport(option)) {
        Command(replies, kDont, option);
      } else if (him_[option] == Option::kNo) {
        him_[option] = Option::kYes;
        Command(replies, kDo, option);
      } else {
        him_[option] = Option::kYes;
      }
      break;
    case kWont:
      if (him_[option] == Option::kYes) Command(replies, kDont, option);
      him_[option] = Option::kNo;
      break;
    default:
      break;
  }
}

// Outside binary mode the client ends a line with CR NUL or CR LF (RFC 854);
// the door wants a bare CR, as a serial caller's terminal sends it.
void TelnetCodec::DataByte(std::uint8_t byte, std::string& data) {
  if (afterCr_) {
    afterCr_ = false;
    if ((byte == 0 || byte == '\n') && !RemoteBinary()) return;
  }
  data.push_back(static_cast<char>(byte));
  afterCr_ = byte == '\r' && !RemoteBinary();
}

void TelnetCodec::Receive(std::uint8_t byte, std::string& data, std::string& replies) {
  switch (state_) {
    case State::kData:
      if (byte == kIac) {
        state_ = State::kIac;
      } else {
        DataByte(byte, data);
      }
      return;
    case State::kIac:
      state_ = State::kData;
      if (byte == kIac) {
        DataByte(kIac, data);  // IAC IAC is the data byte 0xFF
      } else if (byte >= kWill) {
        command_ = byte;
        state_ = State::kOption;
      } else if (byte == kSb) {
        state_ = State::kSub;
      }
      // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, SE and invalid codes are
      // taken out of the data.
      return;
    case State::kOption:
      state_ = State::kData;
      Negotiate(command_, byte, replies);
      return;
    case State::kSub:
      if (byte == kIac) state_ = State::kSubIac;
      return;  // subnegotiation contents are not used
    case State::kSubIac:
      if (byte == kSe) {
        state_ = State::kData;
      } else if (byte == kIac) {
        state_ = State::kSub;  // an escaped 0xFF inside the subnegotiation
      } else {
        // IAC and a command inside a subnegotiation: the peer ended it
        // without SE; take the command as it stands.
        state_ = State::kIac;
        Receive(byte, data, replies);
      }
      return;
  }
}

void TelnetCodec::Send(std::uint8_t byte, std::string& wire) {
  if (crPending_ && byte != '\n') wire.push_back('\0');
  crPending_ = byte == '\r' && !LocalBinary();
  wire.push_back(static_cast<char>(byte));
  if (byte == kIac) wire.push_back(static_cast<char>(kIac));
}

// Runs of bytes that need no escaping are copied whole (Zmodem streams
// through here).
void TelnetCodec::Send(std::span<const std::uint8_t> bytes, std::string& wire) {
  const bool binary = LocalBinary();
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (crPending_) {
      Send(bytes[i++], wire);
      continue;
    }
    std::size_t run = i;
    while (run < bytes.size() && bytes[run] != kIac && (binary || bytes[run] != '\r')) ++run;
    wire.append(reinterpret_cast<const char*>(bytes.data()) + i, run - i);
    i = run;
    if (i < bytes.size()) Send(bytes[i++], wire);
  }
}

void TelnetCodec::Sent(std::span<const std::uint8_t> wire) {
  const std::uint8_t* p = wire.data();
  const std::uint8_t* const end = p + wire.size();
  while (p < end) {
    switch (wire_) {
      case Wire::kBoundary: {
        const auto* iac = static_cast<const std::uint8_t*>(std::memchr(p, kIac, static_cast<std::size_t>(end - p)));
        if (iac == nullptr) {
          p = end;
          break;
        }
        p = iac + 1;
        wire_ = Wire::kAfterIac;
        break;
      }
      case Wire::kAfterIac:
        wire_ = *p >= kWill && *p <= kDont ? Wire::kNeedOption : Wire::kBoundary;
        ++p;
        break;
      case Wire::kNeedOption:
        wire_ = Wire::kBoundary;
        ++p;
        break;
    }
  }
  if (!wire.empty()) lastSent_ = wire.back();
}

std::size_t TelnetCodec::UnfinishedOnWire(std::span<const std::uint8_t> unsent) const {
  std::size_t keep = 0;
  switch (wire_) {
    case Wire::kBoundary:
      // CR NUL: the NUL belongs to the CR that went out.
      if (lastSent_ == '\r' && !unsent.empty() && unsent.front() == 0) keep = 1;
      break;
    case Wire::kAfterIac:
      keep = !unsent.empty() && unsent.front() >= kWill && unsent.front() <= kDont ? 2 : 1;
      break;
    case Wire::kNeedOption:
      keep = 1;
      break;
  }
  return std::min(keep, unsent.size());
}

void TelnetCodec::SendBreak(std::string& wire) {
  if (crPending_) wire.push_back('\0');
  crPending_ = false;
  wire.push_back(static_cast<char>(kIac));
  wire.push_back(static_cast<char>(kBrk));
}

}  // namespace pc
