// The sysop's keyboard for tests: keys typed now or scheduled on the fake
// clock (MonotonicMs), read back as the BIOS gives them.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/sources.h"

namespace pc {

class FakeKeyboard : public Keyboard, public FakeSource {
 public:
  // With a clock, KeyPressed and ReadKey also see scheduled keys that are due
  // (after a test moved the clock by hand); without one only a wait delivers.
  explicit FakeKeyboard(Clock* clock = nullptr) : clock_(clock) {}

  // Ordinary keys, one code per character ("\r" is Enter, "\x1b" is Esc).
  void Type(std::string_view keys);
  // An extended key: the codes 0 and `scanCode` (see scan:: in keyboard.h).
  void TypeExtended(std::uint8_t scanCode);
  // The same, arriving when the fake clock's MonotonicMs reaches `ms`.
  void TypeAt(std::uint64_t ms, std::string_view keys);
  void TypeExtendedAt(std::uint64_t ms, std::uint8_t scanCode);
  void SetShiftFlags(std::uint8_t flags) { flags_ = flags; }

  // Codes typed but not read yet (scheduled ones not counted).
  std::size_t Unread() const { return pending_.size(); }
  // Calls of ReadKey that found a key.
  std::size_t KeysRead() const { return keysRead_; }

  // Keyboard
  bool KeyPressed() override;
  std::optional<std::uint8_t> ReadKey() override;
  std::uint8_t ShiftFlags() override { return flags_; }

  // FakeSource
  bool HasPending() override { return !pending_.empty(); }
  WakeReason Reason() const override { return WakeReason::kConsole; }
  std::optional<std::uint64_t> NextEventMs() override;
  void Deliver(std::uint64_t nowMs) override;

 private:
  struct Scheduled {
    std::uint64_t ms;
    std::vector<std::uint8_t> codes;
  };
  void Schedule(std::uint64_t ms, std::vector<std::uint8_t> codes);
  void DeliverDue();

  Clock* clock_;
  std::deque<std::uint8_t> pending_;
  std::vector<Scheduled> scheduled_;  // by time; equal times keep their order
  std::uint8_t flags_ = 0;
  std::size_t keysRead_ = 0;
};

}  // namespace pc
