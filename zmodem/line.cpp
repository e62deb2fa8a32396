// The serial layer over the FOSSIL driver (see line.h).
#include "zmodem/line.h"

#include <algorithm>

namespace kelmar::zmodem {

namespace {
constexpr std::size_t kReceiveChunk = 16 * 1024;
// Milliseconds of `ticks` BIOS ticks (18.2065 per second), rounded up.
std::uint32_t TicksToMs(std::uint32_t ticks) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(ticks) * 65536 * 1000 + 1193179) /
                                    1193180);
}
constexpr std::size_t kMaxKeys = 16;
}  // namespace

std::uint32_t TicksSince(pc::Clock& clock, std::uint32_t start) {
  std::uint32_t now = clock.Ticks();
  if (now >= start) return now - start;
  // The counter started again from 0 at midnight.
  return now + (pc::kTicksPerDay - start);
}

Line::Line(pc::Fossil& fossil, pc::Clock& clock, pc::Waiter& waiter, pc::Keyboard& keyboard)
    : fossil_(fossil), clock_(clock), waiter_(waiter), keyboard_(keyboard), rx_(kReceiveChunk * 2) {}

bool Line::Refill() {
  if (rxHead_ < rxTail_) return true;
  rxHead_ = rxTail_ = 0;
  if (port_ == 0) return false;
  // Each block from the driver, and each wait, looks at the clock: a peer
  // that keeps sending cannot keep the transfer going past the caller's time.
  if (TimeUp()) return false;
  rxTail_ = fossil_.ReadBlock(FossilPort(), std::span<std::uint8_t>(rx_.data(), kReceiveChunk));
  bytesSinceNap_ += static_cast<std::uint32_t>(rxTail_);
  return rxTail_ > 0;
}

std::uint32_t Line::NextNapUs() {
  // The bytes read since the last nap came in during that nap and the work
  // after it: scaling the nap by how far they missed kStreamBatch keeps the
  // batches near that size as the rate changes. A stream that slows down
  // (or a slow line) gets the longest nap.
  constexpr std::uint32_t kShortestNapUs = 20;
  const std::uint32_t longest = std::max<std::uint32_t>(streamNapUs_, kShortestNapUs);
  if (napUs_ == 0 || bytesSinceNap_ == 0) {
    napUs_ = longest;
  } else {
    const std::uint64_t scaled = static_cast<std::uint64_t>(napUs_) * kStreamBatch / bytesSinceNap_;
    napUs_ = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(scaled, kShortestNapUs, longest));
  }
  bytesSinceNap_ = 0;
  return napUs_;
}

void Line::WaitOnce(std::uint32_t ms) {
  Flush();
  TakeWake(waiter_.Wait(ms));
}

void Line::TakeWake(pc::WakeReason reason) {
  switch (reason) {
    case pc::WakeReason::kConsole:
      // Keep the keys for the next keyboard poll, so the wait does not
      // return at once again for the same key.
      while (keyboard_.KeyPressed()) {
        auto key = keyboard_.ReadKey();
        if (!key) break;
        if (keys_.size() >= kMaxKeys) keys_.pop_front();
        keys_.push_back(*key);
      }
      break;
    case pc::WakeReason::kSignal:
      // A hang-up or terminate request: the transfer ends as if the carrier
      // had dropped; the door handles the request afterwards.
      lost_ = true;
      break;
    case pc::WakeReason::kLink:
    case pc::WakeReason::kTimeout:
      break;
  }
}

bool Line::EscapePressed() {
  // Every waiting key is read; only Esc matters, the others are discarded.
  bool escape = false;
  bool extended = false;
  auto take = [&](std::uint8_t key) {
    if (extended) {
      extended = false;  // the scan code of an extended key
    } else if (key == 0) {
      extended = true;
    } else if (key == 27) {
      escape = true;
    }
  };
  while (!keys_.empty()) {
    take(keys_.front());
    keys_.pop_front();
  }
  while (keyboard_.KeyPressed()) {
    auto key = keyboard_.ReadKey();
    if (!key) break;
    take(*key);
  }
  return escape;
}

