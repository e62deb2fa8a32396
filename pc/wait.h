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

// Which kinds of input may end a wait (bits of WakeOn()).
namespace wake {
inline constexpr std::uint8_t kConsole = 0x01;
inline constexpr std::uint8_t kLink = 0x02;
inline constexpr std::uint8_t kSignal = 0x04;
inline constexpr std::uint8_t kAll = kConsole | kLink | kSignal;
}  // namespace wake

// The bit of `wake` a reason stands for (kTimeout has none).
inline std::uint8_t WakeBit(WakeReason reason) {
  switch (reason) {
    case WakeReason::kConsole: return wake::kConsole;
    case WakeReason::kLink: return wake::kLink;
    case WakeReason::kSignal: return wake::kSignal;
    case WakeReason::kTimeout: break;
  }
  return 0;
}

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Blocks until input of a kind in `wakeOn` is waiting (a local key, a byte
  // or a state change on an open link, a signal), or `timeoutMs` milliseconds
  // have passed. Returns at once when such input is already waiting. Input of
  // the other kinds stays buffered and does not end the wait, so a pause that
  // must last (a break on the line, a lock retry) never spins while the caller
  // types. Also flushes pending link output and redraws the local console
  // before blocking.
  virtual WakeReason Wait(std::uint32_t timeoutMs, std::uint8_t wakeOn) = 0;
  WakeReason Wait(std::uint32_t timeoutMs) { return Wait(timeoutMs, wake::kAll); }
  // A pause of `ms` that only a signal cuts short.
  WakeReason Sleep(std::uint32_t ms) { return Wait(ms, wake::kSignal); }
  // A pause shorter than a millisecond, `us` microseconds, for letting input
  // collect: one block in the operating system that input of a kind in
  // `wakeOn` ends early, after the same flush and redraw as Wait. Unlike
  // Wait it may also end early, as kTimeout, on a wake-up that leaves nothing
  // pending; a nap that is cut short does no harm.
  virtual WakeReason Nap(std::uint32_t us, std::uint8_t wakeOn) = 0;
};

// Milliseconds of one BIOS tick (rounded up), the usual slice of idle loops.
inline constexpr std::uint32_t kTickMs = 55;

}  // namespace pc
