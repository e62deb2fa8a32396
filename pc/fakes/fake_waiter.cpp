/*
 * Simulates blocking by jumping the fake clock from one scheduled event to the next. Wait and Nap
 * both end in Block, which delivers due input, checks for a wanted source, and otherwise advances
 * to the next event or the deadline.
 */
#include "pc/fakes/fake_waiter.h"

#include <optional>

namespace pc {

bool FakeWaiter::Pending(WakeReason& reason, std::uint8_t wakeOn) {
  bool found = false;
  for (FakeSource* source : sources_) {
    if ((WakeBit(source->Reason()) & wakeOn) == 0 || !source->HasPending()) continue;
    const WakeReason r = source->Reason();
    // When several sources are pending, the highest WakeReason value wins, whatever order they
    // were added in.
    if (!found || static_cast<int>(r) > static_cast<int>(reason)) reason = r;
    found = true;
  }
  return found;
}

void FakeWaiter::DeliverDue() {
  const std::uint64_t now = clock_.MonotonicMs();
  // Iterates over a copy, so a Deliver that adds or removes sources cannot invalidate the loop.
  for (FakeSource* source : std::vector<FakeSource*>(sources_)) source->Deliver(now);
}

WakeReason FakeWaiter::Wait(std::uint32_t timeoutMs, std::uint8_t wakeOn) {
  ++waits_;
  return Block(timeoutMs, wakeOn);
}

WakeReason FakeWaiter::Nap(std::uint32_t us, std::uint8_t wakeOn) {
  ++naps_;
  const std::uint64_t before = nappedUs_ / 1000;
  nappedUs_ += us;
  // Carries the sub-millisecond remainder: two naps of 600 us block for 0 ms, then 1 ms (1200 /
  // 1000 - 0).
  return Block(static_cast<std::uint32_t>(nappedUs_ / 1000 - before), wakeOn);
}

WakeReason FakeWaiter::Block(std::uint32_t timeoutMs, std::uint8_t wakeOn) {
  const std::uint64_t start = clock_.MonotonicMs();
  const std::uint64_t deadline = start + timeoutMs;
  if (beforeWait) beforeWait();
  WakeReason reason = WakeReason::kTimeout;
  for (;;) {
    DeliverDue();
    if (Pending(reason, wakeOn)) break;
    // The earliest input still in the future; a source that keeps reporting
    // an event that is already due but delivers nothing is passed over, so a
    // faulty fake cannot hang the test.
    const std::uint64_t now = clock_.MonotonicMs();
    std::optional<std::uint64_t> next;
    for (FakeSource* source : sources_) {
      const std::optional<std::uint64_t> at = source->NextEventMs();
      if (at && *at > now && (!next || *at < *next)) next = at;
    }
    // An event exactly at the deadline is still delivered by the loop.
    if (!next || *next > deadline) {
      clock_.AdvanceTo(deadline);
      DeliverDue();
      if (!Pending(reason, wakeOn)) reason = WakeReason::kTimeout;
      break;
    }
    clock_.AdvanceTo(*next);
  }
  // Naps add to this total too.
  waitedMs_ += clock_.MonotonicMs() - start;
  return reason;
}

}  // namespace pc
