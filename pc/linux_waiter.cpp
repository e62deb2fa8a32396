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

WakeReason LinuxWaiter::Wait(std::uint32_t timeoutMs, std::uint8_t wakeOn) {
  const std::uint64_t deadline = clock_.MonotonicMs() + timeoutMs;
  std::vector<pollfd>& fds = fds_;
  std::vector<PollSource*>& owners = owners_;
  std::vector<PollSource*>& sources = sources_;
  // Sources whose descriptor hung up, failed or is not open: they were told
  // once (OnReady), and polling them again would only return at once, over
  // and over, until the deadline.
  muted_.clear();
  for (;;) {
    // A copy: a source may add or remove sources from its callbacks.
    sources.assign(registry_.Sources().begin(), registry_.Sources().end());
    for (PollSource* source : sources) source->BeforeWait();
    WakeReason reason = WakeReason::kTimeout;
    if (Pending(reason, wakeOn)) return reason;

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
    const std::uint64_t now = clock_.MonotonicMs();
    const int remaining = now >= deadline ? 0
                          : deadline - now > 0x7FFFFFFF ? 0x7FFFFFFF
                                                        : static_cast<int>(deadline - now);
    ++pollCalls_;
    const int n = poll(fds.data(), fds.size(), remaining);
    if (n < 0) {
      if (errno == EINTR) continue;  // the signal pipe reports the signal itself
      return WakeReason::kTimeout;
    }
    if (n > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        owners[i]->OnReady(fds[i].revents);
        if ((fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) muted_.push_back(owners[i]);
      }
      if (Pending(reason, wakeOn)) return reason;
    }
    if (clock_.MonotonicMs() >= deadline) return WakeReason::kTimeout;
  }
}

}  // namespace pc
