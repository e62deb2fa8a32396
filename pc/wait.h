// The one place where the door waits. Every wait for a key, a byte from the
// caller, a tick or a deadline ends up in Waiter::Wait, which blocks in the
// operating system (poll) until something happens or the time is up. Nothing
// in the door spins.
#pragma once
#include <cstdint>

namespace pc {

enum class WakeReason : std::uint8_t {
  kTimeout,   // the time ran out with nothing to report
  kConsole,   // a local key (or console event) is waiting
  kLink,      // a byte from the caller is waiting, or the link changed state (carrier)
  kSignal,    // a signal arrived (see Events)
};

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Blocks until a local key, a byte on an open link, a link state change or a
  // signal is waiting, or `timeoutMs` milliseconds have passed. Returns at once
  // when one of them is already waiting. Also flushes pending link output and
  // redraws the local console before blocking.
  virtual WakeReason Wait(std::uint32_t timeoutMs) = 0;
};

// Milliseconds of one BIOS tick (rounded up), the usual slice of idle loops.
inline constexpr std::uint32_t kTickMs = 55;

}  // namespace pc
