// The FOSSIL serial driver: the functions of INT 14h the door uses, with the
// same numbers, arguments and results. Ports are COM number - 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pc {

// Bits of the status word of function 03h.
namespace fossil_status {
inline constexpr std::uint16_t kCarrier = 0x0080;  // AL bit 7: carrier detect
inline constexpr std::uint16_t kRxReady = 0x0100;  // AH bit 0: a received byte is waiting
inline constexpr std::uint16_t kTxRoom = 0x2000;   // AH bit 5: the output buffer has room
inline constexpr std::uint16_t kTxEmpty = 0x4000;  // AH bit 6: the output buffer is empty
}  // namespace fossil_status

inline constexpr std::uint16_t kFossilSignature = 0x1954;  // answer of function 04h
inline constexpr std::uint16_t kFossilNothing = 0xFFFF;    // answer of function 0Ch

class Fossil {
 public:
  virtual ~Fossil() = default;
  virtual void SetLineParameters(std::uint16_t port, std::uint8_t params) = 0;  // 00h
  // 01h: queue one byte, waiting (in the Waiter, never spinning) while the
  // output buffer is full. A byte sent without carrier is dropped.
  virtual void SendWait(std::uint16_t port, std::uint8_t byte) = 0;
  // 02h: the next received byte, waiting for one; 0 when the carrier is gone
  // and nothing is buffered (so a wait never outlives the caller).
  virtual std::uint8_t ReceiveWait(std::uint16_t port) = 0;
  virtual std::uint16_t Status(std::uint16_t port) = 0;                     // 03h
  virtual std::uint16_t Initialize(std::uint16_t port) = 0;                 // 04h: 1954h when present
  virtual void Deinitialize(std::uint16_t port) = 0;                        // 05h
  virtual void SetDtr(std::uint16_t port, bool raise) = 0;                  // 06h: lowering hangs up
  virtual void PurgeOutput(std::uint16_t port) = 0;                         // 09h
  virtual void PurgeInput(std::uint16_t port) = 0;                          // 0Ah
  virtual std::uint16_t PeekAhead(std::uint16_t port) = 0;                  // 0Ch: FFFFh when none
  virtual void FlowControl(std::uint16_t port, std::uint8_t mode) = 0;      // 10h
  // 18h: read up to `buffer.size()` waiting bytes without waiting; returns the count.
  virtual std::size_t ReadBlock(std::uint16_t port, std::span<std::uint8_t> buffer) = 0;
  // 19h: queue as many bytes as the output buffer has room for, without
  // waiting; returns the count (all of them, silently, without carrier).
  virtual std::size_t WriteBlock(std::uint16_t port, std::span<const std::uint8_t> bytes) = 0;
  virtual void Break(std::uint16_t port, bool start) = 0;                   // 1Ah
  // 1Bh: the driver's identification text (what the far pointer at offset 4
  // of the information block points to).
  virtual std::string Identification(std::uint16_t port) = 0;

  // Not FOSSIL functions: what a driver on a PC without a modem adds.
  // Why function 04h last failed for `port`, as one line for the sysop that
  // names the port's setting ("KELMAR_COM1=fd:99 does not open: descriptor
  // 99 is not open"); empty when the driver cannot say.
  virtual std::string LastError(std::uint16_t) { return {}; }
  // A port whose link answers calls: starts listening (once) and returns
  // where, "127.0.0.1:2323"; empty for any other link, and when it cannot
  // listen (LastError says why). Function 04h then waits for the call; a
  // local key or a signal ends that wait early with 04h answering no driver
  // while the port goes on listening, so that the door can look at them and
  // call 04h again.
  virtual std::string Listen(std::uint16_t) { return {}; }
};

}  // namespace pc
