#include "pc/linux_waiter.h"

#include <poll.h>

#include <cerrno>
#include <vector>

namespace pc {

// A signal outranks the caller's bytes, which outrank local keys: a hang-up
// must end the door even while input keeps arriving.
bool LinuxWaiter::Pending(WakeReason& reason) {
  bool found = false;
  for (PollSource* source : registry_.Sources()) {
    if (!source->HasPending()) continue;
    const WakeReason r = source->Reason();
    if (!found || static_cast<int>(r) > static_cast<int>(reason)) reason = r;
    found = true;
  }
  return found;
}

WakeReason LinuxWaiter::Wait(std::uint32_t timeoutMs) {
  const std::uint64_t deadline = clock_.MonotonicMs() + timeoutMs;
  std::vector<pollfd>& fds = fds_;
  std::vector<PollSource*>& owners = owners_;
  std::vector<PollSource*>& sources = sources_;
  for (;;) {
    // A copy: a source may add or remove sources from its callbacks.
    sources.assign(registry_.Sources().begin(), registry_.Sources().end());
    for (PollSource* source : sources) source->BeforeWait();
    WakeReason reason = WakeReason::kTimeout;
    if (Pending(reason)) return reason;

    fds.clear();
    owners.clear();
    for (PollSource* source : sources) {
      const int fd = source->Fd();
      const short events = source->PollEvents();
      if (fd < 0 || events == 0) continue;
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
        if (fds[i].revents != 0) owners[i]->OnReady(fds[i].revents);
      }
      if (Pending(reason)) return reason;
    }
    if (clock_.MonotonicMs() >= deadline) return WakeReason::kTimeout;
  }
}

}  // namespace pc
