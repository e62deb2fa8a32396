// The engine's serial layer over the FOSSIL driver: received bytes are taken
// from the driver in blocks into a buffer of our own and bytes to send are
// queued and handed over in blocks, so a transfer costs a driver call per
// block rather than per byte. Every wait blocks in the Waiter with a deadline
// on the BIOS tick counter; local keys that wake a wait are kept for the Esc
// check, and a hang-up or terminate signal counts as a lost carrier.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "pc/clock.h"
#include "pc/fossil.h"
#include "pc/keyboard.h"
#include "pc/wait.h"

namespace kelmar::zmodem {

// How a read ended.
enum class LineStatus : std::uint8_t { kOk, kTimeout, kCarrierLost };

// One received byte, or why there is none.
struct LineRead {
  LineStatus status = LineStatus::kOk;
  std::uint8_t byte = 0;  // when status is kOk
  bool ok() const { return status == LineStatus::kOk; }
};

// Whether a read that finds the line empty first naps (see Await).
enum class Nap : std::uint8_t { kNone, kStream };

// Ticks passed since `start` on the BIOS counter, across midnight.
std::uint32_t TicksSince(pc::Clock& clock, std::uint32_t start);

class Line {
 public:
  // While file data streams in, a read that finds the line empty first naps
  // (only a local key or a signal ends the nap early) and then blocks for
  // the next byte. A fast sender's writes then collect and are read in one
  // go instead of waking the receiver once each, which costs the sender as
  // much as the receiver. Each nap is sized for about kStreamBatch bytes at
  // the rate the stream has been coming, so that the sender never fills the
  // link's buffer and stalls. Inside a stream nothing is owed to the sender
  // until the subpacket ends, so an answer is delayed by at most one nap.
  static constexpr std::uint32_t kStreamBatch = 32 * 1024;

  Line(pc::Fossil& fossil, pc::Clock& clock, pc::Waiter& waiter, pc::Keyboard& keyboard);
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // ---- The link ----
  // The COM number (1 ...) of the caller's line; 0: none.
  void Attach(std::uint8_t port) { port_ = port; }
  // The caller's speed in bit/s (0: not known yet).
  void SetSpeed(std::uint32_t speed) { speed_ = speed; }
  std::uint32_t speed() const { return speed_; }
  // The longest stream nap in microseconds; 0: no naps.
  void SetStreamNap(std::uint16_t us) { streamNapUs_ = us; }
  // A batch starts: a signal from an earlier one no longer counts, and
  // neither do the bytes and keys an earlier one took and left (the peer's
  // last words, a key pressed as it ended). From `stopAtMs` (monotonic
  // milliseconds) on, the line counts as lost.
  void StartBatch(std::optional<std::uint64_t> stopAtMs = std::nullopt) {
    lost_ = false;
    stopAtMs_ = stopAtMs;
    rxHead_ = rxTail_ = 0;
    keys_.clear();
  }
  // A file's stream starts: its first nap is the longest.
  void StartStream() { napUs_ = 0; }

  // Takes the line for a transfer: the port (1 ...), the speed when it is
  // known (not 0), DTR raised and the transmitter on.
  void Open(std::uint16_t port, std::uint32_t speed);
  bool Carrier();
  void RaiseDtr();
  void Transmitter(bool on);
  // A break of `ms` milliseconds (output flushed first).
  void Break(std::uint32_t ms);
  // Waits `ms` milliseconds (output flushed first), keeping received bytes
  // and local keys for later.
  void Pause(std::uint32_t ms);

  // ---- Sending ----
  void Send(std::uint8_t byte) {
    if (txLen_ == tx_.size()) Flush();
    tx_[txLen_++] = byte;
  }
  void Send(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) Send(b);
  }
  // Room for `need` more bytes in the send queue (flushed first when it
  // has less); Commit says how many of them were written.
  std::span<std::uint8_t> SendSpace(std::size_t need);
  void Commit(std::size_t count) { txLen_ += count; }
  // Hands every queued byte to the driver.
  void Flush();
  void PurgeOutput();

  // ---- Receiving ----
  // The next byte within `ticks` BIOS ticks.
  LineRead Read(std::uint32_t ticks) {
    const LineStatus status = Await(ticks, Nap::kNone);
    if (status != LineStatus::kOk) return {status, 0};
    return {LineStatus::kOk, rx_[rxHead_++]};
  }
  // Waits until at least one received byte is buffered, at most `ticks`
  // BIOS ticks (with kStream, after a stream nap). Queued output is flushed
  // before any wait.
  LineStatus Await(std::uint32_t ticks, Nap nap);
  // The received bytes buffered and not yet used, and using them.
  std::span<const std::uint8_t> Buffered() const {
    return std::span<const std::uint8_t>(rx_.data() + rxHead_, rxTail_ - rxHead_);
  }
  void Consume(std::size_t count) { rxHead_ += count; }
  // The next waiting byte without taking it (nothing waits: none), and
  // dropping it.
  std::optional<std::uint8_t> Peek();
  void Skip() { ++rxHead_; }
  // Whether a received byte is waiting (read from the driver if need be).
  bool DataWaiting();
  void PurgeInput();

  // ---- The sysop and the clock ----
  // Reads every waiting local key; true when one of them was Esc.
  bool EscapePressed();
  std::uint32_t Ticks() { return clock_.Ticks(); }
  std::uint32_t TicksSince(std::uint32_t start) { return zmodem::TicksSince(clock_, start); }

 private:
  bool Refill();
  // Waits at most `ms` in the Waiter; absorbs keys and received bytes.
  void WaitOnce(std::uint32_t ms);
  // What a wake-up brought: local keys are kept, a signal loses the line.
  void TakeWake(pc::WakeReason reason);
  std::uint32_t NextNapUs();
  std::uint16_t FossilPort() const { return static_cast<std::uint16_t>(port_ - 1); }

  pc::Fossil& fossil_;
  pc::Clock& clock_;
  pc::Waiter& waiter_;
  pc::Keyboard& keyboard_;

  std::uint8_t port_ = 0;
  std::uint32_t speed_ = 0;
  std::uint16_t streamNapUs_ = 250;

  // Received bytes taken from the driver and not yet used.
  std::vector<std::uint8_t> rx_;
  std::size_t rxHead_ = 0, rxTail_ = 0;
  // Bytes to send, handed to the driver in blocks.
  std::array<std::uint8_t, 8192> tx_{};
  std::size_t txLen_ = 0;
  // Local keys read while waiting.
  std::deque<std::uint8_t> keys_;
  // A hang-up or terminate request arrived: the line counts as lost.
  bool lost_ = false;
  std::optional<std::uint64_t> stopAtMs_;
  // The line is lost once the batch's time is up.
  bool TimeUp() {
    if (stopAtMs_ && clock_.MonotonicMs() >= *stopAtMs_) lost_ = true;
    return lost_;
  }
  // The length of the next stream nap, and the bytes read from the link
  // since the last one.
  std::uint32_t napUs_ = 0;
  std::uint32_t bytesSinceNap_ = 0;
};

}  // namespace kelmar::zmodem
