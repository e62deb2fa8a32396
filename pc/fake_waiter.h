// The one wait for tests: no real time passes. A wait returns at once when a
// fake source has pending input; otherwise it moves the FakeClock forward to
// the earliest input scheduled before the deadline (delivering it) or to the
// deadline itself.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/fake_clock.h"
#include "pc/sources.h"
#include "pc/wait.h"

namespace pc {

class FakeWaiter : public Waiter {
 public:
  explicit FakeWaiter(FakeClock& clock) : clock_(clock) {}

  void AddSource(FakeSource* source) { sources_.push_back(source); }
  void RemoveSource(FakeSource* source) { std::erase(sources_, source); }

  using Waiter::Wait;
  WakeReason Wait(std::uint32_t timeoutMs, std::uint8_t wakeOn) override;

  // Runs before every wait (the fake of "flush output, redraw").
  std::function<void()> beforeWait;

  // Records: waits made, and the fake milliseconds spent inside them.
  std::uint64_t Waits() const { return waits_; }
  std::uint64_t WaitedMs() const { return waitedMs_; }

 private:
  bool Pending(WakeReason& reason, std::uint8_t wakeOn);
  void DeliverDue();

  FakeClock& clock_;
  std::vector<FakeSource*> sources_;
  std::uint64_t waits_ = 0;
  std::uint64_t waitedMs_ = 0;
};

}  // namespace pc
