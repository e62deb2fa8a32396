// Any bytes from the wire: the decoder never returns more data than it got,
// and what the door sends in binary mode comes back through a decoder unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pc/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  pc::TelnetCodec server;
  std::string wire, out, replies;
  server.Start(wire);
  server.Receive(bytes, out, replies);
  if (out.size() > size) std::abort();
  // Each command received gets at most one three-byte answer.
  if (replies.size() > size) std::abort();

  pc::TelnetCodec sender, receiver;
  std::string ignored;
  sender.Receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\xff\xfd\x00"), 3),
                 ignored, ignored);
  receiver.Receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\xff\xfb\x00"), 3),
                   ignored, ignored);
  std::string encoded, decoded;
  sender.Send(bytes, encoded);
  receiver.Receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(encoded.data()),
                                                 encoded.size()),
                   decoded, ignored);
  if (decoded != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
  return 0;
}
