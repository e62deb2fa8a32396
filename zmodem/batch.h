// What the application hands the engine for a batch: the settings, the list
// of files, and the status word each file gets (the application shows and
// logs them).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kelmar::zmodem {

// One file of a batch: the path to send, or the name a received file got.
struct TransferEntry {
  std::string name;          // at most 255 characters
  std::uint16_t status = 0;  // see send_status / receive_status
};
inline constexpr int kTransferEntries = 20;
using TransferList = std::array<TransferEntry, kTransferEntries>;

// Status words of the sender (per entry).
namespace send_status {
inline constexpr std::uint16_t kDone = 0;
inline constexpr std::uint16_t kSkipped = 9;
inline constexpr std::uint16_t kNotFound = 10;
inline constexpr std::uint16_t kOpenFailed = 101;
inline constexpr std::uint16_t kNoReceiver = 102;
inline constexpr std::uint16_t kNoCarrier = 103;
// The transfer broke off after the handshake (cancelled, aborted, carrier
// lost, timeouts): the file did not arrive.
inline constexpr std::uint16_t kBrokeOff = 104;
inline constexpr std::uint16_t kNoPort = 105;
}  // namespace send_status

// Status words of the receiver (per entry).
namespace receive_status {
inline constexpr std::uint16_t kReceived = 11;
inline constexpr std::uint16_t kSkipped = 5;  // already complete, or refused
inline constexpr std::uint16_t kFailed = 0xFFFF;
}  // namespace receive_status

// The transfer settings (start values as the program starts).
struct Settings {
  std::uint16_t transferPort = 1;  // COM number; 0: no serial port
  std::uint16_t transferSpeed = 2400;
  std::string receiveDirectory;    // empty: the current directory
  // Received data is written in pieces of this size: each piece is one
  // write to the file system, so a larger piece costs fewer system calls
  // (32 KiB is also what lrzsz's rz writes at a time).
  std::uint16_t diskBufferSize = 32768;
  bool allowCrc32 = true;
  // The longest nap, in microseconds, on an empty line while file data
  // streams in (see Line::Await); 0: block at once.
  std::uint16_t streamNapUs = 250;
  // When the caller's time runs out, on the clock's monotonic milliseconds:
  // from then the line counts as lost, so a transfer ends however busy the
  // peer keeps it. Nothing: no limit.
  std::optional<std::uint64_t> stopAtMs;
};

}  // namespace kelmar::zmodem
