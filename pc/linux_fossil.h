// The FOSSIL driver on Linux. Each COM port is a link chosen by the
// environment variable KELMAR_COM<n> (n = port + 1):
//
//   stdio (default)         the caller is on standard input and output, as Linux
//                           BBS software runs native doors; a tty is put in raw
//                           mode and restored when the port is released
//   fd:<N>                  an inherited descriptor (socket, pty, tty or pipe)
//   /dev/ttyS0 (any path)   a serial device: termios raw mode, speed from
//                           function 00h, carrier from DCD, DTR, break
//   listen:<addr>:<port>    answers one incoming TCP connection, as a modem
//                           answers a call (function 04h waits for it); port
//                           0 takes any free port, which the identification
//                           and Listen name while the port waits for its
//                           call; Listen also says so on standard error
//
// A ",telnet" suffix (for example "fd:3,telnet" or "listen:0.0.0.0:2323,telnet")
// runs the telnet protocol (RFC 854/856/857/858) on that link.
//
// Both directions are buffered by the driver: status, look-ahead, receive and
// send work on the buffers, and the operating system is asked only when the
// receive buffer is empty or the transmit buffer is full (or on a flush).
// Every open port registers PollSources with the registry, so the one wait
// wakes for the caller's bytes and carrier changes and flushes output when the
// link becomes writable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc/clock.h"
#include "pc/devices.h"
#include "pc/fossil.h"
#include "pc/link_limits.h"
#include "pc/sources.h"
#include "pc/wait.h"

namespace pc {

// The descriptors of a port's link, for a child program that talks to the
// caller itself (they stay open across exec).
struct LinkDescriptors {
  int input = -1;
  int output = -1;
};

class LinuxFossil : public Fossil {
 public:
  // Bytes the transmit buffer of each port holds before function 01h waits.
  static constexpr std::size_t kTransmitBufferSize = 64 * 1024;
  static constexpr std::size_t kReceiveBufferSize = 16 * 1024;

  // The wait that function 01h (buffer full), 02h (nothing received) and 04h
  // (a listening link waiting for its call) block in. Without one they poll
  // the link's own descriptors. A signal reported by the wait ends them early
  // (01h drops its byte, 02h answers 0, 04h answers "no driver"), so that the
  // door can act on it; a local key does not (the link is then polled alone).
  // Function 01h also gives up when its port's output stands still (below).
  virtual void SetWaiter(Waiter* waiter) = 0;
  // How long function 01h waits while the transmit buffer is full and not one
  // byte leaves it (kOutputStallLimitMs unless a test shortens it). Then the
  // link counts as lost, as if the carrier dropped: its output is discarded
  // and every status reports no carrier, so that the door's key check ends
  // the call. Each byte the link takes starts the count again, so a slow line
  // that keeps draining is never cut off.
  virtual void SetOutputStallLimit(std::uint32_t ms) = 0;
  // A probe for "SIGHUP arrived" (the signal layer's flag). Once it answers
  // true, every port reports no carrier. Called on status, so it must be cheap.
  virtual void SetHangupProbe(std::function<bool()> probe) = 0;

  // The descriptor of the controlling terminal when an open port's link uses
  // it (stdio on a tty), else -1. The console's auto mode uses this to keep
  // the local screen off the caller's terminal.
  virtual int TerminalFd() = 0;
  // True when an open port's link reads or writes the terminal behind `fd`
  // (same device).
  virtual bool UsesTerminal(int fd) = 0;

  // Hands the link of `port` to a child program: pending output is written
  // (waiting at most `flushMs`), the descriptors are made blocking again and
  // kept open across exec. Returns them (-1 when the port is not open).
  virtual LinkDescriptors PrepareChild(std::uint16_t port, std::uint32_t flushMs = 5000) = 0;
  // Takes the link back after the child ended.
  virtual void ResumeAfterChild(std::uint16_t port) = 0;
};

// The Linux FOSSIL layer, configured from `environment` (KELMAR_COM<n>).
// Ports are opened by function 04h, never before.
std::unique_ptr<LinuxFossil> MakeLinuxFossil(PollRegistry& registry, Clock& clock,
                                             Environment& environment);

}  // namespace pc
