// How the parts of the PC layer feed the one wait (wait.h).
//
// Linux: every descriptor the door may wait on (console, links, the signal
// pipe) is a PollSource in one PollRegistry; LinuxWaiter polls them all.
// Fakes: every fake input (keyboard, link, signals) is a FakeSource; the
// FakeWaiter delivers their scheduled input by moving the FakeClock forward,
// so tests never sleep.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/wait.h"

namespace pc {

class PollSource {
 public:
  virtual ~PollSource() = default;
  virtual int Fd() = 0;                      // -1: nothing to poll now
  virtual short PollEvents() = 0;            // POLLIN / POLLOUT wanted now
  virtual void OnReady(short revents) = 0;   // read/write without blocking
  virtual bool HasPending() = 0;             // something for the door is buffered
  virtual WakeReason Reason() const = 0;     // what HasPending() reports as
  virtual void BeforeWait() {}               // flush output, redraw, ...
};

class PollRegistry {
 public:
  void Add(PollSource* source) { sources_.push_back(source); }
  void Remove(PollSource* source) {
    std::erase(sources_, source);
  }
  const std::vector<PollSource*>& Sources() const { return sources_; }

 private:
  std::vector<PollSource*> sources_;
};

class FakeSource {
 public:
  virtual ~FakeSource() = default;
  virtual bool HasPending() = 0;
  virtual WakeReason Reason() const = 0;
  // The fake-clock time (MonotonicMs) of the next scheduled input, if any.
  virtual std::optional<std::uint64_t> NextEventMs() = 0;
  // Moves scheduled input that is due at `nowMs` into the pending buffers.
  virtual void Deliver(std::uint64_t nowMs) = 0;
};

}  // namespace pc
