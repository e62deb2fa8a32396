#include "framework/core/remote_link.h"

#include "framework/core/door.h"
#include "pc/fossil.h"

namespace kelmar {

bool RemoteLink::HasPort() const {
  return !door_.line.localMode && door_.line.fossilPort != kNoFossilPort;
}

bool RemoteLink::OpenLink() {
  if (!HasPort()) return true;
  return door_.pc.fossil.Initialize(door_.line.fossilPort) == pc::kFossilSignature;
}

void RemoteLink::CloseLink() {
  if (!HasPort()) return;
  door_.pc.fossil.Deinitialize(door_.line.fossilPort);
}

std::uint16_t RemoteLink::LinkStatus() {
  if (!HasPort()) return 0;
  return door_.pc.fossil.Status(door_.line.fossilPort);
}

bool RemoteLink::CarrierPresent() {
  return (LinkStatus() & pc::fossil_status::kCarrier) != 0;
}

bool RemoteLink::CharAvailable() {
  if (!HasPort() || door_.line.remoteSuspended) return false;
  return (LinkStatus() & pc::fossil_status::kRxReady) != 0;
}

std::uint8_t RemoteLink::ReceiveChar() {
  if (!HasPort()) return 0;
  return door_.pc.fossil.ReceiveWait(door_.line.fossilPort);
}

void RemoteLink::SendChar(std::uint8_t byte) {
  if (!HasPort() || door_.line.remoteSuspended) return;
  if (!CarrierPresent()) return;
  door_.pc.fossil.SendWait(door_.line.fossilPort, byte);
}

void RemoteLink::SendString(std::string_view text) {
  SendBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size()));
}

void RemoteLink::SendBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || !HasPort() || door_.line.remoteSuspended) return;
  pc::Fossil& fossil = door_.pc.fossil;
  const std::uint16_t port = door_.line.fossilPort;
  while (!bytes.empty()) {
    // Without a carrier the rest is dropped: output never blocks after the
    // caller has gone, and the next key check ends the door.
    if (!CarrierPresent()) return;
    const std::size_t taken = fossil.WriteBlock(port, bytes);
    bytes = bytes.subspan(std::min(taken, bytes.size()));
    if (bytes.empty()) return;
    // The driver's buffer is full: 01h waits (in the PC layer's wait) until
    // there is room for the next byte.
    fossil.SendWait(port, bytes.front());
    bytes = bytes.subspan(1);
  }
}

DrainResult RemoteLink::DrainOutput() {
  if (!HasPort()) return DrainResult::kEmpty;
  pc::Clock& clock = door_.pc.clock;
  const std::uint64_t start = clock.MonotonicMs();
  for (bool first = true;; first = false) {
    const std::uint16_t status = LinkStatus();
    if ((status & pc::fossil_status::kCarrier) == 0) return DrainResult::kNoCarrier;
    if ((status & pc::fossil_status::kTxEmpty) != 0) return DrainResult::kEmpty;
    const std::uint64_t elapsed = clock.MonotonicMs() - start;
    if (elapsed >= kDrainLimitMs) return DrainResult::kTimedOut;
    // The wait flushes link output and wakes on link events, but not when the
    // buffer empties: short rounds read the status again soon.
    const std::uint64_t left = kDrainLimitMs - elapsed;
    // The first round only hands the buffered output to the link.
    const std::uint64_t slice = first ? 0 : std::min<std::uint64_t>(left, kDrainSliceMs);
    door_.pc.waiter.Sleep(static_cast<std::uint32_t>(slice));
  }
}

void RemoteLink::WaitMs(std::uint32_t ms) {
  pc::Clock& clock = door_.pc.clock;
  const std::uint64_t end = clock.MonotonicMs() + ms;
  for (;;) {
    const std::uint64_t now = clock.MonotonicMs();
    if (now >= end) return;
    door_.pc.waiter.Sleep(static_cast<std::uint32_t>(end - now));
  }
}

void RemoteLink::PurgeOutput() {
  if (!HasPort()) return;
  pc::Fossil& fossil = door_.pc.fossil;
  fossil.PurgeOutput(door_.line.fossilPort);
  if (door_.bbs.modem.breakOnPurge != 0) {
    fossil.Break(door_.line.fossilPort, true);
    WaitMs(kBreakMs);
    fossil.Break(door_.line.fossilPort, false);
    WaitMs(kBreakMs);
  }
}

void RemoteLink::SetDtr(bool raise) {
  if (!HasPort()) return;
  door_.pc.fossil.SetDtr(door_.line.fossilPort, raise);
}

}  // namespace kelmar
