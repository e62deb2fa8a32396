// The telnet protocol (RFC 854, with the options BINARY RFC 856, ECHO RFC 857
// and SUPPRESS-GO-AHEAD RFC 858) as a codec without I/O: wire bytes in, the
// caller's data bytes and negotiation replies out; the door's data in, wire
// bytes out. The receiving side is a state machine fed one byte at a time.
//
// The door is the server: it offers WILL ECHO, WILL SGA, WILL BINARY and
// DO BINARY, and refuses every other option. Options the client asks for
// are answered so that no negotiation loops (each state change is
// acknowledged once, requests we made are not answered again).
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pc {

namespace telnet {
inline constexpr std::uint8_t kSe = 240, kNop = 241, kDm = 242, kBrk = 243, kIp = 244,
                              kAo = 245, kAyt = 246, kEc = 247, kEl = 248, kGa = 249,
                              kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254,
                              kIac = 255;
inline constexpr std::uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;
}  // namespace telnet

class TelnetCodec {
 public:
  // The server's opening offers, to be sent first.
  void Start(std::string& wire);

  // One byte from the wire: data goes to `data`, answers to `replies`.
  void Receive(std::uint8_t byte, std::string& data, std::string& replies);
  void Receive(std::span<const std::uint8_t> bytes, std::string& data, std::string& replies) {
    for (std::uint8_t b : bytes) Receive(b, data, replies);
  }

  // One data byte of the door to the wire: 0xFF is doubled; outside binary
  // mode a CR not followed by LF gets a NUL after it (RFC 854), added when
  // the next byte is sent.
  void Send(std::uint8_t byte, std::string& wire);
  void Send(std::span<const std::uint8_t> bytes, std::string& wire);
  // The most wire bytes that Send() of one data byte produces.
  static constexpr std::size_t kMaxWirePerByte = 3;
  void SendBreak(std::string& wire);  // IAC BRK

  // The wire bytes the link took, in order, so that the codec knows where
  // they stopped: between commands, or inside one.
  void Sent(std::span<const std::uint8_t> wire);
  // How many bytes at the front of `unsent` (the wire bytes not yet taken)
  // finish what already went out: the rest of an IAC command, the NUL of a
  // CR NUL. A purge of unsent output keeps them, since a lone IAC on the
  // wire would swallow the next byte the door sends.
  std::size_t UnfinishedOnWire(std::span<const std::uint8_t> unsent) const;

  // Our output is binary (the client said DO BINARY).
  bool LocalBinary() const { return us_[telnet::kBinary] == Option::kYes; }
  // The client's input is binary (it said WILL BINARY): CR NUL and CR LF are
  // then left alone.
  bool RemoteBinary() const { return him_[telnet::kBinary] == Option::kYes; }
  bool LocalEcho() const { return us_[telnet::kEcho] == Option::kYes; }
  bool LocalSuppressGoAhead() const { return us_[telnet::kSuppressGoAhead] == Option::kYes; }

 private:
  enum class State : std::uint8_t { kData, kIac, kOption, kSub, kSubIac };
  enum class Wire : std::uint8_t { kBoundary, kAfterIac, kNeedOption };
  enum class Option : std::uint8_t { kNo, kYes, kWantYes };
  void Negotiate(std::uint8_t command, std::uint8_t option, std::string& replies);
  void DataByte(std::uint8_t byte, std::string& data);
  static bool WeSupport(std::uint8_t option);
  static bool HeMaySupport(std::uint8_t option);

  State state_ = State::kData;
  std::uint8_t command_ = 0;
  bool afterCr_ = false;     // input: the last data byte was CR
  bool crPending_ = false;   // output: a CR went out and its NUL may be due
  Wire wire_ = Wire::kBoundary;   // where the bytes the link took stopped
  std::uint8_t lastSent_ = 0;     // the last of them
  std::array<Option, 256> us_{};
  std::array<Option, 256> him_{};
};

}  // namespace pc