std::span<std::uint8_t> Line::SendSpace(std::size_t need) {
  if (tx_.size() - txLen_ < need) Flush();
  return std::span<std::uint8_t>(tx_.data() + txLen_, tx_.size() - txLen_);
}

void Line::Flush() {
  std::size_t done = 0;
  while (done < txLen_) {
    if (port_ == 0) break;
    std::size_t n = fossil_.WriteBlock(
        FossilPort(), std::span<const std::uint8_t>(tx_.data() + done, txLen_ - done));
    if (n == 0) {
      // The driver's buffer is full: hand over one byte with the waiting
      // send, which blocks in the Waiter until there is room.
      fossil_.SendWait(FossilPort(), tx_[done]);
      n = 1;
    }
    done += n;
  }
  txLen_ = 0;
}

bool Line::DataWaiting() {
  if (rxHead_ < rxTail_) return true;
  // The driver's status comes from its buffers; only then is a block read.
  if (port_ == 0 || !(fossil_.Status(FossilPort()) & pc::fossil_status::kRxReady)) return false;
  return Refill();
}

void Line::Open(std::uint16_t port, std::uint32_t speed) {
  if (speed != 0) speed_ = speed;
  port_ = static_cast<std::uint8_t>(port);
  RaiseDtr();
  Transmitter(true);
}

bool Line::Carrier() {
  if (TimeUp() || port_ == 0) return false;
  return (fossil_.Status(FossilPort()) & pc::fossil_status::kCarrier) != 0;
}

LineStatus Line::Await(std::uint32_t ticks, Nap nap) {
  if (Refill()) return LineStatus::kOk;
  Flush();
  if (nap == Nap::kStream && streamNapUs_ != 0 && port_ != 0) {
    // The sender is still writing this stream: let its bytes collect.
    TakeWake(waiter_.Nap(NextNapUs(), pc::wake::kConsole | pc::wake::kSignal));
    if (Refill()) return LineStatus::kOk;
  }
  std::uint32_t start = clock_.Ticks();
  for (;;) {
    if (Refill()) return LineStatus::kOk;
    if (!Carrier()) return LineStatus::kCarrierLost;
    std::uint32_t elapsed = TicksSince(start);
    if (elapsed >= ticks) return LineStatus::kTimeout;
    WaitOnce(TicksToMs(ticks - elapsed));
  }
}

std::optional<std::uint8_t> Line::Peek() {
  if (!Refill()) return std::nullopt;
  return rx_[rxHead_];
}

void Line::PurgeOutput() {
  txLen_ = 0;
  if (port_ != 0) fossil_.PurgeOutput(FossilPort());
}

void Line::PurgeInput() {
  rxHead_ = rxTail_ = 0;
  if (port_ != 0) fossil_.PurgeInput(FossilPort());
}

void Line::Break(std::uint32_t ms) {
  Flush();
  if (port_ == 0) return;
  fossil_.Break(FossilPort(), true);
  Pause(ms);
  fossil_.Break(FossilPort(), false);
}

void Line::RaiseDtr() {
  if (port_ == 0) return;
  fossil_.SetDtr(FossilPort(), true);
}

void Line::Transmitter(bool on) {
  if (port_ == 0) return;
  fossil_.FlowControl(FossilPort(), on ? 0 : 2);
}

void Line::Pause(std::uint32_t ms) {
  Flush();
  std::uint64_t end = clock_.MonotonicMs() + ms;
  for (;;) {
    if (lost_) return;
    std::uint64_t now = clock_.MonotonicMs();
    if (now >= end) return;
    // Bytes that arrive meanwhile are moved into our buffer so that the
    // wait does not return at once again for them; when the buffer is full
    // the pause ends early (the peer is talking, there is work to do).
    if (port_ != 0 && rxTail_ < rx_.size()) {
      if (rxHead_ == rxTail_) rxHead_ = rxTail_ = 0;
      rxTail_ += fossil_.ReadBlock(
          FossilPort(), std::span<std::uint8_t>(rx_.data() + rxTail_, rx_.size() - rxTail_));
    }
    if (rxTail_ == rx_.size()) return;
    if (port_ != 0 && !Carrier()) return;
    WaitOnce(static_cast<std::uint32_t>(end - now));
  }
}

}  // namespace kelmar::zmodem
