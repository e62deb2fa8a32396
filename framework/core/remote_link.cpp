#include "framework/core/remote_link.h"

#include "services/host/host_config_record.h"

namespace kelmar {

bool RemoteLink::HasPort() const {
  return !line_.localMode && line_.fossilPort != kNoFossilPort;
}

bool RemoteLink::OpenLink() {
  if (!HasPort()) return true;
  return fossil_.Initialize(line_.fossilPort) == pc::kFossilSignature;
}

void RemoteLink::CloseLink() {
  if (!HasPort()) return;
  fossil_.Deinitialize(line_.fossilPort);
}

std::uint16_t RemoteLink::LinkStatus() {
  if (!HasPort()) return 0;
  return fossil_.Status(line_.fossilPort);
}

bool RemoteLink::CarrierPresent() {
  return (LinkStatus() & pc::fossil_status::kCarrier) != 0;
}

bool RemoteLink::CharAvailable() {
  if (!HasPort() || line_.remoteSuspended) return false;
  return (LinkStatus() & pc::fossil_status::kRxReady) != 0;
}

std::uint8_t RemoteLink::ReceiveChar() {
  if (!HasPort()) return 0;
  return fossil_.ReceiveWait(line_.fossilPort);
}

void RemoteLink::SendChar(std::uint8_t byte) {
  if (!HasPort() || line_.remoteSuspended) return;
  if (!CarrierPresent()) return;
  fossil_.SendWait(line_.fossilPort, byte);
}

void RemoteLink::SendString(std::string_view text) {
  SendBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size()));
}

void RemoteLink::SendBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || !HasPort() || line_.remoteSuspended) return;
  pc::Fossil& fossil = fossil_;
  const std::uint16_t port = line_.fossilPort;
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
  pc::Clock& clock = clock_;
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
    waiter_.Sleep(static_cast<std::uint32_t>(slice));
  }
}

void RemoteLink::WaitMs(std::uint32_t ms) {
  pc::Clock& clock = clock_;
  const std::uint64_t end = clock.MonotonicMs() + ms;
  for (;;) {
    const std::uint64_t now = clock.MonotonicMs();
    if (now >= end) return;
    waiter_.Sleep(static_cast<std::uint32_t>(end - now));
  }
}

void RemoteLink::PurgeOutput() {
  if (!HasPort()) return;
  pc::Fossil& fossil = fossil_;
  fossil.PurgeOutput(line_.fossilPort);
  if (modem_.breakOnPurge != 0) {
    fossil.Break(line_.fossilPort, true);
    WaitMs(kBreakMs);
    fossil.Break(line_.fossilPort, false);
    WaitMs(kBreakMs);
  }
}

void RemoteLink::SetDtr(bool raise) {
  if (!HasPort()) return;
  fossil_.SetDtr(line_.fossilPort, raise);
}

}  // namespace kelmar
