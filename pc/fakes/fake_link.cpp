/*
 * Simulates a FOSSIL port with a caller at the far end. Output goes straight to the caller while
 * capacity is unlimited, the transmitter runs and nothing is queued; otherwise it waits in
 * transmit_ for a drain. Timed events stay sorted until Deliver applies them as data, a drain or a
 * carrier drop. The blocking calls loop over the waiter, and waiting_ tells HasPending which
 * condition may wake them. A wait that cannot end is counted and given up.
 */
#include "pc/fakes/fake_link.h"

#include <algorithm>

namespace pc {

namespace {
// How long one wait inside 01h/02h lets the fake clock run when nothing is
// scheduled sooner.
constexpr std::uint32_t kWaitSliceMs = 60'000;
}  // namespace

FakeLink::FakeLink(Clock& clock) : clock_(clock) {}

void FakeLink::Count(std::uint16_t port, std::uint8_t function) {
  ++calls_;
  ++perFunction_[function];
  lastPort_ = port;
}

void FakeLink::Schedule(Event event) {
  auto at = std::upper_bound(events_.begin(), events_.end(), event.ms,
                             [](std::uint64_t ms, const Event& e) { return ms < e.ms; });
  events_.insert(at, std::move(event));
}

void FakeLink::CallerSends(std::string_view bytes) {
  // Bytes sent without a carrier are lost.
  if (carrier_) receive_.append(bytes);
}

void FakeLink::CallerSendsAt(std::uint64_t ms, std::string_view bytes) {
  Schedule({ms, EventKind::kData, std::string(bytes)});
}

std::string FakeLink::TakeSent() {
  std::string out;
  // The swap empties sent_, so the next call returns only newer output.
  out.swap(sent_);
  return out;
}

void FakeLink::SetCarrier(bool on) {
  // Only a real change is flagged; dropping a lost carrier again wakes nobody. Input already
  // received stays readable after a drop.
  if (carrier_ != on) carrierChangeUnseen_ = true;
  carrier_ = on;
}

void FakeLink::DropCarrier() { SetCarrier(false); }
void FakeLink::RaiseCarrier() { SetCarrier(true); }
void FakeLink::DropCarrierAt(std::uint64_t ms) { Schedule({ms, EventKind::kCarrierDrop, {}}); }

void FakeLink::SetOutputCapacity(std::size_t bytes) { capacity_ = bytes; }

void FakeLink::CallerReadsAll() {
  capacity_ = kUnlimited;
  // With the transmitter stopped this moves nothing, and the bytes stay queued until FlowControl
  // restarts it.
  DrainCaller(transmit_.size());
}

void FakeLink::DrainCaller(std::size_t bytes) {
  if (transmitterStopped_) return;
  std::size_t n = std::min(bytes, transmit_.size());
  if (n == 0) return;
  // Copied and removed from the queue before delivery, because onSend may call back into the link
  // and change transmit_.
  std::string chunk = transmit_.substr(0, n);
  transmit_.erase(0, n);
  PassToCaller(chunk);
}

void FakeLink::DrainCallerAt(std::uint64_t ms, std::size_t bytes) {
  Schedule({ms, EventKind::kDrain, {}, bytes});
}

void FakeLink::PassToCaller(std::string_view bytes) {
  sent_.append(bytes);
  if (onSend) onSend(bytes);
}

bool FakeLink::HasRoom() const { return transmit_.size() < capacity_; }

void FakeLink::Queue(std::uint8_t byte) {
  // The queue must be empty as well, or this byte would overtake earlier ones.
  if (capacity_ == kUnlimited && !transmitterStopped_ && transmit_.empty()) {
    char c = static_cast<char>(byte);
    PassToCaller(std::string_view(&c, 1));
  } else {
    transmit_.push_back(static_cast<char>(byte));
  }
}

bool FakeLink::CanEverMakeRoom() const {
  return std::any_of(events_.begin(), events_.end(), [](const Event& e) {
    // Data from the caller frees no room, so it does not count.
    return e.kind == EventKind::kDrain || e.kind == EventKind::kCarrierDrop;
  });
}

// Any event counts, even a drain, since the output it delivers may make onSend send a reply.
// Delivered events are removed, so the list runs out in the end.
bool FakeLink::CanEverReceive() const { return !events_.empty(); }

void FakeLink::SetLineParameters(std::uint16_t port, std::uint8_t params) {
  Count(port, 0x00);
  lineParameters_.push_back(params);
}

void FakeLink::SendWait(std::uint16_t port, std::uint8_t byte) {
  Count(port, 0x01);
  while (carrier_ && !HasRoom()) {
    // Only scheduled drains or a carrier drop can end this wait; without one
    // the byte is dropped and counted, so a faulty test fails instead of hanging.
    if (waiter_ == nullptr || !CanEverMakeRoom()) {
      ++stalledSends_;
      return;
    }
    std::uint64_t before = clock_.MonotonicMs();
    // Narrows HasPending to room or a lost carrier. Otherwise unread input would end the wait at
    // once, the clock would stand still and the byte would be counted as stalled.
    waiting_ = Waiting::kForRoom;
    waiter_->Wait(kWaitSliceMs);
    waiting_ = Waiting::kNone;
    if (clock_.MonotonicMs() == before && carrier_ && !HasRoom()) {
      ++stalledSends_;  // another source keeps the wait from advancing
      return;
    }
  }
  if (!carrier_) return;  // without carrier output is dropped
  Queue(byte);
}

std::uint8_t FakeLink::ReceiveWait(std::uint16_t port) {
  Count(port, 0x02);
  // Buffered input is tested first, so bytes that came before a carrier drop are still returned.
  while (receive_.empty() && carrier_) {
    if (waiter_ == nullptr || !CanEverReceive()) {
      ++starvedReceives_;
      return 0;
    }
    std::uint64_t before = clock_.MonotonicMs();
    waiting_ = Waiting::kForData;
    waiter_->Wait(kWaitSliceMs);
    waiting_ = Waiting::kNone;
    // Nothing arrived and no time passed, so another source is ending the wait at once and looping
    // again would hang.
    if (clock_.MonotonicMs() == before && receive_.empty() && carrier_) {
      ++starvedReceives_;
      return 0;
    }
  }
  if (receive_.empty()) {
    // Returning 0 here tells the reader of the lost carrier, so the change no longer counts as
    // pending.
    carrierChangeUnseen_ = false;
    return 0;
  }
  auto byte = static_cast<std::uint8_t>(receive_.front());
  receive_.erase(0, 1);
  return byte;
}

std::uint16_t FakeLink::Status(std::uint16_t port) {
  Count(port, 0x03);
  // Reading the status acknowledges a carrier change. While it stays unseen, HasPending remains
  // true and ordinary waits return at once.
  carrierChangeUnseen_ = false;
  std::uint16_t status = 0x0008;  // AL bit 3: always set by FOSSIL drivers
  if (carrier_) status |= fossil_status::kCarrier;
  if (!receive_.empty()) status |= fossil_status::kRxReady;
  if (HasRoom()) status |= fossil_status::kTxRoom;
  if (transmit_.empty()) status |= fossil_status::kTxEmpty;
  return status;
}

std::uint16_t FakeLink::Initialize(std::uint16_t port) {
  Count(port, 0x04);
  if (!driverPresent_) return 0;
  open_ = true;
  return kFossilSignature;
}

void FakeLink::Deinitialize(std::uint16_t port) {
  Count(port, 0x05);
  open_ = false;
}

void FakeLink::SetDtr(std::uint16_t port, bool raise) {
  Count(port, 0x06);
  dtr_ = raise;
  dtrChanges_.push_back({clock_.MonotonicMs(), raise});
  if (!raise) SetCarrier(false);  // the modem hangs up
}

void FakeLink::PurgeOutput(std::uint16_t port) {
  Count(port, 0x09);
  ++outputPurges_;
  // Purged bytes never reach sent_ or onSend.
  transmit_.clear();
}

void FakeLink::PurgeInput(std::uint16_t port) {
  Count(port, 0x0A);
  ++inputPurges_;
  receive_.clear();
}

std::uint16_t FakeLink::PeekAhead(std::uint16_t port) {
  Count(port, 0x0C);
  if (receive_.empty()) return kFossilNothing;
  // The cast stops sign extension where char is signed: 0xE9 must come back as 0x00E9, not 0xFFE9.
  return static_cast<std::uint8_t>(receive_.front());
}

void FakeLink::FlowControl(std::uint16_t port, std::uint8_t mode) {
  Count(port, 0x10);
  flowModes_.push_back(mode);
  bool stopped = (mode & 0x02) != 0;
  if (transmitterStopped_ && !stopped && capacity_ == kUnlimited) {
    // Cleared first because DrainCaller does nothing while it is set. With a limited capacity the
    // queue is left for later drains.
    transmitterStopped_ = false;
    DrainCaller(transmit_.size());
  }
  transmitterStopped_ = stopped;
}

std::size_t FakeLink::ReadBlock(std::uint16_t port, std::span<std::uint8_t> buffer) {
  Count(port, 0x18);
  std::size_t n = std::min(buffer.size(), receive_.size());
  std::copy_n(receive_.begin(), n, buffer.begin());
  receive_.erase(0, n);
  return n;
}

std::size_t FakeLink::WriteBlock(std::uint16_t port, std::span<const std::uint8_t> bytes) {
  Count(port, 0x19);
  // Reports the whole block as taken, so a caller that resends the remainder does not loop forever
  // on a lost carrier.
  if (!carrier_) return bytes.size();
  std::size_t n = 0;
  if (capacity_ == kUnlimited && !transmitterStopped_ && transmit_.empty()) {
    n = bytes.size();
    PassToCaller(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
    return n;
  }
  while (n < bytes.size() && HasRoom()) transmit_.push_back(static_cast<char>(bytes[n++]));
  // May be less than the block: with capacity 10 and 7 bytes queued, a block of 5 returns 3.
  return n;
}

void FakeLink::Break(std::uint16_t port, bool start) {
  Count(port, 0x1A);
  breaks_.push_back({clock_.MonotonicMs(), start});
}

std::string FakeLink::Identification(std::uint16_t port) {
  Count(port, 0x1B);
  return driverPresent_ ? identification_ : std::string();
}

bool FakeLink::HasPending() {
  switch (waiting_) {
    case Waiting::kForRoom: return HasRoom() || !carrier_;
    case Waiting::kForData: return !receive_.empty() || !carrier_;
    case Waiting::kNone: break;
  }
  // Outside the blocking calls, unread input or an unseen carrier change wakes a wait.
  return !receive_.empty() || carrierChangeUnseen_;
}

std::optional<std::uint64_t> FakeLink::NextEventMs() {
  if (events_.empty()) return std::nullopt;
  return events_.front().ms;
}

void FakeLink::Deliver(std::uint64_t nowMs) {
  while (!events_.empty() && events_.front().ms <= nowMs) {
    // Moved out and erased before it is applied, because a drain can reach onSend, which may
    // schedule more events and shift the vector.
    Event event = std::move(events_.front());
    events_.erase(events_.begin());
    switch (event.kind) {
      case EventKind::kData: CallerSends(event.data); break;
      case EventKind::kCarrierDrop: DropCarrier(); break;
      case EventKind::kDrain: DrainCaller(event.count); break;
    }
  }
}

}  // namespace pc
