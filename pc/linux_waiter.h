// The one wait on Linux: poll() on every descriptor of the registry (console,
// links, the signal pipe) with a deadline.
#pragma once
#include <poll.h>
#include <time.h>

#include <cstdint>
#include <vector>

#include "pc/clock.h"
#include "pc/sources.h"
#include "pc/wait.h"

namespace pc {

class LinuxWaiter : public Waiter {
 public:
  // `registry` and `clock` must outlive the waiter. The deadline is counted on
  // clock.MonotonicMs().
  LinuxWaiter(PollRegistry& registry, Clock& clock) : registry_(registry), clock_(clock) {}

  // Runs every source's BeforeWait, returns at once when one HasPending, else
  // blocks in poll() until a descriptor is ready or the time is up. A wake-up
  // that leaves nothing pending for the door (telnet negotiation, output that
  // could be flushed) goes back to waiting for the rest of the time. A
  // descriptor that hangs up or fails is reported to its source once and
  // not polled again during this wait, so a dead link cannot make it spin.
  using Waiter::Wait;
  WakeReason Wait(std::uint32_t timeoutMs, std::uint8_t wakeOn) override;
  WakeReason Nap(std::uint32_t us, std::uint8_t wakeOn) override;

  // poll() calls made so far (for tests and the idle benchmark).
  std::uint64_t PollCalls() const { return pollCalls_; }

 private:
  bool Pending(WakeReason& reason, std::uint8_t wakeOn);
  // One round of a wait: every source's BeforeWait, then, unless input is
  // pending already, one poll for at most `timeoutMs`, or `fineTimeout` when
  // given (ppoll; a whole-millisecond wait stays with poll, whose timeouts
  // libfaketime scales for the timing tests). kPending sets `reason` to the
  // input of a kind in `wakeOn` that is waiting.
  enum class Round : std::uint8_t { kPending, kNothing, kInterrupted, kFailed };
  Round PollRound(int timeoutMs, const timespec* fineTimeout, std::uint8_t wakeOn,
                  WakeReason& reason);

  PollRegistry& registry_;
  Clock& clock_;
  std::uint64_t pollCalls_ = 0;
  // Kept between waits so that an idle wait allocates nothing.
  std::vector<PollSource*> sources_;
  std::vector<pollfd> fds_;
  std::vector<PollSource*> owners_;
  std::vector<PollSource*> muted_;
};

}  // namespace pc
