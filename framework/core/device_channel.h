// The door's standard output channel: a 128-byte buffer in front of the
// output driver. Every write statement fills the buffer; whenever it is full,
// and at the end of every write statement, its contents are handed to the
// driver as one piece of at most 128 bytes.
//
// The buffer is emptied before a piece is handed over, so the driver may
// write through the same channel while it handles a piece (a repeat command,
// a clear screen, a sysop key that draws): such a nested write statement
// fills the now empty buffer and hands its own pieces over before the outer
// piece carries on.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelmar {

class PieceSink {
 public:
  virtual ~PieceSink() = default;
  virtual void HandlePiece(std::span<const std::uint8_t> piece) = 0;
};

class DeviceChannel {
 public:
  static constexpr std::size_t kBufferSize = 128;

  explicit DeviceChannel(PieceSink& sink) : sink_(sink) {}
  DeviceChannel(const DeviceChannel&) = delete;
  DeviceChannel& operator=(const DeviceChannel&) = delete;

  // One write statement: the bytes are buffered and handed over in pieces;
  // what is left at the end is handed over as the last piece.
  void Write(std::string_view text);
  void Write(std::span<const std::uint8_t> bytes);
  // Hands over what is buffered now (nothing when the buffer is empty).
  void Flush();
  std::size_t Buffered() const { return used_; }

 private:
  PieceSink& sink_;
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::size_t used_ = 0;
};

}  // namespace kelmar
