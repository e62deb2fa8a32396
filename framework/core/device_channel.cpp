#include "framework/core/device_channel.h"

#include <algorithm>
#include <cstring>

namespace kelmar {

void DeviceChannel::Write(std::string_view text) {
  Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size()));
}

void DeviceChannel::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t room = kBufferSize - used_;
    const std::size_t take = std::min(room, bytes.size());
    std::memcpy(buffer_.data() + used_, bytes.data(), take);
    used_ += take;
    bytes = bytes.subspan(take);
    if (used_ == kBufferSize) Flush();
  }
  Flush();
}

void DeviceChannel::Flush() {
  if (used_ == 0) return;
  // Copy the piece out and empty the buffer first: the driver may write
  // through this channel again while it handles the piece.
  std::array<std::uint8_t, kBufferSize> piece;
  const std::size_t length = used_;
  std::memcpy(piece.data(), buffer_.data(), length);
  used_ = 0;
  sink_.HandlePiece(std::span<const std::uint8_t>(piece.data(), length));
}

}  // namespace kelmar
