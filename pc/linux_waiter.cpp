#include "pc/linux_waiter.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace pc {

// A signal outranks the caller's bytes, which outrank local keys: a hang-up
// must end the door even while input keeps arriving.
bool LinuxWaiter::Pending(WakeReason& reason, std::uint8_t wakeOn) {
  bool found = false;
  for (PollSource* source : registry_.Sources()) {
    if ((WakeBit(source->Reason()) & wakeOn) == 0 || !source->HasPending()) continue;
    const WakeReason r = source->Reason();
    if (!found || static_cast<int>(r) > static_cast<int>(reason)) reason = r;
    found = true;
  }
  return found;
}

LinuxWaiter::Round LinuxWaiter::PollRound(int timeoutMs, const timespec* fineTimeout,
                                          std::uint8_t wakeOn, WakeReason& reason) {
  std::vector<pollfd>& fds = fds_;
  std::vector<PollSource*>& owners = owners_;
  std::vector<PollSource*>& sources = sources_;
  // A copy: a source may add or remove sources from its callbacks.
  sources.assign(registry_.Sources().begin(), registry_.Sources().end());
  for (PollSource* source : sources) source->BeforeWait();
  if (Pending(reason, wakeOn)) return Round::kPending;

  fds.clear();
  owners.clear();
  for (PollSource* source : sources) {
    const int fd = source->Fd();
    short events = source->PollEvents();
    // Input that may not end this wait is left where it is: polling for it
    // would only return at once, over and over.
    if ((WakeBit(source->Reason()) & wakeOn) == 0) events &= ~POLLIN;
    if (fd < 0 || events == 0) continue;
    if (std::find(muted_.begin(), muted_.end(), source) != muted_.end()) continue;
    fds.push_back(pollfd{fd, events, 0});
    owners.push_back(source);
  }
  ++pollCalls_;
  const int n = fineTimeout != nullptr ? ppoll(fds.data(), fds.size(), fineTimeout, nullptr)
                                       : poll(fds.data(), fds.size(), timeoutMs);
  if (n < 0) {
    // EINTR: the signal pipe reports the signal itself.
    return errno == EINTR ? Round::kInterrupted : Round::kFailed;
  }
  if (n == 0) return Round::kNothing;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    owners[i]->OnReady(fds[i].revents);
    if ((fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) muted_.push_back(owners[i]);
  }
  return Pending(reason, wakeOn) ? Round::kPending : Round::kNothing;
}

WakeReason LinuxWaiter::Wait(std::uint32_t timeoutMs, std::uint8_t wakeOn) {
  const std::uint64_t deadline = clock_.MonotonicMs() + timeoutMs;
  // Sources whose descriptor hung up, failed or is not open: they were told
  // once (OnReady), and polling them again would only return at once, over
  // and over, until the deadline.
  muted_.clear();
  for (;;) {
    const std::uint64_t now = clock_.MonotonicMs();
    const int remaining = now >= deadline ? 0
                          : deadline - now > 0x7FFFFFFF ? 0x7FFFFFFF
                                                        : static_cast<int>(deadline - now);
    WakeReason reason = WakeReason::kTimeout;
    switch (PollRound(remaining, nullptr, wakeOn, reason)) {
      case Round::kPending: return reason;
      case Round::kInterrupted: continue;
      case Round::kFailed: return WakeReason::kTimeout;
      case Round::kNothing: break;
    }
    if (clock_.MonotonicMs() >= deadline) return WakeReason::kTimeout;
  }
}

WakeReason LinuxWaiter::Nap(std::uint32_t us, std::uint8_t wakeOn) {
  muted_.clear();
  const timespec timeout{static_cast<time_t>(us / 1000000),
                         static_cast<long>(us % 1000000) * 1000L};
  WakeReason reason = WakeReason::kTimeout;
  return PollRound(0, &timeout, wakeOn, reason) == Round::kPending ? reason
                                                                   : WakeReason::kTimeout;
}

}  // namespace pc
