/*
 * Feeds key codes to the reader from one queue, filled at once by typing or later from a list
 * sorted by time. Due entries move to the queue when a wait calls Deliver, or on each key check
 * when a clock was given.
 */
#include "pc/fakes/fake_keyboard.h"

#include <algorithm>

namespace pc {

void FakeKeyboard::Type(std::string_view keys) {
  for (char c : keys) pending_.push_back(static_cast<std::uint8_t>(c));
}

void FakeKeyboard::TypeExtended(std::uint8_t scanCode) {
  // Takes two ReadKey calls to read: first 0, then the scan code.
  pending_.push_back(0);
  pending_.push_back(scanCode);
}

void FakeKeyboard::Schedule(std::uint64_t ms, std::vector<std::uint8_t> codes) {
  // upper_bound inserts after entries with the same time, which keeps their order.
  const auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), ms,
                                   [](std::uint64_t t, const Scheduled& s) { return t < s.ms; });
  scheduled_.insert(at, Scheduled{ms, std::move(codes)});
}

void FakeKeyboard::TypeAt(std::uint64_t ms, std::string_view keys) {
  Schedule(ms, std::vector<std::uint8_t>(keys.begin(), keys.end()));
}

void FakeKeyboard::TypeExtendedAt(std::uint64_t ms, std::uint8_t scanCode) {
  Schedule(ms, {0, scanCode});
}

void FakeKeyboard::DeliverDue() {
  if (clock_ != nullptr) Deliver(clock_->MonotonicMs());
}

bool FakeKeyboard::KeyPressed() {
  DeliverDue();
  return !pending_.empty();
}

std::optional<std::uint8_t> FakeKeyboard::ReadKey() {
  DeliverDue();
  if (pending_.empty()) return std::nullopt;
  const std::uint8_t code = pending_.front();
  pending_.pop_front();
  // Counts codes, so an extended key adds 2.
  ++keysRead_;
  return code;
}

std::optional<std::uint64_t> FakeKeyboard::NextEventMs() {
  if (scheduled_.empty()) return std::nullopt;
  return scheduled_.front().ms;
}

void FakeKeyboard::Deliver(std::uint64_t nowMs) {
  while (!scheduled_.empty() && scheduled_.front().ms <= nowMs) {
    for (std::uint8_t code : scheduled_.front().codes) pending_.push_back(code);
    scheduled_.erase(scheduled_.begin());
  }
}

}  // namespace pc
