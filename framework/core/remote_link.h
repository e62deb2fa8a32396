// The caller's link: the thin layer over the FOSSIL driver (pc::Fossil) that
// the framework uses to send and receive, test the carrier, wait for output
// to drain, discard output and hang up. FOSSIL function numbers are given
// with each operation.
//
// With no port open (the door's port number is 255, always so in local mode)
// every operation returns at once with a zero or false result and makes no
// FOSSIL call at all.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/clock.h"
#include "pc/fossil.h"
#include "pc/link_limits.h"
#include "pc/wait.h"

namespace kelmar {

struct ModemRecord;

inline constexpr std::uint16_t kNoFossilPort = 255;

// The caller's link: which port the BBS named and whether the caller is
// local (no link at all) or cut off from the door's output for a while.
struct CallerLine {
  std::uint8_t comNumber = 0;
  std::uint16_t fossilPort = kNoFossilPort;  // 255: no port (local mode)
  bool localMode = false;
  bool remoteSuspended = false;  // nothing is sent to the caller
};

// How long DrainOutput waits while the carrier stays up but the output does
// not empty: a caller whose terminal stopped reading must not hold the door
// for ever. The same bound as the driver's for a send that waits for room.
inline constexpr std::uint32_t kDrainLimitMs = pc::kOutputStallLimitMs;
// DrainOutput reads the status again after at most this long.
inline constexpr std::uint32_t kDrainSliceMs = 10;
// The break that PurgeOutput sends when the modem record asks for one, and
// the pause after it.
inline constexpr std::uint32_t kBreakMs = 250;

enum class DrainResult : std::uint8_t {
  kEmpty,      // the transmit buffer is empty (or there is no port)
  kNoCarrier,  // the carrier dropped while waiting
  kTimedOut,   // the buffer did not empty within kDrainLimitMs
};

class RemoteLink {
 public:
  // The link works on the caller's line (its port and state as they change
  // during the call), through the FOSSIL driver, with the clock and the one
  // wait for its pauses, and the host's modem record for the break a purge
  // sends.
  RemoteLink(const CallerLine& line, pc::Fossil& fossil, pc::Clock& clock, pc::Waiter& waiter,
             const ModemRecord& modem)
      : line_(line), fossil_(fossil), clock_(clock), waiter_(waiter), modem_(modem) {}
  RemoteLink(const RemoteLink&) = delete;
  RemoteLink& operator=(const RemoteLink&) = delete;

  // 04h with the door's port. False when no driver answers 1954h; the caller
  // then shows "Unable to initialize fossil driver!!" and ends the door.
  // Without a port (255) nothing is called and the result is true.
  bool OpenLink();
  void CloseLink();                  // 05h
  std::uint16_t LinkStatus();        // 03h; 0 without a port
  // Sends one byte (01h) when the remote link is not suspended and the
  // carrier is present; otherwise the byte is dropped.
  void SendChar(std::uint8_t byte);
  // Sends the bytes in order, as SendChar would one by one, but hands them to
  // the driver in blocks (19h), waiting with 01h only when its buffer is full.
  // When the carrier drops, the rest is discarded at once.
  void SendString(std::string_view text);
  void SendBytes(std::span<const std::uint8_t> bytes);
  std::uint8_t ReceiveChar();        // 02h; 0 without a port
  // A received byte waits (03h AH bit 0); false without a port or while the
  // remote link is suspended.
  bool CharAvailable();
  bool CarrierPresent();             // 03h AL bit 7
  // Waits, in the PC layer's wait, while the carrier is present and the
  // transmit buffer is not empty (03h AH bit 6), at most kDrainLimitMs.
  DrainResult DrainOutput();
  // Discards unsent output (09h); then, when the host's modem record asks for
  // it (MODEM.RA offset 10), a 250 ms break (1Ah) and a 250 ms pause. The
  // waits do not run the key check.
  void PurgeOutput();
  void SetDtr(bool raise);           // 06h; lowering it hangs up

  // A port is open: not local mode and a port number other than 255.
  bool HasPort() const;

 private:
  void WaitMs(std::uint32_t ms);

  const CallerLine& line_;
  pc::Fossil& fossil_;
  pc::Clock& clock_;
  pc::Waiter& waiter_;
  const ModemRecord& modem_;
};

}  // namespace kelmar
