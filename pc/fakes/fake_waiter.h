// The one wait for tests: no real time passes. A wait returns at once when a
// fake source has pending input; otherwise it moves the FakeClock forward to
// the earliest input scheduled before the deadline (delivering it) or to the
// deadline itself.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/fakes/fake_clock.h"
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
  // Naps add up on a microsecond count; the FakeClock moves on by the whole
  // milliseconds they come to, so a run of short naps takes its real time.
  WakeReason Nap(std::uint32_t us, std::uint8_t wakeOn) override;

  // Runs before every wait (the fake of "flush output, redraw").
  std::function<void()> beforeWait;

  // Records: waits made, and the fake milliseconds spent inside them.
  std::uint64_t Waits() const { return waits_; }
  std::uint64_t WaitedMs() const { return waitedMs_; }
  // Naps made, and their microseconds asked for.
  std::uint64_t Naps() const { return naps_; }
  std::uint64_t NappedUs() const { return nappedUs_; }

 private:
  bool Pending(WakeReason& reason, std::uint8_t wakeOn);
  void DeliverDue();
  WakeReason Block(std::uint32_t timeoutMs, std::uint8_t wakeOn);

  FakeClock& clock_;
  std::vector<FakeSource*> sources_;
  std::uint64_t waits_ = 0;
  std::uint64_t waitedMs_ = 0;
  std::uint64_t naps_ = 0;
  std::uint64_t nappedUs_ = 0;
};

}  // namespace pc
